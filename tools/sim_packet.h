#pragma once
// A writer of FidoNet mail packets with the three header kinds in use: plain
// type 2 (FTS-0001), type 2+ (FSC-0039/0048) and type 2.2 (FSC-0045). Layout
// as in docs/formats/packet.md.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class PacketKind { TYPE_2, TYPE_2PLUS, TYPE_2_2 };

struct PacketAddr {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

struct PackedMessage {
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t attr = 0;
  std::string date_time;  // FTS-0001 text, at most 19 characters
  std::string to, from, subject;
  std::string text;  // CR-ended lines; the NUL is added by the writer
};

struct Packet {
  PacketKind kind = PacketKind::TYPE_2PLUS;
  PacketAddr orig, dest;
  std::int64_t created = 0;
  std::vector<PackedMessage> messages;
};

std::string encode_packet(const Packet& packet);
bool write_packet(const std::string& path, const Packet& packet);

}  // namespace sim
