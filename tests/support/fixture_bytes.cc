/*
 * Builds and edits little-endian byte strings one byte at a time, and turns packed date stamps
 * into text. The 32-bit helpers are made of two 16-bit calls, low word first, so byte order is
 * settled in the 16-bit functions alone. Reads and patches pass one bounds check that throws,
 * while appends simply grow the string.
 */
#include "tests/support/fixture_bytes.h"

#include <cstdio>
#include <stdexcept>

namespace {

void check_room(const std::string& bytes, std::size_t offset,
                std::size_t width) {
  // The offset is tested first because the subtraction would wrap for one past the end; with 5
  // bytes, offset 4 and width 2 throw, as 2 > 1.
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
  // Where char is signed, a byte such as 0x80 would otherwise sign-extend and set the high bits of
  // the result.
  return static_cast<std::uint16_t>(
      static_cast<unsigned char>(bytes[offset]) |
      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

std::uint32_t peek_u32le(const std::string& bytes, std::size_t offset) {
  return peek_u16le(bytes, offset) |
         (std::uint32_t{peek_u16le(bytes, offset + 2)} << 16);
}

void append_field(std::string& bytes, const std::string& text,
                  std::size_t size) {
  // A text of size bytes or more fills the field and leaves no closing NUL.
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  bytes += field;
}

std::string fts_date_text(std::uint32_t stamp) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr",
                                       "May", "Jun", "Jul", "Aug",
                                       "Sep", "Oct", "Nov", "Dec"};
  const unsigned date = stamp & 0xFFFF;
  const unsigned time = stamp >> 16;
  const unsigned month = (date >> 5) & 0x0F;
  char text[32];
  // Stamp 0xB1AA576E gives "14 Nov 23  22:13:20": the year field 43 becomes 123 and then 23, and
  // 10 two-second units become 20. These 19 characters leave one NUL in a 20-byte field.
  std::snprintf(text, sizeof text, "%02u %s %02u  %02u:%02u:%02u", date & 0x1F,
                month >= 1 && month <= 12 ? months[month - 1] : "Jan",
                ((date >> 9) + 80) % 100, time >> 11, (time >> 5) & 0x3F,
                (time & 0x1F) * 2);
  return text;
}
