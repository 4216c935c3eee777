// The *.MSG reader against areas made by the independent fixture writer,
// its rules for names, dates and kludges, and damaged files.
#include "platform/msgbase/msg_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixture_bytes.h"
#include "tests/support/msg_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/squish_writer.h"

namespace {

// Date in the low half, time in the high half: the layout of the squish_stamp values that the
// results are compared with.
std::uint32_t packed(const DosStamp& stamp) {
  return stamp.date | (std::uint32_t{stamp.time} << 16);
}

// The number doubles as the minute of both stamps, so a test can tell from the dates which file a
// message came from. Keep numbers below 60. Arrival is one hour after writing, which shows up any
// mix-up of the two.
MsgFixtureMessage message(std::uint32_t number, std::string text) {
  MsgFixtureMessage m;
  m.number = number;
  m.date_written = squish_stamp(2024, 3, 15, 12, static_cast<int>(number), 56);
  m.date_arrived = squish_stamp(2024, 3, 15, 13, static_cast<int>(number), 0);
  m.text = std::move(text);
  return m;
}

// Dates are kept packed so that they compare directly with squish_stamp values.
struct Read {
  std::string text;
  std::uint32_t written;
  std::uint32_t arrived;
};

std::vector<Read> read_all(const MessageArea& area) {
  std::vector<Read> out;
  std::string text;
  // Messages are addressed by their place in the area, from 1 to count(), and not by the number in
  // the file name.
  for (std::uint32_t n = 1; n <= area.count(); ++n) {
    AreaMessage m;
    if (area.open_message(n, m) != MA_OK || area.read_text(m, text) != MA_OK) {
      // A failed message still takes its place in the result, so later indexes stay right and the
      // marker text shows up in the comparison.
      out.push_back({"(unreadable)", 0, 0});
      continue;
    }
    // The length announced by open_message must already allow for the kludges that read_text
    // leaves out.
    EXPECT_EQ(text.size(), m.text_length);
    out.push_back({text, packed(m.date_written), packed(m.date_arrived)});
  }
  return out;
}

TEST(MsgDir, ReadsNumberedFilesInNumberOrder) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("area"));
  // Message 10 stands before 3 on purpose: neither the order of writing nor an order by name,
  // where "10" comes before "2", gives the expected 2, 3, 10.
  std::vector<MsgFixtureMessage> messages = {
      message(1, "High water\r"),
      message(2,
              "\x01MSGID: 2:5020/1 2\r\x01PID: t\rTwo\rSEEN-BY: 5020/1\r"
              "\x01PATH: 5020/1\r"),
      message(10, "Ten\r"),
      message(3, "\x01MSGID: x\r\nThree\r"),  // CR LF after a kludge
  };
  messages[0].subject = "High wadda' mark";
  messages[2].file_name = "10.MSG";
  messages[3].final_nul = false;
  write_msg_fixture(dir.file("area"), messages);
  // No messages: other names, a zero, a file shorter than a header, a
  // directory.
  for (const char* name : {"0.msg", "abc.msg", "4.txt", "-5.msg", "7.msg.bak"})
    dir.write("area/" + std::string(name), msg_fixture_bytes(message(4, "x")));
  // One byte short of the 190-byte header, so the file does not count as a message.
  dir.write("area/5.msg", std::string(189, 'x'));
  std::filesystem::create_directory(dir.file("area/6.msg"));

  MsgDirArea area;
  ASSERT_EQ(area.open(dir.file("AREA")), MA_OK);  // any case
  const std::vector<Read> read = read_all(area);
  // Four fixture messages less the first, whose high-water subject marks it as a placeholder.
  ASSERT_EQ(read.size(), 3u);
  // Only the kludges before the text are removed; the PATH kludge after it stays, as does the
  // SEEN-BY line.
  EXPECT_EQ(read[0].text, "Two\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
  EXPECT_EQ(read[1].text, "Three\r");
  EXPECT_EQ(read[2].text, "Ten\r");
  // Minute 2 shows that this text and these stamps both came from 2.msg.
  EXPECT_EQ(read[0].written, squish_stamp(2024, 3, 15, 12, 2, 56));
  EXPECT_EQ(read[0].arrived, squish_stamp(2024, 3, 15, 13, 2, 0));
}

