// Bounded reads of whole files and through a moving window: the same bytes
// as a plain read, and nothing outside the file.
#include "platform/bounded_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

TEST(BoundedFile, OpensRegularFilesOnly) {
  ScratchDir dir;
  dir.write("data", "0123456789");
  dir.write("sub/x", "");
  BoundedFile file;
  EXPECT_EQ(file.open(dir.file("none")), BF_MISSING);
  EXPECT_EQ(file.open(dir.file("sub")), BF_MISSING);
  ASSERT_EQ(file.open(dir.file("data")), BF_OK);
  EXPECT_EQ(file.size(), 10u);

  std::vector<std::uint8_t> out(4);
  ASSERT_EQ(file.read_at(6, out), BF_OK);
  EXPECT_EQ(std::string(out.begin(), out.end()), "6789");
  EXPECT_EQ(file.read_at(7, out), BF_OUT_OF_BOUNDS);
  EXPECT_EQ(file.read_at(0xFFFFFFFFFFFFFFFEull, out), BF_OUT_OF_BOUNDS);
  EXPECT_FALSE(file.holds(11, 0));
  EXPECT_TRUE(file.holds(10, 0));
}

TEST(WindowedReader, GivesTheSameBytesAsPlainReadsInEveryOrder) {
  std::mt19937 random(7);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  ScratchDir dir;
  dir.write("data", bytes);
  BoundedFile file;
  ASSERT_EQ(file.open(dir.file("data")), BF_OK);

  // Reads and views in turn: a view points into the window (or, when long,
  // into a buffer of its own) and must show the same bytes. "messages"
  // walks backwards as em_collect does: a header, then the text after it.
  for (const char* order : {"forward", "backward", "random", "messages"}) {
    SCOPED_TRACE(order);
    WindowedReader window(file, 256);
    std::uint64_t at = 5000;
    for (int i = 0; i < 3000; ++i) {
      std::size_t length = random() % 200;    // some beyond half a window
      std::uint64_t offset = random() % 5100;  // some past the end
      if (order[0] == 'f') offset = (i * 7) % 5100;
      if (order[0] == 'b') offset = 5100 - (i * 7) % 5100;
      if (order[0] == 'm') {
        if (i % 2 == 0) at = at < 300 ? 5000 : at - 20 - random() % 250;
        offset = i % 2 == 0 ? at : at + 30;
        length = i % 2 == 0 ? 30 : random() % 220;
      }
      std::vector<std::uint8_t> got(length, 0xAA), want(length, 0xAA);
      const int expected = file.read_at(offset, want);
      if (i % 2 == 0) {
        ASSERT_EQ(window.read_at(offset, got), expected) << offset << "+" << length;
      } else {
        std::span<const std::uint8_t> view;
        ASSERT_EQ(window.view_at(offset, length, view), expected)
            << offset << "+" << length;
        if (expected != BF_OK) continue;
        ASSERT_EQ(view.size(), length);
        got.assign(view.begin(), view.end());
      }
      if (expected == BF_OK) {
        ASSERT_EQ(got, want) << offset << "+" << length;
      }
    }
  }
}
