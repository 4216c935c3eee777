/*
 * Checks how the text of echo messages is read and turned into node records. Much of it is
 * differential: the fast reader, the quick check, the record table and the address set each run on
 * generated input beside a slow, plain model, and the two must agree. The random generators have
 * fixed seeds, so a failure comes back on every run. The message tests go through ScanRun, which
 * keeps the scanner's writer, collected records and log together; the writer is closed before its
 * scratch file is read back. Refusals are checked by return code and, where one is written, by the
 * exact log text.
 */
#include "lib/echo_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/text_util.h"
#include "tests/support/captured_log.h"
#include "tests/support/scratch_dir.h"

namespace {

// Keeps the order of the list, so a comparison with the result also checks the order in which
// entries were added.
std::string addrs(const AddrList& list) {
  std::string s;
  for (const NodeAddr a : list.items())
    s += (s.empty() ? "" : " ") + std::to_string(a.net) + "/" +
         std::to_string(a.node);
  return s;
}

TEST(ParseEntries, ReadsEntriesWithTheNetCarriedOver) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // "100/1\t2 3" is split at the space, which leaves "100/1\t2" as one entry; its node is read as
  // 1 and the 2 is lost, so the result is 100/1 and 100/3. In "2:100/1" the net is what stands
  // before the slash, and reading it stops at the colon.
  const Case cases[] = {
      {"100/1 2 3 200/5 6", "100/1 100/2 100/3 200/5 200/6"},
      {"2:100/1", "2/1"},                  // the zone is read as the net
      {"100/1.5", "100/1"},                // the point is dropped
      {"100/1 2 100/1 2", "100/1 100/2"},  // duplicates listed once
      {"  100/1\t2  ", "100/1 100/2"},     // a tab splits without a space
      {"100/1\t2\t3", "100/1 100/2 100/3"},
      {"100/1\t2 3", "100/1 100/3"},  // otherwise the space does
      {"", ""},                       // an empty rest adds nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CapturedLog log;
    AddrList list;
    EXPECT_EQ(parse_entries(c.text, list, 7, SCAN_COLLECT, log), SCAN_OK);
    EXPECT_EQ(addrs(list), c.expected);
    EXPECT_EQ(log.text, "");
  }
}

TEST(ParseEntries, AnEntryWithoutANetIsRefused) {
  // A net of 0 counts as no net. The single blank is refused although an empty text is not: it
  // still makes one entry, and no net has been read by then. "100/1 0/2" shows that a good first
  // entry does not save the line.
  for (const char* text : {"5 100/1", "0/5", " ", "100/1 0/2"}) {
    SCOPED_TRACE(text);
    CapturedLog log;
    AddrList list;
    EXPECT_EQ(parse_entries(text, list, 42, SCAN_COLLECT, log), SCAN_NO_NET);
    EXPECT_EQ(log.text,
              "[eol][log]$ Ошибка при разборке сообщения #42\n"
              "$ Неопределен номер сети!\n");
  }
  CapturedLog log;
  AddrList list;
  // With SCAN_INBOUND the message number is left out of the log line, although 42 is passed here
  // too.
  EXPECT_EQ(parse_entries("7", list, 42, SCAN_INBOUND, log), SCAN_NO_NET);
  EXPECT_EQ(log.text,
            "[eol][log]$ Ошибка при разборке сообщения \n"
            "$ Неопределен номер сети!\n");
}