TEST(MsgDir, OnlyAFirstMessageWithAHighWaterSubjectIsLeftOut) {
  struct Case {
    std::uint32_t number;
    const char* subject;
    std::uint32_t count;
  };
  // Message 5 is present in each case, so a count of 1 means the placeholder was left out and 2
  // means it was kept. Letter case does not matter, but the whole subject must match: "High water
  // marks" is an ordinary message.
  const Case cases[] = {
      {1, "High wadda' mark", 1}, {1, "HighWater mark", 1},  // crashmail's
      {1, "HIGHWATER MARK", 1},   {1, "High water marks", 2},
      {2, "HighWater mark", 2},  // not the placeholder's place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    ScratchDir dir;
    MsgFixtureMessage placeholder = message(c.number, "NOECHO\r");
    placeholder.subject = c.subject;
    write_msg_fixture(dir.path(), {placeholder, message(5, "Five\r")});
    MsgDirArea area;
    ASSERT_EQ(area.open(dir.path()), MA_OK);
    EXPECT_EQ(area.count(), c.count);
  }
}

TEST(MsgDir, DatesFromPlausibleStampsElseFromTheDateText) {
  const std::uint32_t written = squish_stamp(2013, 5, 7, 13, 13, 0);
  const std::uint32_t arrived = squish_stamp(2013, 5, 8, 1, 2, 4);
  struct Case {
    const char* what;
    bool stamps;
    std::uint32_t stamp_written;
    std::uint32_t stamp_arrived;
    const char* date_text;
    std::uint32_t expect_written;
    std::uint32_t expect_arrived;
  };
  // Each date is settled on its own. A written stamp that is not usable gives way to the date
  // text, while a good arrival stamp beside it is kept. A missing arrival date takes the written
  // one, and if nothing can be read both are 0.
  const Case cases[] = {
      {"both stamps", true, written, arrived, "01 Jan 99  00:00:00", written,
       arrived},
      {"FTS-0001 zones and points", false, 0, 0, "07 May 13  13:13:00", written,
       written},
      {"SEAdog text", false, 0, 0, "Tue 7 May 13 13:13", written, written},
      {"no arrival stamp", true, written, 0, "", written, written},
      {"stamp before 1987", true, squish_stamp(1986, 5, 7, 13, 13, 0), arrived,
       "07 May 13  13:13:00", written, arrived},
      {"nothing usable", false, 0, 0, "yesterday", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    MsgFixtureMessage m = message(2, "Text\r");
    m.stamps = c.stamps;
    m.date_written = c.stamp_written;
    m.date_arrived = c.stamp_arrived;
    m.date_text = c.date_text;
    // An empty text in the table stands for a valid one made from the same date as the written
    // stamp.
    if (m.date_text.empty()) m.date_text = fts_date_text(written);
    write_msg_fixture(dir.path(), {m});
    MsgDirArea area;
    ASSERT_EQ(area.open(dir.path()), MA_OK);
    const std::vector<Read> read = read_all(area);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].written, c.expect_written);
    EXPECT_EQ(read[0].arrived, c.expect_arrived);
  }
}

