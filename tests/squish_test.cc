// The Squish reader against bases made by the independent fixture writer,
// against the shared sample bases, and against damaged variants of both.
#include "platform/msgbase/squish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixture_bytes.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/squish_writer.h"

namespace {

// The date fills the low half and the time the high half, the form squish_stamp() returns:
// 2024-03-15 12:34:56 has date 0x586F and time 0x645C and gives 0x645C586F. Such values serve for
// equality only, since comparing them by size would put the time of day before the date.
std::uint32_t packed(const DosStamp& stamp) {
  return stamp.date | (std::uint32_t{stamp.time} << 16);
}

// Stamps compare like the times they stand for: year, month, day, hour...
std::uint32_t chronological(const DosStamp& stamp) {
  return (std::uint32_t{stamp.date} << 16) | stamp.time;
}

// The minute tells the messages of one fixture apart by date. The seconds are even because a DOS
// time counts them in twos, so 56 is stored as 28 and an odd second could not come back.
SquishFixtureMessage message(int minute, std::string control,
                             std::string text) {
  SquishFixtureMessage m;
  m.date_written = squish_stamp(2024, 3, 15, 12, minute, 56);
  m.date_arrived = squish_stamp(2024, 3, 15, 13, minute, 0);
  m.control = std::move(control);
  m.text = std::move(text);
  return m;
}

// Every variant a reader meets in practice: control block with and without
// NUL or absent, an empty text, a text with a NUL, a reused frame with
// slack, free frames between the messages, frame order unlike message order,
// and blank index records after the last message.
SquishFixture varied_base() {
  // The two strings that hold a NUL are built with an explicit length (19 and 10), because a plain
  // literal would end at the NUL and the case would be lost.
  SquishFixture f;
  f.messages = {
      message(1, "\x01MSGID: 2:5020/1 1", "First\r * Origin: x (2:5020/1)\r"),
      message(2, std::string("\x01MSGID: 2:5020/1 2\0", 19), "Second\r"),
      message(3, "", "No control\r"),
      message(4, "\x01PID: t", ""),
      message(5, "\x01PID: t", std::string("With NUL\r\0", 10)),
      message(6, "\x01PID: t", "Slack\r"),
  };
  // The frame is longer than its message, so a reader that measured the text by the frame instead
  // of by msg_length would return 40 bytes too many.
  f.messages[5].slack = 40;
  f.messages[0].to = "Ivan";
  // Arrives at 11:00:00, before it was written at 12:02:56. The reader has to pass both stamps on
  // as they are.
  f.messages[1].date_arrived = squish_stamp(2024, 3, 15, 11, 0, 0);
  f.free_frames = {{64, "deleted text"}, {10, ""}};
  // Numbers from 0 up are positions in messages, and -1 and -2 are the first and second free
  // frame. The fourth message therefore lies first in the file, so a reader that went by file
  // position instead of by the index would return the wrong texts.
  f.file_order = {3, -1, 0, 5, 1, -2, 2, 4};
  // The index has eight records for six messages, so its length alone gives the wrong count.
  f.blank_index_records = 2;
  // Ids run from 7 to 12 while message numbers run from 1 to 6, so a mix-up of the two shows.
  f.first_umsgid = 7;
  return f;
}

// The control length counts a closing NUL where the fixture has one: 19 for the second message,
// and 0 for the third, which has no control block.
struct Expected {
  std::string text;
  std::uint32_t control_length;
};

std::vector<Expected> expected_of(const SquishFixture& f) {
  std::vector<Expected> out;
  for (const SquishFixtureMessage& m : f.messages)
    out.push_back({m.text, static_cast<std::uint32_t>(m.control.size())});
  return out;
}

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string, so
// callers have to check the size.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens every message and reads its text; returns the first failure.
int read_everything(const SquishArea& area) {
  std::string text;
  for (std::uint32_t n = 1; n <= area.count(); ++n) {
    SquishMessage m;
    int result = area.open_message(n, m);
    if (result == SQ_OK) result = area.read_text(m, text);
    if (result != SQ_OK) return result;
    // -1 marks a read that reported success but returned a text of another length than the message
    // claims. It is kept apart from the reader's own codes, since the damage tests accept any
    // refusal but not this.
    if (text.size() != m.text_length()) return -1;
  }
  return SQ_OK;
}

}  // namespace

