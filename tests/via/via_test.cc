// em_via end to end: routing lines for three links, a link file with hop
// limits, net tokens against node tokens, ties, the line break, generated
// trees against the literal walk, and every failure.

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "tests/draw/report_checks.h"
#include "tests/draw/report_files.h"
#include "tests/support/end_to_end.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

using report_files::ptr_bytes;
using report_files::SeenRec;
using report_files::snl_bytes;
using report_files::TreeRec;

namespace {

const std::string kBanner = "Пакет ECHOMAP v. 2.15, Программа построения роутинга\n";

// Taken once, so the trees built with it carry the same fresh date and survive age:30, while nodes
// dated kOld fall out.
const std::uint32_t kNow = static_cast<std::uint32_t>(time(nullptr));
const std::uint32_t kOld = 760000000;  // 1994: the entries' own dates

// 5020/1 is the root with 5020/2, 5020/3 and 463/1 below it; 5020/4 and
// 5020/5 hang below 5020/2, 5020/6 below 5020/3, and the chain 463/2, 463/3
// below 463/1.
std::vector<TreeRec> tree() {
  // The last field is the parent's index in this list, -1 for the root: 5020/6 has 5, which is
  // 5020/3, and 5020/3 has 3, which is 5020/1. Inserting or reordering rows means renumbering
  // them.
  return {
      {463, 1, kNow, 3},  {463, 2, kNow, 0},  {463, 3, kNow, 1},
      {5020, 1, kNow, -1}, {5020, 2, kNow, 3}, {5020, 3, kNow, 3},
      {5020, 4, kNow, 4}, {5020, 5, kNow, 4}, {5020, 6, kNow, 5},
  };
}

std::vector<SeenRec> seen() {
  std::vector<SeenRec> list;
  for (const TreeRec& t : tree()) list.push_back({t.net, t.node, 5020, 1, ' ', kOld});
  list.push_back({5020, 9, 5020, 1, '*', kOld});  // suspect: never routed
  list.push_back({999, 1, 5020, 1, ' ', kOld});   // not in the tree
  return list;
}

// Writes both input files anew on each call, so one directory can serve a whole table of cases.
// The base is passed as "Echo" while the files are echo.ptr and echo.snl, so these runs also
// depend on the name being matched in lower case.
RunResult via(const ScratchDir& dir, std::vector<std::string> args,
              const std::vector<TreeRec>& t = tree(),
              const std::vector<SeenRec>& s = seen()) {
  dir.write("echo.ptr", ptr_bytes(t));
  dir.write("echo.snl", snl_bytes(s));
  args.insert(args.begin(), "Echo");
  const RunOptions run = utf8_run(dir.path());
  return run_program("em_via", args, run);
}

TEST(EmVia, RoutesEverySubscriberToItsNearestLink) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"5020/1,5020/2,463/1"},
       "route-to 5020/1 *\n;\n"
       "route-to 5020/2 5020/2.* 5020/4 5020/5 \n;\n"
       "route-to 463/1 463/* \n;\n"},
      // A selection list writes the same net node by node.
      {{"5020/1,5020/2,463/1", "463/*,5020/*"},
       "route-to 5020/1 *\n;\n"
       "route-to 5020/2 5020/2.* 5020/4 5020/5 \n;\n"
       "route-to 463/1 463/1.* 463/2 463/3 \n;\n"},
      // Equal distances go to the earlier link (5020/1, 5020/3, 5020/6).
      {{"463/1,5020/2"},
       "route-to 463/1 *\n;\nroute-to 5020/2 5020/2.* 5020/4 5020/5 \n;\n"},
      {{"5020/2,463/1"}, "route-to 5020/2 *\n;\nroute-to 463/1 463/* \n;\n"},
      // A later duplicate is ignored; a link with nothing gets only ";".
      {{"5020/1,463/3,5020/1", "5020/*"}, "route-to 5020/1 *\n;\n;\n"},
      // "age:" prunes the tree only: the 1994 entries are still routed.
      {{"2:5020/1.0,2:5020/2", "age:30", "noext"},
       "route-to 5020/1 *\n;\nroute-to 5020/2 5020/2.* 5020/4 5020/5 \n;\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = via(dir, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(EmVia, ReadsHopLimitsFromALinkFile) {
  ScratchDir dir;
  dir.write("links.lst",
            "; links of 5020/1\r\n"
            "\n"
            "5020/1 1\r\n"
            "2:5020/2\t1   \n"
            "463/1    1\n"
            "463/1 7\n");
  // 463/3 is two hops from 463/1 and three from the others: out of reach of
  // every link, it falls to the first.
  const RunResult r = via(dir, {"LINK:links.lst"});
  EXPECT_EQ(r.out,
            "route-to 5020/1 *\n;\n"
            "route-to 5020/2 5020/2.* 5020/4 5020/5 \n;\n"
            "route-to 463/1 463/1.* 463/2 \n;\n");
  EXPECT_EQ(r.exit_code, 0);
  // Zero or no limit means none. The name is opened as typed.
  dir.write("Links.LST", "5020/1\n463/1 0\n");
  // links.lst from above is still there, so a name folded to lower case would open the wrong file
  // and give the limited routes.
  EXPECT_EQ(via(dir, {"link:Links.LST"}).out,
            "route-to 5020/1 *\n;\nroute-to 463/1 463/* \n;\n");
}