// The reading of a line against its literal form: trim_blanks, split_at a
// space (or a tab), parse_u16 on each side of the slash, the net carried
// over, no duplicates; lines of numbers with signs, blanks and overflows.
TEST(ParseEntries, AgreesWithTheLiteralReadingOnGeneratedLines) {
  std::mt19937 rng(20261224);
  // Signs, letters, blanks after the slash, missing sides, leading zeros and numbers beyond 16
  // bits; joined at random they also meet each other across blanks and tabs.
  const std::string pieces[] = {"100/1", "2",      "65537/3", "5020/+7",
                                "-1/2",  "4/ 9",   "99999",   "12a/3",
                                "7/1.2", "2:50/1", "\t3",     "  ",
                                "1/",    "/5",     "00012/00034"};
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    for (std::size_t k = rng() % 8; k > 0; --k)
      line += pieces[rng() % std::size(pieces)] + (rng() % 4 ? " " : "\t");
    SCOPED_TRACE(line);
    std::vector<NodeAddr> literal;
    bool no_net = false;
    std::uint16_t net = 0;
    std::string buffer = line;
    // Each turn trims what is left, takes one entry off its front and keeps the rest. Trimming
    // comes first, so blanks around the entries do not make empty ones after the first.
    while (!buffer.empty()) {
      const std::string trimmed(trim_blanks(buffer));
      std::string entry, rest;
      split_at(trimmed, ' ', entry, rest);
      const std::size_t slash = entry.find('/');
      std::uint16_t node = 0;
      if (slash != std::string::npos) {
        // `net` lives outside the loop: an entry without a slash leaves it as it was and so
        // belongs to the net before it.
        net = parse_u16(std::string_view(entry).substr(0, slash));
        node = parse_u16(std::string_view(entry).substr(slash + 1));
      } else {
        node = parse_u16(entry);
      }
      if (net == 0) {
        no_net = true;
        break;
      }
      const NodeAddr a{net, node};
      if (std::find(literal.begin(), literal.end(), a) == literal.end())
        literal.push_back(a);
      buffer = rest;
    }
    CapturedLog log;
    AddrList list;
    const int r = parse_entries(line, list, 1, SCAN_COLLECT, log);
    ASSERT_EQ(r, no_net ? SCAN_NO_NET : SCAN_OK);
    // After a refusal just the code is compared; what the list holds by then is left open.
    if (!no_net) {
      ASSERT_EQ(list.items(), literal);
    }
  }
}

TEST(ParseEntries, ReadsALineLongerThanTheOldBuffer) {
  std::string text = "100/1";
  // Makes 1495 characters: 5 for the first entry, then 16, 270 and 1204 for the nodes of one, two
  // and three digits with their blanks.
  for (int node = 2; node <= 400; ++node) text += " " + std::to_string(node);
  CapturedLog log;
  AddrList list;
  ASSERT_EQ(parse_entries(text, list, 1, SCAN_COLLECT, log), SCAN_OK);
  ASSERT_EQ(list.size(), 400u);
  EXPECT_EQ(list.items().back().node, 400);
}

