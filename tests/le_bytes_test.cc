// Little-endian codecs: exact bytes, and a reader that never strays past the
// end and stays failed once it has failed.
#include "core/le_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> sample_record() {
  std::vector<std::uint8_t> bytes;
  ByteWriter out(bytes);
  out.write_u8(0xAB);
  out.write_u16(0x1234);
  out.write_i16(-2);
  out.write_u32(0xDEADBEEF);
  out.write_i32(-123456789);
  out.write_text("abc", 5);
  return bytes;
}

}  // namespace

TEST(LeBytes, WritesLeastSignificantByteFirst) {
  const std::vector<std::uint8_t> expected = {
      0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE,
      0xEB, 0x32, 0xA4, 0xF8, 'a',  'b',  'c',  0,    0};
  EXPECT_EQ(sample_record(), expected);
}

TEST(LeBytes, ReadsBackWhatWasWritten) {
  const std::vector<std::uint8_t> bytes = sample_record();
  ByteReader in(bytes);
  EXPECT_EQ(in.read_u8(), 0xAB);
  EXPECT_EQ(in.read_u16(), 0x1234);
  EXPECT_EQ(in.read_i16(), -2);
  EXPECT_EQ(in.read_u32(), 0xDEADBEEFu);
  EXPECT_EQ(in.read_i32(), -123456789);
  EXPECT_EQ(in.read_text(5), "abc");
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(LeBytes, TextFieldsAreCutAndReadToTheFirstNul) {
  std::vector<std::uint8_t> bytes;
  ByteWriter out(bytes);
  out.write_text("longer than four", 4);
  EXPECT_EQ(bytes.size(), 4u);
  ByteReader in(bytes);
  EXPECT_EQ(in.read_text(4), "long");  // no NUL inside: the whole field
}

TEST(LeBytes, EveryShortPrefixFailsWithoutReadingPastIt) {
  const std::vector<std::uint8_t> bytes = sample_record();
  for (std::size_t len = 0; len < bytes.size(); ++len) {
    SCOPED_TRACE(len);
    // A copy of exactly len bytes, so AddressSanitizer sees any stray read.
    const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + len);
    ByteReader in(prefix);
    in.read_u8();
    in.read_u16();
    in.read_i16();
    in.read_u32();
    in.read_i32();
    in.read_text(5);
    EXPECT_TRUE(in.failed());
  }
}

TEST(LeBytes, AFailedReadLeavesThePositionAndStaysFailed) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  ByteReader in(bytes);
  EXPECT_EQ(in.read_u16(), 0x0201);
  EXPECT_EQ(in.read_u32(), 0u);  // one byte left: refused
  EXPECT_TRUE(in.failed());
  EXPECT_EQ(in.position(), 2u);
  EXPECT_EQ(in.read_u8(), 0);  // would fit, but the failure sticks
  EXPECT_EQ(in.position(), 2u);
  EXPECT_TRUE(in.read_bytes(1).empty());
}
