// Dates across the programs: stored words read as unsigned 32-bit counts on
// both sides of 2038-01-19 03:14:07 UTC (the clock fixed with ECHOMAP_NOW),
// and local time that depends on the date alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/fixture_bytes.h"
#include "tests/support/isp_writer.h"
#include "tests/support/legacy_writer.h"
#include "tests/support/packet_writer.h"
#include "tests/support/process.h"
#include "tests/support/ptr_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/squish_writer.h"
#include "tests/support/trf_writer.h"

namespace {

// The largest count a signed 32-bit word holds. The constant is unsigned, so LAST_SIGNED + 1 is
// plainly 2147483648, the first second past the limit, with no overflow.
constexpr std::uint32_t LAST_SIGNED = 2147483647u;  // 2038-01-19 03:14:07

// Adds the fixed clock and the time zone to the options of utf8_run. The zone is set even when it
// is UTC, so the expected dates do not depend on the TZ of the machine that runs the tests.
RunOptions at_clock(const ScratchDir& dir, std::uint32_t now,
                    const std::string& zone = "UTC") {
  RunOptions options = utf8_run(dir.path());
  options.env.emplace_back("ECHOMAP_NOW", std::to_string(now));
  options.env.emplace_back("TZ", zone);
  return options;
}

// Reads a little-endian word, lowest byte first: 00 00 00 80 gives 2147483648. The bytes pass
// through uint8_t because a signed char of 0x80 or more would spread its sign over the upper bits,
// and they are widened before the shift so that the top bit does not land in a signed int. The
// caller must make sure that four bytes exist at the offset.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1]))
             << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2]))
             << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3]))
             << 24;
}

// Only the day varies between messages; the test sets the time to noon, which the utc_time values
// of the expected dates repeat.
struct Arrival {
  int year, month, day;
};

// The node number appears in the origin, the SEEN-BY and the PATH alike, so messages with
// different numbers have different authors and can be told apart in the collected files. The lines
// end in \r, and the hex escape stops before the P of PATH because P is no hex digit.
std::string message_text(int node) {
  const std::string n = std::to_string(node);
  return "Hi\r * Origin: x (2:5020/" + n + ")\rSEEN-BY: 5020/" + n +
         "\r\x01PATH: 5020/" + n + "\r";
}

