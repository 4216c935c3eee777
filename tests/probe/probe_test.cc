// em_probe end to end: the four-line blocks of trusted, suspect, pruned and
// root nodes, the filters, a damaged tree, and every failure.

#include <gtest/gtest.h>

#include <cstdio>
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

// Runs em_probe on small .ptr and .snl files and compares its output, exit code and, in some
// tests, its error text with what is expected. Tree records carry parent links and path dates;
// seen records decide which nodes get a block and in what order. The probe() helper writes both
// files before it starts the program, so one scratch directory can serve many cases. Fixed cases
// are put together from shared block texts. For generated trees the expected text comes from
// literal_probe(), which walks the same records in memory.
const std::string kBanner =
    "Пакет ECHOMAP v. 2.14, Программа вывода информации об узлах\n";

// D1 to D3 are path dates and S is the SEEN-BY date. They differ on purpose: the origin of a last
// path is searched through children of equal path date, so equality must hold only where the tree
// sets it.
const std::uint32_t D1 = utc_time(1994, 3, 5, 12, 7);
const std::uint32_t D2 = utc_time(1994, 3, 4, 10, 0);
const std::uint32_t D3 = utc_time(1994, 3, 1, 9, 0);
const std::uint32_t S = utc_time(1994, 3, 6, 18, 30);

// 450/1 the root; 450/2 (same date) below it, 450/5 (same date) below 450/2;
// 450/3 below the root with the extended 451/7 and the suspect link 451/9.
std::vector<TreeRec> tree() {
  // The fourth field is the parent's index in this list, -1 for the root: 450/5 has 1 and so hangs
  // below 450/2. Moving a record means renumbering the links.
  return {
      {450, 1, D1, -1}, {450, 2, D1, 0}, {450, 3, D2, 0},
      {450, 5, D1, 1},  {451, 7, D3, 2, '*'}, {451, 9, D3, 2, '?'},
  };
}

std::vector<SeenRec> seen() {
  // 450/2 has no record here, so it gets no block, though it shows up in the route of 450/5. 450/8
  // is the reverse case: seen, but not in the tree.
  return {
      {450, 1, 450, 5, ' ', S}, {450, 3, 450, 1, '*', S},
      {450, 5, 450, 5, ' ', S}, {450, 8, 450, 2, '*', S},
      {451, 7, 450, 3, ' ', S}, {451, 9, 450, 3, ' ', S},
  };
}

// The origin moves from 450/1 to 450/2 and on to 450/5, since all three share D1; 450/3 has D2 and
// is passed over.
const std::string kRoot =
    "Node         : 450/1  \n"
    "Last SEEN-BY : 06 Mar 1994 18:30 (Message from   450/5    )\n"
    "Last    PATH : 05 Mar 1994 12:07 (Message from   450/5    )\n"
    "Route        : 450/1 \n\n";
// The '*' of the seen record hides the route only. The tree record is unmarked, so the path date
// is still printed, and with only marked children 450/3 is its own origin.
const std::string kSuspectInTree =
    "Node         : 450/3 *\n"
    "Last SEEN-BY : 06 Mar 1994 18:30 (Message from   450/1    )\n"
    "Last    PATH : 04 Mar 1994 10:00 (Message from   450/3    )\n"
    "Route        : ....\n\n";
const std::string kLeaf =
    "Node         : 450/5  \n"
    "Last SEEN-BY : 06 Mar 1994 18:30 (Message from   450/5    )\n"
    "Last    PATH : 05 Mar 1994 12:07 (Message from   450/5    )\n"
    "Route        : 450/5 450/2 450/1 \n\n";
const std::string kSuspectOutside =
    "Node         : 450/8 *\n"
    "Last SEEN-BY : 06 Mar 1994 18:30 (Message from   450/2    )\n"
    "Last    PATH : Not founde!\n"
    "Route        : ....\n\n";
// A mark follows the node it belongs to and so stands before the parent: 451/7, then '*', then
// 450/3. A marked node has no last path of its own.
const std::string kExtended =
    "Node         : 451/7  \n"
    "Last SEEN-BY : 06 Mar 1994 18:30 (Message from   450/3    )\n"
    "Last    PATH : Not founde!\n"
    "Route        : 451/7 * 450/3 450/1 \n\n";
const std::string kSuspectLink =
    "Node         : 451/9  \n"
    "Last SEEN-BY : 06 Mar 1994 18:30 (Message from   450/3    )\n"
    "Last    PATH : Not founde!\n"
    "Route        : 451/9 ???? 450/3 450/1 \n\n";