TEST(ParseOrigin, ReadsTheAddressInTheLastBrackets) {
  struct Case {
    const char* line;
    FullAddr expected;
  };
  // Each number needs the character that ends it. Without the closing bracket "(2:100/7" loses its
  // node, while in "(2:100/1.7" the dot still ends the node and only the point is lost. Digits
  // before the colon are read backwards from it, so "x12:3/4" gives zone 12.
  const Case cases[] = {
      {" * Origin: Home (2:100/1)", {2, 100, 1, 0}},
      {" * Origin: Home (2:100/1.7)", {2, 100, 1, 7}},
      {" * Origin: Home (2:5020/12000@fidonet)", {2, 5020, 12000, 0}},
      {" * Origin: Home (2:100/1.7@fidonet.org)", {2, 100, 1, 7}},
      {" * Origin: (1:1/1) Home (2:100/1)", {2, 100, 1, 0}},
      {" * Origin: Home 2:100/1", {0, 0, 0, 0}},     // no bracket
      {" * Origin: Home (100/1)", {0, 0, 0, 0}},     // no colon
      {" * Origin: Home (2:100)", {2, 0, 0, 0}},     // zone only
      {" * Origin: Home (2:100/7", {2, 100, 0, 0}},  // no closing bracket
      {" * Origin: Home (x12:3/4)", {12, 3, 4, 0}},
      {"\n * Origin: Home (2:100/1.7", {2, 100, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const FullAddr a = parse_origin(c.line);
    EXPECT_EQ(a.zone, c.expected.zone);
    EXPECT_EQ(a.net, c.expected.net);
    EXPECT_EQ(a.node, c.expected.node);
    EXPECT_EQ(a.point, c.expected.point);
  }
}

TEST(ParseOrigin, LooksAtNoMoreThan79Characters) {
  // The colon stands at position 79 after the bracket: out of sight.
  const std::string line = " * Origin: (" + std::string(78, ' ') + "2:100/1)";
  EXPECT_EQ(parse_origin(line).zone, 0);
  // With 70 blanks the address ends at character 78 after the bracket, just inside the 79 that are
  // looked at.
  const std::string near = " * Origin: (" + std::string(70, ' ') + "2:100/1)";
  EXPECT_EQ(parse_origin(near).node, 1);
}

// The reading of an Origin against its plain form (a copy of the 79
// characters after the last bracket, cut at a NUL, everything but digits
// and ":/.)" blanked, then read field by field) on generated lines.
TEST(ParseOrigin, AgreesWithThePlainReadingOnGeneratedLines) {
  // Fills the address field by field and returns as soon as a delimiter is missing; the fields not
  // reached stay 0.
  const auto plain = [](std::string_view line) {
    FullAddr author{};
    const std::size_t open = line.rfind('(');
    if (open == std::string_view::npos) return author;
    std::string copy(line.substr(open + 1, 79));
    // Cuts the copy at its first NUL, which the length of the string would otherwise run past.
    copy.resize(std::strlen(copy.c_str()));
    // Blanking comes after the cut and before the view `t` is taken, so the view sees the final
    // bytes.
    for (char& c : copy)
      if (!(c >= '0' && c <= '9') && c != ':' && c != '/' && c != '.' &&
          c != ')')
        c = ' ';
    const std::string_view t = copy;
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return author;
    // Walks back over the digits next to the colon; with none there the range is empty.
    std::size_t from = colon;
    while (from > 0 && t[from - 1] >= '0' && t[from - 1] <= '9') --from;
    author.zone = parse_u16(t.substr(from, colon - from));
    const std::size_t slash = t.find('/', colon + 1);
    if (slash == std::string_view::npos) return author;
    author.net = parse_u16(t.substr(colon + 1, slash - colon - 1));
    const std::size_t dot = t.find('.', slash + 1);
    // The closing bracket is looked for after the dot if there is one, else after the slash, so a
    // bracket earlier in the text cannot end the last number.
    const std::size_t close = t.find(')', (dot == std::string_view::npos ? slash : dot) + 1);
    if (dot == std::string_view::npos) {
      if (close != std::string_view::npos)
        author.node = parse_u16(t.substr(slash + 1, close - slash - 1));
      return author;
    }
    author.node = parse_u16(t.substr(slash + 1, dot - slash - 1));
    if (close != std::string_view::npos)
      author.point = parse_u16(t.substr(dot + 1, close - dot - 1));
    return author;
  };
  std::mt19937 rng(20261221);
  // Holds both brackets, so some lines have a later opening bracket that takes over from the first
  // one.
  const std::string bytes = "0123456789:/.()@ a-+";
  for (int i = 0; i < 100000; ++i) {
    std::string line = " * Origin: x (";
    // Up to 99 characters follow the bracket, so many lines run past the limit of 79.
    const std::size_t length = rng() % 100;
    for (std::size_t k = 0; k < length; ++k)
      line += rng() % 50 == 0 ? '\0' : bytes[rng() % bytes.size()];
    const FullAddr want = plain(line), got = parse_origin(line);
    // PrintToString shows the NUL bytes of a failing line, which plain streaming would not make
    // visible.
    ASSERT_TRUE(got.zone == want.zone && got.net == want.net &&
                got.node == want.node && got.point == want.point)
        << testing::PrintToString(line);
  }
}

// Reads back what a scan wrote to its scratch file.
std::vector<NodeAddr> read_scan(const ScratchDir& dir, const SeenRecord& rec) {
  // Reads the whole file, so the writer has to be closed first; ScanRun::lists() sees to that.
  const std::string bytes = dir.read("scan.$$$");
  std::vector<NodeAddr> out;
  // An entry is four bytes, and the PATH entries follow the SEEN-BY entries directly. Each word
  // has its low byte first: 2C 01 03 00 reads as 300/3.
  for (std::size_t i = 0; i < rec.seen_count + rec.path_count; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) +
                    rec.offset + 4 * i;
    out.push_back({static_cast<std::uint16_t>(p[0] | p[1] << 8),
                   static_cast<std::uint16_t>(p[2] | p[3] << 8)});
  }
  return out;
}

// Unlike an AddrList this may hold an address twice, as when a node stands in both SEEN-BY and
// PATH.
std::string text_of(const std::vector<NodeAddr>& list) {
  std::string s;
  for (const NodeAddr a : list)
    s += (s.empty() ? "" : " ") + std::to_string(a.net) + "/" +
         std::to_string(a.node);
  return s;
}

// One scanner with what it needs, for a single test. `dir` is declared first so that it exists
// before the writer opens its file, and is destroyed after it.
struct ScanRun {
  ScratchDir dir;
  ScanFileWriter scan;
  SeenRecordList collected;
  CapturedLog log;
  std::vector<NodeAddr> node_list;
  ScanSettings settings;

  // EXPECT and not ASSERT, because the ASSERT macros return from the function, which a constructor
  // does not allow.
  ScanRun() { EXPECT_TRUE(scan.open(dir.file("scan.$$$"))); }
  int scan_text(std::string text, long number, TimeValue date,
                TrafficRecord* traffic = nullptr) {
    // Set at each call, so a test may fill `node_list` at any time before it scans; a value put
    // straight into settings.node_list would be overwritten here.
    settings.node_list = node_list;
    return scan_message(std::string_view(text), number, date,
                        collected, traffic, scan, settings, log);
  }
  // Closes the writer so that buffered bytes reach the file, then gives record `i` as SEEN-BY
  // followed by PATH. Call it after the last scan of a test.
  std::string lists(std::size_t i) {
    EXPECT_TRUE(scan.close());
    return text_of(read_scan(dir, collected.elements().at(i).rec));
  }
};

TEST(ScanMessage, RecordsSortedSeenByAndPathInOrder) {
  ScanRun run;
  run.node_list = {{300, 3}};
  run.settings.root = {300, 3};
  TrafficRecord traffic;
  // The two SEEN-BY lines name 100/5 twice and together give four addresses; 300/3 from the node
  // list makes five. The repeated 100/1 in the PATH is dropped and the root is added at its end,
  // which makes three. The first PATH node, 100/1, becomes the address of the record.
  const std::string text =
      "Hello\r\x01PATH: 100/1 200/2 100/1\r * Origin: x (2:100/1.5)\r"
      "SEEN-BY: 200/2 100/5 1000/1\rSEEN-BY: 100/5 7\r";
  ASSERT_EQ(run.scan_text(text, 3, 1000, &traffic), SCAN_OK);
  ASSERT_EQ(run.collected.size(), 1u);
  const SeenRecord& rec = run.collected.elements()[0].rec;
  EXPECT_EQ(rec.addr.net, 100);
  EXPECT_EQ(rec.addr.node, 1);
  EXPECT_EQ(rec.date, 1000);
  EXPECT_EQ(rec.offset, 0u);
  EXPECT_EQ(rec.seen_count, 5);
  EXPECT_EQ(rec.path_count, 3);
  EXPECT_EQ(traffic.size, text.size());
  EXPECT_EQ(traffic.author.point, 5);
  // SEEN-BY by text order of nets, then the PATH with the root at its end.
  EXPECT_EQ(run.lists(0), "100/5 100/7 1000/1 200/2 300/3 100/1 200/2 300/3");
}

// With no root and no node list set, the lists hold just what the text names, so a line feed read
// as part of an entry or a line start would show.
TEST(ScanMessage, CrLfTextReadsTheSame) {
  ScanRun run;
  ASSERT_EQ(run.scan_text("a\r\n\x01PATH: 100/1\r\nSEEN-BY: 100/2\r\n", 1, 5),
            SCAN_OK);
  ASSERT_EQ(run.collected.size(), 1u);
  EXPECT_EQ(run.lists(0), "100/2 100/1");
}

TEST(ScanMessage, AnEmptyTextWithoutStorageCountsItsTraffic) {
  ScanRun run;
  TrafficRecord traffic;
  // Preset to a value that is not 0, to show that the scan really writes the size of an empty
  // text.
  traffic.size = 99;
  // A default string_view has a null data pointer besides length 0, which the scanner must take as
  // an empty text.
  ASSERT_EQ(scan_message(std::string_view(), 1, 5, run.collected, &traffic,
                         run.scan, run.settings, run.log),
            SCAN_OK);
  EXPECT_EQ(run.collected.size(), 0u);
  EXPECT_EQ(traffic.size, 0u);
}

// The first message scanned wins, whatever its date: both enter at 100/1, and the second, dated
// 800, does not replace the record dated 900. The order of the two calls therefore decides the
// result.
TEST(ScanMessage, KeepsTheFirstMessageOfAnEntryNode) {
  ScanRun run;
  ASSERT_EQ(run.scan_text("\x01PATH: 100/1 200/2\rSEEN-BY: 100/1\r", 9, 900),
            SCAN_OK);
  TrafficRecord older;
  ASSERT_EQ(run.scan_text("\x01PATH: 100/1\rSEEN-BY: 100/9\r * Origin: (1:2/3)",
                          8, 800, &older),
            SCAN_OK);
  ASSERT_EQ(run.collected.size(), 1u);
  EXPECT_EQ(run.collected.elements()[0].rec.date, 900);
  EXPECT_EQ(older.author.node, 3);  // its traffic still counts
  // The lists are those of the first message: SEEN-BY 100/1, then the PATH 100/1 and 200/2. The
  // 100/9 of the second is absent.
  EXPECT_EQ(run.lists(0), "100/1 100/1 200/2");
}

TEST(ScanMessage, WithoutPathARootBecomesTheEntryNode) {
  ScanRun run;
  ASSERT_EQ(run.scan_text("SEEN-BY: 100/1\r", 1, 5), SCAN_OK);
  EXPECT_EQ(run.collected.size(), 0u);  // no PATH, no root: no record
  // Once a root is set it serves as the whole PATH: the record gets the address 300/3 and its PATH
  // holds that node alone.
  run.settings.root = {300, 3};
  ASSERT_EQ(run.scan_text("SEEN-BY: 100/1\r", 2, 6), SCAN_OK);
  ASSERT_EQ(run.collected.size(), 1u);
  EXPECT_EQ(run.collected.elements()[0].rec.addr.net, 300);
  EXPECT_EQ(run.lists(0), "100/1 300/3");
}

// A SEEN-BY entry without a net costs the message its record, even with a good PATH after it, but
// the scan still returns SCAN_OK. The bad line is logged with the message number and the author is
// still read, so one such message need not end a run.
TEST(ScanMessage, AnUndefinedNetDropsOnlyTheSeenBy) {
  ScanRun run;
  TrafficRecord traffic;
  ASSERT_EQ(run.scan_text(" * Origin: (2:5/6)\rSEEN-BY: 5\r\x01PATH: 100/1\r",
                          12, 5, &traffic),
            SCAN_OK);
  EXPECT_EQ(run.collected.size(), 0u);
  EXPECT_EQ(traffic.author.net, 5);
  EXPECT_EQ(run.log.text,
            "[eol][log]$ Ошибка при разборке сообщения #12\n"
            "$ Неопределен номер сети!\n");
}

// The two switches are independent. Without SEEN-BY collection the PATH makes no record while the
// author is still read; without traffic collection the TrafficRecord stays as it was, even though
// a pointer to it is passed.
TEST(ScanMessage, SwitchesLeaveTheirPartAlone) {
  ScanRun run;
  run.settings.collect_seen = false;
  TrafficRecord traffic;
  ASSERT_EQ(
      run.scan_text("\x01PATH: 100/1\r * Origin: (2:5/6)\r", 1, 5, &traffic),
      SCAN_OK);
  EXPECT_EQ(run.collected.size(), 0u);
  EXPECT_EQ(traffic.author.node, 6);

  ScanRun no_traffic;
  no_traffic.settings.collect_traffic = false;
  TrafficRecord untouched;
  ASSERT_EQ(no_traffic.scan_text(" * Origin: (2:5/6)\r", 1, 5, &untouched),
            SCAN_OK);
  EXPECT_EQ(untouched.author.node, 0);
}

TEST(ScanMessage, AFailedScratchWriteIsReported) {
  ScanRun run;
  ScanFileWriter full;
  // This device can be opened, but every write to it fails for lack of space, which gives a write
  // error without filling a disk.
  std::FILE* const device = std::fopen("/dev/full", "wb");
  ASSERT_NE(device, nullptr);
  // The test does not close `device` itself after this call. The scan below gets `full` in place
  // of run.scan.
  full.adopt(device);
  std::string text = "\x01PATH: 100/1\r";
  // 3000 different nodes at four bytes each make 12000 bytes, so the scan has a sizeable list to
  // write.
  for (int i = 0; i < 3000; ++i)
    text += "SEEN-BY: 100/" + std::to_string(i + 1) + "\r";
  run.settings.node_list = {};
  EXPECT_EQ(scan_message(std::string_view(text), 4, 5,
                         run.collected, nullptr, full, run.settings, run.log),
            SCAN_WRITE_FAILED);
  EXPECT_EQ(run.log.text, "[eol][log]$ Ошибка при записи временного файла!\n");
}

TEST(SeenRecordList, FindsByKeyAndAddress) {
  // Key and address together name an element: 100/1 stands under keys 1 and 2 with different
  // dates, and 200/1 under key 1 alone. Removing key 1 takes two of the three elements, and find()
  // must still reach the one that moved up.
  SeenRecordList list;
  ASSERT_EQ(list.append(1, {{100, 1}, 5, 0, 0, 0}), SCAN_OK);
  ASSERT_EQ(list.append(2, {{100, 1}, 6, 0, 0, 0}), SCAN_OK);
  ASSERT_EQ(list.append(1, {{200, 1}, 7, 0, 0, 0}), SCAN_OK);
  ASSERT_NE(list.find(2, {100, 1}), nullptr);
  EXPECT_EQ(list.find(2, {100, 1})->rec.date, 6);
  EXPECT_EQ(list.find(2, {200, 1}), nullptr);
  list.sort_by_addr();
  EXPECT_EQ(list.elements()[2].rec.addr.net, 200);
  list.remove_keys(1, -1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.find(2, {100, 1})->rec.date, 6);
}

}  // namespace

