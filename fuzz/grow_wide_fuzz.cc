// em_grow on large generated .isp files, where the 16-bit limits of the
// formats are in reach: PATH lists tens of thousands of nodes long (levels
// near 32767), more distinct nodes than a .ptr can number, SEEN-BY lists
// past 65535 entries. The input is a short recipe rather than the file,
// which would be far larger than a fuzzer mutates well:
//   byte 0: bit 0 "nocheck", bit 1 "noext", bit 2 every PATH ends at 1/1
//   then records of 8 bytes: PATH length (u16), SEEN-BY length (u16),
//   first net (u16), net stride (u8), date (u8, days).
// Entry i of a generated list is net first + (i / 256) * stride, node i % 256,
// so strides of 0 make repeated addresses and small ones overlap lists.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/le_bytes.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/grow_check.h"
#include "lib/isp_file.h"
#include "lib/path_tree.h"
#include "lib/seenby_list.h"

namespace {

constexpr std::size_t RECIPE_SIZE = 8;
// Keeps one run within a second or so.
constexpr std::size_t MAX_TOTAL_ENTRIES = 400'000;

std::vector<NodeAddr> generated_list(std::uint32_t length, std::uint16_t net,
                                     std::uint8_t stride) {
  std::vector<NodeAddr> list;
  list.reserve(length);
  for (std::uint32_t i = 0; i < length; ++i)
    list.push_back({static_cast<std::uint16_t>(net + (i / 256) * stride),
                    static_cast<std::uint16_t>(i % 256)});
  return list;
}

// The known quadratic case of the suspect links (regressions/grow_wide.hex):
// a walk up the tree for every SEEN-BY entry.
constexpr std::uint64_t KNOWN_SLOW_STEPS = 20'000'000;

bool build_input(const std::uint8_t* data, std::size_t size, IspData& isp) {
  const bool to_root = data[0] & 4;
  std::size_t total = 0;
  std::uint64_t walk_steps = 0;
  for (std::size_t at = 1; at + RECIPE_SIZE <= size; at += RECIPE_SIZE) {
    const std::uint8_t* r = data + at;
    const std::uint16_t path_length = load_u16le(r);
    const std::uint16_t seen_length = load_u16le(r + 2);
    total += std::size_t{path_length} + seen_length;
    if (total > MAX_TOTAL_ENTRIES) return false;
    walk_steps += std::uint64_t{path_length} * seen_length;
    if (walk_steps > KNOWN_SLOW_STEPS && skip_known_findings()) return false;
    IspNode node;
    node.path = generated_list(path_length, load_u16le(r + 4), r[6]);
    if (to_root) {
      if (node.path.size() == 0xFFFF) node.path.pop_back();
      node.path.push_back({1, 1});
    }
    node.seen = generated_list(seen_length, load_u16le(r + 4) ^ 0x100, r[6]);
    node.addr = node.path.empty() ? NodeAddr{} : node.path.front();
    node.date = 1'700'000'000 + 86400 * r[7];
    isp.nodes.push_back(std::move(node));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  IspData isp;
  if (!build_input(data, size, isp)) return 0;
  std::vector<std::uint8_t> bytes;
  if (encode_isp(isp, bytes) != ISP_OK) return 0;

  grow_and_check("wide", bytes, data[0]);
  return 0;
}
