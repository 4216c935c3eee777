// em_volume end to end: the author lines in each order, author selection,
// the summary and its per-day figures, and every failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tests/draw/report_checks.h"
#include "tests/draw/report_files.h"
#include "tests/support/end_to_end.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trf_writer.h"

namespace {

const std::string kBanner =
    "Пакет ECHOMAP v. 2.16, Программа вывода информации о траффике\n";

// date is Unix time in UTC. The two fields take 8 bytes in the file, which the sizes and cuts
// worked out in the tests below rely on.
struct Entry {
  std::uint32_t date;
  std::uint32_t size;
};
// One author with that author's messages. The address is the text that the patterns are matched
// against, with the point part present even when it is 0.
struct Block {
  std::uint16_t zone, net, node, point;
  std::vector<Entry> entries;
};

// A count of 0 or more overwrites the number of blocks announced in the header, while -1 keeps the
// true one, so a test can make header and contents disagree.
std::string trf_bytes(const std::vector<Block>& blocks, int count = -1) {
  std::vector<TrfFixtureBlock> fixture;
  for (const Block& k : blocks) {
    TrfFixtureBlock block{{k.zone, k.net, k.node, k.point}, {}};
    for (const Entry& e : k.entries) block.entries.push_back({e.date, e.size});
    fixture.push_back(block);
  }
  std::string bytes = trf_fixture_bytes(0x7FFFFFFF, fixture);
  if (count >= 0) {  // a header that announces more blocks than there are
    // The block count is the first field, 16 bits with the low byte first: 5 is stored as the
    // bytes 5 and 0.
    bytes[0] = static_cast<char>(count & 0xFF);
    bytes[1] = static_cast<char>(count >> 8);
  }
  return bytes;
}

// The report counts a started day as a whole one. From d0 to d3 is 3 days and 8.5 hours, so 4
// days; from d1 to d3 is 46.5 hours, so 2 days.
const std::uint32_t d0 = utc_time(2026, 11, 30, 0, 0);
const std::uint32_t d1 = utc_time(2026, 12, 1, 10, 0);
const std::uint32_t d2 = utc_time(2026, 12, 2, 22, 0);  // 36 hours after d1
const std::uint32_t d3 = utc_time(2026, 12, 3, 8, 30);

// In address order: zone 1 first, then net 1000 before net 463 (text order).
std::vector<Block> four_authors() {
  // The second and third authors tie in bytes (1500) and the second and fourth in messages (2), so
  // both sort keys need a second key to settle the order. Changing a number here means working out
  // the kLine strings and summaries again.
  return {
      {1, 1, 1, 0, {{d0, 100}}},
      {2, 1000, 5, 0, {{d1, 1000}, {d2, 500}}},
      {2, 463, 1, 0, {{d3, 1500}}},
      {2, 463, 1, 2, {{d1, 100}, {d3, 200}}},
  };
}

// The expected lines hold the address padded with dots, the first and last message, the message
// count and the bytes. The letters A to D follow the sort:s order, not the order in the file.
const std::string kLineD = "1:1/1.0..................30-Nov-26 00:00  30-Nov-26 00:00     1      100\n";
const std::string kLineA = "2:1000/5.0...............01-Dec-26 10:00  02-Dec-26 22:00     2     1500\n";
const std::string kLineB = "2:463/1.0................03-Dec-26 08:30  03-Dec-26 08:30     1     1500\n";
const std::string kLineC = "2:463/1.2................01-Dec-26 10:00  03-Dec-26 08:30     2      300\n";
// Six messages over 4 days give 6 / 4 = 1.50, and 3400 / 4 = 850.00 bytes.
const std::string kSummaryAll =
    "\n=========================================\n"
    "Statistic from 30-Nov-26 00:00 to 03-Dec-26 08:30\n"
    "  Number of writers :          4\n"
    "  Number of messages:          6 (       1.50 message per day)\n"
    "  Summary traffic   :       3400 (     850.00 bytes   per day)\n";

// Writes echo.trf anew on each call, so one ScratchDir can serve a whole table of cases. The
// program is given ECHO.sqd, so these tests also depend on it replacing the extension and finding
// the lower-case name.
RunResult volume(const ScratchDir& dir, const std::string& trf,
                 std::vector<std::string> options) {
  dir.write("echo.trf", trf);
  std::vector<std::string> args = {"ECHO.sqd"};
  args.insert(args.end(), options.begin(), options.end());
  const RunOptions run = utf8_run(dir.path());
  return run_program("em_volume", args, run);
}

// An unknown or empty sort key leaves the earlier choice standing: sort:m followed by sort:x still
// sorts by message count. The summary is the same in each case, because sorting changes only the
// order of the lines.
TEST(EmVolume, OrdersAuthorsByEachKey) {
  struct Case {
    std::vector<std::string> options;
    std::string lines;
  };
  const Case cases[] = {
      {{}, kLineD + kLineA + kLineB + kLineC},
      {{"sort:a"}, kLineD + kLineA + kLineB + kLineC},
      {{"SORT:M"}, kLineA + kLineC + kLineB + kLineD},  // equal counts: bytes
      {{"sort:s"}, kLineA + kLineB + kLineC + kLineD},  // equal bytes: counts
      {{"sort:m", "sort:x"}, kLineA + kLineC + kLineB + kLineD},
      {{"sort:s", "sort:"}, kLineA + kLineB + kLineC + kLineD},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    // The trace shows the first option only, so a failure marked sort:s can come from either of
    // two cases.
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    const RunResult r = volume(dir, trf_bytes(four_authors()), c.options);
    EXPECT_EQ(r.out, c.lines + kSummaryAll);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.exit_code, 0);
  }
}

