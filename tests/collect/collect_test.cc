// em_collect end to end: Squish fixtures in, exact .isp, .trf, standard
// error and log out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/collect/collect_support.h"
#include "tests/support/fixture_bytes.h"

namespace {

// Checks completed runs of em_collect, and its usage text, byte for byte. A test writes a Squish
// base into a scratch directory, runs the program once or more and compares the statistics files,
// standard error or the log with content built from the same moments. .isp keeps one record for an
// entry node, the first of a PATH, with the lists of its newest message; .trf gathers the time and
// text size of messages under their Origin address. Later runs build on the files of earlier ones,
// so their order within a test matters.
NodeAddr N(std::uint16_t net, std::uint16_t node) {
  return NodeAddr{net, node};
}

// The size .trf is expected to hold: the whole text with its Origin, SEEN-BY and PATH lines,
// without the control data. The default Echo gives 89 bytes: 22 for the body and tear line, 35 for
// Origin, 18 for SEEN-BY and 14 for PATH.
std::uint32_t text_size(const Echo& e) {
  return static_cast<std::uint32_t>(echo_text(e).size());
}

std::vector<std::string> names_in(const ScratchDir& dir) { return dir.list(); }

const std::vector<std::string> BASE_AND_STATS = {"echo.isp", "echo.sqd",
                                                 "echo.sqi", "echo.trf"};

// Three messages of two entry nodes: the newest of 5020/1 is message 3.
struct ThreeMessages {
  // Set once when the object is made, so base(), isp() and trf() agree on the moments even if the
  // clock moves on during the test.
  Moment d1 = days_ago(5), d2 = days_ago(4), d3 = days_ago(3);
  Echo e1{"2:5020/1", "5020/1 2", "5020/1"};
  // The point number 3 matters for .trf, which keeps the full address; .isp takes its node from
  // the PATH, as net and node alone.
  Echo e2{"2:5020/2.3", "5020/1 2 3", "5020/2 5020/1"};
  Echo e3{"2:5020/1", "5020/4 1 2", "5020/1"};
  SquishFixture base() const {
    SquishFixture f;
    f.messages = {message(e1, d1), message(e2, d2), message(e3, d3)};
    return f;
  }
  // The record of 5020/1 holds the lists of e3 alone, with nothing merged from e1: 5020/4 1 2
  // comes out sorted as 1, 2, 4. A PATH keeps its own order, as 5020/2 5020/1 shows.
  std::string isp() const {
    return isp_fixture_bytes(d3.time, {{N(5020, 1),
                                        d3.time,
                                        {N(5020, 1), N(5020, 2), N(5020, 4)},
                                        {N(5020, 1)}},
                                       {N(5020, 2),
                                        d2.time,
                                        {N(5020, 1), N(5020, 2), N(5020, 3)},
                                        {N(5020, 2), N(5020, 1)}}});
  }
  // Blocks are keyed by Origin address and keep an entry for every message, so 5020/1 has both e1
  // and e3, oldest first. The leading date is that of the newest message.
  std::string trf() const {
    return trf_fixture_bytes(
        d3.time, {{FullAddr{2, 5020, 1, 0},
                   {{d1.time, text_size(e1)}, {d3.time, text_size(e3)}}},
                  {FullAddr{2, 5020, 2, 3}, {{d2.time, text_size(e2)}}}});
  }
};

TEST(Collect, FirstRunCreatesBothFiles) {
  ScratchDir dir;
  const ThreeMessages m;
  write_squish_fixture(dir.file("echo"), m.base());
  const TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 0);
  // Three messages read, ending at number 1, because reading goes from the newest message down.
  EXPECT_TRUE(err_is(run, "echo", summary(3, 1))) << run.result.err;
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(dir.read("echo.isp"), m.isp());
  EXPECT_EQ(dir.read("echo.trf"), m.trf());
  EXPECT_EQ(names_in(dir), BASE_AND_STATS);
}

