#include "inbound/packet_reader.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Big enough to read packets at the speed of the disk, small enough to be
// of no weight beside one message.
constexpr std::size_t BUFFER_SIZE = 64 * 1024;
// Texts up to this length are read in the one pass; a longer one is measured
// first. Real texts are far shorter; damage without a NUL may be gigabytes.
constexpr std::size_t TEXT_DIRECT_MAX = 1024 * 1024;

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
    : file_(file), buffer_(BUFFER_SIZE), data_(buffer_.data()) {
  const off_t at = ftello(file);
  start_ = at < 0 ? 0 : static_cast<long long>(at);
}

// The whole packet is the one buffer: it is "filled" once, and its end is
// the end of the file.
PacketReader::PacketReader(std::span<const std::uint8_t> bytes)
    : file_(nullptr), data_(bytes.data()), end_(bytes.size()), eof_(true) {}

bool PacketReader::fill() {
  if (begin_ < end_) return true;
  if (eof_) return false;
  begin_ = 0;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  data_ = buffer_.data();
  if (end_ == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

int PacketReader::fail(int result, std::uint64_t at) {
  error_at_ = at;
  return result;
}

std::size_t PacketReader::read_exact(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n && fill()) {
    const std::size_t part = std::min(n - done, end_ - begin_);
    std::memcpy(out + done, data_ + begin_, part);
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

// Consumes bytes up to and including the next NUL; length receives how
// many. False when the file ends first (everything up to its end consumed).
bool PacketReader::find_nul(std::uint64_t& length) {
  length = 0;
  while (fill()) {
    const std::uint8_t* start = data_ + begin_;
    const std::size_t room = end_ - begin_;
    const void* nul = std::memchr(start, 0, room);
    const std::size_t part =
        nul == nullptr ? room
                       : static_cast<std::size_t>(
                             static_cast<const std::uint8_t*>(nul) - start) +
                             1;
    begin_ += part;
    taken_ += part;
    length += part;
    if (nul != nullptr) return true;
  }
  return false;
}

bool PacketReader::seek_to(std::uint64_t offset) {
  if (file_ == nullptr) {
    // In memory: the bytes before the end stay where they are.
    if (offset > end_) return false;
    begin_ = static_cast<std::size_t>(offset);
    taken_ = offset;
    return true;
  }
  if (fseeko(file_, static_cast<off_t>(start_ + static_cast<long long>(offset)),
             SEEK_SET) != 0)
    return false;
  begin_ = end_ = 0;
  eof_ = false;
  taken_ = offset;
  return true;
}

// A name or subject: up to and including its NUL, at most max_bytes bytes.
// Its length is known only once its NUL is found, so an over-long field is
// an error at its start, and one that the file ends in an error at the end.
int PacketReader::skip_string(std::size_t max_bytes) {
  const std::uint64_t field_start = taken_;
  std::uint64_t length = 0;
  if (!find_nul(length)) return fail(PKT_STRUCTURE_ERROR, taken_);
  if (length > max_bytes) return fail(PKT_STRUCTURE_ERROR, field_start);
  return PKT_OK;
}

// The text up to and including its NUL. A text that ends within the direct
// limit is copied as it is read; a longer one is measured first and read
// again in one piece of its length, so that bytes without a NUL are never
// gathered in memory.
int PacketReader::read_text(std::vector<char>& text) {
  const std::uint64_t text_start = taken_;
  text.clear();
  while (text.size() < TEXT_DIRECT_MAX && fill()) {
    const std::uint8_t* start = data_ + begin_;
    const std::size_t room =
        std::min(end_ - begin_, TEXT_DIRECT_MAX - text.size());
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
      return fail(PKT_NO_MEMORY, text_start);
    }
    begin_ += part;
    taken_ += part;
    if (nul != nullptr) return PKT_OK;
  }
  if (text.size() < TEXT_DIRECT_MAX) return fail(PKT_STRUCTURE_ERROR, taken_);

  std::uint64_t rest = 0;
  if (!find_nul(rest)) return fail(PKT_STRUCTURE_ERROR, taken_);
  const std::uint64_t length = text.size() + rest;
  if (length > text.max_size()) return fail(PKT_NO_MEMORY, text_start);
  try {
    text.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return fail(PKT_NO_MEMORY, text_start);
  } catch (const std::length_error&) {
    return fail(PKT_NO_MEMORY, text_start);
  }
  if (!seek_to(text_start)) return fail(PKT_READ_ERROR, taken_);
  const std::size_t got =
      read_exact(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  if (got != text.size() || text.back() != '\0')
    return fail(PKT_READ_ERROR, taken_);
  return PKT_OK;
}

int PacketReader::read_header(PacketAddresses& out) {
  std::uint8_t header[PACKET_HEADER_SIZE];
  if (read_exact(header, sizeof header) != sizeof header)
    return fail(PKT_READ_ERROR, taken_);
  return select_addresses(std::span<const std::uint8_t, PACKET_HEADER_SIZE>(
                              header, PACKET_HEADER_SIZE),
                          out);
}

int PacketReader::next_message(std::vector<char>& text) {
  const int start = start_message();
  if (start != PKT_OK) return start;
  return read_text(text);
}

// start_message() over the bytes in memory, without the piecewise reads:
// every result, and every offset taken or failed at, is the one the reads
// of a stream give.
int PacketReader::start_message_in_memory() {
  std::size_t at = begin_;
  const std::size_t n = end_;
  const auto consume_to = [this](std::size_t to) {
    taken_ += to - begin_;
    begin_ = to;
  };
  if (n - at < 2) {
    consume_to(n);
    return fail(PKT_READ_ERROR, taken_);
  }
  const std::uint16_t type =
      static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8));
  at += 2;
  if (type == 0 || type != 2) {
    consume_to(at);
    return type == 0 ? PKT_END : fail(PKT_STRUCTURE_ERROR, taken_);
  }
  if (n - at < PACKED_FIXED_SIZE) {
    consume_to(n);
    return fail(PKT_READ_ERROR, taken_);
  }
  at += PACKED_FIXED_SIZE;
  for (const std::size_t max :
       {PACKED_NAME_MAX, PACKED_NAME_MAX, PACKED_SUBJECT_MAX}) {
    const std::size_t field_start = at;
    const void* nul = std::memchr(data_ + at, 0, n - at);
    if (nul == nullptr) {
      consume_to(n);
      return fail(PKT_STRUCTURE_ERROR, taken_);
    }
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) -
                                  data_) +
         1;
    if (at - field_start > max) {
      consume_to(at);
      return fail(PKT_STRUCTURE_ERROR, field_start);
    }
  }
  consume_to(at);
  return PKT_OK;
}

