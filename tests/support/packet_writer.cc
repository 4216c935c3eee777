/*
 * Builds a packet in one growing byte string: the constructor lays down the fixed header, the add
 * methods append behind it, and finish() returns a copy closed by a zero message type. The header
 * setters overwrite bytes in place and can be called at any point before the result is taken.
 * Every number is stored low byte first, whatever the host's byte order.
 */
#include "tests/support/packet_writer.h"

namespace {

constexpr std::size_t HEADER_SIZE = 58;

// Overwrites two bytes that must already exist; the offset is not checked. 5020 (0x139C) is stored
// as 9C 13.
void put_u16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void append_u16(std::string& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>(value >> 8));
}

void append_z(std::string& bytes, const std::string& text) {
  bytes += text;
  bytes.push_back('\0');
}

}  // namespace

// The fields at 0-3, 18-23 and 34-37 are common to the three kinds. The switch fills the rest,
// where one offset can mean different things: 4 holds the year in the first two kinds but the
// origin point in TYPE_2_2. Bytes not set stay zero.
PacketWriter::PacketWriter(PacketKind kind, PacketAddr origin,
                           PacketAddr destination)
    : bytes_(HEADER_SIZE, '\0') {
  put_u16(bytes_, 0, origin.node);
  put_u16(bytes_, 2, destination.node);
  put_u16(bytes_, 18, 2);  // packet type
  put_u16(bytes_, 20, origin.net);
  put_u16(bytes_, 22, destination.net);
  put_u16(bytes_, 34, origin.zone);
  put_u16(bytes_, 36, destination.zone);
  switch (kind) {
    case PacketKind::TYPE_2:
      // Date fields of a real mailer: 2026-12-20 12:00:00, baud 9600.
      put_u16(bytes_, 4, 2026);
      // Months count from 0 here, so 11 is December.
      put_u16(bytes_, 6, 11);
      put_u16(bytes_, 8, 20);
      put_u16(bytes_, 10, 12);
      put_u16(bytes_, 16, 9600);
      bytes_[24] = 0x29;  // product code, low byte
      bytes_[42] = 0x29;  // the product byte that marks the plain form
      break;
    case PacketKind::TYPE_2_PLUS:
      put_u16(bytes_, 4, 2026);
      put_u16(bytes_, 6, 11);
      put_u16(bytes_, 8, 20);
      bytes_[24] = static_cast<char>(0xFE);
      // In the file the two words read 00 01 at offset 40 and 01 00 at offset 44.
      put_u16(bytes_, 40, 0x0100);  // byte-swapped copy of the capability word
      put_u16(bytes_, 44, 0x0001);  // capability word: type 2+
      put_u16(bytes_, 46, origin.zone);
      put_u16(bytes_, 48, destination.zone);
      put_u16(bytes_, 50, origin.point);
      put_u16(bytes_, 52, destination.point);
      break;
    case PacketKind::TYPE_2_2:
      put_u16(bytes_, 4, origin.point);
      put_u16(bytes_, 6, destination.point);
      put_u16(bytes_, 16, 2);  // sub-version
      // The explicit length 8 keeps the NUL inside the string, and replacing 8 bytes by 8 leaves
      // the header size, and so the start of the messages, unchanged.
      bytes_.replace(38, 8, std::string("fidonet\0", 8));
      bytes_.replace(46, 8, std::string("fidonet\0", 8));
      break;
  }
}

// The fixed part takes 34 bytes: the type, six words and the 20-byte date. The strings follow in
// the order to, from, subject, text; a NUL inside one of them would end that field early for a
// reader.
PacketWriter& PacketWriter::add(const PacketMessage& message) {
  append_u16(bytes_, message.type);
  // Origin node, destination node, origin net, destination net, attribute,
  // cost: what a tosser writes for echomail (all zero here).
  for (int i = 0; i < 6; ++i) append_u16(bytes_, 0);
  std::string stamp = "20 Dec 26  12:00:00";  // 19 characters + NUL = 20
  append_z(bytes_, stamp);
  append_z(bytes_, message.to);
  append_z(bytes_, message.from);
  append_z(bytes_, message.subject);
  append_z(bytes_, message.text);
  return *this;
}

PacketWriter& PacketWriter::add_echo(const std::string& area,
                                     const std::vector<std::string>& lines) {
  PacketMessage message;
  message.text = "AREA:" + area + "\r";
  for (const std::string& line : lines) message.text += line + "\r";
  return add(message);
}

PacketWriter& PacketWriter::add_raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

// Counts from the start of the packet and patches what is there, so the offset should stay at 56
// or below to keep both bytes inside the header.
PacketWriter& PacketWriter::set_header_word(std::size_t offset,
                                            std::uint16_t value) {
  put_u16(bytes_, offset, value);
  return *this;
}

PacketWriter& PacketWriter::set_header_byte(std::size_t offset,
                                            std::uint8_t value) {
  bytes_[offset] = static_cast<char>(value);
  return *this;
}

// Works on a copy, so more messages can be added afterwards and finish() called again without a
// terminator left in the middle.
std::string PacketWriter::finish() const {
  std::string out = bytes_;
  append_u16(out, 0);
  return out;
}

std::string path_line(const std::string& entries) {
  // The hex escape ends before the P, which is no hex digit, so this is one 0x01 byte followed by
  // the word.
  return "\x01PATH: " + entries;
}

std::string seen_by_line(const std::string& entries) {
  return "SEEN-BY: " + entries;
}

std::string origin_line(const std::string& name, const std::string& address) {
  return " * Origin: " + name + " (" + address + ")";
}

std::string single_echo_packet(const std::string& area) {
  // The address fields are in the order zone, net, node, point.
  return PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                      {2, 5020, 99, 0})
      .add_echo(area, {origin_line("x", "2:5020/7"), seen_by_line("5020/1"),
                       path_line("5020/1")})
      .finish();
}
