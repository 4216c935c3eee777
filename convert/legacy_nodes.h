#pragma once
// The node tree of version 2.01: the records of a .pts file, their parent
// links, and the SEEN-BY blocks of the .xtr file they point into. Layouts in
// docs/formats/legacy.md.

#include <cstdint>
#include <span>
#include <vector>

#include "core/le_bytes.h"
#include "core/time_util.h"
#include "lib/node_addr.h"

constexpr std::size_t PTS_RECORD_SIZE = 29;
constexpr std::uint32_t PTS_NONE = 0xFFFFFFFF;
constexpr std::size_t XTR_BLOCK_HEAD_SIZE = 6;

struct PtsNode {
  std::uint16_t id = 0;
  NodeAddr addr;
  DosStamp stamp;
  std::uint32_t parent_id = PTS_NONE;
  std::uint32_t xtr_offset = PTS_NONE;
  // Filled by link_pts_nodes(): index (in file order) of the parent record,
  // PTS_NO_PARENT when there is none.
  std::size_t parent = 0;
  // Also filled by link_pts_nodes(): the number of records in the chain
  // from this record up to one without parent, and that last record.
  std::size_t chain_length = 0;
  std::size_t chain_top = 0;
};
constexpr std::size_t PTS_NO_PARENT = static_cast<std::size_t>(-1);

// The records of a .pts image in file order; trailing bytes that make no
// whole record are ignored. Throws std::bad_alloc only.
std::vector<PtsNode> decode_pts(std::span<const std::uint8_t> bytes);

// Links every record with a parent_id to the first record (in file order)
// whose id is its low 16 bits; no such record: no parent. Returns false when
// the links form a cycle (the file is damaged: a chain would never end).
[[nodiscard]] bool link_pts_nodes(std::vector<PtsNode>& nodes);

// The chain of a record: the record, its parent, the parent's parent and so on
// up to a record without parent. The links must be free of cycles.
std::vector<NodeAddr> pts_chain(const std::vector<PtsNode>& nodes,
                                std::size_t index);

// A SEEN-BY block of .xtr, checked against the file's length.
struct XtrBlock {
  DosStamp stamp;
  std::span<const std::uint8_t> entries;  // count x 4 bytes (net, node)
  std::size_t count() const { return entries.size() / NODE_ADDR_SIZE; }
  NodeAddr entry(std::size_t i) const {
    return {load_u16le(&entries[i * 4]), load_u16le(&entries[i * 4 + 2])};
  }
};
// False when the block's head or entries reach past the end of the file.
[[nodiscard]] bool read_xtr_block(std::span<const std::uint8_t> xtr,
                                  std::uint32_t offset, XtrBlock& block);