TEST(MsgDir, NamesStampsDateTextsAndKludges) {
  struct NameCase {
    const char* name;
    std::uint32_t number;
  };
  // Number 0 means the name is no message. Leading zeros are allowed, and the largest 32-bit
  // number still counts; one more must be refused and not wrap round to 0 or a small number.
  for (const NameCase& c :
       std::initializer_list<NameCase>{{"1.msg", 1},
                                       {"12.MSG", 12},
                                       {"007.Msg", 7},
                                       {"0.msg", 0},
                                       {".msg", 0},
                                       {"1a.msg", 0},
                                       {"4294967295.msg", 4294967295u},
                                       {"4294967296.msg", 0},
                                       {"99999999999999999999.msg", 0},
                                       {"12.msgx", 0},
                                       {"12", 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg_file_number(c.name), c.number);
  }
  struct TextCase {
    const char* text;
    std::uint32_t stamp;  // 0: refused
  };
  // Two-digit years from 80 belong to the 1900s and lower ones to the 2000s, so 80 is 1980 and 79
  // is 2079. DOS times hold seconds in steps of two, which turns 57 into 56. The form with a
  // weekday has no seconds.
  for (const TextCase& c : std::initializer_list<TextCase>{
           {"15 Mar 24  12:34:56", squish_stamp(2024, 3, 15, 12, 34, 56)},
           {"15 mar 80  12:34:57", squish_stamp(1980, 3, 15, 12, 34, 56)},
           {"Fri 15 Mar 24 12:34", squish_stamp(2024, 3, 15, 12, 34, 0)},
           {" 5 Mar 79  00:00:00", squish_stamp(2079, 3, 5, 0, 0, 0)},
           {"15 Mar 24  24:00:00", 0},
           {"32 Mar 24  12:00:00", 0},
           {"15 Xyz 24  12:00:00", 0},
           {"15 Mar", 0},
           {"", 0},
           {"Fri", 0}}) {
    SCOPED_TRACE(c.text);
    DosStamp stamp{};
    EXPECT_EQ(msg_date_text_to_stamp(c.text, stamp), c.stamp != 0);
    if (c.stamp != 0) {
      // Compared only for accepted texts; what a refusal leaves in the stamp is not part of the
      // test.
      EXPECT_EQ(packed(stamp), c.stamp);
    }
  }
  struct KludgeCase {
    std::string text;
    std::size_t length;
  };
  // Counts the kludge lines at the very start with their line ends: two of three bytes make 6, and
  // a line feed after the carriage return makes 4. A kludge without an end runs to the end of the
  // text. The literals are split because A and B would be read as hex digits of \x01.
  for (const KludgeCase& c :
       std::initializer_list<KludgeCase>{{"\x01"
                                          "A\r\x01"
                                          "B\rText\r\x01PATH: 1\r",
                                          6},
                                         {"Text\r\x01"
                                          "A\r",
                                          0},
                                         {"\x01"
                                          "A\r\nText",
                                          4},
                                         {"\x01"
                                          "A without end",
                                          14},
                                         {"", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(msg_kludge_length(c.text), c.length);
  }
  EXPECT_FALSE(msg_stamp_is_plausible(DosStamp{}));
  // Read as a DOS date, 2 is day 2 of month 0 in 1980, so small zone numbers in these fields
  // cannot pass for a date.
  EXPECT_FALSE(msg_stamp_is_plausible(DosStamp{2, 2}));  // zones 2 and 2
}

TEST(MsgDir, DamagedAndVanishedFilesNeverReadOutside) {
  ScratchDir dir;
  const MsgFixtureMessage good = message(2, "\x01MSGID: 1\rText\r");
  write_msg_fixture(dir.path(), {good, message(3, "Three\r")});
  MsgDirArea area;
  ASSERT_EQ(area.open(dir.path()), MA_OK);
  ASSERT_EQ(area.count(), 2u);
  // Cut short or gone after the listing: only that message fails.
  dir.write("2.msg", std::string(100, 'x'));
  AreaMessage m;
  // The count still comes from the listing made by open(), so each open_message has to check the
  // file again as it is now.
  EXPECT_EQ(area.open_message(1, m), MA_BAD_MESSAGE);
  std::filesystem::remove(dir.file("2.msg"));
  EXPECT_EQ(area.open_message(1, m), MA_BAD_MESSAGE);
  EXPECT_EQ(area.open_message(2, m), MA_OK);
  // A place past the count has its own code, distinct from that of a listed file that cannot be
  // used.
  EXPECT_EQ(area.open_message(3, m), MA_NO_MESSAGE);

  // Random bytes anywhere in a message (fixed seed).
  const std::string bytes = msg_fixture_bytes(good);
  std::mt19937 random(20261222);
  for (int round = 0; round < 500; ++round) {
    std::string damaged = bytes;
    for (int k = 0; k < 4; ++k)
      damaged[random() % damaged.size()] = static_cast<char>(random());
    // The length runs from 190 up to the full size, so the header stays complete and the file is
    // still listed. Such a message must remain readable whatever its bytes say.
    dir.write("2.msg",
              damaged.substr(0, 190 + random() % (damaged.size() - 189)));
    // The file's size and content change each round, so the area is listed afresh.
    ASSERT_EQ(area.open(dir.path()), MA_OK);
    for (const Read& r : read_all(area)) EXPECT_NE(r.text, "(unreadable)");
  }
  EXPECT_EQ(area.open(dir.file("none")), MA_NO_AREA);
  EXPECT_EQ(area.open(dir.file("3.msg")), MA_NO_AREA);  // a file, no directory
}

}  // namespace