TEST(EmVia, BreaksLinesPastSeventyCharacters) {
  std::vector<TreeRec> t = {{1, 1, kNow, -1}, {2, 1, kNow, 0}};
  std::vector<SeenRec> s = {{1, 1, 1, 1, ' ', kOld}, {2, 1, 1, 1, ' ', kOld}};
  for (std::uint16_t n = 100; n < 120; ++n) {
    t.push_back({2, n, kNow, 1});
    s.push_back({2, n, 1, 1, ' ', kOld});
  }
  ScratchDir dir;
  const RunResult r = via(dir, {"1/1,2/1", "2/*"}, t, s);
  // A line is closed once it is longer than 70 characters, after the token is in. "route-to 2/1 "
  // is 13, "2/1.* " 6 and each node 6: 13 + 6 + 9 * 6 = 73 ends the first line at 2/108. The next
  // starts with the prefix again and takes ten nodes, 13 + 60 = 73.
  EXPECT_EQ(r.out,
            "route-to 1/1 *\n;\n"
            "route-to 2/1 2/1.* 2/100 2/101 2/102 2/103 2/104 2/105 2/106 2/107 2/108 \n"
            "route-to 2/1 2/109 2/110 2/111 2/112 2/113 2/114 2/115 2/116 2/117 2/118 \n"
            "route-to 2/1 2/119 \n;\n");
}

