/*
 * Writes the records back to back, each number low byte first.
 */
#include "tests/support/snl_writer.h"

namespace {

void add(std::string& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string snl_file_bytes(const std::vector<SnlRecordSpec>& records) {
  std::string out;
  for (const SnlRecordSpec& r : records) {
    // Four 2-byte numbers, the mark and a 4-byte date make 13 bytes a record.
    add(out, r.net, 2);
    add(out, r.node, 2);
    add(out, r.via_net, 2);
    add(out, r.via_node, 2);
    out.push_back(r.mark);
    add(out, static_cast<std::uint32_t>(r.date), 4);
  }
  return out;
}