TEST(Collect, LaterRunMergesOnlyNewMessagesAndRescanCountsNoneTwice) {
  ScratchDir dir;
  const ThreeMessages m;
  SquishFixture base = m.base();
  write_squish_fixture(dir.file("echo"), base);
  ASSERT_EQ(run_collect(dir, {"echo"}).result.exit_code, 0);

  const Moment d4 = days_ago(2);
  const Echo e4{"2:5020/2.3", "5020/9", "5020/2"};
  base.messages.push_back(message(e4, d4));
  write_squish_fixture(dir.file("echo"), base);
  const TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_TRUE(err_is(run, "echo", summary(1, 4))) << run.result.err;
  // The lists of 5020/2 are replaced, not merged: 5020/9 alone remains of SEEN-BY, and the PATH
  // shrinks to 5020/2. The record of 5020/1 stays.
  const std::string isp = isp_fixture_bytes(
      d4.time, {{N(5020, 1),
                 m.d3.time,
                 {N(5020, 1), N(5020, 2), N(5020, 4)},
                 {N(5020, 1)}},
                {N(5020, 2), d4.time, {N(5020, 9)}, {N(5020, 2)}}});
  const std::string trf = trf_fixture_bytes(
      d4.time, {{FullAddr{2, 5020, 1, 0},
                 {{m.d1.time, text_size(m.e1)}, {m.d3.time, text_size(m.e3)}}},
                {FullAddr{2, 5020, 2, 3},
                 {{m.d2.time, text_size(m.e2)}, {d4.time, text_size(e4)}}}});
  EXPECT_EQ(dir.read("echo.isp"), isp);
  EXPECT_EQ(dir.read("echo.trf"), trf);

  // A rescan reads all four messages again; entries already in .trf are not added twice, and older
  // messages of a node do not displace the lists of its newest.
  const TimedRun rescan = run_collect(dir, {"echo", "RESCAN"});
  EXPECT_EQ(rescan.result.exit_code, 0);
  EXPECT_TRUE(err_is(rescan, "echo", summary(4, 1))) << rescan.result.err;
  EXPECT_EQ(dir.read("echo.isp"), isp);
  EXPECT_EQ(dir.read("echo.trf"), trf);

  // Nothing new: the summary says 0 and both files stay as they are.
  const TimedRun idle = run_collect(dir, {"echo"});
  EXPECT_EQ(idle.result.exit_code, 0);
  EXPECT_TRUE(err_is(idle, "echo", summary(0, 0))) << idle.result.err;
  EXPECT_EQ(dir.read("echo.isp"), isp);
  EXPECT_EQ(dir.read("echo.trf"), trf);
  EXPECT_EQ(names_in(dir), BASE_AND_STATS);
}

TEST(Collect, AgeLimitDropsOldRecordsAndSkipsOldMessages) {
  ScratchDir dir;
  // The half days keep each age well away from a day boundary, so the time the test itself takes
  // cannot move a message across the limit.
  const Moment old40 = days_ago(40.5), old10 = days_ago(10.5);
  dir.write(
      "echo.isp",
      isp_fixture_bytes(old10.time,
                        {{N(100, 1), old40.time, {N(100, 1)}, {N(100, 1)}},
                         {N(100, 2), old10.time, {N(100, 2)}, {N(100, 2)}}}));
  dir.write(
      "echo.trf",
      trf_fixture_bytes(old10.time, {{FullAddr{2, 100, 1, 0},
                                      {{old40.time, 11}, {old10.time, 12}}}}));
  const Moment d31 = days_ago(31.5), d30 = days_ago(30.5), d5 = days_ago(5.5);
  const Echo e{"2:100/1", "100/3", "100/3"};
  SquishFixture base;
  base.messages = {message(e, d31), message(e, d30), message(e, d5)};
  write_squish_fixture(dir.file("echo"), base);

  // The search stops at message 1 (31 days); message 2 (30 days) is opened
  // and skipped; only message 3 is collected.
  const TimedRun run = run_collect(dir, {"echo", "age:30", "rescan"});
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_TRUE(err_is(run, "echo", summary(2, 2))) << run.result.err;
  // Record 100/1 is 40.5 days old and goes, 100/2 at 10.5 stays, and the one message within 30
  // days brings in 100/3.
  EXPECT_EQ(dir.read("echo.isp"),
            isp_fixture_bytes(
                d5.time, {{N(100, 2), old10.time, {N(100, 2)}, {N(100, 2)}},
                          {N(100, 3), d5.time, {N(100, 3)}, {N(100, 3)}}}));
  // The limit works on single entries: 100/1 loses the one of 40.5 days and keeps its block. The
  // new entry falls under 100/1 too, its Origin, while .isp files the same message under 100/3,
  // its PATH.
  EXPECT_EQ(dir.read("echo.trf"),
            trf_fixture_bytes(d5.time,
                              {{FullAddr{2, 100, 1, 0},
                                {{old10.time, 12}, {d5.time, text_size(e)}}}}));

  // A negative limit collects nothing and drops everything; the dates stay.
  const TimedRun all = run_collect(dir, {"echo", "age:-1"});
  EXPECT_EQ(all.result.exit_code, 0);
  EXPECT_TRUE(err_is(all, "echo", summary(0, 0))) << all.result.err;
  EXPECT_EQ(dir.read("echo.isp"), isp_fixture_bytes(d5.time, {}));
  EXPECT_EQ(dir.read("echo.trf"), trf_fixture_bytes(d5.time, {}));
}

