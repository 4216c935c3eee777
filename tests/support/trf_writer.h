#pragma once
// Writes .trf fixtures for the tests, straight from the layout in
// docs/formats/trf.md (6-byte header, then author blocks of an 8-byte
// address, a 16-bit count and 8-byte entries), without the library's codec.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/node_addr.h"

struct TrfFixtureEntry {
  std::uint32_t date = 0;
  std::uint32_t size = 0;
};

struct TrfFixtureBlock {
  FullAddr author{};
  std::vector<TrfFixtureEntry> entries;
};

// The bytes of a file with these blocks in the given order; the header's
// count is the number of blocks. A block's count is its entries' number
// truncated to 16 bits, so a test can build an overflowing block on purpose.
std::string trf_fixture_bytes(std::uint32_t newest_date,
                              const std::vector<TrfFixtureBlock>& blocks);
