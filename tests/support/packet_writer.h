#pragma once
// Writes FidoNet mail packets for the tests of the packet collector: the
// 58-byte packet header in its three forms and the packed messages after it.
// Written from the published packet layout (see docs/formats/packet.md), not
// from the reader, so that a test can hold the two against each other.

#include <cstdint>
#include <string>
#include <vector>

// Which header layout to write.
enum class PacketKind {
  TYPE_2,       // plain FTS-0001: zones at 34/36, no points, byte 42 = 0x29
  TYPE_2_PLUS,  // capability word 0x0001: zones also at 46/48, points 50/52
  TYPE_2_2,     // sub-version 2 at 16: points at 4/6, zones 34/36, domains
};

struct PacketAddr {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

// One packed message. The writer adds the terminating NUL of every string;
// the text goes into the packet exactly as given (CR line ends are the
// convention, tests may use anything).
struct PacketMessage {
  std::string to = "All";
  std::string from = "Sysop";
  std::string subject = "test";
  std::string text;
  std::uint16_t type = 2;  // 2 is a message; other values for damaged packets
};

class PacketWriter {
 public:
  PacketWriter(PacketKind kind, PacketAddr origin, PacketAddr destination);

  // Appends a packed message.
  PacketWriter& add(const PacketMessage& message);
  // Appends an echomail message of the area with the given body lines, each
  // line ended by a CR. The body should hold the SEEN-BY, PATH and Origin
  // lines a test wants.
  PacketWriter& add_echo(const std::string& area,
                         const std::vector<std::string>& lines);
  // Appends raw bytes after what has been written so far.
  PacketWriter& add_raw(const std::string& bytes);

  // Sets a 16-bit word or a byte of the header after construction, for
  // headers that no well-behaved mailer writes.
  PacketWriter& set_header_word(std::size_t offset, std::uint16_t value);
  PacketWriter& set_header_byte(std::size_t offset, std::uint8_t value);

  // The packet with the terminating message type 0 appended.
  std::string finish() const;
  // The packet as written so far, without the terminating type 0.
  std::string unfinished() const { return bytes_; }

 private:
  std::string bytes_;
};

// From 2:5020/1 to 2:5020/99, type 2+: one echomail message of the area,
// written at 2:5020/7 and seen by and passed through 5020/1 alone.
std::string single_echo_packet(const std::string& area);

// Body lines helpers: the kludge line "\x01PATH: ..." and a SEEN-BY line.
std::string path_line(const std::string& entries);
std::string seen_by_line(const std::string& entries);
// " * Origin: <name> (<address>)".
std::string origin_line(const std::string& name, const std::string& address);