TEST(Collect, NodeListAndRootAddedLaterReachStoredRecordsOnce) {
  ScratchDir dir;
  const Moment d1 = days_ago(3), d2 = days_ago(2), d3 = days_ago(1);
  const Echo e1{"2:5020/1", "5020/1", "5020/1"};
  const Echo e2{"2:5020/3", "5020/3", "5020/3"};
  const Echo e3{"2:5020/4", "5020/4", "5020/4 5020/9 5020/1"};
  SquishFixture base;
  base.messages = {message(e1, d1)};
  write_squish_fixture(dir.file("echo"), base);
  ASSERT_EQ(run_collect(dir, {"echo"}).result.exit_code, 0);

  // The list is given out of order, and the nodes still come out as 9, 10 in the sorted SEEN-BY.
  // The zone of the root does not appear in the PATH, which holds net and node.
  const std::vector<std::string> args = {"echo", "5020/10,5020/9",
                                         "ROOT:2:5020/9"};
  base.messages.push_back(message(e2, d2));
  write_squish_fixture(dir.file("echo"), base);
  ASSERT_EQ(run_collect(dir, args).result.exit_code, 0);
  // Collected by the first run without options; the second run adds the listed nodes and the root
  // to this stored record as well as to the new one.
  const IspFixtureRecord stored{N(5020, 1),
                                d1.time,
                                {N(5020, 1), N(5020, 9), N(5020, 10)},
                                {N(5020, 1), N(5020, 9)}};
  const IspFixtureRecord second{N(5020, 3),
                                d2.time,
                                {N(5020, 3), N(5020, 9), N(5020, 10)},
                                {N(5020, 3), N(5020, 9)}};
  EXPECT_EQ(dir.read("echo.isp"), isp_fixture_bytes(d2.time, {stored, second}));

  // A third run adds nothing twice; a PATH that holds the root anywhere is
  // kept as it is.
  base.messages.push_back(message(e3, d3));
  write_squish_fixture(dir.file("echo"), base);
  ASSERT_EQ(run_collect(dir, args).result.exit_code, 0);
  const IspFixtureRecord third{N(5020, 4),
                               d3.time,
                               {N(5020, 4), N(5020, 9), N(5020, 10)},
                               {N(5020, 4), N(5020, 9), N(5020, 1)}};
  EXPECT_EQ(dir.read("echo.isp"),
            isp_fixture_bytes(d3.time, {stored, second, third}));
}

