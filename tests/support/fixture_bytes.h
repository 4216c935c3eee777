#pragma once
// Little-endian byte helpers for the fixture writers, kept apart from the
// library's own codecs so that fixtures never share a fault with the code
// they test. Also handy for patching a fixture into a damaged variant. And
// the two pieces of the Squish and *.MSG headers alike: fixed-size text
// fields and the FTS date text.

#include <cstddef>
#include <cstdint>
#include <string>

void append_u16le(std::string& bytes, std::uint16_t value);
void append_u32le(std::string& bytes, std::uint32_t value);
// Overwrites 2 or 4 bytes at offset; the bytes must already be there.
void patch_u16le(std::string& bytes, std::size_t offset, std::uint16_t value);
void patch_u32le(std::string& bytes, std::size_t offset, std::uint32_t value);
std::uint16_t peek_u16le(const std::string& bytes, std::size_t offset);
std::uint32_t peek_u32le(const std::string& bytes, std::size_t offset);

// text cut or NUL-padded to exactly size bytes.
void append_field(std::string& bytes, const std::string& text,
                  std::size_t size);
// "DD Mon YY  HH:MM:SS" of a DOS date stamp (date in the low word, time in
// the high word); a month outside 1..12 is written as Jan.
std::string fts_date_text(std::uint32_t stamp);
