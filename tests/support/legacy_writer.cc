/*
 * Serialises the records of three older file layouts into strings, using its own 16- and 32-bit
 * little-endian writers. Stamps go through one helper that puts the date word before the time
 * word. Counts can be given separately from the entries written, which lets a test build files
 * whose counts and contents disagree.
 */
#include "tests/support/legacy_writer.h"

namespace {

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

void put_stamp(std::string& out, LegacyStamp s) {
  put16(out, s.date);
  put16(out, s.time);
}

}  // namespace

// Fields are packed without range checks, so the year must lie in 1980..2107. 2023-11-14 22:13:20
// gives date 0x576E and time 0xB1AA; an odd second is rounded down to the even one.
LegacyStamp legacy_stamp(int year, int month, int day, int hour, int minute,
                         int second) {
  LegacyStamp s;
  s.date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  s.time =
      static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return s;
}

std::string pts_bytes(const std::vector<PtsRecord>& records) {
  std::string out;
  for (const PtsRecord& r : records) {
    // With this filler the id starts at byte 8, the stamp at 14 and parent_id at 18; the 3-byte
    // filler then puts xtr_offset at 25 and ends the record at 29.
    out += std::string(8, '\x55');  // unused, filled to show it is ignored
    put16(out, r.id);
    put16(out, r.net);
    put16(out, r.node);
    put_stamp(out, r.stamp);
    put32(out, r.parent_id);
    out += std::string(3, '\x66');
    put32(out, r.xtr_offset);
  }
  return out;
}

std::uint32_t XtrWriter::add(LegacyStamp stamp,
                             const std::vector<XtrNode>& entries) {
  return add_raw(stamp, static_cast<std::uint16_t>(entries.size()), entries);
}

std::uint32_t XtrWriter::add_raw(LegacyStamp stamp, std::uint16_t count,
                                 const std::vector<XtrNode>& entries) {
  // Taken before the append, so it is the block's own start: after a first block of two entries (6
  // + 8 bytes) at 0, the next returns 14.
  const auto offset = static_cast<std::uint32_t>(bytes_.size());
  put16(bytes_, count);
  put_stamp(bytes_, stamp);
  for (const XtrNode& e : entries) {
    put16(bytes_, e.net);
    put16(bytes_, e.node);
  }
  return offset;
}

std::string org_bytes(std::uint16_t block_count, LegacyStamp newest,
                      const std::vector<OrgBlock>& blocks) {
  std::string out;
  // Written as the caller gives it, not derived from blocks.size().
  put16(out, block_count);
  put_stamp(out, newest);
  for (const OrgBlock& b : blocks) {
    put16(out, b.zone);
    put16(out, b.net);
    put16(out, b.node);
    put16(out, b.point);
    // An override of 0 counts as set and hides the entries; only a negative value falls back to
    // their real number.
    put16(out,
          static_cast<std::uint16_t>(b.count_override >= 0 ? b.count_override
                                                           : b.entries.size()));
    for (const OrgEntry& e : b.entries) {
      put_stamp(out, e.stamp);
      put32(out, e.size);
    }
  }
  return out;
}
