// The JAM reader against bases made by the independent fixture writer and
// against damaged variants of them.
#include "platform/msgbase/jam.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fixture_bytes.h"
#include "tests/support/jam_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/squish_writer.h"

namespace {

// Puts date and time into one number, date in the low half, the form in which squish_stamp gives
// the expected values.
std::uint32_t packed(const DosStamp& stamp) {
  return stamp.date | (std::uint32_t{stamp.time} << 16);
}

// The minute tells the messages apart. Processing is set an hour after writing, so that mixing up
// the two dates shows.
JamFixtureMessage message(int minute, std::string text) {
  JamFixtureMessage m;
  m.date_written = jam_date(2024, 3, 15, 12, minute, 56);
  m.date_processed = jam_date(2024, 3, 15, 13, minute, 0);
  m.text = std::move(text);
  return m;
}

// Index records without a header and deleted messages between live ones,
// lines in subfields, in the text, or both, and a message never processed.
JamFixture varied_base() {
  JamFixture f;
  // The base numbers its messages from 100, but the area reader is asked for them by position,
  // starting at 1.
  f.base_msg_num = 100;
  f.messages.push_back(message(1, "First\r"));
  f.messages.push_back(message(2, "Deleted\r"));
  f.messages.back().deleted = true;
  f.messages.push_back(message(3, ""));
  f.messages.back().no_header = true;
  JamFixtureMessage echo = message(4, "Body\r * Origin: x (2:5020/1)\r");
  // The expected text further down has no line for the MSGID or the TID kludge. SEEN-BY, PATH, the
  // trace and the Via and Recd kludges do come back as lines, the trace as a Via line.
  echo.subfields = {{JAM_FIXTURE_MSGID, "2:5020/1 1234"},
                    {JAM_FIXTURE_KLUDGE, "TID: tosser 1"},
                    {JAM_FIXTURE_SEENBY, "5020/1 2"},
                    {JAM_FIXTURE_SEENBY, "5030/3"},
                    {JAM_FIXTURE_PATH, "5020/1"},
                    {JAM_FIXTURE_TRACE, "2:5020/1 @20240315"},
                    {JAM_FIXTURE_KLUDGE, "Via 2:5020/2 tosser"},
                    {JAM_FIXTURE_KLUDGE, "Recd by 2:5020/3"}};
  f.messages.push_back(echo);
  JamFixtureMessage in_text =
      message(5, "Text\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
  in_text.date_processed = 0;
  f.messages.push_back(in_text);
  return f;
}

// Both dates are packed stamps, ready to compare with squish_stamp.
struct Read {
  std::string text;
  std::uint32_t written;
  std::uint32_t arrived;
};

// Every message, newest first as the collector reads them; -1 on any
// disagreement between the text length and the text.
int read_everything(const MessageArea& area, std::vector<Read>* out = nullptr) {
  int read = 0;
  std::string text;
  // The loop tests n >= 1 before each pass, so the unsigned counter ends at 0 and an empty area is
  // not entered. Messages that fail to open or read are passed over and not counted.
  for (std::uint32_t n = area.count(); n >= 1; --n) {
    AreaMessage m;
    if (area.open_message(n, m) != MA_OK) continue;
    if (area.read_text(m, text) != MA_OK) continue;
    // text_length is known from opening the message, before its text is built, and has to cover
    // the rebuilt lines too.
    if (text.size() != m.text_length) return -1;
    // Reading goes from newest to oldest; inserting at the front puts the results back into index
    // order.
    if (out)
      out->insert(out->begin(),
                  {text, packed(m.date_written), packed(m.date_arrived)});
    ++read;
  }
  return read;
}

TEST(Jam, ReadsActiveMessagesInIndexOrderWithTheirRebuiltLines) {
  ScratchDir dir;
  write_jam_fixture(dir.file("Echo"), varied_base(), /*upper_case=*/true);
  JamArea area;
  ASSERT_EQ(area.open(dir.file("echo")), MA_OK);
  // Five messages were written; the deleted one and the one without a header are not counted.
  ASSERT_EQ(area.count(), 3u);
  std::vector<Read> read;
  ASSERT_EQ(read_everything(area, &read), 3);
  EXPECT_EQ(read[0].text, "First\r");
  EXPECT_EQ(read[1].text,
            "Body\r * Origin: x (2:5020/1)\rSEEN-BY: 5020/1 2\rSEEN-BY: "
            "5030/3\r\x01PATH: 5020/1\r\x01Via 2:5020/1 @20240315\r"
            "\x01Via 2:5020/2 tosser\r\x01Recd by 2:5020/3\r");
  EXPECT_EQ(read[2].text, "Text\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
  EXPECT_EQ(read[1].written, squish_stamp(2024, 3, 15, 12, 4, 56));
  EXPECT_EQ(read[1].arrived, squish_stamp(2024, 3, 15, 13, 4, 0));
  // Never processed: it arrived when it was written.
  EXPECT_EQ(read[2].arrived, squish_stamp(2024, 3, 15, 12, 5, 56));

  AreaMessage m;
  // Valid numbers are 1 to 3, so both neighbours of that range are tried.
  EXPECT_EQ(area.open_message(0, m), MA_NO_MESSAGE);
  EXPECT_EQ(area.open_message(4, m), MA_NO_MESSAGE);
  EXPECT_EQ(m.number, 0u);  // a failed open leaves the message alone
}

TEST(Jam, DatesBecomeTheStampsOfTheirLocalFields) {
  struct Case {
    std::uint32_t seconds;
    std::uint32_t stamp;
  };
  // A stamp counts seconds in twos, so 57 becomes 56. The years run from 1980, the first a stamp
  // can hold, to a moment in 2106 just below the 32-bit limit; earlier dates and 0 give an empty
  // stamp.
  const Case cases[] = {
      {jam_date(2024, 3, 15, 12, 34, 56),
       squish_stamp(2024, 3, 15, 12, 34, 56)},
      {jam_date(2024, 3, 15, 12, 34, 57),
       squish_stamp(2024, 3, 15, 12, 34, 56)},
      {jam_date(1980, 1, 1, 0, 0, 0), squish_stamp(1980, 1, 1, 0, 0, 0)},
      {jam_date(2106, 2, 7, 6, 28, 14), squish_stamp(2106, 2, 7, 6, 28, 14)},
      {jam_date(1979, 12, 31, 23, 59, 58), 0},  // before a stamp can say
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(packed(jam_date_to_stamp(c.seconds)), c.stamp);
  }
}

TEST(Jam, DamagedRecordsMakeOnlyTheirMessageUnreadable) {
  const JamFixture fixture = varied_base();
  const JamFixtureFiles good = jam_fixture_bytes(fixture);
  // Header offsets are indexed by fixture message, counting the deleted one and the one without a
  // header, so the echo message is at 3 although it is the second live one.
  const std::uint32_t first = good.header_offsets[0];
  const std::uint32_t echo = good.header_offsets[3];
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    bool in_index;
  };
  // Positions in the .jhr are relative to a message's header: subfield length at 8, text offset at
  // 60, text length at 64. An index record has 8 bytes with the header offset in its second half,
  // so position 4 is the offset of the first message; 16 points into the 1024-byte base header.
  const Case cases[] = {
      {"subfields past the end", echo + 8, 0x7FFFFFFF, false},
      {"text past the end", first + 64, 0x10000, false},
      {"text offset past the end", first + 60, 0xFFFFFFF0, false},
      {"header signature", first, 0x4D414A58, false},
      {"index into the base header", 4, 16, true},
      {"index past the end", 4, 0x7FFFFFFF, true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JamFixtureFiles f = good;
    patch_u32le(c.in_index ? f.jdx : f.jhr, c.at, c.value);
    dir.write("echo.jhr", f.jhr);
    dir.write("echo.jdt", f.jdt);
    dir.write("echo.jdx", f.jdx);
    JamArea area;
    // Opening must still succeed and count three messages: the damage shows only when the one
    // message is opened or read, and the other two stay readable.
    ASSERT_EQ(area.open(dir.file("echo")), MA_OK);
    EXPECT_EQ(area.count(), 3u);
    EXPECT_EQ(read_everything(area), 2);
  }
  // A subfield claiming more than remains ends the lines before it.
  JamFixtureFiles f = good;
  // Steps over the 76-byte header and two subfields, each an 8-byte head and 13 characters, to the
  // length field 4 bytes into the third. All lines that would be rebuilt come from there on, so
  // only the stored text is left.
  patch_u32le(f.jhr, echo + 76 + 8 + 13 + 8 + 13 + 4, 1000);  // first SEEN-BY
  dir.write("echo.jhr", f.jhr);
  // The last cases above damaged the index, so it is restored; the .jdt on disk is still the good
  // one.
  dir.write("echo.jdx", f.jdx);
  JamArea area;
  ASSERT_EQ(area.open(dir.file("echo")), MA_OK);
  std::vector<Read> read;
  ASSERT_EQ(read_everything(area, &read), 3);
  EXPECT_EQ(read[1].text, "Body\r * Origin: x (2:5020/1)\r");
}

TEST(Jam, AreaFailures) {
  const JamFixtureFiles good = jam_fixture_bytes(varied_base());
  ScratchDir dir;
  // One object goes through all the failures and then opens a good base, so a failed open must
  // leave nothing behind that disturbs the next.
  JamArea area;
  EXPECT_EQ(area.open(dir.file("echo")), MA_NO_AREA);
  dir.write("echo.jhr", good.jhr);
  dir.write("echo.jdx", good.jdx);
  EXPECT_EQ(area.open(dir.file("echo")), MA_NO_AREA);  // no .jdt
  dir.write("echo.jdt", good.jdt);
  // Shorter than the base header, so the right first letters are not enough.
  dir.write("echo.jhr", "JAM");
  EXPECT_EQ(area.open(dir.file("echo")), MA_BAD_AREA);
  std::string bad = good.jhr;
  bad[0] = 'j';
  dir.write("echo.jhr", bad);
  EXPECT_EQ(area.open(dir.file("echo")), MA_BAD_AREA);
  EXPECT_FALSE(area.is_open());
  // A partial record at the end of the index holds no message.
  dir.write("echo.jhr", good.jhr);
  dir.write("echo.jdx", good.jdx + "\xFF\xFF");
  ASSERT_EQ(area.open(dir.file("echo")), MA_OK);
  EXPECT_EQ(area.count(), 3u);
}

TEST(Jam, TruncatedAndCorruptedBasesNeverReadOutside) {
  const JamFixtureFiles good = jam_fixture_bytes(varied_base());
  ScratchDir dir;
  // Writes all three files each time, because the one cut or altered in the round before must
  // become whole again.
  const auto write = [&](const std::string& jhr, const std::string& jdt,
                         const std::string& jdx) {
    dir.write("echo.jhr", jhr);
    dir.write("echo.jdt", jdt);
    dir.write("echo.jdx", jdx);
  };
  // Every cut of each file (in steps within the reserved part of the base
  // header, which nothing reads).
  for (int file = 0; file < 3; ++file) {
    const std::string& whole = file == 0   ? good.jhr
                               : file == 1 ? good.jdt
                                           : good.jdx;
    for (std::size_t length = 0; length < whole.size();
         length += file == 0 && length >= 8 && length < 1016 ? 64 : 1) {
      const std::string cut = whole.substr(0, length);
      write(file == 0 ? cut : good.jhr, file == 1 ? cut : good.jdt,
            file == 2 ? cut : good.jdx);
      JamArea area;
      // A refused base is a good outcome here. If it does open, unreadable messages may be
      // missing, but a text that is returned must have the announced length.
      if (area.open(dir.file("echo")) != MA_OK) continue;
      EXPECT_NE(read_everything(area), -1) << file << " cut at " << length;
    }
  }
  // Random bytes anywhere (fixed seed).
  std::mt19937 random(20261221);
  for (int round = 0; round < 1000; ++round) {
    // Fresh copies, so that damage does not add up: a round differs from the good base in at most
    // four bytes.
    std::string files[3] = {good.jhr, good.jdt, good.jdx};
    for (int k = 0; k < 4; ++k) {
      std::string& target = files[random() % 3];
      // The modulo below would divide by zero for an empty file.
      if (target.empty()) continue;
      // Most of the header file is the reserved area; aim past it half the
      // time.
      const std::size_t from = &target == &files[0] && random() % 2 ? 1024 : 0;
      // The position is drawn from what remains after from, so it stays inside the string; message
      // headers follow the first 1024 bytes, so something does remain.
      target[from + random() % (target.size() - from)] =
          static_cast<char>(random());
    }
    write(files[0], files[1], files[2]);
    JamArea area;
    if (area.open(dir.file("echo")) != MA_OK) continue;
    EXPECT_NE(read_everything(area), -1) << round;
  }
}

}  // namespace