namespace {

// Nets whose digits wrap to 0 in 16 bits, several slashes in one entry, and
// nets past the first: the quick check answers as the plain reading does.
TEST(CheckEntries, AgreesOnWrappedNetsAndLaterEntries) {
  // 65536 and 131072 wrap to 0 and are refused as no net, while 65537 wraps to 1 and is accepted.
  // The cases also mix signs, double slashes and line ends, where a shortcut could easily read
  // differently.
  for (const char* line :
       {"65536/1", "65537/1 2", "5020/1 65536/2 3", "5020/1 0/2",
        "5020/1/2 3", "5020//1 2", "a/1", "5020/1 2 x/3", "1 5020/1",
        "131072/5", "  5020/1  2  ", "   ", "", "5020/1 2 3 4 65535/9",
        // The text after SEEN-BY runs on over the next lines.
        "5020/1 2\rSEEN-BY: 5021/3\r\x01PATH: 5020/1\r",
        "5020/1 2\r\nSEEN-BY: 0/3\r", "5020/1 2\rbody a/b\r",
        "5020/1 \r2", "1\r5020/1 2", "5020/1 2\r\t0/1", "5020/1 2 -1/3",
        "5020/1 2 +0/3", "5020/1 12345 2", "5020/1 00/2"}) {
    CapturedLog log;
    AddrList list;
    const int plain = parse_entries(line, list, 1, SCAN_COLLECT, log);
    // check_entries() gives the code that parse_entries() would, without a list or a log; a
    // difference in either direction fails the test.
    EXPECT_EQ(check_entries(line), plain) << "[" << line << "]";
  }
}

// The quick check of lines that make no record against the plain reading.
TEST(CheckEntries, AgreesWithParseEntriesOnGeneratedLines) {
  std::mt19937 rng(20261220);
  // Characters that appear more than once are drawn more often, so blanks, slashes and zeros come
  // up a lot, and with them empty entries and nets of 0.
  const std::string common = "   //0015910 2 3 4/";
  const std::string rare = "\t:.a+-\n0";
  int refused = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    const std::size_t length = rng() % 24;
    for (std::size_t k = 0; k < length; ++k)
      // Half the lines hold only what the quick check reads itself.
      line += i % 2 == 0 || rng() % 8 ? common[rng() % common.size()]
                                      : rare[rng() % rare.size()];
    CapturedLog log;
    AddrList list;
    const int plain = parse_entries(line, list, 1, SCAN_COLLECT, log);
    ASSERT_EQ(check_entries(line), plain) << "[" << line << "]";
    // Counts the refused lines. If a change to the generator made nearly all lines good or nearly
    // all bad, the comparison would prove little, and the limits after the loop would catch it.
    refused += plain != SCAN_OK;
  }
  EXPECT_GT(refused, 1000);  // both outcomes are well represented
  EXPECT_LT(refused, 199000);
}

