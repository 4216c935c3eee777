/*
 * Serializes each record field by field, low byte first, so neither struct padding nor host byte
 * order reaches the file.
 */
#include "tests/support/ptr_writer.h"

namespace {

void add(std::string& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string ptr_file_bytes(const std::vector<PtrRecordSpec>& records) {
  std::string out;
  for (const PtrRecordSpec& r : records) {
    // The field widths must add up to 35: 8 reserved, 2+2+2, 4+4, 2, 1, 4, 2 and 4.
    out.append(8, '\0');
    add(out, r.index, 2);
    add(out, r.net, 2);
    add(out, r.node, 2);
    add(out, static_cast<std::uint32_t>(r.path_date), 4);
    add(out, r.parent, 4);
    // The cast keeps the bit pattern, so level -1 becomes FF FF.
    add(out, static_cast<std::uint16_t>(r.level), 2);
    out.push_back(r.mark);
    add(out, static_cast<std::uint32_t>(r.isp_offset), 4);
    add(out, r.seenby_count, 2);
    add(out, static_cast<std::uint32_t>(r.own_date), 4);
  }
  return out;
}