int PacketReader::next_message(std::span<const char>& text,
                               std::vector<char>& storage) {
  if (file_ != nullptr) {
    const int result = next_message(storage);
    text = std::span<const char>(storage.data(), storage.size());
    return result;
  }
  const int start = start_message();
  if (start != PKT_OK) return start;
  // In memory the text is found where it stands, its NUL searched once;
  // without one the packet ends inside it, as read_text() finds.
  const std::uint8_t* const from = data_ + begin_;
  const void* nul = std::memchr(from, 0, end_ - begin_);
  if (nul == nullptr) {
    taken_ += end_ - begin_;
    begin_ = end_;
    return fail(PKT_STRUCTURE_ERROR, taken_);
  }
  const std::size_t length =
      static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - from) +
      1;
  text = std::span<const char>(reinterpret_cast<const char*>(from), length);
  begin_ += length;
  taken_ += length;
  return PKT_OK;
}

// The message's type word, its fixed part and its three strings, up to its
// text.
int PacketReader::start_message() {
  if (file_ == nullptr) return start_message_in_memory();
  std::uint8_t type_bytes[2];
  if (read_exact(type_bytes, 2) != 2) return fail(PKT_READ_ERROR, taken_);
  const std::uint16_t type =
      static_cast<std::uint16_t>(type_bytes[0] | (type_bytes[1] << 8));
  if (type == 0) return PKT_END;
  if (type != 2) return fail(PKT_STRUCTURE_ERROR, taken_);
  if (!skip_exact(PACKED_FIXED_SIZE)) return fail(PKT_READ_ERROR, taken_);
  for (const std::size_t max :
       {PACKED_NAME_MAX, PACKED_NAME_MAX, PACKED_SUBJECT_MAX}) {
    const int result = skip_string(max);
    if (result != PKT_OK) return result;
  }
  return PKT_OK;
}