TEST(EmVia, ReportsEveryFailure) {
  const std::string several =
      "\nОбнаружено несколько корней дерева путей!\nПостроение дерева невозможно!!!\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<TreeRec> tree;
    std::string out;
    std::string err_tail;
  };
  // Each case ends with exit code 1, also the two that print nothing but the banner. Messages are
  // split between standard output and standard error, so out and err_tail are checked apart. In
  // the cycle case 5020/2 has parent 2, which is 5020/3, and 5020/3 has parent 1, which is 5020/2:
  // neither leads up to the root.
  const Case cases[] = {
      {"neither list nor file", {"links"}, tree(), "Ошибка при указании адресов!\n", ""},
      {"wildcard link", {"5020/*"}, tree(), "",
       "$ Узлы в списке должны быть указаны явно!\n"},
      {"element without slash", {"5020/1,2"}, tree(), "", "$ Ошибка в списке узлов!\n"},
      {"one distinct link", {"5020/1,5020/1"}, tree(), "Задано менее 2 линков!\n", ""},
      {"missing link file", {"link:none.lst"}, tree(),
       "Ошибка при чтении списка адресов!\n", ""},
      {"empty link file", {"link:empty.lst"}, tree(),
       "Ошибка при чтении списка адресов!\n", ""},
      {"comments only", {"link:comments.lst"}, tree(), "Задано менее 2 линков!\n", ""},
      {"tree too old", {"5020/1,5020/2", "age:1"},
       {{5020, 1, kOld, -1}, {5020, 2, kOld, 0}}, "Дерево пусто!\n", ""},
      {"several roots", {"5020/1,5020/2"}, {{5020, 1, kNow, -1}, {5020, 2, kNow, -1}},
       several, ""},
      {"no root at all", {"5020/1,5020/2"}, {{5020, 1, kNow, 1}, {5020, 2, kNow, 0}},
       "", ""},
      {"cycle beside the root", {"5020/1,5020/2"},
       {{5020, 1, kNow, -1}, {5020, 2, kNow, 2}, {5020, 3, kNow, 1}},
       "\nНе удалось построить дерево путей!\n", ""},
      {"link not in the tree", {"5020/1,5020/77"}, tree(),
       "Узел 5020/77 не найден в дереве!\n", ""},
      {"link file address without slash", {"link:noslash.lst"}, tree(),
       "Узел 0/0 не найден в дереве!\n", ""},
      {"link is a suspect link", {"5020/1,5020/2"},
       {{5020, 1, kNow, -1}, {5020, 2, kNow, 0, '?'}},
       "Узел 5020/2 не найден в дереве!\n", ""},
      {"nobody left to route", {"5020/1,5020/2", "999/*"}, tree(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("empty.lst", "");
    // An empty file counts as a read error, but one with only comments is read and then found to
    // have too few links.
    dir.write("comments.lst", "; nothing\n\n");
    dir.write("noslash.lst", "5020/1\n 463/1\n");
    const RunResult r = via(dir, c.args, c.tree);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner + c.err_tail);
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST(EmVia, ReportsMissingFilesAndShowsUsage) {
  ScratchDir dir;
  const RunOptions run = utf8_run(dir.path());
  // Neither file exists yet, and the .ptr file is the one reported. Once it is written, the next
  // run gets as far as the .snl file.
  const RunResult no_ptr = run_program("em_via", {"echo", "5020/1,5020/2"}, run);
  EXPECT_EQ(no_ptr.out, "Ошибка при открытии echo.ptr\n");
  EXPECT_EQ(no_ptr.exit_code, 1);
  dir.write("echo.ptr", ptr_bytes(tree()));
  const RunResult no_snl = run_program("em_via", {"echo", "5020/1,5020/2"}, run);
  EXPECT_EQ(no_snl.out, "Ошибка при открытии echo.snl\n");
  EXPECT_EQ(no_snl.exit_code, 1);
  const RunResult usage = run_program("em_via", {"echo"}, run);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err,
            kBanner + report_files::usage_frame({
                " Программа построения роутинга по информации об эхо-конференции",
                " Обращение:",
                "   em_via [путь]<имя базы> { <cписок1> | link:<имя_файла> }",
                "\t\t\t [<список2>] [age:<n>] [noext]",
                " Здесь <имя базы> - название файла со сквиш-базой (без",
                " расширения). Например: em_via d:\\message\\vororov 450/1,450/2",
                "",
                " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
                " по указанному пути файлов с расширениями .ptr и .snl, построенных",
                " программой em_grow",
            }));
  EXPECT_EQ(usage.exit_code, 1);
}

// A report that standard output cannot take is a failure, not a success.
TEST(EmVia, FailsWhenTheReportCannotBeWritten) {
  ScratchDir dir;
  dir.write("echo.ptr", ptr_bytes(tree()));
  dir.write("echo.snl", snl_bytes(seen()));
  report_files::expect_full_disk_failure("em_via", dir, "echo 5020/1,5020/2",
                                         kBanner);
}

// A link file may name thousands of links: their distances must not all be
// held at once. A star of 20000 nodes with 3000 of them as links: each link
// takes only itself, everything else is nearest to the first link.
TEST(EmVia, RoutesThousandsOfLinksWithinLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not apply under the sanitizer";
#else
  std::vector<TreeRec> t;
  std::vector<SeenRec> s;
  std::string links;
  std::string expected = "route-to 1/0 *\n;\n";
  // The root 1/0 and 3000 of its leaves become links, 3001 in all; later nodes are only
  // subscribers. Distances for each pair would be 3001 * 20000, about 60 million values.
  for (int i = 0; i < 20000; ++i) {
    const auto node = static_cast<std::uint16_t>(i);
    t.push_back({1, node, kNow, i == 0 ? -1 : 0});
    s.push_back({1, node, 1, 0, ' ', kOld});
    if (i > 3000) continue;
    links += "1/" + std::to_string(i) + "\n";
    // A leaf link is at distance 0 from itself, 1 from the root and 2 from another leaf. An
    // ordinary leaf is therefore nearest to 1/0, and each leaf link gets only its own token.
    if (i > 0)
      expected += "route-to 1/" + std::to_string(i) + " 1/" + std::to_string(i) +
                  ".* \n;\n";
  }
  ScratchDir dir;
  dir.write("echo.ptr", ptr_bytes(t));
  dir.write("echo.snl", snl_bytes(s));
  dir.write("links.lst", links);
  const RunResult r =
      run_in_little_memory("em_via", dir.path(), "echo link:links.lst");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.exit_code, 0);
#endif
}