// With noext both 451 nodes leave the tree but stay in the seen list, so they keep the SEEN-BY
// line and lose the route.
const std::string kPrunedTail =
    "Last SEEN-BY : 06 Mar 1994 18:30 (Message from   450/3    )\n"
    "Last    PATH : Not founde!\n"
    "Route        : ....\n\n";

// Overwrites both files on each call, so nothing carries over between cases. The base is typed as
// ECHO.SQD while the files are echo.ptr and echo.snl, so each call also checks that case and
// extension of the typed name do not matter.
RunResult probe(const ScratchDir& dir, const std::vector<TreeRec>& t,
                const std::vector<SeenRec>& s, std::vector<std::string> options) {
  dir.write("echo.ptr", ptr_bytes(t));
  dir.write("echo.snl", snl_bytes(s));
  std::vector<std::string> args = {"ECHO.SQD"};
  args.insert(args.end(), options.begin(), options.end());
  const RunOptions run = utf8_run(dir.path());
  return run_program("em_probe", args, run);
}

TEST(EmProbe, PrintsABlockForEveryKindOfNode) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  // Options work in either letter case, "age:0" and "age:x" set no limit, and a list that matches
  // nothing gives an empty report with exit code 0.
  const Case cases[] = {
      {{}, kRoot + kSuspectInTree + kLeaf + kSuspectOutside + kExtended +
               kSuspectLink},
      {{"SUSP"}, kSuspectInTree + kSuspectOutside},
      {{"nosusp"}, kRoot + kLeaf + kExtended + kSuspectLink},
      {{"susp", "all"}, kRoot + kSuspectInTree + kLeaf + kSuspectOutside +
                            kExtended + kSuspectLink},
      {{"noext", "451/*"}, "Node         : 451/7  \n" + kPrunedTail +
                               "Node         : 451/9  \n" + kPrunedTail},
      {{"age:0", "age:x", "450/5"}, kLeaf},
      {{"9/*"}, ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    // The default case has no options, and indexing an empty vector is undefined.
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    const RunResult r = probe(dir, tree(), seen(), c.options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(EmProbe, AgeLimitPrunesTheTreeAndFiltersTheList) {
  const std::uint32_t now = static_cast<std::uint32_t>(time(nullptr));
  // The age is counted from the current time, so the dates must be too. Five days is beyond age:3:
  // 1/2 leaves the tree but keeps its block through a fresh seen record, while 1/3, with an old
  // seen record, is not listed.
  const std::uint32_t old = now - 5 * 86400;
  ScratchDir dir;
  // The root keeps no child of its date once 1/2 is pruned: its own origin.
  const RunResult r = probe(dir, {{1, 1, now, -1}, {1, 2, old, 0}},
                            {{1, 1, 1, 1, ' ', now}, {1, 2, 1, 1, ' ', now},
                             {1, 3, 1, 1, ' ', old}},
                            {"age:3"});
  const auto stamp = [](std::uint32_t t) {
    const time_t v = t;
    tm tm{};
    gmtime_r(&v, &tm);
    char text[32];
    strftime(text, sizeof text, "%d %b %Y %H:%M", &tm);
    return std::string(text);
  };
  EXPECT_EQ(r.out,
            "Node         : 1/1  \n"
            "Last SEEN-BY : " + stamp(now) + " (Message from     1/1    )\n"
            "Last    PATH : " + stamp(now) + " (Message from     1/1    )\n"
            "Route        : 1/1 \n\n"
            "Node         : 1/2  \n"
            "Last SEEN-BY : " + stamp(now) + " (Message from     1/1    )\n"
            "Last    PATH : Not founde!\n"
            "Route        : ....\n\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(EmProbe, StopsItsWalksOnAParentCycle) {
  ScratchDir dir;
  const RunResult r = probe(dir, {{1, 1, D1, 1}, {1, 2, D1, 0}},
                            {{1, 1, 1, 2, ' ', S}}, {});
  // Each of the two nodes is the other's parent. The origin moves from 1/1 to 1/2 and stops, as
  // the next child is 1/1 again; the route ends after 1/2 for the same reason.
  EXPECT_EQ(r.out,
            "Node         : 1/1  \n"
            "Last SEEN-BY : 06 Mar 1994 18:30 (Message from     1/2    )\n"
            "Last    PATH : 05 Mar 1994 12:07 (Message from     1/2    )\n"
            "Route        : 1/1 1/2 \n\n");
  EXPECT_EQ(r.exit_code, 0);
}

// "*" and "?" nodes carry their parent's date without having stood in any
// PATH: the origin of the last path never moves to one of them.
TEST(EmProbe, OriginOfTheLastPathPassesOverMarkedChildren) {
  ScratchDir dir;
  const std::vector<TreeRec> t = {
      {5020, 52, D1, -1}, {5020, 101, D1, 0, '?'}, {5020, 102, D1, 0, '*'},
      {5064, 56, D1, 0},  {5064, 57, D1, 3, '?'},
  };
  const RunResult r = probe(dir, t, {{5020, 52, 5064, 56, ' ', S}}, {});
  // Children 5020/101 and 5020/102 come first in the list and share the date, but are marked, so
  // the origin goes to 5064/56. It stays there because 5064/57 is marked as well.
  EXPECT_EQ(r.out,
            "Node         : 5020/52  \n"
            "Last SEEN-BY : 06 Mar 1994 18:30 (Message from  5064/56   )\n"
            "Last    PATH : 05 Mar 1994 12:07 (Message from  5064/56   )\n"
            "Route        : 5020/52 \n\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(EmProbe, FailsOnUsageBadListsAndMissingFiles) {
  ScratchDir dir;
  const RunOptions run = utf8_run(dir.path());

  // The directory is still empty here, so the message also shows that .snl is opened before .ptr.
  // Once .snl exists, the same command complains about .ptr.
  const RunResult no_snl = run_program("em_probe", {"echo"}, run);
  EXPECT_EQ(no_snl.out, "Ошибка при открытии echo.snl\n");
  EXPECT_EQ(no_snl.exit_code, 1);
  dir.write("echo.snl", snl_bytes(seen()));
  const RunResult no_ptr = run_program("em_probe", {"echo"}, run);
  EXPECT_EQ(no_ptr.out, "Ошибка при открытии echo.ptr\n");
  EXPECT_EQ(no_ptr.exit_code, 1);

  // A word that is no known option is taken as the node list; 85 characters exceed the limit of
  // 80.
  const RunResult too_long = probe(dir, tree(), seen(), {std::string(85, '4')});
  EXPECT_EQ(too_long.out, "");
  EXPECT_EQ(too_long.err, kBanner + "$ Список узлов > 80 символов!\n");
  EXPECT_EQ(too_long.exit_code, 1);

  const RunResult usage = run_program("em_probe", {}, run);
  EXPECT_EQ(usage.err,
            kBanner + report_files::usage_frame({
                " Программа информацию об узле(ах), подписанных на эхо-конференцию",
                " Обращение:",
                "   em_probe [путь]<имя базы> [<список>] [age:<n>] [noext] ",
                "                            [all | susp | nosusp]",
                " Здесь <имя базы> - название файла со сквиш-базой (без",
                " расширения). Например: em_probe d:\\message\\vororov",
                "",
                " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
                " по указанному пути файлов с расширением .snl и .ptr, построенных",
                " программой em_grow",
            }));
  EXPECT_EQ(usage.exit_code, 1);
}

}  // namespace

namespace {

// The node report as written: tree nodes and children found by walking the
// whole list.
std::string literal_probe(const std::vector<TreeRec>& t, const std::vector<SeenRec>& s) {
  // Own month names keep the expected text independent of the locale.
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto stamp = [](std::uint32_t v) {
    const time_t tv = v;
    tm tm{};
    gmtime_r(&tv, &tm);
    char text[40];
    snprintf(text, sizeof text, "%02d %s %02d %02d:%02d", tm.tm_mday,
             months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
    return std::string(text);
  };
  std::string out;
  char line[200];
  for (const SeenRec& e : s) {
    snprintf(line, sizeof line, "Node         : %u/%u %c\n", e.net, e.node, e.mark);
    out += line;
    snprintf(line, sizeof line, "Last SEEN-BY : %s (Message from %5u/%-5u)\n",
             stamp(e.date).c_str(), e.via_net, e.via_node);
    out += line;
    // Takes the first record with this address; -1 remains when the tree has none.
    int found = -1;
    for (std::size_t i = 0; i < t.size() && found < 0; ++i)
      if (t[i].net == e.net && t[i].node == e.node) found = static_cast<int>(i);
    // Tests the mark of the tree record, not that of the seen record; the two are independent.
    if (found >= 0 && t[found].mark == ' ') {
      // A walk stops before a node it has already passed (a parent cycle).
      std::vector<bool> passed(t.size(), false);
      int origin = found;
      passed[origin] = true;
      // Each pass moves the origin down to the first unmarked child of the same path date, and the
      // walk ends with the pass that finds none.
      for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t c = 0; c < t.size(); ++c) {
          if (t[c].parent == origin && t[c].mark == ' ' &&
              t[c].path_date == t[origin].path_date) {
            // A first matching child already passed ends the whole walk; later children are not
            // tried. The program must choose the same way, or damaged trees give different
            // origins.
            if (passed[c]) break;
            origin = static_cast<int>(c);
            passed[c] = true;
            moved = true;
            break;
          }
        }
      }
      snprintf(line, sizeof line, "Last    PATH : %s (Message from %5u/%-5u)\n",
               stamp(t[found].path_date).c_str(), t[origin].net, t[origin].node);
      out += line;
    } else {
      out += "Last    PATH : Not founde!\n";
    }
    // Here the seen record's mark counts: a suspect node shows no route even if the tree holds it.
    if (e.mark != ' ' || found < 0) {
      out += "Route        : ....\n\n";
      continue;
    }
    out += "Route        : ";
    std::vector<bool> passed(t.size(), false);
    // The test for -1 must come first, as it guards the index into passed.
    for (int n = found; n >= 0 && !passed[n]; n = t[n].parent) {
      passed[n] = true;
      snprintf(line, sizeof line, "%u/%u ", t[n].net, t[n].node);
      out += line;
      if (t[n].mark == '*') out += "* ";
      if (t[n].mark == '?') out += "???? ";
    }
    out += "\n\n";
  }
  return out;
}

TEST(EmProbe, ReportsOnGeneratedTreesAsTheLiteralWalkDoes) {
  // A fixed seed gives the same trees on every run, so a failing round can be repeated.
  std::mt19937 random(7101);
  ScratchDir dir;
  const char marks[] = {' ', ' ', ' ', '*', '?'};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int size = 1 + static_cast<int>(random() % 200);
    std::vector<TreeRec> t;
    std::vector<SeenRec> s;
    for (int i = 0; i < size; ++i) {
      // Gives unique addresses in rising order: index 0 is 10/0, index 31 is 11/1, and the last
      // possible one, 199, is 16/19.
      const auto net = static_cast<std::uint16_t>(10 + i / 30);
      const auto node = static_cast<std::uint16_t>(i % 30);
      // Few distinct dates, so that chains of equal path dates occur.
      const std::uint32_t date =
          800000000 + static_cast<std::uint32_t>(random() % 3) * 3600;
      // A parent is drawn from the indexes below i, so an undamaged tree has one root and no
      // cycles.
      t.push_back({net, node, date, i == 0 ? -1 : static_cast<int>(random() % i),
                   i == 0 ? ' ' : marks[random() % 5]});
      // About a quarter of the nodes get no seen record, so routes also run through nodes without
      // a block.
      if (random() % 4 != 0)
        s.push_back({net, node, static_cast<std::uint16_t>(random() % 50), 1,
                     random() % 4 == 0 ? '*' : ' ', date + 60});
    }
    // Every third tree is damaged: some parents point anywhere, cycles of
    // equal path dates included.
    if (round % 3 == 2) {
      // A tree of 200 nodes takes 21 hits. The root can be hit too, which leaves a tree without
      // any -1, and a node can become its own parent.
      for (int k = 0; k < 1 + size / 10; ++k) {
        TreeRec& r = t[random() % t.size()];
        r.parent = static_cast<int>(random() % t.size());
        r.path_date = 800000000;
      }
    }
    s.push_back({9999, 1, 1, 1, ' ', 800000000});  // not in the tree
    const RunResult r = probe(dir, t, s, {});
    EXPECT_EQ(r.out, literal_probe(t, s));
    EXPECT_EQ(r.exit_code, 0);
  }
}

// A report that standard output cannot take is a failure, not a success.
TEST(EmProbe, FailsWhenTheReportCannotBeWritten) {
  // Both input files are valid, so a failure can only come from writing the report.
  ScratchDir dir;
  dir.write("echo.ptr", ptr_bytes(tree()));
  dir.write("echo.snl", snl_bytes(seen()));
  report_files::expect_full_disk_failure("em_probe", dir, "echo", kBanner);
}

}  // namespace
