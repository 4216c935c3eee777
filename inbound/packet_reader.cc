#include "inbound/packet_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Big enough to read packets at the speed of the disk, small enough to be
// of no weight beside one message.
constexpr std::size_t BUFFER_SIZE = 64 * 1024;

std::uint16_t word_at(std::span<const std::uint8_t, PACKET_HEADER_SIZE> h,
                      std::size_t offset) {
  return static_cast<std::uint16_t>(h[offset] | (h[offset + 1] << 8));
}

FullAddr make_addr(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                   std::uint16_t point) {
  FullAddr addr;
  addr.zone = zone;
  addr.net = net;
  addr.node = node;
  addr.point = point;
  return addr;
}

}  // namespace

int select_addresses(std::span<const std::uint8_t, PACKET_HEADER_SIZE> h,
                     PacketAddresses& out) {
  if (word_at(h, 18) != 2) return PKT_UNKNOWN_VERSION;
  const std::uint16_t orig_net = word_at(h, 20);
  const std::uint16_t dest_net = word_at(h, 22);
  const std::uint16_t orig_node = word_at(h, 0);
  const std::uint16_t dest_node = word_at(h, 2);
  if (word_at(h, 16) == 2) {  // type 2.2
    out.origin = make_addr(word_at(h, 34), orig_net, orig_node, word_at(h, 4));
    out.destination =
        make_addr(word_at(h, 36), dest_net, dest_node, word_at(h, 6));
    return PKT_OK;
  }
  if (h[42] == 0x29 || h[42] == 0x35) {  // plain type 2 of two known mailers
    out.origin = make_addr(word_at(h, 34), orig_net, orig_node, 0);
    out.destination = make_addr(word_at(h, 36), dest_net, dest_node, 0);
    return PKT_OK;
  }
  // Type 2+: the capability word is deliberately not consulted.
  out.origin = make_addr(word_at(h, 46), orig_net, orig_node, word_at(h, 50));
  out.destination =
      make_addr(word_at(h, 48), dest_net, dest_node, word_at(h, 52));
  return PKT_OK;
}

PacketReader::PacketReader(std::FILE* file)
    : file_(file), buffer_(BUFFER_SIZE) {}

bool PacketReader::fill() {
  if (begin_ < end_) return true;
  if (eof_) return false;
  begin_ = 0;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (end_ == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

std::size_t PacketReader::read_exact(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n && fill()) {
    const std::size_t part = std::min(n - done, end_ - begin_);
    std::memcpy(out + done, buffer_.data() + begin_, part);
    begin_ += part;
    taken_ += part;
    done += part;
  }
  return done;
}

bool PacketReader::skip_exact(std::size_t n) {
  while (n > 0 && fill()) {
    const std::size_t part = std::min(n, end_ - begin_);
    begin_ += part;
    taken_ += part;
    n -= part;
  }
  return n == 0;
}

// A name or subject: up to and including its NUL, at most max_bytes bytes.
int PacketReader::skip_string(std::size_t max_bytes) {
  std::size_t length = 0;
  while (fill()) {
    const std::uint8_t* start = buffer_.data() + begin_;
    const std::size_t room = std::min(end_ - begin_, max_bytes - length);
    const void* nul = std::memchr(start, 0, room);
    if (nul != nullptr) {
      const std::size_t part =
          static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) -
                                   start) +
          1;
      begin_ += part;
      taken_ += part;
      return PKT_OK;
    }
    begin_ += room;
    taken_ += room;
    length += room;
    if (length == max_bytes) return PKT_STRUCTURE_ERROR;
  }
  return PKT_STRUCTURE_ERROR;  // end of file before the NUL
}

int PacketReader::read_text(std::vector<char>& text) {
  text.clear();
  while (fill()) {
    const std::uint8_t* start = buffer_.data() + begin_;
    const std::size_t room = end_ - begin_;
    const void* nul = std::memchr(start, 0, room);
    const std::size_t part =
        nul == nullptr ? room
                       : static_cast<std::size_t>(
                             static_cast<const std::uint8_t*>(nul) - start) +
                             1;
    const char* const bytes = reinterpret_cast<const char*>(start);
    try {
      text.insert(text.end(), bytes, bytes + part);
    } catch (const std::bad_alloc&) {
      return PKT_NO_MEMORY;
    } catch (const std::length_error&) {
      return PKT_NO_MEMORY;
    }
    begin_ += part;
    taken_ += part;
    if (nul != nullptr) return PKT_OK;
  }
  return PKT_STRUCTURE_ERROR;  // end of file before the NUL
}

int PacketReader::read_header(PacketAddresses& out) {
  std::uint8_t header[PACKET_HEADER_SIZE];
  if (read_exact(header, sizeof header) != sizeof header) return PKT_READ_ERROR;
  return select_addresses(std::span<const std::uint8_t, PACKET_HEADER_SIZE>(
                              header, PACKET_HEADER_SIZE),
                          out);
}

int PacketReader::next_message(std::vector<char>& text) {
  std::uint8_t type_bytes[2];
  if (read_exact(type_bytes, 2) != 2) return PKT_READ_ERROR;
  const std::uint16_t type =
      static_cast<std::uint16_t>(type_bytes[0] | (type_bytes[1] << 8));
  if (type == 0) return PKT_END;
  if (type != 2) return PKT_STRUCTURE_ERROR;
  if (!skip_exact(PACKED_FIXED_SIZE)) return PKT_READ_ERROR;
  for (const std::size_t max :
       {PACKED_NAME_MAX, PACKED_NAME_MAX, PACKED_SUBJECT_MAX}) {
    const int result = skip_string(max);
    if (result != PKT_OK) return result;
  }
  return read_text(text);
}