// em_collect reads the messages that arrived after the newest stored date,
// within the age limit, whichever side of 2038 the dates and the clock lie.
TEST(Dates2038, CollectorReadsAcrossTheSignedLimit) {
  struct Case {
    const char* label;
    std::uint32_t clock;
    std::uint32_t stored_newest;    // in both headers; 0: no files
    std::vector<Arrival> arrivals;  // message 1 first
    std::vector<std::string> options;
    // The count expected in the progress line on standard error, which can be smaller than the
    // number of arrivals.
    long read;
    std::vector<std::uint32_t> collected;  // .trf entry dates, oldest first
  };
  // Equal to the arrival of message 1 in the second case, to the second. That message counts as
  // already collected, so the comparison with the stored date has to be strict.
  const std::uint32_t jan38 = utc_time(2038, 1, 10, 12, 0);
  // In "age limit across" 40 days before 1 March 2038 is 20 January 2038, so the message of
  // December 2037 is too old and the one of 1 February is read. In "clock before the dates" both
  // messages lie years ahead of the clock, and age:1 must still let them through: a difference
  // taken without regard to its sign would make them look very old.
  const std::vector<Case> cases = {
      {"before 2038",
       utc_time(2026, 12, 20, 0, 0),
       0,
       {{2026, 12, 1}, {2026, 12, 10}},
       {},
       2,
       {utc_time(2026, 12, 1, 12, 0), utc_time(2026, 12, 10, 12, 0)}},
      {"stored before, new after",
       utc_time(2038, 3, 1, 0, 0),
       jan38,
       {{2038, 1, 10}, {2038, 2, 1}},
       {},
       1,
       {utc_time(2038, 2, 1, 12, 0)}},
      {"stored after",
       utc_time(2040, 1, 1, 0, 0),
       utc_time(2038, 2, 1, 12, 0),
       {{2038, 2, 1}, {2039, 6, 1}},
       {},
       1,
       {utc_time(2039, 6, 1, 12, 0)}},
      {"age limit across",
       utc_time(2038, 3, 1, 0, 0),
       0,
       {{2037, 12, 20}, {2038, 2, 1}},
       {"age:40"},
       1,
       {utc_time(2038, 2, 1, 12, 0)}},
      {"clock before the dates",
       utc_time(2030, 1, 1, 0, 0),
       0,
       {{2038, 2, 1}, {2100, 6, 1}},
       {"age:1"},
       2,
       {utc_time(2038, 2, 1, 12, 0), utc_time(2100, 6, 1, 12, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    SquishFixture base;
    int node = 1;
    for (const Arrival& a : c.arrivals) {
      SquishFixtureMessage m;
      // Both dates are the same, so the result does not hinge on which of them is used.
      m.date_written = m.date_arrived =
          squish_stamp(a.year, a.month, a.day, 12, 0, 0);
      m.text = message_text(node++);
      base.messages.push_back(m);
    }
    write_squish_fixture(dir.file("echo"), base);
    // Stands for an earlier run: both headers carry the stored date, the .isp has no records, and
    // the .trf has one entry by an author of net 1, which the scan below can tell from the new
    // authors of net 5020.
    if (c.stored_newest != 0) {
      dir.write("echo.isp", isp_fixture_bytes(c.stored_newest, {}));
      dir.write("echo.trf",
                trf_fixture_bytes(c.stored_newest,
                                  {{{2, 1, 1, 0}, {{c.stored_newest, 1}}}}));
    }
    std::vector<std::string> args = {"echo"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_program("em_collect", args, at_clock(dir, c.clock));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(
        r.err.find("= Прочитано " + std::to_string(c.read) + " сообщений"),
        std::string::npos)
        << r.err;
    const std::string trf = dir.read("echo.trf");
    // An assertion that stops the test, since u32_at would otherwise read past the end of a short
    // file.
    ASSERT_GE(trf.size(), 6u);
    // The header must keep the stored date when nothing newer was collected, so the expected value
    // starts from it.
    std::uint32_t newest = c.stored_newest;
    for (std::uint32_t d : c.collected) newest = std::max(newest, d);
    EXPECT_EQ(u32_at(trf, 2), newest);
    // The entries of this run: one block per author 2:5020/n.
    std::vector<std::uint32_t> dates;
    // A block is a 10-byte head, with the net at 2 and the entry count at 8, followed by entries
    // of 8 bytes that start with their date. The loop has no step of its own: a block at 6 with
    // one entry moves the offset to 16, then to 24, where the next block starts.
    for (std::size_t at = 6; at + 10 <= trf.size();) {
      const std::uint16_t net = static_cast<std::uint8_t>(trf[at + 2]) |
                                static_cast<std::uint8_t>(trf[at + 3]) << 8;
      const std::size_t count = static_cast<std::uint8_t>(trf[at + 8]) |
                                static_cast<std::uint8_t>(trf[at + 9]) << 8;
      at += 10;
      // The offset also advances over entries of other nets, or the next head would be read from
      // the wrong place.
      for (std::size_t k = 0; k < count && at + 8 <= trf.size(); ++k, at += 8)
        if (net == 5020) dates.push_back(u32_at(trf, at));
    }
    // The dates are compared in file order, so the blocks have to follow the node numbers, which
    // were given out in order of arrival.
    EXPECT_EQ(dates, c.collected);
    if (!c.collected.empty()) {
      const std::string isp = dir.read("echo.isp");
      ASSERT_GE(isp.size(), 6u);
      // The last collected date is the newest because the cases list them oldest first.
      EXPECT_EQ(u32_at(isp, 2), std::max(c.stored_newest, c.collected.back()));
    }
  }
}

// em_volume prints dates after 2038 as dates, counts days across the limit
// in 64 bits, and still shows the largest signed value when nobody is listed.
TEST(Dates2038, TrafficReportAcrossTheSignedLimit) {
  struct Case {
    const char* label;
    std::uint32_t clock;
    std::vector<TrfFixtureEntry> entries;
    std::vector<std::string> options;
    std::string out;
  };
  // This date and the next are 32.5 days apart, and the expected averages divide by 33: 2 / 33
  // gives 0.06 messages and 400 / 33 gives 12.12 bytes. A single moment counts as one day, as the
  // second case shows.
  const std::uint32_t dec37 = utc_time(2037, 12, 31, 10, 0);
  const std::uint32_t feb38 = utc_time(2038, 2, 1, 22, 0);
  // The start of a writer's line, shared by the cases that list one. The case with the 3:* filter
  // matches no writer of zone 2 and so has no such line.
  const std::string head = "2:5020/1.0...............";
  const std::vector<Case> cases = {
      {"both sides",
       utc_time(2038, 3, 1, 0, 0),
       {{dec37, 100}, {feb38, 300}},
       {},
       head +
           "31-Dec-37 10:00  01-Feb-38 22:00     2      400\n"
           "\n=========================================\n"
           "Statistic from 31-Dec-37 10:00 to 01-Feb-38 22:00\n"
           "  Number of writers :          1\n"
           "  Number of messages:          2 (       0.06 message per day)\n"
           "  Summary traffic   :        400 (      12.12 bytes   per day)\n"},
      {"after only",
       utc_time(2106, 1, 1, 0, 0),
       {{feb38, 300}, {utc_time(2106, 1, 1, 0, 0), 10}},
       {"age:1"},
       head +
           "01-Jan-06 00:00  01-Jan-06 00:00     1       10\n"
           "\n=========================================\n"
           "Statistic from 01-Jan-06 00:00 to 01-Jan-06 00:00\n"
           "  Number of writers :          1\n"
           "  Number of messages:          1 (       1.00 message per day)\n"
           "  Summary traffic   :         10 (      10.00 bytes   per day)\n"},
      {"nobody after 2038",
       utc_time(2040, 1, 1, 0, 0),
       {{feb38, 300}},
       {"3:*"},
       "\n=========================================\n"
       "Statistic from 19-Jan-38 03:14 to 01-Jan-70 00:00\n"
       "  Number of writers :          0\n"
       "  Number of messages:          0 (       0.00 message per day)\n"
       "  Summary traffic   :          0 (       0.00 bytes   per day)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    // The header date is the same in all cases and differs from the dates of the entries, so the
    // expected periods can only come from the entries.
    dir.write("echo.trf", trf_fixture_bytes(LAST_SIGNED + 1,
                                            {{{2, 5020, 1, 0}, c.entries}}));
    std::vector<std::string> args = {"echo"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_program("em_volume", args, at_clock(dir, c.clock));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// em_draw filters by age across the limit and prints the dates after it.
TEST(Dates2038, TreeReportAcrossTheSignedLimit) {
  // Only 5020/3 gets this date; the other two nodes get the later one, so the age filter has
  // exactly one node to drop.
  const std::uint32_t before = utc_time(2037, 12, 1, 8, 0);
  const std::uint32_t after = utc_time(2038, 2, 10, 9, 30);
  ScratchDir dir;
  dir.write("echo.ptr", ptr_file_bytes({{0, 5020, 1, after, 0xFFFFFFFFu, 0},
                                        {1, 5020, 2, after, 0, 1},
                                        {2, 5020, 3, before, 0, 1}}));
  const RunResult all = run_program("em_draw", {"echo"},
                                    at_clock(dir, utc_time(2038, 3, 1, 0, 0)));
  // Thirty days before 1 March 2038 is 30 January: 10 February is inside the limit and 1 December
  // outside it.
  const RunResult young = run_program(
      "em_draw", {"echo", "age:30"}, at_clock(dir, utc_time(2038, 3, 1, 0, 0)));
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(young.exit_code, 0) << young.err;
  EXPECT_NE(all.out.find("10-Feb-38"), std::string::npos) << all.out;
  // Shows that the old node is drawn without a filter, so its absence from the second report is
  // the work of age:30.
  EXPECT_NE(all.out.find("5020/3"), std::string::npos) << all.out;
  EXPECT_NE(young.out.find("5020/2"), std::string::npos) << young.out;
  EXPECT_EQ(young.out.find("5020/3"), std::string::npos) << young.out;
}

// em_inbound dates its records by the clock: after 2038 too.
TEST(Dates2038, PacketCollectorDatesRecordsByAClockPast2038) {
  // One clock before the limit, one on the first second past it and one far beyond.
  for (const std::uint32_t clock :
       {utc_time(2026, 12, 1, 0, 0), LAST_SIGNED + 1,
        utc_time(2100, 1, 1, 0, 0)}) {
    SCOPED_TRACE(clock);
    ScratchDir dir;
    dir.write("em.cfg", "LINK 2:5020/1\nNETFILE in\nECHOAREA AREA.ONE one\n");
    dir.write("in/01.pkt", single_echo_packet("AREA.ONE"));
    const RunResult r =
        run_program("em_inbound", {"em.cfg"}, at_clock(dir, clock));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string isp = dir.read("one.isp");
    const std::string trf = dir.read("one.trf");
    // The exact sizes prove one record with two 4-byte addresses in the .isp and one block with
    // one entry in the .trf. The fixed offsets below rely on that.
    ASSERT_EQ(isp.size(), 6u + 16u + 8u);
    ASSERT_EQ(trf.size(), 6u + 10u + 8u);
    EXPECT_EQ(u32_at(isp, 2), clock);
    // The date of the first record, 4 bytes into it, after the 6-byte header.
    EXPECT_EQ(u32_at(isp, 6 + 4), clock);
    EXPECT_EQ(u32_at(trf, 2), clock);
    // The date of the only entry: 6 bytes of header and 10 of block head come before it.
    EXPECT_EQ(u32_at(trf, 16), clock);
  }
}

// em_upflow converts stamps of 2038 and later into the words that hold them;
// a stamp of 2107, beyond every word, becomes "no date".
TEST(Dates2038, TrafficConverterKeepsStampsPast2038) {
  ScratchDir dir;
  const LegacyStamp y2040 = legacy_stamp(2040, 2, 29, 12, 0, 0);
  // An unsigned 32-bit count of seconds from 1970 runs out in February 2106, so this stamp has no
  // value to be converted to.
  const LegacyStamp y2107 = legacy_stamp(2107, 1, 1, 0, 0, 0);
  dir.write("echo.org",
            org_bytes(1, y2040,
                      {{2, 5020, 1, 0, {{legacy_stamp(2037, 1, 1, 0, 0, 0), 5},
                                        {y2040, 6}, {y2107, 7}}}}));
  const RunResult r = run_program("em_upflow", {"echo"}, utf8_run(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // Comparing all bytes also shows that the entry without a date keeps its place and its size of
  // 7, and that the header keeps the date of 2040.
  EXPECT_EQ(dir.read("echo.trf"),
            trf_fixture_bytes(utc_time(2040, 2, 29, 12, 0),
                              {{{2, 5020, 1, 0},
                                {{utc_time(2037, 1, 1, 0, 0), 5},
                                 {utc_time(2040, 2, 29, 12, 0), 6},
                                 {0, 7}}}}));
}

// The hour repeated when summer time ends: a message that arrived then is
// dated by its first occurrence, whatever message was converted before it
// (here a winter-time one, read first because it is newer).
TEST(LocalTime, CollectorDatesTheRepeatedHourByItsFirstOccurrence) {
  // The two zones leave summer time in opposite halves of the year, so the rule is tried with both
  // orders of summer and winter within a year.
  for (const char* zone : {"Europe/Berlin", "Australia/Sydney"}) {
    SCOPED_TRACE(zone);
    const bool north = std::string(zone) == "Europe/Berlin";
    // Berlin falls back on 2026-10-25 (CEST, UTC+2, first); Sydney on
    // 2026-04-05 (AEDT, UTC+11, first). The second message lies in the
    // offset of standard time.
    const SquishFixtureMessage repeated = [&] {
      SquishFixtureMessage m;
      m.date_written = m.date_arrived =
          north ? squish_stamp(2026, 10, 25, 2, 20, 54)
                : squish_stamp(2026, 4, 5, 2, 20, 54);
      m.text = message_text(1);
      return m;
    }();
    SquishFixtureMessage standard = repeated;
    // A date in the local winter, later than the repeated hour in both zones.
    standard.date_written = standard.date_arrived =
        north ? squish_stamp(2026, 12, 1, 12, 0, 0)
              : squish_stamp(2026, 7, 1, 12, 0, 0);
    // Another node, so that this message gets a record of its own.
    standard.text = message_text(2);
    // 02:20:54 less two hours is 00:20:54 UTC in Berlin; less eleven hours it is 15:20:54 UTC of
    // the day before in Sydney. The second occurrence would give a value 3600 higher.
    const std::uint32_t expected = north ? utc_time(2026, 10, 25, 0, 20, 54)
                                         : utc_time(2026, 4, 4, 15, 20, 54);
    ScratchDir dir;
    SquishFixture base;
    base.messages = {repeated, standard};
    write_squish_fixture(dir.file("echo"), base);
    const RunResult r =
        run_program("em_collect", {"echo"},
                    at_clock(dir, utc_time(2026, 12, 20, 0, 0), zone));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string isp = dir.read("echo.isp");
    // Two records of 16 bytes and four addresses of 4, one SEEN-BY and one PATH entry for each
    // message.
    ASSERT_EQ(isp.size(), 6u + 2 * 16u + 4 * 4u);
    // Records sorted by address: 5020/1 (the repeated hour) first.
    EXPECT_EQ(u32_at(isp, 6 + 4), expected);
  }
}

}  // namespace
