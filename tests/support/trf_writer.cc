/*
 * Appends the header, then each block with its entries, to one string in memory and checks
 * nothing, so a test can also build inconsistent files.
 */
#include "tests/support/trf_writer.h"

#include "tests/support/fixture_bytes.h"

std::string trf_fixture_bytes(std::uint32_t newest_date,
                              const std::vector<TrfFixtureBlock>& blocks) {
  std::string bytes;
  // One block with two entries makes 6 + 10 + 16 = 32 bytes.
  append_u16le(bytes, static_cast<std::uint16_t>(blocks.size()));
  append_u32le(bytes, static_cast<std::uint32_t>(newest_date));
  for (const TrfFixtureBlock& b : blocks) {
    append_u16le(bytes, b.author.zone);
    append_u16le(bytes, b.author.net);
    append_u16le(bytes, b.author.node);
    append_u16le(bytes, b.author.point);
    append_u16le(bytes, static_cast<std::uint16_t>(b.entries.size()));
    for (const TrfFixtureEntry& e : b.entries) {
      append_u32le(bytes, static_cast<std::uint32_t>(e.date));
      append_u32le(bytes, e.size);
    }
  }
  return bytes;
}
