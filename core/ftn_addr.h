#pragma once
// The two address types of the package and their on-disk codecs, kept below
// both the library and the platform layer: the message-base readers decode
// header addresses with them, and every file of the package stores them.
//
// On disk a NodeAddr is 4 bytes (net, node) and a FullAddr 8 bytes (zone,
// net, node, point), little-endian 16-bit words. The orders, the text forms
// and the node-list arguments are in lib/node_addr.h.

#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"

struct NodeAddr {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  friend bool operator==(const NodeAddr&, const NodeAddr&) = default;
};
constexpr std::size_t NODE_ADDR_SIZE = 4;

struct FullAddr {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;  // 0 for the node itself
  friend bool operator==(const FullAddr&, const FullAddr&) = default;
};
constexpr std::size_t FULL_ADDR_SIZE = 8;

// Field-by-field codecs of the two address types.
NodeAddr read_node_addr(ByteReader& in);
void write_node_addr(ByteWriter& out, const NodeAddr& addr);
FullAddr read_full_addr(ByteReader& in);
void write_full_addr(ByteWriter& out, const FullAddr& addr);