// A fragment that the plain reading refuses or reads specially, put at
// every entry boundary of a long line: each vector width and each block
// edge of the quick check meets it.
TEST(CheckEntries, AgreesOnTroubleAnywhereInALongLine) {
  // One entry with a net and 38 bare nodes from 14 to 273, 145 characters in all.
  std::string base = "5020/1";
  for (int k = 2; k < 40; ++k) base += " " + std::to_string(k * 7);
  for (const char* fragment :
       {" 2\t0/1", "\t0/1", " 0/5", " 0", " 65536/1", " 12345/1", " 123456",
        " -1/2", " +0/3", " 00/2", " a/b", " 5021/0 3", "12 ", "  12  ",
        "1234567890123/1 "}) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      // Inserts before a blank or at the very end, 39 places in all. A fragment without a leading
      // blank joins the entry before it: "12 " after "5020/1" gives "5020/112 ".
      if (at != base.size() && base[at] != ' ') continue;
      const std::string line = base.substr(0, at) + fragment + base.substr(at);
      CapturedLog log;
      AddrList list;
      const int plain = parse_entries(line, list, 1, SCAN_COLLECT, log);
      ASSERT_EQ(check_entries(line), plain) << "[" << line << "]";
    }
  }
}

// Lines of real length (the vector check reads them sixteen bytes at a
// time): well-formed lists with one byte changed anywhere, at block edges
// included, against the plain reading.
TEST(CheckEntries, AgreesWithParseEntriesOnLongLines) {
  std::mt19937 rng(20261223);
  // Holds digits as well as trouble, so some changed lines stay well formed but with another
  // number, and others lose or gain an entry boundary.
  const std::string odd = "\t0a-+ /123456789\r";
  int refused = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string line;
    const int entries = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < entries; ++k) {
      if (k > 0) line += ' ';
      // The first entry always has a net and later ones have one about one time in four. The net
      // is at least 1, so the line is good before a byte is changed.
      if (k == 0 || rng() % 4 == 0)
        line += std::to_string(1 + rng() % 9999) + "/";
      line += std::to_string(rng() % 10000);
    }
    // One line in four is left as built; the others get one byte replaced, which may be anywhere,
    // the first net included.
    if (i % 4 != 0 && !line.empty())
      line[rng() % line.size()] = odd[rng() % odd.size()];
    // Trailing blanks must not count as another entry, and they also move the end of the line
    // within its last block.
    if (i % 7 == 0) line += "  ";
    CapturedLog log;
    AddrList list;
    const int plain = parse_entries(line, list, 1, SCAN_COLLECT, log);
    ASSERT_EQ(check_entries(line), plain) << "[" << line << "]";
    refused += plain != SCAN_OK;
  }
  EXPECT_GT(refused, 1000);
  EXPECT_LT(refused, 99000);
}


