/*
 * Decodes the fixed-size .pts records, resolves their parent ids to indexes and reads the .xtr
 * blocks they refer to. link_pts_nodes() must succeed before pts_chain() is called, which follows
 * the parent indexes with no cycle check of its own.
 */
#include "convert/legacy_nodes.h"

#include <unordered_map>

std::vector<PtsNode> decode_pts(std::span<const std::uint8_t> bytes) {
  std::vector<PtsNode> nodes;
  nodes.reserve(bytes.size() / PTS_RECORD_SIZE);
  ByteReader in(bytes);
  while (in.remaining() >= PTS_RECORD_SIZE) {
    PtsNode n;
    in.skip(8);
    n.id = in.read_u16();
    n.addr = read_node_addr(in);
    n.stamp = read_dos_stamp(in);
    n.parent_id = in.read_u32();
    in.skip(3);
    n.xtr_offset = in.read_u32();
    nodes.push_back(n);
  }
  return nodes;
}

bool link_pts_nodes(std::vector<PtsNode>& nodes) {
  std::unordered_map<std::uint16_t, std::size_t> first_with_id;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    first_with_id.try_emplace(nodes[i].id, i);
  for (PtsNode& n : nodes) {
    n.parent = PTS_NO_PARENT;
    // Compared in all 32 bits before the mask below; otherwise PTS_NONE would be looked up as id
    // 65535.
    if (n.parent_id == PTS_NONE) continue;
    const auto it =
        first_with_id.find(static_cast<std::uint16_t>(n.parent_id & 0xFFFF));
    if (it != first_with_id.end()) n.parent = it->second;
  }

  // Colour walk: every chain is followed once; meeting a record of the chain
  // being walked is a cycle.
  enum : std::uint8_t { UNSEEN, ON_CHAIN, DONE };
  std::vector<std::uint8_t> state(nodes.size(), UNSEEN);
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < nodes.size(); ++start) {
    chain.clear();
    std::size_t i = start;
    while (i != PTS_NO_PARENT && state[i] == UNSEEN) {
      state[i] = ON_CHAIN;
      chain.push_back(i);
      i = nodes[i].parent;
    }
    // Reaching a DONE record is no cycle: its chain was already followed to the end, and its
    // length and top can be reused.
    if (i != PTS_NO_PARENT && state[i] == ON_CHAIN) return false;
    // The chain ends at a record without parent or at one already done.
    for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
      // Going backwards, the parent's values are ready first. For links 0 to 1 to 2, record 2 gets
      // length 1, record 1 gets 2 and record 0 gets 3, all with top 2.
      PtsNode& n = nodes[*c];
      if (n.parent == PTS_NO_PARENT) {
        n.chain_length = 1;
        n.chain_top = *c;
      } else {
        n.chain_length = 1 + nodes[n.parent].chain_length;
        n.chain_top = nodes[n.parent].chain_top;
      }
      state[*c] = DONE;
    }
  }
  return true;
}

std::vector<NodeAddr> pts_chain(const std::vector<PtsNode>& nodes,
                                std::size_t index) {
  std::vector<NodeAddr> chain;
  for (std::size_t i = index; i != PTS_NO_PARENT; i = nodes[i].parent)
    chain.push_back(nodes[i].addr);
  return chain;
}

bool read_xtr_block(std::span<const std::uint8_t> xtr, std::uint32_t offset,
                    XtrBlock& block) {
  // Needed before subspan(), which is undefined for an offset past the end. An offset equal to the
  // size passes, and the failed head read is then reported by the return.
  if (offset > xtr.size()) return false;
  ByteReader in(xtr.subspan(offset));
  const std::uint16_t count = in.read_u16();
  block.stamp = read_dos_stamp(in);
  block.entries = in.read_bytes(std::size_t{count} * NODE_ADDR_SIZE);
  return !in.failed();
}