// The route generator as written: tree nodes found by walking the list,
// distances by walking the deeper node up, then both, to their meeting point.
std::string literal_via(const std::vector<TreeRec>& t, const std::vector<SeenRec>& s,
                        const std::vector<std::pair<int, int>>& links) {
  // -1 marks a level not known yet. Parents may stand after their children, as in tree(), so
  // passes repeat until one sets nothing.
  std::vector<int> level(t.size(), -1);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (level[i] >= 0) continue;
      if (t[i].parent < 0) level[i] = 0;
      else if (level[t[i].parent] >= 0) level[i] = level[t[i].parent] + 1;
      else continue;
      changed = true;
    }
  }
  const auto find = [&](int net, int node) {
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i].net == net && t[i].node == node) return static_cast<int>(i);
    return -1;
  };
  // Both nodes must belong to one tree, or the last loop would walk past a root to index -1. In
  // tree(), 5020/4 to 463/1 first lifts 5020/4 one level to 5020/2, then both to 5020/1: 1 + 2 =
  // 3.
  const auto distance = [&](int a, int b) {
    int d = 0;
    while (level[a] > level[b]) a = t[a].parent, ++d;
    while (level[b] > level[a]) b = t[b].parent, ++d;
    while (a != b) a = t[a].parent, b = t[b].parent, d += 2;
    return d;
  };
  std::vector<int> link_node;
  // Links must be nodes of t, as the caller ensures by picking them from it: the indexes go into
  // distance unchecked.
  for (const auto& [net, node] : links) link_node.push_back(find(net, node));
  struct Sub { int net, node, tree_node; std::size_t link; };
  std::vector<Sub> subs;
  for (const SeenRec& e : s) {
    const int n = find(e.net, e.node);
    if (e.mark != ' ' || n < 0) continue;
    std::size_t best = 0;
    bool own = false;
    for (std::size_t i = 0; i < links.size(); ++i)
      if (link_node[i] == n) { best = i; own = true; break; }
    if (!own) {
      int best_d = distance(n, link_node[0]);
      for (std::size_t i = 1; i < links.size(); ++i) {
        const int d = distance(n, link_node[i]);
        // Strictly less, so on equal distances the earlier link stays.
        if (d < best_d) best_d = d, best = i;
      }
    }
    subs.push_back({e.net, e.node, n, best});
  }
  // The first link is the default route "*", so the loop below starts at 1 and its subscribers are
  // never listed. They still keep a shared net from shrinking.
  std::string out = "route-to " + std::to_string(links[0].first) + "/" +
                    std::to_string(links[0].second) + " *\n;\n";
  for (std::size_t k = 1; k < links.size(); ++k) {
    std::string buffer;
    // An empty buffer means that the next token begins a line with the prefix. Clearing it after a
    // full line also avoids an empty route at the end.
    const auto add = [&](const std::string& token) {
      if (buffer.empty())
        buffer = "route-to " + std::to_string(links[k].first) + "/" +
                 std::to_string(links[k].second) + " ";
      buffer += token;
      if (buffer.size() > 70) out += buffer + "\n", buffer.clear();
    };
    for (std::size_t i = 0; i < subs.size();) {
      std::size_t end = i;
      std::size_t mine = 0;
      // Counts within a run of equal nets, so subs must be grouped by net; they keep the order of
      // s, which the caller fills net by net.
      for (; end < subs.size() && subs[end].net == subs[i].net; ++end)
        if (subs[end].link == k) ++mine;
      if (mine == end - i) {
        add(std::to_string(subs[i].net) + "/* ");
      } else {
        for (std::size_t j = i; j < end; ++j) {
          if (subs[j].link != k) continue;
          add(std::to_string(subs[j].net) + "/" + std::to_string(subs[j].node) +
              (subs[j].tree_node == link_node[k] ? ".* " : " "));
        }
      }
      i = end;
    }
    if (!buffer.empty()) out += buffer + "\n";
    out += ";\n";
  }
  return out;
}

TEST(EmVia, RoutesGeneratedTreesAsTheLiteralWalkDoes) {
  std::mt19937 random(4242);
  ScratchDir dir;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const int size = 10 + static_cast<int>(random() % 300);
    std::vector<TreeRec> t;
    std::vector<SeenRec> s;
    for (int i = 0; i < size; ++i) {
      // 40 nodes per net, so i = 85 is 102/6. Nets and nodes ascend, which literal_via needs for
      // its grouping.
      const auto net = static_cast<std::uint16_t>(100 + i / 40);
      const auto node = static_cast<std::uint16_t>(1 + i % 40);
      // A parent is always an earlier index, which gives one root and no cycle; the test for i ==
      // 0 also avoids a remainder by zero.
      t.push_back({net, node, kNow, i == 0 ? -1 : static_cast<int>(random() % i)});
      if (random() % 5 != 0) s.push_back({net, node, 1, 1, random() % 9 ? ' ' : '*', kOld});
    }
    std::vector<std::pair<int, int>> links;
    std::string list;
    // From 2 to 7 links. The tree has at least 10 nodes, so the search for distinct ones can end.
    const int link_count = 2 + static_cast<int>(random() % 6);
    while (static_cast<int>(links.size()) < link_count) {
      const TreeRec& r = t[random() % t.size()];
      bool dup = false;
      for (const auto& l : links) dup = dup || (l.first == r.net && l.second == r.node);
      if (dup) continue;
      links.push_back({r.net, r.node});
      list += (list.empty() ? "" : ",") + std::to_string(r.net) + "/" + std::to_string(r.node);
    }
    // With no subscriber the program exits with 1, as in the "nobody left to route" case, while
    // literal_via would still print the first route.
    if (s.empty()) continue;
    const RunResult r = via(dir, {list}, t, s);
    EXPECT_EQ(r.out, literal_via(t, s, links));
    EXPECT_EQ(r.exit_code, 0);
  }
}

}  // namespace
