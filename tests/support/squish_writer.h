#pragma once
// Writes small Squish bases for the tests, from the format description (base
// header, doubly linked frames, 238-byte message headers, 12-byte index
// records): messages with given dates, control information and texts, and
// optionally free frames of deleted messages, reused frames with slack,
// frames in a file order other than message order, and blank index records.
// It shares no code with the reader.

#include <cstdint>
#include <string>
#include <vector>

// A DOS date/time stamp as the four bytes read as one little-endian u32:
// the date word low, the time word high. Seconds are stored halved.
std::uint32_t squish_stamp(int year, int month, int day, int hour, int minute,
                           int second);

struct SquishFixtureMessage {
  std::string from = "Sysop";
  std::string to = "All";
  std::string subject = "Test";
  std::uint16_t orig[4] = {2, 5020, 1, 0};  // zone, net, node, point
  std::uint16_t dest[4] = {2, 5020, 1, 0};
  std::uint32_t date_written = 0;  // squish_stamp()
  std::uint32_t date_arrived = 0;
  std::uint32_t attr = 0x00020000;  // UID: umsgid is valid
  std::string control;              // 0x01-separated kludges, may be empty
  std::string text;                 // CR-ended lines, may end in a NUL
  std::uint32_t slack = 0;          // unused bytes after the text (reused frame)
};

struct SquishFixtureFreeFrame {
  std::uint32_t frame_length = 100;  // bytes after the frame header
  // Left over from the deleted message; shorter contents are padded with
  // 0xEE, longer ones cut.
  std::string old_bytes;
};

struct SquishFixture {
  std::vector<SquishFixtureMessage> messages;  // message 1 first
  std::vector<SquishFixtureFreeFrame> free_frames;
  // Order of the frames in the .sqd: i >= 0 is message i (0-based), -1 - k
  // is free frame k. Empty: the messages in order, then the free frames.
  std::vector<int> file_order;
  std::uint32_t blank_index_records = 0;  // {0, 0xFFFFFFFF, 0xFFFFFFFF}
  std::uint32_t first_umsgid = 1;
  // sz_sqhdr: frame headers longer than 28 bytes are padded with zeros, as
  // a later version of the format might extend them.
  std::uint16_t frame_header_size = 28;
};

struct SquishFixtureFiles {
  std::string sqd;
  std::string sqi;
  std::vector<std::uint32_t> frame_offsets;  // of messages 1..N
};

SquishFixtureFiles squish_fixture_bytes(const SquishFixture& fixture);

// Writes <base_path>.sqd and <base_path>.sqi.
void write_squish_fixture(const std::string& base_path,
                          const SquishFixture& fixture);

// The hash of a `to` name kept in the index.
std::uint32_t squish_to_hash(const std::string& to);