TEST(Collect, MessagesWithoutPathOriginNetOrText) {
  ScratchDir dir;
  const Moment d1 = days_ago(4), d2 = days_ago(3), d3 = days_ago(2),
               d4 = days_ago(1);
  const Echo no_path{"2:5020/1", "5020/1", ""};
  const Echo no_origin{"", "5020/2", "5020/2"};
  // The SEEN-BY list starts with a bare node number before any net has been given, which makes the
  // parse fail.
  const Echo no_net{"2:5020/3", "3 5020/4", "5020/3"};
  SquishFixture base;
  // Counted as read, but it leaves no entry, and its date d4 does not become that of either file.
  SquishFixtureMessage empty = message(no_path, d4);
  empty.text = "";
  base.messages = {message(no_path, d1), message(no_origin, d2),
                   message(no_net, d3), empty};
  write_squish_fixture(dir.file("echo"), base);
  const TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 0);
  // The counter line of message 4 is ended by the error on message 3, then a fresh one follows
  // that finishes at 1.
  const std::string body =
      "Read message: 0004 \n"
      "$ Ошибка при разборке сообщения #3\n$ Неопределен номер сети!\n" +
      summary(4, 1);
  EXPECT_TRUE(err_is(run, "echo", body)) << run.result.err;
  // The file date is d2, from the one message that gave a record. .trf below has d3, as message 3
  // still counts as traffic, and there the message without Origin is filed under the empty
  // address, which comes first.
  EXPECT_EQ(dir.read("echo.isp"),
            isp_fixture_bytes(
                d2.time, {{N(5020, 2), d2.time, {N(5020, 2)}, {N(5020, 2)}}}));
  EXPECT_EQ(dir.read("echo.trf"),
            trf_fixture_bytes(
                d3.time,
                {{FullAddr{}, {{d2.time, text_size(no_origin)}}},
                 {FullAddr{2, 5020, 1, 0}, {{d1.time, text_size(no_path)}}},
                 {FullAddr{2, 5020, 3, 0}, {{d3.time, text_size(no_net)}}}}));
}

// em_collect's own reading of a list line of blanks: its scanner trims the
// line, splits off an entry (empty) and finds no net, so the message is left
// out of SEEN-BY and PATH collection with the undefined-net message (the
// packet collector instead takes such a line as done).
TEST(Collect, BlankListLineIsAnUndefinedNet) {
  ScratchDir dir;
  const Moment d1 = days_ago(2), d2 = days_ago(1);
  const Echo blank_seen{"2:5020/1", "   ", "5020/1"};
  const Echo blank_path{"2:5020/2", "5020/2", " \t "};
  SquishFixture base;
  base.messages = {message(blank_seen, d1), message(blank_path, d2)};
  write_squish_fixture(dir.file("echo"), base);
  const TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 0);
  const std::string body =
      "\n$ Ошибка при разборке сообщения #2\n$ Неопределен номер сети!\n"
      "Read message: 0002 \n"
      "$ Ошибка при разборке сообщения #1\n$ Неопределен номер сети!\n" +
      summary(2, 1);
  EXPECT_TRUE(err_is(run, "echo", body)) << run.result.err;
  // No record, no age limit: .isp is not made at all.
  EXPECT_FALSE(std::filesystem::exists(dir.file("echo.isp")));
  EXPECT_EQ(
      dir.read("echo.trf"),
      trf_fixture_bytes(
          d2.time,
          {{FullAddr{2, 5020, 1, 0}, {{d1.time, text_size(blank_seen)}}},
           {FullAddr{2, 5020, 2, 0}, {{d2.time, text_size(blank_path)}}}}));
}