// A pattern has to match the whole author text, and a comma joins alternatives. The summary covers
// the selected authors alone: 1*,2:1000* spans 70 hours, which is 3 days, so 1600 bytes give
// 533.33 per day.
TEST(EmVolume, SelectsAuthorsByFourPartPatterns) {
  // With nobody selected the first date is the largest signed 32-bit Unix time and the last is
  // time 0, as for a minimum and a maximum that took in no message. The averages are then 0.00.
  const std::string kNobody =
      "\n=========================================\n"
      "Statistic from 19-Jan-38 03:14 to 01-Jan-70 00:00\n"
      "  Number of writers :          0\n"
      "  Number of messages:          0 (       0.00 message per day)\n"
      "  Summary traffic   :          0 (       0.00 bytes   per day)\n";
  struct Case {
    std::string pattern;
    std::string out;
  };
  const Case cases[] = {
      {"2:463/*",
       kLineB + kLineC +
           "\n=========================================\n"
           "Statistic from 01-Dec-26 10:00 to 03-Dec-26 08:30\n"
           "  Number of writers :          2\n"
           "  Number of messages:          3 (       1.50 message per day)\n"
           "  Summary traffic   :       1800 (     900.00 bytes   per day)\n"},
      // One message: one day, the totals themselves.
      {"2:463/1.0",
       kLineB +
           "\n=========================================\n"
           "Statistic from 03-Dec-26 08:30 to 03-Dec-26 08:30\n"
           "  Number of writers :          1\n"
           "  Number of messages:          1 (       1.00 message per day)\n"
           "  Summary traffic   :       1500 (    1500.00 bytes   per day)\n"},
      // Two messages 36 hours apart: two days.
      {"2:1000/5.0",
       kLineA +
           "\n=========================================\n"
           "Statistic from 01-Dec-26 10:00 to 02-Dec-26 22:00\n"
           "  Number of writers :          1\n"
           "  Number of messages:          2 (       1.00 message per day)\n"
           "  Summary traffic   :       1500 (     750.00 bytes   per day)\n"},
      {"463/*", kNobody},      // the author text begins with the zone
      {"2:463/1", kNobody},    // and always ends with a point part
      {"1*,2:1000*", kLineD + kLineA +
                         "\n=========================================\n"
                         "Statistic from 30-Nov-26 00:00 to 02-Dec-26 22:00\n"
                         "  Number of writers :          2\n"
                         "  Number of messages:          3 (       1.00 message per day)\n"
                         "  Summary traffic   :       1600 (     533.33 bytes   per day)\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const RunResult r = volume(dir, trf_bytes(four_authors()), {c.pattern});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, 0);
  }
  // A file of 6 bytes with no blocks prints the same empty summary.
  EXPECT_EQ(volume(dir, trf_bytes({}), {}).out, kNobody);
}

// Formats in UTC, as the expected lines above do, for times that depend on the clock and so cannot
// be written out as text.
std::string stamp(std::uint32_t t) {
  const time_t v = t;
  tm tm{};
  gmtime_r(&v, &tm);
  char text[32];
  strftime(text, sizeof text, "%d-%b-%y %H:%M", &tm);
  return text;
}

// A message dated an hour ahead of the clock still counts. The second author keeps 20 + 30 = 50
// bytes in 2 messages, 25 hours apart, which makes 2 days and 25.00 bytes per day.
TEST(EmVolume, CountsOnlyMessagesWithinTheAgeLimit) {
  // The program reads its own clock a little later than this. The ages of 10 days and 1 day lie so
  // far from the limit of 5 that the delay cannot change the result.
  const std::uint32_t now = static_cast<std::uint32_t>(time(nullptr));
  const std::uint32_t old = now - 10 * 86400;
  const std::uint32_t young = now - 86400;
  const std::vector<Block> blocks = {
      {2, 5020, 1, 0, {{old, 10}}},                    // all too old: no writer
      {2, 5020, 2, 0, {{old, 10}, {young, 20}, {now + 3600, 30}}},
  };
  ScratchDir dir;
  const RunResult r = volume(dir, trf_bytes(blocks), {"age:5"});
  EXPECT_EQ(r.out, "2:5020/2.0..............." + stamp(young) + "  " +
                       stamp(now + 3600) + "     2       50\n" +
                       "\n=========================================\n"
                       "Statistic from " + stamp(young) + " to " +
                       stamp(now + 3600) + "\n"
                       "  Number of writers :          1\n"
                       "  Number of messages:          2 (       1.00 message per day)\n"
                       "  Summary traffic   :         50 (      25.00 bytes   per day)\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(EmVolume, SkipsLargeUnselectedBlocks) {
  // 8192 entries take 65536 bytes: the skip must not wrap at 16 bits.
  std::vector<Entry> many(8192, Entry{d0, 1});
  // 65536 is 0 in 16 bits, so a wrapped skip would not move at all and the first skipped entry
  // would be read as the next author.
  const std::vector<Block> blocks = {{1, 1, 1, 0, many}, {2, 463, 1, 0, {{d3, 1500}}}};
  ScratchDir dir;
  const RunResult r = volume(dir, trf_bytes(blocks), {"2:*"});
  // Comparing the first line is enough to show that the reader landed exactly on the second block.
  EXPECT_EQ(r.out.substr(0, kLineB.size()), kLineB);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(EmVolume, ReportsDamagedFilesWithExitSeven) {
  const std::string full = trf_bytes(four_authors());
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
  };
  // The header takes 6 bytes, an author with its entry count 10 and an entry 8. So 6 + 7 ends
  // inside the address and 6 + 10 + 4 halfway through the first entry. In the last case the cut
  // falls in a block that 1:* does not select.
  const Case cases[] = {
      {"header cut short", full.substr(0, 5), {}},
      {"author cut short", full.substr(0, 6 + 7), {}},
      {"entry cut short", full.substr(0, 6 + 10 + 4), {}},
      {"block count past the end", trf_bytes(four_authors(), 5), {}},
      // Skipping an unselected block must not run past the end either.
      {"skipped count past the end", full.substr(0, full.size() - 4), {"1:*"}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = volume(dir, c.bytes, c.options);
    // The whole output is the message, so author lines read before the damage must not have been
    // printed.
    EXPECT_EQ(r.out, "Ошибка при чтении echo.trf\n");
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.exit_code, 7);
  }
  const RunOptions run = utf8_run(dir.path());
  // A file that is not there ends with the same code 7 but has its own message, about opening
  // instead of reading.
  const RunResult missing = run_program("em_volume", {"none"}, run);
  EXPECT_EQ(missing.out, "Ошибка при открытии none.trf\n");
  EXPECT_EQ(missing.exit_code, 7);
}

TEST(EmVolume, ShowsUsageAndRefusesBadNodeLists) {
  ScratchDir dir;
  // The first item is well formed; the 21 digits after the comma make the program refuse the whole
  // list before it prints any of the report.
  const RunResult bad = volume(dir, trf_bytes(four_authors()), {"2:463/1,"  + std::string(21, '1')});
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, kBanner + "$ Ошибка в списке узлов!\n");
  EXPECT_EQ(bad.exit_code, 1);
  // This run does not use utf8_run, so the expected text is converted to code page 866 before the
  // comparison.
  const RunResult usage = run_program("em_volume", {});
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err,
            report_files::cp866(
                kBanner +
                report_files::usage_frame({
                    " Программа выводит о траффике эхо-конференции",
                    " Обращение:",
                    "   em_volume [путь]<имя базы> [<список узлов>] [age:<n>] [sort:<k>]",
                    " Здесь <имя базы> - название файла со сквиш-базой (без",
                    " расширения). Например: em_volume d:\\message\\vororov",
                    "",
                    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
                    " по указанному пути файла с расширением .trf, построенного",
                    " программой em_collect",
                })));
  EXPECT_EQ(usage.exit_code, 1);
}

// A report that standard output cannot take is a failure, not a success.
TEST(EmVolume, FailsWhenTheReportCannotBeWritten) {
  ScratchDir dir;
  dir.write("echo.trf", trf_bytes(four_authors()));
  // The helper starts the program itself, so the data file is written directly here and not
  // through volume().
  report_files::expect_full_disk_failure("em_volume", dir, "echo", kBanner);
}

}  // namespace
