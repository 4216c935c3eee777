/*
 * Builds a Squish base in memory, the data file and its index, and optionally writes both to disk.
 * A first pass over the frames fixes their offsets; a second writes them with links to neighbours
 * that may lie further on. The base header and the index come last, from the same offsets.
 * Messages are numbered and linked in the order of the fixture's list, whatever their order in the
 * file.
 */
#include "tests/support/squish_writer.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "tests/support/fixture_bytes.h"

namespace {

constexpr std::uint32_t kFrameId = 0xAFAE4453;
constexpr std::uint32_t kMessageHeader = 238;

// Counts the message header, control and text, but neither the frame header nor the slack.
std::uint32_t used_length(const SquishFixtureMessage& m) {
  return static_cast<std::uint32_t>(kMessageHeader + m.control.size() +
                                    m.text.size());
}

std::string message_header(const SquishFixtureMessage& m,
                           std::uint32_t umsgid) {
  std::string h;
  append_u32le(h, m.attr);
  append_field(h, m.from, 36);
  append_field(h, m.to, 36);
  append_field(h, m.subject, 72);
  for (const std::uint16_t word : m.orig) append_u16le(h, word);
  for (const std::uint16_t word : m.dest) append_u16le(h, word);
  append_u32le(h, m.date_written);
  append_u32le(h, m.date_arrived);
  append_u16le(h, 0);                               // utc_ofs
  append_u32le(h, 0);                               // replyto
  for (int i = 0; i < 9; ++i) append_u32le(h, 0);   // replies
  append_u32le(h, umsgid);
  append_field(h, fts_date_text(m.date_written), 20);
  // Catches a field of the wrong width: 4 + 36 + 36 + 72, 16 for the addresses, 8 for the dates, 2
  // + 4 + 36 for the reply fields, 4 and 20 give 238.
  if (h.size() != kMessageHeader) throw std::logic_error("message header size");
  return h;
}

// The fields take 28 bytes; a larger size is filled with zeros, and a smaller one would cut them
// off. Type 0 is used for messages and 1 for free frames.
std::string frame_header(std::uint16_t size, std::uint32_t next, std::uint32_t prev,
                         std::uint32_t frame_length, std::uint32_t msg_length,
                         std::uint32_t clen, std::uint16_t type) {
  std::string f;
  append_u32le(f, kFrameId);
  append_u32le(f, next);
  append_u32le(f, prev);
  append_u32le(f, frame_length);
  append_u32le(f, msg_length);
  append_u32le(f, clen);
  append_u16le(f, type);
  append_u16le(f, 0);
  f.resize(size, '\0');
  return f;
}

}  // namespace

// Date in the low half, time in the high half. 2026-12-20 12:00:00 gives 0x5D94 and 0x6000, so
// 0x60005D94. Seconds are halved, so an odd one is lost. The year has seven bits: after 2107 it
// would run into the time.
std::uint32_t squish_stamp(int year, int month, int day, int hour, int minute,
                           int second) {
  const std::uint32_t date =
      (static_cast<std::uint32_t>(year - 1980) << 9) | (month << 5) | day;
  const std::uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
  return date | (time << 16);
}

// Only ASCII capitals are lowered, independent of the locale. "All" goes 0x61, 0x67C, 0x682C. The
// top bit is cleared because the index keeps a flag there.
std::uint32_t squish_to_hash(const std::string& to) {
  std::uint32_t h = 0;
  for (const char ch : to) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h |= g >> 24;
      h |= g;
    }
  }
  return h & 0x7FFFFFFFu;
}

