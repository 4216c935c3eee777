/*
 * Reads and writes addresses as untagged 16-bit words, so each reader must match its writer's
 * field order.
 */
#include "core/ftn_addr.h"

NodeAddr read_node_addr(ByteReader& in) {
  NodeAddr addr;
  addr.net = in.read_u16();
  addr.node = in.read_u16();
  return addr;
}

void write_node_addr(ByteWriter& out, const NodeAddr& addr) {
  out.write_u16(addr.net);
  out.write_u16(addr.node);
}

// With 5 bytes left, zone and net are read, node and point become 0, and in.failed() turns true.
FullAddr read_full_addr(ByteReader& in) {
  FullAddr addr;
  addr.zone = in.read_u16();
  addr.net = in.read_u16();
  addr.node = in.read_u16();
  addr.point = in.read_u16();
  return addr;
}

void write_full_addr(ByteWriter& out, const FullAddr& addr) {
  out.write_u16(addr.zone);
  out.write_u16(addr.net);
  out.write_u16(addr.node);
  out.write_u16(addr.point);
}
