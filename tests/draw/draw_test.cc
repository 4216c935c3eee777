// em_draw end to end: the tree as printed, its options, and every failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/draw/report_checks.h"
#include "tests/draw/report_files.h"
#include "tests/support/end_to_end.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

using report_files::cp866;
using report_files::ptr_bytes;
using report_files::TreeRec;

namespace {

// Kept as UTF-8; a run in the default charset is compared with cp866(kBanner). The banner is
// expected on standard error, apart from the tree on standard output.
const std::string kBanner = "Пакет ECHOMAP v. 2.14, Программа вывода дерева путей\n";

// 450/1 is the root, 450/2 and 450/3 hang below it, 450/5 below 450/2 and the
// extended node 451/7 below 450/3. Records in address order.
std::vector<TreeRec> example_tree() {
  // The fourth field is a record number in this same vector, not an address: 450/5 has parent 1,
  // which is 450/2, and 451/7 has parent 2, which is 450/3. Moving or inserting a record means
  // renumbering the parents after it.
  return {
      {450, 1, utc_time(1994, 3, 5, 12, 7), -1},
      {450, 2, utc_time(1994, 3, 5, 12, 7), 0},
      {450, 3, utc_time(1994, 3, 4, 10, 0), 0},
      {450, 5, utc_time(1994, 3, 3, 8, 15), 1},
      {451, 7, utc_time(1994, 3, 1, 9, 0), 2, '*'},
  };
}

// Rewrites echo.ptr on every call, so one ScratchDir can serve several runs of a test. The base
// name goes first and the options follow. Without `utf8` the variable ECHOMAP_CHARSET is not set
// here, and the tests then expect code page 866.
RunResult draw(const ScratchDir& dir, const std::vector<TreeRec>& tree,
               std::vector<std::string> options, bool utf8 = false) {
  dir.write("echo.ptr", ptr_bytes(tree));
  std::vector<std::string> args = {"echo"};
  args.insert(args.end(), options.begin(), options.end());
  RunOptions run;
  run.cwd = dir.path();
  if (utf8) run.env.push_back({"ECHOMAP_CHARSET", "utf-8"});
  return run_program("em_draw", args, run);
}

// The dots fill each line up to the date column, which is deepest level * step + 12, here 2 * 4 +
// 12 = 20. The label "450/1   " takes 8 columns and gets 12 dots; 450/5 takes 8 for its lines and
// 8 for its label, and gets 4.
const std::string kExample =
    "\n"
    "450/1   ............  5-Mar-94 12:07\n"
    "├───450/2   ........  5-Mar-94 12:07\n"
    "│   └───450/5   ....  3-Mar-94 08:15\n"
    "└───450/3   ........  4-Mar-94 10:00\n"
    "    └───451/7 * ....  1-Mar-94 09:00\n";

TEST(EmDraw, PrintsTheExampleTreeInBothCharsets) {
  ScratchDir dir;
  const RunResult cp = draw(dir, example_tree(), {});
  EXPECT_EQ(cp.out, cp866(kExample));
  // The line characters are the bytes B3, C3, C0 and C4 of the code page.
  EXPECT_EQ(cp.out.substr(38, 37),
            "\xC3\xC4\xC4\xC4" "450/2   ........  5-Mar-94 12:07\n");
  // In the code page each character is one byte, so a line is 20 columns of label and dots, 16 of
  // date and a newline, 37 in all. With the empty line in front the second node line starts at 38
  // and the third at 75. The literals are split because a hex escape would otherwise swallow the
  // digits of the address after it.
  EXPECT_EQ(cp.out.substr(75, 16), "\xB3   \xC0\xC4\xC4\xC4" "450/5   ");
  EXPECT_EQ(cp.err, cp866(kBanner));
  EXPECT_EQ(cp.exit_code, 0);
  const RunResult u8 = draw(dir, example_tree(), {}, /*utf8=*/true);
  EXPECT_EQ(u8.out, kExample);
  EXPECT_EQ(u8.err, kBanner);
  EXPECT_EQ(u8.exit_code, 0);
}

// The links on the way from the new root up to the old one are turned round: 450/5, 450/2, 450/1.
// The old root keeps its other child 450/3, which now sits deeper. The deepest level is 4, so the
// date column moves to 4 * 4 + 12 = 28. The option is also accepted in capitals and with a zone
// before the net.
TEST(EmDraw, ReRootsAtALeafThroughTheReversedPath) {
  ScratchDir dir;
  const RunResult r = draw(dir, example_tree(), {"ROOT:2:450/5"}, true);
  EXPECT_EQ(r.out,
            "\n"
            "450/5   ....................  3-Mar-94 08:15\n"
            "└───450/2   ................  5-Mar-94 12:07\n"
            "    └───450/1   ............  5-Mar-94 12:07\n"
            "        └───450/3   ........  4-Mar-94 10:00\n"
            "            └───451/7 * ....  1-Mar-94 09:00\n");
  EXPECT_EQ(r.exit_code, 0);
  // Naming the current root changes nothing.
  EXPECT_EQ(draw(dir, example_tree(), {"root:450/1"}, true).out, kExample);
}

TEST(EmDraw, OptionsShapeTheLines) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  // With step 1 a branch is the corner character alone and the date column is 2 * 1 + 12 = 14, so
  // the root's 8 columns of label get 6 dots.
  const std::string step1 =
      "\n"
      "450/1   ......  5-Mar-94 12:07\n"
      "├450/2   .....  5-Mar-94 12:07\n"
      "│└450/5   ....  3-Mar-94 08:15\n"
      "└450/3   .....  4-Mar-94 10:00\n"
      " └451/7 * ....  1-Mar-94 09:00\n";
  // Values out of range or not numeric (step:0, step:9, step:x, age:0, age:abc) must give the same
  // tree as no option. A node list may be spread over several arguments: "450/1,450/2*" and
  // "450/5" together keep three nodes, and 450/2 then becomes the last child, drawn with the
  // corner.
  const Case cases[] = {
      {{"nodate"},
       "\n450/1   \n├───450/2   \n│   └───450/5   \n└───450/3   \n"
       "    └───451/7 * \n"},
      {{"step:1"}, step1},
      {{"step:0"}, kExample},
      {{"step:9"}, kExample},
      {{"step:x"}, kExample},
      {{"age:0"}, kExample},
      {{"age:abc"}, kExample},
      {{"NoExt"},
       "\n450/1   ............  5-Mar-94 12:07\n"
       "├───450/2   ........  5-Mar-94 12:07\n"
       "│   └───450/5   ....  3-Mar-94 08:15\n"
       "└───450/3   ........  4-Mar-94 10:00\n"},
      {{"450/1,450/2*", "450/5"},
       "\n450/1   ............  5-Mar-94 12:07\n"
       "└───450/2   ........  5-Mar-94 12:07\n"
       "    └───450/5   ....  3-Mar-94 08:15\n"},
      {{"unknown", "words"}, kExample},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    // Only the first option names the case in a failure message, so every case needs at least one.
    SCOPED_TRACE(c.options[0]);
    const RunResult r = draw(dir, example_tree(), c.options, true);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(EmDraw, AgeLimitTakesOldNodesWithEverythingBelow) {
  ScratchDir dir;
  // Taken from the clock, because the age of a node is measured against the moment em_draw runs;
  // fixed dates would make the expected tree change with time.
  const std::uint32_t now = static_cast<std::uint32_t>(time(nullptr));
  const std::uint32_t day = 86400;
  // Age counts in whole days: 7 days and 23 hours is still 7 and passes age:7, while 8 days does
  // not. The hour left over keeps the result steady even if the program starts a little after
  // `now` was read.
  std::vector<TreeRec> tree = {
      {1, 1, now, -1},
      {1, 2, now - 8 * day, 0},              // too old for age:7
      {1, 3, now - 7 * day - 23 * 3600, 0},  // 7 days old: kept
      {1, 4, now, 1},                        // young, but below 1/2
  };
  const RunResult r = draw(dir, tree, {"age:7", "nodate"}, true);
  EXPECT_EQ(r.out, "\n1/1   \n└───1/3   \n");
  EXPECT_EQ(r.exit_code, 0);
}

// A lone root has no empty line before it, and its date column is fixed at 20. The same holds when
// the other nodes were in the file but were filtered out, as 450/9 is here by its '?' mark.
TEST(EmDraw, LeavesOutSuspectLinksAndDrawsALoneRootOnOneLine) {
  ScratchDir dir;
  const std::vector<TreeRec> tree = {
      {450, 1, utc_time(1994, 3, 5, 12, 7), -1},
      {450, 9, utc_time(1994, 3, 5, 12, 7), 0, '?'},
  };
  const RunResult r = draw(dir, tree, {}, true);
  EXPECT_EQ(r.out, "450/1   ............  5-Mar-94 12:07\n");
  EXPECT_EQ(r.exit_code, 0);
  // A label longer than the room before the date column gets no dots.
  const RunResult wide = draw(dir,
                              {{1, 1, utc_time(1994, 3, 5, 12, 7), -1},
                               {65535, 65535, utc_time(1994, 3, 5, 12, 7), 0}},
                              {}, true);
  // One level at step 4 puts the date column at 16. The second node needs 4 for its branch and 14
  // for "65535/65535   ", 18 in all, so it gets no dots and its date moves two columns to the
  // right.
  EXPECT_EQ(wide.out,
            "\n1/1   ..........  5-Mar-94 12:07\n"
            "└───65535/65535     5-Mar-94 12:07\n");
}

TEST(EmDraw, ShowsUsageWithoutArguments) {
  // The value "utf8" has to work as well as the "utf-8" that draw() sets. With no base name the
  // program prints its help on standard error and leaves standard output empty.
  const RunResult r = run_program("em_draw", {}, {{}, {}, {{"ECHOMAP_CHARSET", "utf8"}}});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            kBanner + report_files::usage_frame({
                " Программа выводит дерево путей распространения эхо-конференции",
                " Обращение:",
                "   em_draw [путь]<имя базы> [<список адресов>] [root:<адрес>]",
                "                            [age:<n>] [noext] [nodate] [step:<n>]",
                " Здесь <имя базы> - название файла со сквиш-базой (без",
                " расширения). Например: em_draw d:\\message\\vororov",
                "",
                " Опции:",
                "   root:<адрес> - вывести дерево от указанного корня,",
                "   age:<n>      - использовать информацию за последние n суток,",
                "   nodate       - отмена вывода даты,",
                "   noext        - отмена вывода расширенного дерева.",
                " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
                " по указанному пути файла с расширением .ptr, построенного",
                " программой em_grow",
                "",
            }));
  EXPECT_EQ(r.exit_code, 1);
}

TEST(EmDraw, ReportsEveryFailureWithExitOne) {
  // A record whose parent number lies outside the file counts as a root, so it gives this message
  // as two records with parent -1 do.
  const std::string several =
      "\nОбнаружено несколько корней дерева путей!\nПостроение дерева невозможно!!!\n";
  // Expected when the parents form a loop: some records can then not be reached from the root, or
  // the way up from a new root never ends at the old one.
  const std::string broken = "\nНе удалось построить дерево путей!\n";
  struct Case {
    const char* what;
    std::vector<TreeRec> tree;
    std::vector<std::string> options;
    std::string out;
    std::string err_tail;
  };
  // All messages but one go to standard output; the refused node list goes to standard error after
  // the banner, hence `err_tail`. In the first case the list keeps 450/2 but not its parent 450/1,
  // so nothing is left to draw. In the cycle cases 1/2 has parent 2 and 1/3 has parent 1, so each
  // hangs below the other.
  const Case cases[] = {
      {"node list misses the root", example_tree(), {"450/2"}, "Дерево пусто!\n", ""},
      {"root option names no node", example_tree(), {"root:450/77"},
       "He найден корневой узел 450/77 !\n", ""},
      {"two nodes without parent", {{1, 1, 0, -1}, {1, 2, 0, -1}}, {}, several, ""},
      {"parent outside the file", {{1, 1, 0, -1}, {1, 2, 0, 7}}, {}, several, ""},
      {"parents in a cycle", {{1, 1, 0, 1}, {1, 2, 0, 0}}, {}, broken, ""},
      {"cycle beside the root", {{1, 1, 0, -1}, {1, 2, 0, 2}, {1, 3, 0, 1}}, {},
       broken, ""},
      {"re-rooting into a cycle", {{1, 1, 0, -1}, {1, 2, 0, 2}, {1, 3, 0, 1}},
       {"root:1/2"}, broken, ""},
      {"bad node list", example_tree(), {"450/1,123456789012345678901"}, "",
       "$ Ошибка в списке узлов!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so no tree file is left from the case before.
    ScratchDir dir;
    const RunResult r = draw(dir, c.tree, c.options, true);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner + c.err_tail);
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST(EmDraw, ReportsAMissingOrShortTreeFile) {
  ScratchDir dir;
  const RunOptions utf8 = utf8_run(dir.path());
  const RunResult missing = run_program("em_draw", {"none"}, utf8);
  EXPECT_EQ(missing.out, "Ошибка при открытии none.ptr\n");
  EXPECT_EQ(missing.exit_code, 1);
  // A cut record is ignored: the whole records before it still print.
  dir.write("echo.ptr", ptr_bytes(example_tree()).substr(0, 35 + 20));
  // The file holds one whole record of 35 bytes and 20 bytes of the next, so the root is drawn
  // alone. The argument also shows that a given extension is replaced and that its case need not
  // match the file's.
  const RunResult cut = run_program("em_draw", {"ECHO.SQD", "nodate"}, utf8);
  EXPECT_EQ(cut.out, "450/1   \n");
  EXPECT_EQ(cut.exit_code, 0);
  // An existing file without records is not an open error: it gives the message of an empty tree,
  // but still exits with 1.
  dir.write("echo.ptr", std::string());
  const RunResult empty = run_program("em_draw", {"echo"}, utf8);
  EXPECT_EQ(empty.out, "Дерево пусто!\n");
  EXPECT_EQ(empty.exit_code, 1);
}

TEST(EmDraw, FindsTheTreeFileWhateverItsCase) {
  ScratchDir dir;
  // File and argument differ in case from each other and from plain lower case, so neither an
  // exact match nor simple lowering of the name would find it.
  dir.write("ECHO.PTR", ptr_bytes({{450, 1, utc_time(1994, 3, 5, 12, 7), -1}}));
  RunOptions run;
  run.cwd = dir.path();
  const RunResult r = run_program("em_draw", {"Echo.Sqd", "nodate"}, run);
  EXPECT_EQ(r.out, "450/1   \n");
  EXPECT_EQ(r.exit_code, 0);
}

// A report that standard output cannot take is a failure, not a success.
TEST(EmDraw, FailsWhenTheReportCannotBeWritten) {
  ScratchDir dir;
  dir.write("echo.ptr", ptr_bytes(example_tree()));
  // Standard error is compared with the UTF-8 banner and message there, so kBanner is passed as it
  // is.
  report_files::expect_full_disk_failure("em_draw", dir, "echo", kBanner);
}

// A chain draws lines as long as its depth: 6000 levels at step 8 make some
// 144 MB of tree, which must reach standard output without being held in
// memory whole. (The address sanitizer reserves more address space than the
// limit allows, so that build skips the check.)
TEST(EmDraw, DrawsADeepChainWithinLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not apply under the sanitizer";
#else
  ScratchDir dir;
  std::vector<TreeRec> chain;
  // Each record hangs below the one before it and record 0 gets parent -1, so level and record
  // number are the same.
  for (int i = 0; i < 6000; ++i)
    chain.push_back({1, static_cast<std::uint16_t>(i), 0, i - 1});
  dir.write("echo.ptr", ptr_bytes(chain));
  // The limit of 131072 KiB is 128 MiB, less than the output. It is set in the subshell, so wc is
  // not bound by it. The empty locale variables and ECHOMAP_CHARSET keep the output in the code
  // page, where each line character is one byte; in UTF-8 the count would not hold. The exit code
  // goes to a file because the pipeline itself returns that of wc.
  const std::string command =
      "cd '" + dir.path() + "' && (ulimit -v 131072 && LC_ALL= LC_CTYPE= LANG= ECHOMAP_CHARSET= '" +
      program_path("em_draw") +
      "' echo step:8 nodate 2>/dev/null; echo $? > status) | wc -c";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char count[64] = {};
  const bool got = std::fgets(count, sizeof count, pipe) != nullptr;
  pclose(pipe);
  ASSERT_TRUE(got);
  // Line i holds 8 * i characters of lines, the label "1/i   " and "\n".
  long long expected = 1;  // the empty line before the tree
  // For example record 12 gives 96 characters of lines, 2 digits and 6 more for "1/", three blanks
  // and the newline, 104 in all.
  for (int i = 0; i < 6000; ++i)
    expected += 8LL * i + static_cast<long long>(std::to_string(i).size()) + 6;
  EXPECT_EQ(std::atoll(count), expected);
  EXPECT_EQ(dir.read("status"), "0\n");
#endif
}

// The printer as written: children found by walking the whole list, the
// recursion of the tree's shape. The program must print the same.
struct LiteralPrinter {
  // A reference, so the list must outlive the printer. `level` and `flags` have to be filled
  // before print() is called; literal_draw() does both.
  const std::vector<TreeRec>& tree;
  std::vector<int> level;
  // Indexed by level: true while the node being drawn at that level still has children to come,
  // which is when its column needs a vertical line.
  std::vector<bool> flags;
  int step = 4;
  int date_column = 0;
  std::string out;

  // Prints node `n`, then its children in list order by calling itself. `last` picks the corner or
  // the tee, and has no effect at level 0, where no branch is drawn.
  void print(int n, bool last) {
    char label[32];
    snprintf(label, sizeof label, "%u/%u %c ", tree[n].net, tree[n].node, tree[n].mark);
    int width = static_cast<int>(strlen(label));
    if (level[n] > 0) {
      // Columns stop two levels up, since the parent's column holds the node's own branch. At
      // 450/5 flags[0] is still true because 450/3 is to come, so a vertical line is drawn; at
      // 451/7 it is already false and the column stays blank.
      for (int i = 0; i <= level[n] - 2; ++i)
        out += (flags[i] ? "│" : " ") + std::string(step - 1, ' ');
      out += last ? "└" : "├";
      for (int i = 1; i < step; ++i) out += "─";
      // Width is counted as columns, not taken from the length of `out`: a line character is three
      // bytes in UTF-8.
      width += level[n] * step;
    }
    out += label;
    out += std::string(std::max(0, date_column - width), '.');
    time_t t = tree[n].path_date;
    tm tm{};
    gmtime_r(&t, &tm);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[40];
    snprintf(date, sizeof date, " %2d-%s-%02d %02d:%02d\n", tm.tm_mday,
             months[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min);
    out += date;
    int count = 0;
    // The children are counted first, as only the total tells which of them is the last.
    for (std::size_t c = 0; c < tree.size(); ++c)
      if (tree[c].parent == n) ++count;
    if (count == 0) return;
    flags[level[n]] = true;
    int seen = 0;
    for (std::size_t c = 0; c < tree.size(); ++c) {
      if (tree[c].parent != n) continue;
      if (++seen == count) {
        // Cleared before the last child is printed, not after, so that the lines of everything
        // below that child leave this column blank.
        flags[level[n]] = false;
        print(static_cast<int>(c), true);
      } else {
        print(static_cast<int>(c), false);
      }
    }
  }
};

// Expects a list without suspect links whose record 0 is the root and whose parents are all in the
// list. It works out the levels, the date column and the flags, then prints from record 0.
std::string literal_draw(const std::vector<TreeRec>& tree, int step) {
  LiteralPrinter p{tree, std::vector<int>(tree.size(), -1), {}, step, 0, ""};
  int max_level = 0;
  // A parent may stand after its child, so one pass is not enough. Passes go on until none sets a
  // level; each sets the level of records whose parent already has one.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < tree.size(); ++i) {
      if (p.level[i] >= 0) continue;
      if (tree[i].parent < 0) p.level[i] = 0;
      else if (p.level[tree[i].parent] >= 0) p.level[i] = p.level[tree[i].parent] + 1;
      else continue;
      max_level = std::max(max_level, p.level[i]);
      changed = true;
    }
  }
  p.flags.assign(max_level + 1, false);
  // The two rules meet in the example: depth 2 at step 4 gives 20 as well, but a lone root would
  // give 12 by the formula.
  p.date_column = max_level == 0 ? 20 : max_level * step + 12;
  p.print(0, false);
  return max_level == 0 ? p.out : "\n" + p.out;
}

TEST(EmDraw, PrintsGeneratedTreesAsTheLiteralWalkDoes) {
  // A fixed seed makes a failing round come back the same on the next run.
  std::mt19937 random(20261220);
  ScratchDir dir;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int size = 1 + static_cast<int>(random() % 300);
    // Record 0 is the root; every other record hangs below an earlier one or,
    // now and then, a later one that itself hangs below an earlier one.
    std::vector<int> parent(size, -1);
    for (int i = 1; i < size; ++i) parent[i] = static_cast<int>(random() % i);
    std::vector<TreeRec> tree;
    for (int i = 0; i < size; ++i)
      tree.push_back(
          {static_cast<std::uint16_t>(1 + i / 50),
           static_cast<std::uint16_t>(i % 50),
           static_cast<std::uint32_t>(700000000 + random() % 100000000),
           parent[i],
           i == 0               ? ' '
           : random() % 11 == 0 ? '?'
           : random() % 7 == 0  ? '*'
                                : ' '});
    // Swap two non-root records so that list order and tree order differ.
    if (size > 3) {
      // Drawn from 1 up, so the root stays at record 0, where literal_draw() starts. Both may be
      // the same number, and then the swap and the renumbering change nothing.
      const int a = 1 + static_cast<int>(random() % (size - 1));
      const int b = 1 + static_cast<int>(random() % (size - 1));
      std::swap(tree[a], tree[b]);
      // Parents are record numbers, so after the swap each reference to one position must point to
      // the other; the tree itself stays the same.
      for (TreeRec& r : tree) {
        if (r.parent == a) r.parent = b;
        else if (r.parent == b) r.parent = a;
      }
    }
    // Suspect links go with everything below them, as deleting each one from
    // the list would take it; the rest keeps its order.
    std::vector<int> kept_as(tree.size(), -1);
    std::vector<TreeRec> shown;
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t i = 0; i < tree.size(); ++i) {
        if (kept_as[i] != -1) continue;
        const bool doomed = tree[i].mark == '?' ||
                            (tree[i].parent >= 0 && kept_as[tree[i].parent] == -2);
        const bool safe = tree[i].parent < 0 || kept_as[tree[i].parent] >= 0;
        if (doomed) kept_as[i] = -2, changed = true;
        else if (safe) kept_as[i] = 0, changed = true;
      }
    }
    for (std::size_t i = 0; i < tree.size(); ++i)
      if (kept_as[i] == 0) kept_as[i] = static_cast<int>(shown.size()), shown.push_back(tree[i]);
      else kept_as[i] = -2;
    // Done after every kept record has its new number, because a parent can stand later in the
    // list than its child.
    for (TreeRec& r : shown)
      if (r.parent >= 0) r.parent = kept_as[r.parent];
    // Stays within 1 to 8, the steps that take effect; others would fall back to 4 and differ from
    // the printer.
    const int step = 1 + static_cast<int>(random() % 8);
    const RunResult r = draw(dir, tree, {"step:" + std::to_string(step)}, true);
    EXPECT_EQ(r.out, literal_draw(shown, step));
    EXPECT_EQ(r.exit_code, 0);
  }
}

}  // namespace