// The table of a record list against a walk of its elements, through
// growth, sorting and removal: find() gives the first element of a key and
// address, or none.
TEST(SeenRecordList, FindAgreesWithAWalkOfTheElements) {
  std::mt19937 rng(20261225);
  SeenRecordList list;
  // Returns the address of the element, so find() must give the very same element and not just one
  // with equal contents.
  const auto walk = [&list](int key, NodeAddr addr) -> const SeenElement* {
    for (const SeenElement& e : list.elements())
      if (e.key == key && e.rec.addr == addr) return &e;
    return nullptr;
  };
  // Round 0 only appends, round 1 sorts, round 2 removes keys and round 3 appends to what is left.
  // Sorting and removal move elements, so lookups after them fail if the table still holds old
  // places.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 3000; ++i) {
      SeenRecord rec;
      rec.addr = {static_cast<std::uint16_t>(rng() % 40 + 1),
                  static_cast<std::uint16_t>(rng() % 100)};
      rec.date = i;
      const int key = static_cast<int>(rng() % 3) - 1;
      // Three times in four an address already present under its key is skipped; otherwise it goes
      // in again. The list so gets some duplicates, for which "first element" has to mean
      // something.
      if (rng() % 4 != 0 && list.find(key, rec.addr) != nullptr) continue;
      ASSERT_EQ(list.append(key, rec), SCAN_OK);
    }
    if (round == 1) list.sort_by_addr();
    if (round == 2) list.remove_keys(0, -1);
    // The probes come from the same 12000 combinations of key, net and node as the appends, so
    // some are present and others are not.
    for (int k = 0; k < 2000; ++k) {
      const int key = static_cast<int>(rng() % 3) - 1;
      const NodeAddr addr{static_cast<std::uint16_t>(rng() % 40 + 1),
                          static_cast<std::uint16_t>(rng() % 100)};
      ASSERT_EQ(list.find(key, addr), walk(key, addr)) << "round " << round;
      ASSERT_EQ(list.contains_addr_with_key(key, addr),
                walk(key, addr) != nullptr);
    }
  }
}

