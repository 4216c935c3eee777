#pragma once
// Builds .snl file bytes for tests, written from the record layout in
// docs/formats/snl.md (13-byte little-endian records, no header).

#include <cstdint>
#include <string>
#include <vector>

struct SnlRecordSpec {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t via_net = 0;
  std::uint16_t via_node = 0;
  char mark = ' ';
  std::uint32_t date = 0;
};

std::string snl_file_bytes(const std::vector<SnlRecordSpec>& records);
