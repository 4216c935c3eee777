/*
 * Lays the file out in two passes over the records: the first writes the fixed-size entries and
 * works out where each record's address lists will start, the second writes the lists themselves.
 */
#include "tests/support/isp_writer.h"

#include "tests/support/fixture_bytes.h"

std::string isp_fixture_bytes(std::uint32_t newest_date,
                              const std::vector<IspFixtureRecord>& records) {
  std::string bytes;
  append_u16le(bytes, static_cast<std::uint16_t>(records.size()));
  append_u32le(bytes, static_cast<std::uint32_t>(newest_date));
  // Lists start behind the record table: for two records at 6 + 32 = 38, and if the first has 3
  // seen and 1 path addresses, the second's start at 54.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * records.size());
  for (const IspFixtureRecord& r : records) {
    append_u16le(bytes, r.addr.net);
    append_u16le(bytes, r.addr.node);
    append_u32le(bytes, static_cast<std::uint32_t>(r.date));
    append_u32le(bytes, offset);
    append_u16le(bytes, static_cast<std::uint16_t>(r.seen.size()));
    append_u16le(bytes, static_cast<std::uint16_t>(r.path.size()));
    offset += static_cast<std::uint32_t>(4 * (r.seen.size() + r.path.size()));
  }
  // Must follow the first pass's order, seen before path, or the stored offsets point at the wrong
  // lists.
  for (const IspFixtureRecord& r : records) {
    for (const NodeAddr& a : r.seen) {
      append_u16le(bytes, a.net);
      append_u16le(bytes, a.node);
    }
    for (const NodeAddr& a : r.path) {
      append_u16le(bytes, a.net);
      append_u16le(bytes, a.node);
    }
  }
  return bytes;
}