SquishFixtureFiles squish_fixture_bytes(const SquishFixture& fixture) {
  const std::size_t n = fixture.messages.size();
  // A slot of 0 or more is a message index, and a negative one a free frame: -1 is frame 0, -2 is
  // frame 1. Without a given order all messages come first, then the free frames.
  std::vector<int> order = fixture.file_order;
  if (order.empty()) {
    // A given order should name every frame once: one left out keeps offset 0 yet is still counted
    // or linked.
    for (std::size_t i = 0; i < n; ++i) order.push_back(static_cast<int>(i));
    for (std::size_t k = 0; k < fixture.free_frames.size(); ++k)
      order.push_back(-1 - static_cast<int>(k));
  }

  // Where each frame goes: frames are laid back to back from offset 256.
  std::vector<std::uint32_t> message_at(n, 0);
  std::vector<std::uint32_t> free_at(fixture.free_frames.size(), 0);
  // With a 28-byte frame header and a first message of 10 text bytes, no control and no slack, the
  // second frame starts at 256 + 28 + 248 = 532.
  std::uint32_t offset = 256;
  for (const int slot : order) {
    std::uint32_t length = 0;
    if (slot >= 0) {
      // at() throws on a slot outside the list, so the second pass can index directly.
      const SquishFixtureMessage& m = fixture.messages.at(slot);
      message_at.at(slot) = offset;
      length = used_length(m) + m.slack;
    } else {
      const std::size_t k = static_cast<std::size_t>(-1 - slot);
      free_at.at(k) = offset;
      length = fixture.free_frames.at(k).frame_length;
    }
    offset += fixture.frame_header_size + length;
  }
  const std::uint32_t end_frame = offset;

  std::string frames;
  for (const int slot : order) {
    if (slot >= 0) {
      const std::size_t i = static_cast<std::size_t>(slot);
      const SquishFixtureMessage& m = fixture.messages[i];
      // The links follow the message number, not the place in the file, so they can point
      // backwards. 0 ends the chain at either side.
      const std::uint32_t next = i + 1 < n ? message_at[i + 1] : 0;
      const std::uint32_t prev = i > 0 ? message_at[i - 1] : 0;
      const std::uint32_t used = used_length(m);
      // The frame length includes the slack, the message length does not. The first pass must add
      // up the same sizes, or the stored offsets would miss their frames.
      frames += frame_header(fixture.frame_header_size, next, prev, used + m.slack, used,
                             static_cast<std::uint32_t>(m.control.size()), 0);
      frames += message_header(m, fixture.first_umsgid +
                                      static_cast<std::uint32_t>(i));
      frames += m.control;
      frames += m.text;
      frames += std::string(m.slack, '\xEE');
    } else {
      const std::size_t k = static_cast<std::size_t>(-1 - slot);
      const SquishFixtureFreeFrame& f = fixture.free_frames[k];
      const std::uint32_t next =
          k + 1 < free_at.size() ? free_at[k + 1] : 0;
      const std::uint32_t prev = k > 0 ? free_at[k - 1] : 0;
      frames += frame_header(fixture.frame_header_size, next, prev, f.frame_length, 0, 0, 1);
      // Cut or filled to exactly the frame length, so leftover bytes of any size fit.
      std::string old = f.old_bytes.substr(0, f.frame_length);
      old.resize(f.frame_length, '\xEE');
      frames += old;
    }
  }

  std::string header;
  append_u16le(header, 256);  // len
  append_u16le(header, 0);    // rsvd1
  append_u32le(header, static_cast<std::uint32_t>(n));  // num_msg
  append_u32le(header, static_cast<std::uint32_t>(n));  // high_msg
  append_u32le(header, 0);                              // skip_msg
  append_u32le(header, 0);                              // high_water
  // The next free message id: with first_umsgid 100 and three messages, they get 100 to 102 and
  // this is 103.
  append_u32le(header, fixture.first_umsgid + static_cast<std::uint32_t>(n));
  header += std::string(80, '\0');                      // base
  append_u32le(header, n > 0 ? message_at.front() : 0);  // begin_frame
  append_u32le(header, n > 0 ? message_at.back() : 0);   // last_frame
  // First and last frame of the free chain, both 0 when there is none.
  append_u32le(header, free_at.empty() ? 0 : free_at.front());
  append_u32le(header, free_at.empty() ? 0 : free_at.back());
  append_u32le(header, end_frame);
  append_u32le(header, 0);  // max_msg
  append_u16le(header, 0);  // keep_days
  append_u16le(header, fixture.frame_header_size);
  // The fields end at byte 132; the filling brings the header to the 256 bytes from which the
  // offsets were counted.
  header.resize(256, '\0');

  SquishFixtureFiles files;
  files.sqd = header + frames;
  // Each index record has 12 bytes: frame offset, message id and hash. Records follow the message
  // order even if the frames do not.
  for (std::size_t i = 0; i < n; ++i) {
    const SquishFixtureMessage& m = fixture.messages[i];
    append_u32le(files.sqi, message_at[i]);
    append_u32le(files.sqi, fixture.first_umsgid + static_cast<std::uint32_t>(i));
    std::uint32_t hash = squish_to_hash(m.to);
    // Attribute bit 0x0004 is repeated in the top bit that squish_to_hash leaves clear.
    if (m.attr & 0x0004) hash |= 0x80000000u;
    append_u32le(files.sqi, hash);
  }
  for (std::uint32_t b = 0; b < fixture.blank_index_records; ++b) {
    append_u32le(files.sqi, 0);
    append_u32le(files.sqi, 0xFFFFFFFFu);
    append_u32le(files.sqi, 0xFFFFFFFFu);
  }
  files.frame_offsets = message_at;
  return files;
}

void write_squish_fixture(const std::string& base_path,
                          const SquishFixture& fixture) {
  const SquishFixtureFiles files = squish_fixture_bytes(fixture);
  // Pairs of suffix and pointer avoid copying the contents; existing files are replaced.
  for (const auto& [suffix, bytes] :
       {std::pair{".sqd", &files.sqd}, std::pair{".sqi", &files.sqi}}) {
    std::ofstream out(base_path + suffix, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) throw std::runtime_error("cannot write fixture " + base_path + suffix);
  }
}
