#include "tests/support/fixture_bytes.h"

#include <stdexcept>

namespace {

void check_room(const std::string& bytes, std::size_t offset,
                std::size_t width) {
  if (offset > bytes.size() || width > bytes.size() - offset)
    throw std::out_of_range("fixture patch past the end of the bytes");
}

}  // namespace

void append_u16le(std::string& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>(value >> 8));
}

void append_u32le(std::string& bytes, std::uint32_t value) {
  append_u16le(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  append_u16le(bytes, static_cast<std::uint16_t>(value >> 16));
}

void patch_u16le(std::string& bytes, std::size_t offset, std::uint16_t value) {
  check_room(bytes, offset, 2);
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void patch_u32le(std::string& bytes, std::size_t offset, std::uint32_t value) {
  patch_u16le(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  patch_u16le(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t peek_u16le(const std::string& bytes, std::size_t offset) {
  check_room(bytes, offset, 2);
  return static_cast<std::uint16_t>(
      static_cast<unsigned char>(bytes[offset]) |
      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

std::uint32_t peek_u32le(const std::string& bytes, std::size_t offset) {
  return peek_u16le(bytes, offset) |
         (std::uint32_t{peek_u16le(bytes, offset + 2)} << 16);
}
