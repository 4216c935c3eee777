#pragma once
// The one place that knows the byte order of the package's files: every
// number is stored little-endian (least significant byte first), and every
// record is read and written field by field, never by casting a struct onto
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

[[nodiscard]] constexpr std::uint16_t load_u16le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
[[nodiscard]] constexpr std::uint32_t load_u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
[[nodiscard]] constexpr std::int16_t load_i16le(const std::uint8_t* p) {
  return static_cast<std::int16_t>(load_u16le(p));
}
[[nodiscard]] constexpr std::int32_t load_i32le(const std::uint8_t* p) {
  return static_cast<std::int32_t>(load_u32le(p));
}

constexpr void store_u16le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void store_u32le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
constexpr void store_i16le(std::uint8_t* p, std::int16_t v) {
  store_u16le(p, static_cast<std::uint16_t>(v));
}
constexpr void store_i32le(std::uint8_t* p, std::int32_t v) {
  store_u32le(p, static_cast<std::uint32_t>(v));
}

// Reads little-endian fields from the front of bytes it does not own (they
// must outlive the reader). A read past the end returns 0 (or an empty
// result), leaves the position alone and makes failed() true for good; every
// later read then fails too. So a whole record is read first and checked once.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t read_u8() {
    if (!take(1)) return 0;
    return bytes_[pos_ - 1];
  }
  std::uint16_t read_u16() {
    if (!take(2)) return 0;
    return load_u16le(&bytes_[pos_ - 2]);
  }
  std::int16_t read_i16() { return static_cast<std::int16_t>(read_u16()); }
  std::uint32_t read_u32() {
    if (!take(4)) return 0;
    return load_u32le(&bytes_[pos_ - 4]);
  }
  std::int32_t read_i32() { return static_cast<std::int32_t>(read_u32()); }

  // The next n bytes as a view into the reader's bytes; empty on failure.
  std::span<const std::uint8_t> read_bytes(std::size_t n) {
    if (!take(n)) return {};
    return bytes_.subspan(pos_ - n, n);
  }
  // Fills out completely, or zero-fills it and fails.
  void read_into(std::span<std::uint8_t> out) {
    if (!take(out.size())) {
      std::memset(out.data(), 0, out.size());
      return;
    }
    std::memcpy(out.data(), &bytes_[pos_ - out.size()], out.size());
  }
  // A fixed field of n bytes holding a NUL-padded text: the bytes up to the
  // first NUL (all n when there is none). "" on failure.
  std::string read_text(std::size_t n) {
    const std::span<const std::uint8_t> field = read_bytes(n);
    std::size_t len = 0;
    while (len < field.size() && field[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(field.data()), len);
  }
  void skip(std::size_t n) { take(n); }

  bool failed() const { return failed_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  bool take(std::size_t n) {
    if (failed_ || remaining() < n) {
      failed_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Appends little-endian fields to a byte vector owned by the caller (it must
// outlive the writer). Appending cannot fail short of std::bad_alloc, which
// the caller catches where it reports exhausted memory.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void write_u8(std::uint8_t v) { out_.push_back(v); }
  void write_u16(std::uint16_t v) {
    std::uint8_t b[2];
    store_u16le(b, v);
    out_.insert(out_.end(), b, b + 2);
  }
  void write_i16(std::int16_t v) { write_u16(static_cast<std::uint16_t>(v)); }
  void write_u32(std::uint32_t v) {
    std::uint8_t b[4];
    store_u32le(b, v);
    out_.insert(out_.end(), b, b + 4);
  }
  void write_i32(std::int32_t v) { write_u32(static_cast<std::uint32_t>(v)); }
  void write_bytes(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  // A fixed field of n bytes: the text cut to n bytes, padded with NULs.
  void write_text(std::string_view text, std::size_t n) {
    const std::size_t len = text.size() < n ? text.size() : n;
    out_.insert(out_.end(), text.begin(), text.begin() + len);
    out_.insert(out_.end(), n - len, 0);
  }

  std::size_t size() const { return out_.size(); }

 private:
  std::vector<std::uint8_t>& out_;
};
