// MessageArea::reader_copy() of every kind: a copy reads the same messages,
// dates and texts as its area (damaged ones included), a copy's close()
// leaves its area reading, and a closed area makes no copy.
#include "platform/msgbase/message_area.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture_bytes.h"
#include "tests/support/jam_writer.h"
#include "tests/support/msg_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/squish_writer.h"

namespace {

// Forty messages of very different size. Numbers 1, 10, 19, 28 and 37 have an empty text, and the
// last one holds over 38 KB, far more than the smallest window used below. The minute is the
// index, so it stays below 60 and gives each message its own dates.
std::vector<SquishFixtureMessage> messages() {
  std::vector<SquishFixtureMessage> out;
  for (int i = 0; i < 40; ++i) {
    SquishFixtureMessage m;
    m.date_written = squish_stamp(2024, 3, 15, 12, i, 0);
    m.date_arrived = squish_stamp(2024, 3, 15, 13, i, 0);
    m.control = "\x01MSGID: 2:5020/1 " + std::to_string(i);
    m.text = i % 9 == 0 ? "" : "Body " + std::to_string(i) + "\r" +
                                   std::string(i * 997, 'x') +
                                   "\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r";
    out.push_back(m);
  }
  return out;
}

// Writes the base "echo" of the kind, messages 5 and 17 damaged where the
// kind can be damaged in place.
void write_base(const ScratchDir& dir, int kind) {
  // Kind 0 is a Squish base, 1 a JAM base and any other a directory of .msg files. Messages count
  // from 1 and the offsets from 0, so index 4 is message 5 and index 16 is message 17.
  const std::vector<SquishFixtureMessage> all = messages();
  if (kind == 0) {
    SquishFixture f;
    f.messages = all;
    SquishFixtureFiles files = squish_fixture_bytes(f);
    // Wipes the identifier at the start of the frame, so the frame is no longer recognised.
    patch_u32le(files.sqd, files.frame_offsets[4], 0);
    // An index entry takes 12 bytes and starts with the frame offset, so this clears the offset of
    // message 17.
    patch_u32le(files.sqi, 12 * 16, 0);  // being written
    dir.write("echo.sqd", files.sqd);
    dir.write("echo.sqi", files.sqi);
  } else if (kind == 1) {
    JamFixture f;
    for (const SquishFixtureMessage& m : all)
      f.messages.push_back(jam_message_from_squish(m.control, m.text,
                                                   m.date_written,
                                                   m.date_arrived));
    JamFixtureFiles files = jam_fixture_bytes(f);
    // Wipes the signature of the header of message 5.
    patch_u32le(files.jhr, files.header_offsets[4], 0);
    // Offset 8 holds the length of the subfields. The new value reaches far beyond the file, so a
    // reader that believed it would run past the end.
    patch_u32le(files.jhr, files.header_offsets[16] + 8, 0xFFFFFF00);
    dir.write("echo.jhr", files.jhr);
    dir.write("echo.jdt", files.jdt);
    dir.write("echo.jdx", files.jdx);
  } else {
    std::filesystem::create_directory(dir.file("echo"));
    std::vector<MsgFixtureMessage> files;
    std::uint32_t number = 1;
    for (const SquishFixtureMessage& m : all)
      files.push_back(msg_message_from_squish(number++, m.control, m.text,
                                              m.date_written, m.date_arrived));
    write_msg_fixture(dir.file("echo"), files);
  }
}

// All that a reader can learn of one message, status codes included, so that two areas compare
// with a single ==, damaged messages too.
struct Reading {
  int opened;
  std::uint32_t written, arrived, length;
  int viewed;
  std::string text;
  bool operator==(const Reading&) const = default;
};

// Every message of area, newest first (as the collector reads them).
std::vector<Reading> read_all(const MessageArea& area) {
  std::vector<Reading> out;
  AreaMessage message;
  std::string buffer;
  for (std::uint32_t n = area.count(); n > 0; --n) {
    // Zeroed so that a message that does not open compares by its status alone, with the other
    // fields equal.
    Reading r{};
    r.opened = area.open_message(n, message);
    if (r.opened == MA_OK) {
      // Packs the date into the low and the time into the high 16 bits.
      r.written = message.date_written.date | (message.date_written.time << 16u);
      r.arrived = message.date_arrived.date | (message.date_arrived.time << 16u);
      r.length = message.text_length;
      std::string_view text;
      r.viewed = area.text_view(message, text, buffer);
      // The view owns nothing and buffer is used again for the next message, so the text is copied
      // out at once.
      r.text = std::string(text);
    }
    out.push_back(r);
  }
  return out;
}

TEST(ReaderCopy, ReadsWhatItsAreaReadsAndClosesAlone) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    ScratchDir dir;
    write_base(dir, kind);
    std::unique_ptr<MessageArea> area;
    ASSERT_EQ(open_message_area(dir.file("echo"), area), MA_OK);
    const std::vector<Reading> expected = read_all(*area);
    ASSERT_EQ(expected.size(), 40u);
    // Message files are written undamaged. In the other kinds message 5 must fail to open, or the
    // comparison would not cover damage. Reading runs from 40 down, so message n is at index 40 -
    // n.
    if (kind != 2) {
      EXPECT_NE(expected[40 - 5].opened, MA_OK);
    }
    // A small window moves often: the copy still reads the same bytes.
    std::unique_ptr<MessageArea> copy = area->reader_copy(4096);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind(), area->kind());
    EXPECT_EQ(copy->count(), area->count());
    EXPECT_EQ(read_all(*copy), expected);
    // A copy can be copied in turn, with a window of its own size.
    std::unique_ptr<MessageArea> of_copy = copy->reader_copy(1 << 20);
    ASSERT_NE(of_copy, nullptr);
    EXPECT_EQ(read_all(*of_copy), expected);

    // Message 2 is sound, so the refusal below comes from the closed copy. Both the area and the
    // copy made from this copy must go on reading.
    copy->close();
    AreaMessage message;
    EXPECT_EQ(copy->open_message(2, message), MA_NO_MESSAGE);
    EXPECT_EQ(copy->reader_copy(4096), nullptr);
    EXPECT_EQ(read_all(*area), expected);
    EXPECT_EQ(read_all(*of_copy), expected);
    // The last open copy goes before the area closes, so none is still reading from it at that
    // point.
    of_copy.reset();
    area->close();
    EXPECT_EQ(area->reader_copy(4096), nullptr);
  }
}

}  // namespace
