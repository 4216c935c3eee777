#pragma once
// Writes .isp fixtures for the tests, straight from the layout in
// docs/formats/isp.md (6-byte header, 16-byte records, then every record's
// SEEN-BY and PATH in record order), without the library's codec.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/node_addr.h"

struct IspFixtureRecord {
  NodeAddr addr{};
  std::uint32_t date = 0;
  std::vector<NodeAddr> seen;
  std::vector<NodeAddr> path;
};

// The bytes of a file with these records in the given order (sort them
// yourself when the test needs a valid file). The header's count is the
// number of records; offsets follow the layout's invariants.
std::string isp_fixture_bytes(std::uint32_t newest_date,
                              const std::vector<IspFixtureRecord>& records);

// Offset of field bytes in a fixture, for patching damaged variants.
inline constexpr std::size_t isp_fixture_record_at(std::size_t index) {
  return 6 + 16 * index;
}
