#pragma once
// Writers of the files of the package's version 2.01, for the converter
// tests: the node tree .pts, the SEEN-BY blocks .xtr and the traffic file
// .org. Written from their layouts in docs/formats/legacy.md, little-endian,
// field by field.

#include <cstdint>
#include <string>
#include <vector>

// A packed DOS date and time: date word (day, month, year - 1980) and time
// word (seconds / 2, minutes, hours).
struct LegacyStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};
LegacyStamp legacy_stamp(int year, int month, int day, int hour, int minute,
                         int second);

constexpr std::uint32_t LEGACY_NONE = 0xFFFFFFFF;

// One 29-byte .pts record.
struct PtsRecord {
  std::uint16_t id = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  LegacyStamp stamp;
  std::uint32_t parent_id = LEGACY_NONE;
  std::uint32_t xtr_offset = LEGACY_NONE;
};
std::string pts_bytes(const std::vector<PtsRecord>& records);

// Builds an .xtr file block by block; add() returns the block's offset.
struct XtrNode {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
};
class XtrWriter {
 public:
  std::uint32_t add(LegacyStamp stamp, const std::vector<XtrNode>& entries);
  // A block whose count says `count` but holds only the entries given (for
  // damaged files).
  std::uint32_t add_raw(LegacyStamp stamp, std::uint16_t count,
                        const std::vector<XtrNode>& entries);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// An .org file: a header (block count, newest stamp) and author blocks.
struct OrgEntry {
  LegacyStamp stamp;
  std::uint32_t size = 0;
};
struct OrgBlock {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::vector<OrgEntry> entries;
  // Written as the entry count when set; otherwise entries.size().
  int count_override = -1;
};
std::string org_bytes(std::uint16_t block_count, LegacyStamp newest,
                      const std::vector<OrgBlock>& blocks);
