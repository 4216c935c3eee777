#pragma once
// Reads FidoNet mail packets (the 58-byte header of type 2, 2+ or 2.2 and the
// packed messages after it) sequentially through a fixed buffer, so that no
// more than one message text is ever held in memory. The layout and the
// checks are described in docs/formats/packet.md.

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "lib/node_addr.h"

// Results of the packet reader. The values are part of the interface.
enum PacketResult : int {
  PKT_OK = 0,
  PKT_END = 1,              // message type 0: the packet is finished
  PKT_READ_ERROR = 2,       // a part could not be read completely
  PKT_STRUCTURE_ERROR = 3,  // bad message type, over-long name or subject,
                            // end of file inside a NUL-terminated field
  PKT_NO_MEMORY = 4,        // no memory for a message text
  PKT_UNKNOWN_VERSION = 5,  // packet type word not 2
};

constexpr std::size_t PACKET_HEADER_SIZE = 58;
// Fixed part of a packed message after its type word: nodes, nets,
// attribute, cost and the 20-byte date-time.
constexpr std::size_t PACKED_FIXED_SIZE = 32;
constexpr std::size_t PACKED_NAME_MAX = 36;     // NUL included
constexpr std::size_t PACKED_SUBJECT_MAX = 72;  // NUL included

struct PacketAddresses {
  FullAddr origin;
  FullAddr destination;
};

// Picks the origin and destination addresses from a header by its type:
// 2.2 (sub-version 2 at offset 16), plain 2 (product byte 0x29 or 0x35 at
// 42) or 2+ (everything else). PKT_UNKNOWN_VERSION when the packet type word
// is not 2.
[[nodiscard]] int select_addresses(
    std::span<const std::uint8_t, PACKET_HEADER_SIZE> header,
    PacketAddresses& out);

// A packet open for reading. The stream stays owned by the caller and must
// outlive the reader; the reader starts where the stream stands when it is
// made (the start of the packet). It reads forward, except that a text too
// long for the direct read is first measured to its NUL and then read again
// from its start, so a text without a NUL never fills memory.
class PacketReader {
 public:
  explicit PacketReader(std::FILE* file);
  // A packet held whole in memory, read in place; the bytes must outlive
  // the reader. Every result and offset is the one the stream gives.
  explicit PacketReader(std::span<const std::uint8_t> bytes);
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  // Reads the header. PKT_OK, PKT_READ_ERROR (shorter than 58 bytes) or
  // PKT_UNKNOWN_VERSION.
  [[nodiscard]] int read_header(PacketAddresses& out);

  // Reads the next packed message and leaves its text in `text`: L bytes,
  // the terminating NUL included. PKT_OK, PKT_END or one of the errors; after
  // an error the packet must not be read further.
  [[nodiscard]] int next_message(std::vector<char>& text);
  // The same, with `text` a view of the message text: for a packet in
  // memory the text where it stands (valid as long as the bytes), for a
  // stream the copy in `storage`.
  [[nodiscard]] int next_message(std::span<const char>& text,
                                 std::vector<char>& storage);

  // Position in the packet: the number of bytes taken from it so far.
  std::uint32_t offset() const { return static_cast<std::uint32_t>(taken_); }
  // Where the last error was found, as the error messages print it: the
  // bytes read so far for a short read, a bad message type or an end of
  // file inside a field; the start of the field for a name or subject whose
  // NUL lies beyond its limit, and for a text that cannot be allocated
  // (both are found after measuring the field).
  std::uint32_t error_offset() const {
    return static_cast<std::uint32_t>(error_at_);
  }

 private:
  bool fill();
  std::size_t read_exact(std::uint8_t* out, std::size_t n);
  bool skip_exact(std::size_t n);
  int skip_string(std::size_t max_bytes);
  int start_message();
  int start_message_in_memory();
  int read_text(std::vector<char>& text);
  int fail(int result, std::uint64_t at);
  bool find_nul(std::uint64_t& length);
  bool seek_to(std::uint64_t offset);

  std::FILE* file_;  // null for a packet in memory
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* data_ = nullptr;  // buffer_, or the packet in memory
  std::size_t begin_ = 0;    // first unread byte in buffer_
  std::size_t end_ = 0;      // end of valid bytes in buffer_
  std::uint64_t taken_ = 0;  // bytes of the packet consumed
  std::uint64_t error_at_ = 0;
  long long start_ = 0;  // stream position of the packet's first byte
  bool eof_ = false;
};