TEST(Squish, ReadsEveryMessageOfTheFixtureInIndexOrder) {
  ScratchDir dir;
  const SquishFixture fixture = varied_base();
  write_squish_fixture(dir.file("echo"), fixture);

  SquishArea area;
  ASSERT_EQ(area.open(dir.file("echo")), SQ_OK);
  ASSERT_EQ(area.count(), fixture.messages.size());  // not the index length
  const std::vector<Expected> expected = expected_of(fixture);
  // Starts filled and is reused for each message, so read_text() has to replace the old content;
  // the fourth message, with its empty text, would expose a reader that leaves it.
  std::string text = "left over";
  for (std::uint32_t n = 1; n <= area.count(); ++n) {
    SCOPED_TRACE(n);
    const SquishFixtureMessage& want = fixture.messages[n - 1];
    SquishMessage m;
    ASSERT_EQ(area.open_message(n, m), SQ_OK);
    EXPECT_EQ(m.number(), n);
    EXPECT_EQ(packed(m.header().date_written), want.date_written);
    EXPECT_EQ(packed(m.header().date_arrived), want.date_arrived);
    EXPECT_EQ(m.header().umsgid, fixture.first_umsgid + n - 1);
    EXPECT_EQ(m.header().to, want.to);
    EXPECT_EQ(m.control_length(), expected[n - 1].control_length);
    EXPECT_EQ(m.text_length(), expected[n - 1].text.size());
    ASSERT_EQ(area.read_text(m, text), SQ_OK);
    EXPECT_EQ(text, expected[n - 1].text);
  }
  EXPECT_EQ(area.check_chain(), SQ_OK);
}

TEST(Squish, LongerFrameHeadersAreSteppedOver) {
  ScratchDir dir;
  SquishFixture fixture = varied_base();
  // 12 bytes more than the usual 28. The reader must take the size from the base header; with a
  // fixed 28 it would start each message 12 bytes early, and the dates and texts below would be
  // wrong.
  fixture.frame_header_size = 40;
  write_squish_fixture(dir.file("echo"), fixture);
  SquishArea area;
  ASSERT_EQ(area.open(dir.file("echo")), SQ_OK);
  std::string text;
  for (std::uint32_t n = 1; n <= area.count(); ++n) {
    SCOPED_TRACE(n);
    SquishMessage m;
    ASSERT_EQ(area.open_message(n, m), SQ_OK);
    EXPECT_EQ(packed(m.header().date_written),
              fixture.messages[n - 1].date_written);
    ASSERT_EQ(area.read_text(m, text), SQ_OK);
    EXPECT_EQ(text, fixture.messages[n - 1].text);
  }
  EXPECT_EQ(area.check_chain(), SQ_OK);
}

TEST(Squish, EmptyBaseAndMissingFiles) {
  ScratchDir dir;
  write_squish_fixture(dir.file("empty"), {});
  SquishArea area;
  ASSERT_EQ(area.open(dir.file("empty")), SQ_OK);
  EXPECT_EQ(area.count(), 0u);
  SquishMessage m;
  EXPECT_EQ(area.open_message(1, m), SQ_NO_MESSAGE);
  EXPECT_EQ(area.check_chain(), SQ_OK);

  // The same object still holds the empty base here. A failed open must leave it closed, not
  // attached to the earlier base.
  EXPECT_EQ(area.open(dir.file("none")), SQ_NO_AREA);
  EXPECT_FALSE(area.is_open());
  // The data file is a good one, so only the absence of its index can cause the refusal.
  dir.write("half.sqd", dir.read("empty.sqd"));
  EXPECT_EQ(area.open(dir.file("half")), SQ_NO_AREA);  // no .sqi
}