// The flat set of an address list, reused from list to list, against a
// plain model: same entries, same order, same answers to contains().
TEST(AddrList, ReusedListAgreesWithAPlainWalk) {
  std::mt19937 rng(20261222);
  // Made once, outside the loop: each round must start empty after clear(), with no address of an
  // earlier round still answering contains().
  AddrList list;
  for (int round = 0; round < 400; ++round) {
    list.clear();
    std::vector<NodeAddr> plain;
    std::set<std::uint32_t> present;
    // Packs net and node into one number, so the model can use an ordinary set.
    const auto value = [](NodeAddr a) {
      return static_cast<std::uint32_t>(a.net) << 16 | a.node;
    };
    const std::size_t n = round % 40 == 39 ? 70000 : rng() % 600;
    // Odd rounds draw from 300 values, so repeats are frequent; even rounds draw from nearly the
    // whole 32-bit range, where repeats are rare.
    const std::uint32_t spread = round % 2 ? 300 : 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t v = rng() % spread;
      // Below 65536 the upper half is 0, and the net is then taken as v % 7, so the small values
      // still spread over seven nets. For example 300 is out of range in an odd round, and 299
      // gives 5/299.
      const NodeAddr a{static_cast<std::uint16_t>(v >> 16 ? v >> 16 : v % 7),
                       static_cast<std::uint16_t>(v)};
      if (present.insert(value(a)).second) plain.push_back(a);
      // Also true for an address already in the list: the result tells that the append did not
      // fail, not that an entry was added.
      ASSERT_TRUE(list.append_unique(a));
    }
    ASSERT_EQ(list.items(), plain) << "round " << round;
    // Nets 0 to 6 and nodes 0 to 299 are the range of the odd rounds, so those see both answers;
    // in even rounds nearly every probe is absent.
    for (int k = 0; k < 50; ++k) {
      const NodeAddr probe{static_cast<std::uint16_t>(rng() % 7),
                           static_cast<std::uint16_t>(rng() % 300)};
      EXPECT_EQ(list.contains(probe), present.count(value(probe)) != 0);
    }
  }
}