// Node numbers 32768 apart compare cyclically, so the Shell sort's result
// depends on its exact steps: a first run sorts the entry nodes once. Read
// newest first they are 49152, 16386, 1; gap 2 leaves 49152 before 1
// (49152 - 1 is negative as 16 bits), gap 1 swaps 49152 and 16386 and keeps
// 49152 before 1: 16386, 49152, 1. A second sort would move them again.
TEST(Collect, FirstRunSortsTheEntryNodesOnce) {
  ScratchDir dir;
  const Moment d1 = days_ago(3), d2 = days_ago(2), d3 = days_ago(1);
  const Echo e1{"2:5020/1", "5020/1", "5020/1"};
  const Echo e2{"2:5020/16386", "5020/16386", "5020/16386"};
  const Echo e3{"2:5020/49152", "5020/49152", "5020/49152"};
  SquishFixture base;
  base.messages = {message(e1, d1), message(e2, d2), message(e3, d3)};
  write_squish_fixture(dir.file("echo"), base);
  ASSERT_EQ(run_collect(dir, {"echo", "notraff"}).result.exit_code, 0);
  // 49152 - 16386 is 32766, positive in 16 bits, so those two are swapped; 49152 - 1 is 49151,
  // which reads as -16385, so 49152 stays ahead of 1. The expected order is therefore not the
  // numeric one.
  EXPECT_EQ(
      dir.read("echo.isp"),
      isp_fixture_bytes(
          d3.time,
          {{N(5020, 16386), d2.time, {N(5020, 16386)}, {N(5020, 16386)}},
           {N(5020, 49152), d3.time, {N(5020, 49152)}, {N(5020, 49152)}},
           {N(5020, 1), d1.time, {N(5020, 1)}, {N(5020, 1)}}}));
}

TEST(Collect, WrittenDateLaterThanArrivalDatesTheMessage) {
  ScratchDir dir;
  const Moment arrived = days_ago(3), written = days_ago(2);
  const Echo e;
  SquishFixtureMessage msg = message(e, arrived);
  // message() sets both dates to the arrival; here the written one is a day later, and the later
  // of the two must date both the entry and the file.
  msg.date_written = written.stamp;
  SquishFixture base;
  base.messages = {msg};
  write_squish_fixture(dir.file("echo"), base);
  ASSERT_EQ(run_collect(dir, {"echo"}).result.exit_code, 0);
  EXPECT_EQ(dir.read("echo.trf"),
            trf_fixture_bytes(
                written.time,
                {{FullAddr{2, 5020, 1, 0}, {{written.time, text_size(e)}}}}));
}

TEST(Collect, NotraffAndNoservCollectOneFileEach) {
  const ThreeMessages m;
  {
    ScratchDir dir;
    write_squish_fixture(dir.file("echo"), m.base());
    const TimedRun run = run_collect(dir, {"echo", "NoTraff"});
    EXPECT_EQ(run.result.exit_code, 0);
    // Without traffic the Save origins step is missing; in the next block the Sorting and SEEN-BY
    // steps are missing instead.
    EXPECT_TRUE(err_is(run, "echo", summary(3, 1, true, false)))
        << run.result.err;
    EXPECT_EQ(dir.read("echo.isp"), m.isp());
    EXPECT_FALSE(dir.exists("echo.trf"));
  }
  {
    ScratchDir dir;
    write_squish_fixture(dir.file("echo"), m.base());
    const TimedRun run = run_collect(dir, {"echo", "noserv"});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(err_is(run, "echo", summary(3, 1, false, true)))
        << run.result.err;
    EXPECT_EQ(dir.read("echo.trf"), m.trf());
    EXPECT_FALSE(dir.exists("echo.isp"));
    EXPECT_FALSE(dir.exists("echo.$$$"));
  }
  {
    ScratchDir dir;
    write_squish_fixture(dir.file("echo"), m.base());
    const TimedRun run = run_collect(dir, {"echo", "notraff", "noserv"});
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, cp866(BANNER));
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"echo.sqd", "echo.sqi"}));
  }
}

TEST(Collect, BaseNamedInCapitalsWithSqdUsesTheSameFiles) {
  ScratchDir dir;
  const ThreeMessages m;
  write_squish_fixture(dir.file("echo"), m.base());
  // The argument differs in letter case from the files on disk and carries the base's extension;
  // it must still find echo.sqd and echo.sqi.
  const TimedRun run = run_collect(dir, {"ECHO.SQD", "LOG:Run.Log"});
  EXPECT_EQ(run.result.exit_code, 0);
  // Created as typed, with the package's suffixes in lower case.
  EXPECT_EQ(dir.read("ECHO.isp"), m.isp());
  EXPECT_EQ(dir.read("ECHO.trf"), m.trf());
  // The log file got the run header and the summary.
  const std::string log = dir.read("Run.Log");
  EXPECT_NE(log.find(cp866("= Прочитано 3 сообщений\n")), std::string::npos)
      << log;
  EXPECT_EQ(log.rfind("\n= ", 0), 0u);

  // The bare lower-case name finds the same files and keeps their names.
  const TimedRun again = run_collect(dir, {"echo", "rescan"});
  EXPECT_EQ(again.result.exit_code, 0);
  // Capitals come before small letters in the listing. No echo.isp or echo.trf stands beside the
  // ECHO ones, which shows that the rescan reused them.
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{"ECHO.isp", "ECHO.trf", "Run.Log",
                                      "echo.sqd", "echo.sqi"}));
  EXPECT_EQ(dir.read("ECHO.isp"), m.isp());
  EXPECT_EQ(dir.read("ECHO.trf"), m.trf());
}