TEST(Squish, FindsFilesWrittenInCapitals) {
  ScratchDir dir;
  const SquishFixtureFiles files = squish_fixture_bytes(varied_base());
  dir.write("ECHO.SQD", files.sqd);
  dir.write("ECHO.SQI", files.sqi);
  SquishArea area;
  ASSERT_EQ(area.open(dir.file("echo")), SQ_OK);
  // The path reported is the name found on disk, not the one asked for.
  EXPECT_EQ(area.sqd_path(), dir.file("ECHO.SQD"));
  EXPECT_EQ(area.count(), varied_base().messages.size());
}

TEST(Squish, NumbersOutsideTheAreaAreRefused) {
  ScratchDir dir;
  write_squish_fixture(dir.file("echo"), varied_base());
  SquishArea area;
  ASSERT_EQ(area.open(dir.file("echo")), SQ_OK);
  SquishMessage m;
  EXPECT_EQ(area.open_message(0, m), SQ_NO_MESSAGE);
  // Number 7 has an index record, but a blank one, so the limit has to be the message count and
  // not the index length.
  EXPECT_EQ(area.open_message(area.count() + 1, m), SQ_NO_MESSAGE);
  // The largest number must not wrap round to a valid position when an index offset is worked out
  // from it.
  EXPECT_EQ(area.open_message(0xFFFFFFFFu, m), SQ_NO_MESSAGE);
}

