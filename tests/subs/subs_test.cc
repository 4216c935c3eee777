// em_subs end to end: the report by net in its three suspect modes, the
// filters, and every failure.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/draw/report_checks.h"
#include "tests/draw/report_files.h"
#include "tests/support/end_to_end.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

using report_files::SeenRec;
using report_files::snl_bytes;

namespace {

// The banner goes to standard error, so the tests look for it in err and expect out to hold the
// report alone. These literals are UTF-8, which is why the runs ask for that charset through
// utf8_run().
const std::string kBanner = "Пакет ECHOMAP v. 2.14, Программа вывода списка SEEN-BY\n";
// The leading newline leaves a blank line between the last net's total and the rule. The closing
// total that follows it has no newline at its end.
const std::string kRule = "\n=====================================================\n";

// Net 450 with ten nodes (3 and 7 suspect), net 5020 with eleven (11 suspect).
std::vector<SeenRec> two_nets(std::uint32_t date = 800000000) {
  // Indexes 0 to 9 hold nodes 450/1 to 450/10 and 10 to 20 hold 5020/1 to 5020/11; a test that
  // changes one entry relies on this order. Ten nodes fill one row of the report exactly, and the
  // eleventh spills into a second.
  std::vector<SeenRec> list;
  for (std::uint16_t n = 1; n <= 10; ++n)
    list.push_back({450, n, 450, 1, n == 3 || n == 7 ? '*' : ' ', date});
  for (std::uint16_t n = 1; n <= 11; ++n)
    list.push_back({5020, n, 450, 1, n == 11 ? '*' : ' ', date});
  return list;
}

RunResult subs(const ScratchDir& dir, const std::vector<SeenRec>& list,
               std::vector<std::string> options) {
  // The file is echo.snl while the program is given "Echo.Sqd", so each run through this helper
  // also checks that the extension is replaced and the case of the name does not matter. Rewriting
  // the file on each call lets one directory serve several runs.
  dir.write("echo.snl", snl_bytes(list));
  std::vector<std::string> args = {"Echo.Sqd"};
  args.insert(args.end(), options.begin(), options.end());
  const RunOptions run = utf8_run(dir.path());
  return run_program("em_subs", args, run);
}

TEST(EmSubs, PrintsNetsOfTenAndElevenInEachMode) {
  struct Case {
    const char* mode;
    std::string out;
  };
  // Totals differ in form by mode: "8 + 2" counts plain and suspect nodes apart, "nosusp" leaves
  // two spaces after the number in a net's total, and "susp" gives one number. The last line sums
  // the nets: 8 + 10 = 18 plain, 2 + 1 = 3 suspect. Capitals in one mode name show that case is
  // ignored.
  const Case cases[] = {
      {"all",
       "\nNet  450\n"
       "     1      2      3*     4      5      6      7*     8      9     10 \n"
       "Total 8 + 2 nodes\n"
       "\nNet 5020\n"
       "     1      2      3      4      5      6      7      8      9     10 \n"
       "    11*\n"
       "Total 10 + 1 nodes\n" +
           kRule + "Total 18 + 3 nodes at 2 nets"},
      {"NOSUSP",
       "\nNet  450\n"
       "     1      2      4      5      6      8      9     10 \n"
       "Total 8  nodes\n"
       "\nNet 5020\n"
       "     1      2      3      4      5      6      7      8      9     10 \n"
       "Total 10  nodes\n" +
           kRule + "Total 18 nodes at 2 nets"},
      {"susp",
       "\nNet  450\n     3*     7*\nTotal 2 nodes\n"
       "\nNet 5020\n    11*\nTotal 1 nodes\n" +
           kRule + "Total 3 nodes at 2 nets"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // "noext" leaves this report unchanged: the run without options below must match the same
    // text.
    const RunResult r = subs(dir, two_nets(), {"noext", c.mode});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.exit_code, 0);
  }
  // The default is every entry; the last of repeated modes wins.
  EXPECT_EQ(subs(dir, two_nets(), {}).out, cases[0].out);
  EXPECT_EQ(subs(dir, two_nets(), {"susp", "all"}).out, cases[0].out);
}

TEST(EmSubs, FiltersByNodeListAndAge) {
  ScratchDir dir;
  // The two arguments add up to one selection. "450/1*" matches nodes 1 and 10 by their leading
  // digit; "5020/11" has no star and takes only that node, which is suspect and so counts after
  // the plus.
  const RunResult listed = subs(dir, two_nets(), {"450/1*", "5020/11"});
  EXPECT_EQ(listed.out,
            "\nNet  450\n     1     10 \nTotal 2 + 0 nodes\n"
            "\nNet 5020\n    11*\nTotal 0 + 1 nodes\n" +
                kRule + "Total 2 + 1 nodes at 2 nets");
  const std::uint32_t now = static_cast<std::uint32_t>(time(nullptr));
  // Three days is past the limit of two, so only the entry made current below survives. Were 65538
  // taken whole, all 21 entries would be printed. Net 5020 loses every node and gets no heading,
  // hence "1 nets".
  std::vector<SeenRec> aged = two_nets(now - 3 * 86400);
  aged[0].date = now;
  // Option numbers are 16-bit: 65538 reads as 2.
  const RunResult young = subs(dir, aged, {"age:65538"});
  EXPECT_EQ(young.out,
            "\nNet  450\n     1 \nTotal 1 + 0 nodes\n" + kRule +
                "Total 1 + 0 nodes at 1 nets");
  // Numbers of 32768 and more print unsigned.
  const RunResult big = subs(dir, {{40000, 65535, 1, 1, ' ', 0}}, {});
  // Read as signed 16-bit numbers these would come out as -25536 and -1. The entry's date of 0
  // does not matter here, because no age is asked for.
  EXPECT_EQ(big.out, "\nNet 40000\n 65535 \nTotal 1 + 0 nodes\n" + kRule +
                         "Total 1 + 0 nodes at 1 nets");
}

TEST(EmSubs, FailsOnUsageEmptySelectionAndUnreadableFile) {
  ScratchDir dir;
  // No entry is in net 999. The message replaces the whole report, on standard output, and the
  // exit code is 1.
  const RunResult empty = subs(dir, two_nets(), {"999/*"});
  EXPECT_EQ(empty.out, "Список пуст!\n");
  EXPECT_EQ(empty.err, kBanner);
  EXPECT_EQ(empty.exit_code, 1);

  const RunResult bad_list = subs(dir, two_nets(), {std::string(80, '1')});
  // Unlike the empty selection, this error goes to standard error after the banner and leaves
  // standard output empty.
  EXPECT_EQ(bad_list.out, "");
  EXPECT_EQ(bad_list.err, kBanner + "$ Список узлов > 80 символов!\n");
  EXPECT_EQ(bad_list.exit_code, 1);

  RunOptions run = utf8_run(dir.path());
  // The name has no extension here, and the message shows that .snl was added to it.
  const RunResult missing = run_program("em_subs", {"nothing"}, run);
  EXPECT_EQ(missing.out, "Ошибка при открытии nothing.snl\n");
  EXPECT_EQ(missing.exit_code, 1);

  // Bytes past the last whole record are ignored: 20 bytes hold one entry.
  dir.write("echo.snl", snl_bytes(two_nets()).substr(0, 20));
  // A cut file is not an error: the first entry, 450/1, is reported and the exit code stays 0.
  const RunResult cut = run_program("em_subs", {"echo"}, run);
  EXPECT_EQ(cut.out, "\nNet  450\n     1 \nTotal 1 + 0 nodes\n" + kRule +
                         "Total 1 + 0 nodes at 1 nets");
  EXPECT_EQ(cut.exit_code, 0);

  const RunResult usage = run_program("em_subs", {}, run);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err,
            kBanner + report_files::usage_frame({
                " Программа выдает списки SEEN-BY распространения эхо-конференции",
                " Обращение:",
                "   em_subs [путь]<имя базы> [<cписок>] [age:<n>] [all | susp | nosusp]",
                " Здесь <имя базы> - название файла со сквиш-базой (без",
                " расширения). Например: em_subs d:\\message\\vororov",
                "",
                " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
                " по указанному пути файла с расширением .snl, построенного",
                " программой em_grow",
            }));
  EXPECT_EQ(usage.exit_code, 1);
  // The default charset is code page 866.
  run.env.clear();
  // Clearing the environment drops the charset setting made by utf8_run(). The expected bytes are
  // the UTF-8 text captured above, converted, so the two runs must differ in encoding only.
  EXPECT_EQ(run_program("em_subs", {}, run).err,
            report_files::cp866(usage.err));
}

// A report that standard output cannot take is a failure, not a success.
TEST(EmSubs, FailsWhenTheReportCannotBeWritten) {
  ScratchDir dir;
  // The same list prints without error in the tests above, so a failure here comes from the
  // writing and not from the input.
  dir.write("echo.snl", snl_bytes(two_nets()));
  report_files::expect_full_disk_failure("em_subs", dir, "echo", kBanner);
}

}  // namespace