TEST(Collect, LogFileGetsHeaderMessagesAndSummary) {
  ScratchDir dir;
  const ThreeMessages m;
  write_squish_fixture(dir.file("echo"), m.base());
  // Earlier content must survive, which shows that the log is appended to.
  dir.write("collect.log", std::string("before\n"));
  const TimedRun run = run_collect(dir, {"echo", "log:collect.log"});
  EXPECT_EQ(run.result.exit_code, 0);
  // With a log the run header and the read count go to the file and not to standard error, where
  // the banner and progress lines remain.
  EXPECT_EQ(run.result.err,
            cp866(BANNER) + "Read message: 0001 \n" +
                "Sorting...\nSave origins...\nSave SEEN-BY and PATHS...\n");
  const std::string log = dir.read("collect.log");
  bool matched = false;
  // The header shows the minute of the run, and the clock may reach a new one in between, so the
  // times before and after are both tried.
  for (std::time_t t : {run.before, run.after})
    matched = matched || log == "before\n" + cp866(run_header(t, "echo")) +
                                    cp866("= Прочитано 3 сообщений\n");
  EXPECT_TRUE(matched) << log;
}

TEST(Collect, UsageFrame) {
  ScratchDir dir;
  const TimedRun run = run_collect(dir, {});
  EXPECT_EQ(run.result.exit_code, 1);
  const char* const lines[] = {
      " Программа накапливает информацию по сквиш-базе о полях",
      " SEEN-BY, PATH и Origin",
      " Обращение:",
      "   em_collect [путь]<имя базы> [<список_адресов>] [root:<адрес>] "
      "[age:<n>]",
      "                            [notraff | noserv] [rescan] "
      "[log:<имя_файла>]",
      " Здесь <имя базы> - название файла со сквиш-базой (без",
      " расширения). Например: em_collect d:\\message\\vororov",
      "",
      " В процессе своей работы программа создает в директории со",
      " сквиш-базой файлы, в которых сохраняется информация об этих полях",
      "     *.isp - информация об узлах, встреченных в SEEN-BY и PATH,",
      "     *.trf - информация о траффике ",
      " При последующих запусках программы эта информация считывается из",
      " указанных файлов и дополняется по текущему состоянию сквиш-базы.",
      "",
      " Описание опций см. в файле em_collect.doc",
  };
  // Counts characters instead of bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
  // skipped. A Cyrillic letter is two bytes here but one in code page 866, so padding by size()
  // would misalign the frame.
  const auto width_of = [](const std::string& l) {
    std::size_t width = 0;
    for (unsigned char c : l) width += (c & 0xC0) != 0x80;
    return width;
  };
  std::size_t widest = 0;
  for (const char* line : lines) widest = std::max(widest, width_of(line));
  ASSERT_EQ(widest, 74u);
  std::string frame = "┌";
  // One blank on each side of the text: 74 + 2 gives 76 dashes, 78 columns with the corners.
  for (std::size_t i = 0; i < widest + 2; ++i) frame += "─";
  frame += "┐\n";
  for (const char* line : lines)
    frame += "│ " + std::string(line) +
             std::string(widest - width_of(line), ' ') + " │\n";
  frame += "└";
  for (std::size_t i = 0; i < widest + 2; ++i) frame += "─";
  frame += "┘\n";
  EXPECT_EQ(run.result.err, cp866(BANNER + frame));
}

}  // namespace