TEST(Squish, DamagedBaseHeadersAreRefused) {
  SquishFixture fixture;
  fixture.messages = {message(1, "", "a\r"), message(2, "", "b\r")};
  const SquishFixtureFiles good = squish_fixture_bytes(fixture);
  struct Case {
    const char* what;
    std::size_t offset;  // in the .sqd
    std::uint32_t value;
    int width;
  };
  // Each case spoils one field of an otherwise good base with two messages, so the refusal can
  // come from that field alone. The limits are tested one step beyond: 255 for a minimum of 256,
  // and 27 for a minimum of 28.
  const Case cases[] = {
      {"len below 256", 0, 255, 2},
      {"num_msg above high_msg", 4, 3, 4},
      {"num_msg beyond the index", 4, 3, 4},
      {"begin_frame past end_frame", 104, 0x7FFFFFFF, 4},
      {"free_frame past end_frame", 112, 0x7FFFFFFF, 4},
      {"end_frame zero", 120, 0, 4},
      {"sz_sqhdr below 28", 130, 27, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sqd = good.sqd;
    if (c.width == 2)
      patch_u16le(sqd, c.offset, static_cast<std::uint16_t>(c.value));
    else
      patch_u32le(sqd, c.offset, c.value);
    // If num_msg alone became 3, it would already exceed high_msg and the base would be refused
    // for that. Raising both leaves the two-record index as the only contradiction.
    if (c.offset == 4 && std::string(c.what).find("index") != std::string::npos)
      patch_u32le(sqd, 8, c.value);  // consistent counts, short index
    ScratchDir dir;
    dir.write("echo.sqd", sqd);
    dir.write("echo.sqi", good.sqi);
    SquishArea area;
    EXPECT_EQ(area.open(dir.file("echo")), SQ_BAD_AREA);
    EXPECT_FALSE(area.is_open());
  }

  ScratchDir dir;
  // One byte short of the 256-byte base header.
  dir.write("short.sqd", good.sqd.substr(0, 255));
  dir.write("short.sqi", good.sqi);
  SquishArea area;
  EXPECT_EQ(area.open(dir.file("short")), SQ_BAD_AREA);
  dir.write("index.sqd", good.sqd);
  // Two index records take 24 bytes, so the second one lacks its last byte.
  dir.write("index.sqi", good.sqi.substr(0, 23));
  EXPECT_EQ(area.open(dir.file("index")), SQ_BAD_AREA);
}

TEST(Squish, DamagedIndexRecordsAndFramesRefuseThatMessageOnly) {
  SquishFixture fixture;
  fixture.messages = {message(1, "\x01K", "one\r"), message(2, "\x01K", "two\r"),
                      message(3, "\x01K", "three\r")};
  fixture.free_frames = {{30, ""}};
  const SquishFixtureFiles good = squish_fixture_bytes(fixture);
  const std::uint32_t frame = good.frame_offsets[1];  // message 2
  // The free frame lies right behind message 3, whose frame is a 28-byte frame header, a 238-byte
  // message header, 2 bytes of control and 6 of text. Changing the third message in the fixture
  // means changing this sum.
  const std::uint32_t free_frame = good.frame_offsets[2] + 28 + 238 + 2 + 6;
  const std::uint32_t sqd_size = static_cast<std::uint32_t>(good.sqd.size());
  struct Case {
    const char* what;
    bool in_index;
    std::size_t offset;
    std::uint32_t value;
    int width;
    int expected = SQ_BAD_MESSAGE;
  };
  // Index offset 12 is the start of the second 12-byte record, where the frame offset of message 2
  // is kept. In the data file the fields are counted from the start of that message's frame: next
  // at 4, prev at 8, msg_length at 16 and the type at 24. A msg_length of 237 is one byte too
  // short for the message header.
  const Case cases[] = {
      // A message that a writer is writing is not there yet.
      {"index offset 0 (being written)", true, 12, 0, 4, SQ_NOT_YET},
      {"index offset inside the base header", true, 12, 100, 4},
      {"index offset at end_frame", true, 12, sqd_size, 4},
      {"index offset past the file", true, 12, 0xFFFFFFF0u, 4},
      {"index points at a free frame", true, 12, free_frame, 4},
      {"index points into a message", true, 12, frame + 30, 4},
      {"wrong signature", false, frame, 0x12345678, 4},
      {"next_frame past end_frame", false, frame + 4, sqd_size + 1, 4},
      {"prev_frame past end_frame", false, frame + 8, 0xFFFFFFFFu, 4},
      {"msg_length past the file", false, frame + 16, 0x10000, 4},
      {"msg_length near 4 GiB", false, frame + 16, 0xFFFFFFFFu, 4},
      {"msg_length too short for a header", false, frame + 16, 237, 4},
      {"frame being updated", false, frame + 24, 3, 2, SQ_NOT_YET},
      {"frame type 2", false, frame + 24, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sqd = good.sqd;
    std::string sqi = good.sqi;
    std::string& target = c.in_index ? sqi : sqd;
    if (c.width == 2)
      patch_u16le(target, c.offset, static_cast<std::uint16_t>(c.value));
    else
      patch_u32le(target, c.offset, c.value);
    ScratchDir dir;
    dir.write("echo.sqd", sqd);
    dir.write("echo.sqi", sqi);
    SquishArea area;
    // Opening must still succeed: damage to one message is found when that message is opened, not
    // before.
    ASSERT_EQ(area.open(dir.file("echo")), SQ_OK);
    SquishMessage m;
    EXPECT_EQ(area.open_message(2, m), c.expected);
    std::string text;
    // m has just been through a failed open and must be usable again. The neighbours are reached
    // through their own index records, so the broken links of message 2 do not matter to them.
    ASSERT_EQ(area.open_message(1, m), SQ_OK);
    ASSERT_EQ(area.read_text(m, text), SQ_OK);
    EXPECT_EQ(text, "one\r");
    ASSERT_EQ(area.open_message(3, m), SQ_OK);
    ASSERT_EQ(area.read_text(m, text), SQ_OK);
    EXPECT_EQ(text, "three\r");
  }
}

TEST(Squish, ControlLengthBeyondTheMessageLeavesNoText) {
  SquishFixture fixture;
  fixture.messages = {message(1, "\x01K", "text\r")};
  SquishFixtureFiles files = squish_fixture_bytes(fixture);
  // The message has 7 bytes after its header, 2 of control and 5 of text. Taking 1000 from 7 in
  // unsigned arithmetic would give a text length near 4 GiB, so the length has to be held at 0.
  patch_u32le(files.sqd, files.frame_offsets[0] + 20, 1000);  // clen
  ScratchDir dir;
  dir.write("echo.sqd", files.sqd);
  dir.write("echo.sqi", files.sqi);
  SquishArea area;
  ASSERT_EQ(area.open(dir.file("echo")), SQ_OK);
  SquishMessage m;
  ASSERT_EQ(area.open_message(1, m), SQ_OK);
  EXPECT_EQ(m.text_length(), 0u);
  // Filled beforehand, so that a read of no bytes is seen to clear it.
  std::string text = "x";
  ASSERT_EQ(area.read_text(m, text), SQ_OK);
  EXPECT_EQ(text, "");
}

TEST(Squish, FrameLoopsAreFoundWithoutDisturbingIndexReads) {
  SquishFixture fixture;
  for (int i = 0; i < 4; ++i) fixture.messages.push_back(message(i, "", "m\r"));
  const SquishFixtureFiles good = squish_fixture_bytes(fixture);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  // The offsets written here are frames that exist, or 0, so a range check on a single frame finds
  // nothing wrong and only a walk along the chain can. With frame 3 pointing back to frame 1 the
  // walk would go 1, 2, 3, 1 and so on, and check_chain() has to notice this and stop.
  const Case cases[] = {
      {"next of 3 back to 1", good.frame_offsets[2] + 4, good.frame_offsets[0]},
      {"next of 1 to itself", good.frame_offsets[0] + 4, good.frame_offsets[0]},
      {"last frame runs on", good.frame_offsets[3] + 4, good.frame_offsets[1]},
      {"chain cut short", good.frame_offsets[1] + 4, 0},
      {"back link wrong", good.frame_offsets[2] + 8, good.frame_offsets[0]},
      {"last_frame wrong", 108, good.frame_offsets[2]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sqd = good.sqd;
    patch_u32le(sqd, c.offset, c.value);
    ScratchDir dir;
    dir.write("echo.sqd", sqd);
    dir.write("echo.sqi", good.sqi);
    SquishArea area;
    ASSERT_EQ(area.open(dir.file("echo")), SQ_OK);
    EXPECT_EQ(area.check_chain(), SQ_BAD_CHAIN);
    // Messages are found through the index, so they all stay readable although the chain is
    // broken. Reading after check_chain() also shows that the failed walk left the area usable.
    EXPECT_EQ(read_everything(area), SQ_OK);
  }
}

TEST(Squish, TruncatedAndCorruptedBasesNeverReadOutside) {
  const SquishFixtureFiles good = squish_fixture_bytes(varied_base());
  ScratchDir dir;
  dir.write("echo.sqi", good.sqi);
  // Every cut of the data file: the area or a message is refused, or what
  // is read is exactly what the frame claims.
  for (std::size_t length = 0; length < good.sqd.size(); ++length) {
    SCOPED_TRACE(length);
    dir.write("echo.sqd", good.sqd.substr(0, length));
    // Lives for one round only, so the base is closed before the next round rewrites its files.
    SquishArea area;
    if (area.open(dir.file("echo")) != SQ_OK) continue;
    // Error codes are welcome here; only a success with a text of the wrong length fails the test.
    // The result of check_chain() is not looked at, as it merely has to return.
    EXPECT_NE(read_everything(area), -1);
    (void)area.check_chain();
  }
  // Random bytes anywhere in both files (fixed seed).
  std::mt19937 random(20261220);
  for (int round = 0; round < 2000; ++round) {
    std::string sqd = good.sqd;
    std::string sqi = good.sqi;
    for (int k = 0; k < 4; ++k) {
      // About one write in four goes to the index and the rest to the data file. Both start from
      // good copies in each round, so damage never adds up beyond four bytes.
      std::string& target = random() % 4 == 0 ? sqi : sqd;
      target[random() % target.size()] = static_cast<char>(random());
    }
    dir.write("echo.sqd", sqd);
    dir.write("echo.sqi", sqi);
    SquishArea area;
    if (area.open(dir.file("echo")) != SQ_OK) continue;
    EXPECT_NE(read_everything(area), -1);
    (void)area.check_chain();
  }
}

TEST(Squish, WriterMakesTheWorkedExampleByteForByte) {
  const std::string samples = shared_samples_dir();
  // Without the sample directory there is nothing to compare with, so the test is skipped and does
  // not fail.
  if (samples.empty()) GTEST_SKIP() << NO_SAMPLES;
  SquishFixtureMessage m;
  m.from = "Ivan Ivanov";
  m.to = "All";
  m.subject = "Test";
  m.attr = 0x00020100;
  m.date_written = squish_stamp(2024, 3, 15, 12, 34, 56);
  m.date_arrived = squish_stamp(2024, 3, 15, 13, 0, 0);
  m.control = "\x01MSGID: 2:5020/1 12345678";
  m.text =
      "Hello\r--- \r * Origin: Test (2:5020/1)\rSEEN-BY: 5020/1 2\r"
      "\x01PATH: 5020/1\r";
  SquishFixture fixture;
  fixture.messages = {m};
  const SquishFixtureFiles files = squish_fixture_bytes(fixture);

  const std::string base = samples + "/bases/worked-example/example";
  const std::string sample_sqd = read_file(base + ".sqd");
  const std::string sample_sqi = read_file(base + ".sqi");
  // 256 bytes of base header, 28 of frame header, 238 of message header, 25 of control and 70 of
  // text. A sample that could not be read has size 0 and stops the test here.
  ASSERT_EQ(sample_sqd.size(), 617u);
  EXPECT_EQ(files.sqd, sample_sqd);
  EXPECT_EQ(files.sqi, sample_sqi);

  SquishArea area;
  ASSERT_EQ(area.open(base), SQ_OK);
  ASSERT_EQ(area.count(), 1u);
  SquishMessage read;
  ASSERT_EQ(area.open_message(1, read), SQ_OK);
  EXPECT_EQ(read.header().from, "Ivan Ivanov");
  EXPECT_EQ(read.header().subject, "Test");
  EXPECT_EQ(read.header().attr, 0x00020100u);
  // Written out as numbers, so that the packing is also checked without the help of
  // squish_stamp().
  EXPECT_EQ(packed(read.header().date_written), 0x645C586Fu);
  EXPECT_EQ(packed(read.header().date_arrived), 0x6800586Fu);
  EXPECT_EQ(read.control_length(), 25u);
  std::string text;
  ASSERT_EQ(area.read_text(read, text), SQ_OK);
  EXPECT_EQ(text, m.text);
}

TEST(Squish, SampleWithADeletedMessage) {
  const std::string samples = shared_samples_dir();
  if (samples.empty()) GTEST_SKIP() << NO_SAMPLES;
  SquishArea area;
  ASSERT_EQ(area.open(samples + "/bases/synthetic-deleted/deleted"), SQ_OK);
  ASSERT_EQ(area.count(), 2u);  // three index records, one blank
  struct Want {
    std::uint32_t umsgid;
    const char* begins;
    std::uint32_t written, arrived;
  };
  // The second message has id 3: message numbers stay without gaps after a deletion, while the ids
  // keep theirs.
  const Want want[] = {
      {1, "Hello 1", squish_stamp(2024, 3, 15, 12, 34, 56),
       squish_stamp(2024, 3, 15, 13, 0, 0)},
      {3, "Hello 3", squish_stamp(2024, 3, 15, 12, 36, 56),
       squish_stamp(2024, 3, 15, 13, 2, 0)},
  };
  for (std::uint32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    SquishMessage m;
    ASSERT_EQ(area.open_message(n, m), SQ_OK);
    EXPECT_EQ(m.header().umsgid, want[n - 1].umsgid);
    EXPECT_EQ(packed(m.header().date_written), want[n - 1].written);
    EXPECT_EQ(packed(m.header().date_arrived), want[n - 1].arrived);
    EXPECT_EQ(m.text_length(), 72u);
    EXPECT_EQ(m.control_length(), 25u);
    std::string text;
    ASSERT_EQ(area.read_text(m, text), SQ_OK);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // text begins.
    EXPECT_EQ(text.rfind(want[n - 1].begins, 0), 0u) << text;
  }
  EXPECT_EQ(area.check_chain(), SQ_OK);
}

TEST(Squish, RealEchoBaseHoldsWhatItsReadmeSays) {
  const std::string samples = shared_samples_dir();
  if (samples.empty()) GTEST_SKIP() << NO_SAMPLES;
  SquishArea area;
  ASSERT_EQ(area.open(samples + "/bases/ru.linux.chainik/ru.linux.chainik"),
            SQ_OK);
  ASSERT_EQ(area.count(), 1834u);
  EXPECT_EQ(area.check_chain(), SQ_OK);

  std::uint64_t total = 0;
  std::uint32_t largest = 0;
  std::uint32_t arrived_before_written = 0;
  std::uint32_t previous_arrival = 0;
  std::string text;
  for (std::uint32_t n = 1; n <= area.count(); ++n) {
    SCOPED_TRACE(n);
    SquishMessage m;
    ASSERT_EQ(area.open_message(n, m), SQ_OK);
    ASSERT_EQ(area.read_text(m, text), SQ_OK);
    EXPECT_EQ(m.header().umsgid, n);
    EXPECT_NE(m.header().attr & 0x00020000u, 0u);
    EXPECT_GT(text.size(), 0u);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // The last two lines: a SEEN-BY line, then the PATH kludge.
    const std::size_t path = text.rfind("\r\x01PATH: ");
    // path is the CR that ends the line before the kludge, hence path + 1 below: the next CR after
    // it has to be the last byte of the text, which makes PATH a single, final line.
    ASSERT_NE(path, std::string::npos);
    EXPECT_EQ(text.find('\r', path + 1), text.size() - 1);
    // Finds the CR in front of the line before PATH. If there is none, npos + 1 wraps to 0 and the
    // comparison starts at the beginning of the text.
    const std::size_t seen = text.rfind('\r', path - 1);
    EXPECT_EQ(text.compare(seen + 1, 9, "SEEN-BY: "), 0);

    total += m.text_length();
    largest = std::max(largest, m.text_length());
    // The comparison below needs the date in the high half; with packed() a message of a late
    // evening would rank above one of the next morning.
    const std::uint32_t arrival = chronological(m.header().date_arrived);
    // Equal stamps are allowed, since messages that arrive within the same two seconds cannot be
    // told apart.
    EXPECT_GE(arrival, previous_arrival);
    previous_arrival = arrival;
    if (arrival < chronological(m.header().date_written))
      ++arrived_before_written;
  }
  EXPECT_EQ(total, 2679125u);
  EXPECT_EQ(largest, 56621u);
  EXPECT_EQ(arrived_before_written, 160u);

  SquishMessage first;
  // Opened again after the whole area has been read, so access must not depend on going through
  // the messages in order.
  ASSERT_EQ(area.open_message(1, first), SQ_OK);
  EXPECT_EQ(first.text_length(), 978u);
  EXPECT_EQ(first.control_length(), 117u);
  EXPECT_EQ(first.header().from, "Denis Chernayev");
  EXPECT_EQ(packed(first.header().date_written),
            squish_stamp(2012, 4, 19, 19, 51, 2));
  EXPECT_EQ(packed(first.header().date_arrived),
            squish_stamp(2012, 4, 19, 22, 2, 10));
  EXPECT_EQ(first.header().orig, (FullAddr{2, 5030, 830, 57}));
  EXPECT_EQ(first.header().dest, (FullAddr{2, 5020, 9696, 0}));

  SquishMessage last;
  ASSERT_EQ(area.open_message(1834, last), SQ_OK);
  EXPECT_EQ(last.text_length(), 1906u);
  EXPECT_EQ(last.control_length(), 116u);
  EXPECT_EQ(packed(last.header().date_written),
            squish_stamp(2014, 5, 7, 11, 47, 42));
  EXPECT_EQ(packed(last.header().date_arrived),
            squish_stamp(2014, 5, 7, 13, 13, 0));
}
