#pragma once
// Builds .ptr file bytes for tests, written from the record layout in
// docs/formats/ptr.md (35-byte little-endian records, no header).

#include <cstdint>
#include <string>
#include <vector>

struct PtrRecordSpec {
  std::uint16_t index = 0;  // offset 8; usually the record number
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint32_t path_date = 0;
  std::uint32_t parent = 0xFFFFFFFFu;  // record number, or all bits set
  std::int16_t level = -1;
  char mark = ' ';
  std::int32_t isp_offset = -1;
  std::uint16_t seenby_count = 0;
  std::uint32_t own_date = 0;
};

// The bytes of a .ptr holding these records in order (reserved bytes zero).
std::string ptr_file_bytes(const std::vector<PtrRecordSpec>& records);
