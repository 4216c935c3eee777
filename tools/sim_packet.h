#pragma once
// FidoNet mail packets of the simulated links, with the three header kinds in
// use: plain type 2 (FTS-0001), type 2+ (FSC-0039/0048) and type 2.2
// (FSC-0045). Layout as in docs/formats/packet.md.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/packet_writer.h"

namespace sim {

// The header kinds and addresses are those of the packet writer of the tests,
// which writes the header.
using ::PacketAddr;
using ::PacketKind;

// A message with the fields a tests' packet message leaves fixed: the
// simulator dates every message and addresses its netmail.
struct PackedMessage {
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t attr = 0;
  std::string date_time;  // FTS-0001 text, at most 19 characters
  std::string to, from, subject;
  std::string text;  // CR-ended lines; the NUL is added by the writer
};

struct Packet {
  PacketKind kind = PacketKind::TYPE_2_PLUS;
  PacketAddr orig, dest;
  std::int64_t created = 0;
  std::vector<PackedMessage> messages;
};

// The bytes of the packet file.
std::string encode_packet(const Packet& packet);

}  // namespace sim