// A list goes to the scratch file in one write, with the bytes that entry
// by entry writing gives: net word, node word, little-endian.
TEST(WriteLists, WritesTheEntriesOfBothListsInOrder) {
  ScratchDir dir;
  std::mt19937 rng(20261223);
  ScanFileWriter scan;
  ASSERT_TRUE(scan.open(dir.file("scan")));
  std::string expected;
  CapturedLog log;
  for (int round = 0; round < 50; ++round) {
    AddrList seen, path;
    // Either list may be empty, so rounds with no SEEN-BY or no PATH entries are covered too.
    for (std::size_t i = rng() % 300; i > 0; --i)
      ASSERT_TRUE(seen.append_unique({static_cast<std::uint16_t>(rng()),
                                      static_cast<std::uint16_t>(rng())}));
    for (std::size_t i = rng() % 5; i > 0; --i)
      ASSERT_TRUE(path.append_unique({static_cast<std::uint16_t>(rng()),
                                      static_cast<std::uint16_t>(rng())}));
    std::uint32_t offset = 0;
    ASSERT_EQ(write_lists(scan, seen, path, SCAN_COLLECT, log, offset),
              SCAN_OK);
    // The offset is where this round's first byte goes, so it equals the number of bytes expected
    // from the rounds before; the entries are added to `expected` after this check.
    EXPECT_EQ(offset, expected.size());
    for (const AddrList* list : {&seen, &path})
      for (const NodeAddr a : list->items())
        for (const std::uint16_t word : {a.net, a.node}) {
          // Low byte first: net 300 becomes 2C 01. Built by shifts, so the expected bytes do not
          // depend on the byte order of the machine.
          expected.push_back(static_cast<char>(word & 0xFF));
          expected.push_back(static_cast<char>(word >> 8));
        }
    EXPECT_EQ(scan.position(), expected.size());
  }
  // Closed before reading, since bytes may still be waiting in the writer until then.
  ASSERT_TRUE(scan.close());
  EXPECT_EQ(dir.read("scan"), expected);
  EXPECT_EQ(log.text, "");
}

}  // namespace
