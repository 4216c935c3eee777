// The usage frame, split_at, trim_blanks and the folding of arguments.
#include "lib/text_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text_out.h"

namespace {

// Draws into a string instead of a stream, so a test can compare the whole frame byte for byte.
std::string drawn(std::vector<const char*> texts, int style, Charset charset) {
  std::string sink;
  TextOut out(sink, charset);
  draw_box(texts, style, out);
  return sink;
}

}  // namespace

TEST(DrawBox, FramesTheTextsAtTheWidthOfTheLongest) {
  EXPECT_EQ(drawn({"ab", "abcd"}, 0, Charset::utf8),
            "┌──────┐\n"
            "│ ab   │\n"
            "│ abcd │\n"
            "└──────┘\n");
  // With no texts the width is 0 and only the two padding columns remain between the corners; one
  // empty text adds a row of the same width.
  EXPECT_EQ(drawn({}, 0, Charset::utf8), "┌──┐\n└──┘\n");
  EXPECT_EQ(drawn({""}, 3, Charset::utf8), "╔══╗\n║  ║\n╚══╝\n");
}

TEST(DrawBox, StylesInCodePage866) {
  struct Case {
    int style;
    std::string bytes;
  };
  // Styles 1 and 2 double only the horizontal or only the vertical lines, 3 doubles both; numbers
  // outside 0 to 3 draw as style 0.
  const Case cases[] = {
      {0, "\xDA\xC4\xC4\xC4\xBF\n\xB3 x \xB3\n\xC0\xC4\xC4\xC4\xD9\n"},
      {1, "\xD5\xCD\xCD\xCD\xB8\n\xB3 x \xB3\n\xD4\xCD\xCD\xCD\xBE\n"},
      {2, "\xD6\xC4\xC4\xC4\xB7\n\xBA x \xBA\n\xD3\xC4\xC4\xC4\xBD\n"},
      {3, "\xC9\xCD\xCD\xCD\xBB\n\xBA x \xBA\n\xC8\xCD\xCD\xCD\xBC\n"},
      {4, "\xDA\xC4\xC4\xC4\xBF\n\xB3 x \xB3\n\xC0\xC4\xC4\xC4\xD9\n"},
      {-1, "\xDA\xC4\xC4\xC4\xBF\n\xB3 x \xB3\n\xC0\xC4\xC4\xC4\xD9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(drawn({"x"}, c.style, Charset::cp866), c.bytes);
  }
}

TEST(DrawBox, RussianTextsLineUpInBothCharsets) {
  const std::vector<const char*> texts = {"Использование: em_grow <base>",
                                          "Пример"};
  const std::string cp = drawn(texts, 0, Charset::cp866);
  const std::string utf = drawn(texts, 0, Charset::utf8);
  // Equal after encoding means the padding was counted in characters: a Cyrillic letter takes two
  // bytes in UTF-8 but one in code page 866.
  EXPECT_EQ(cp, encode_text(utf, Charset::cp866));
  // Every line has the same number of characters.
  std::size_t start = 0;
  while (start < utf.size()) {
    // Relies on the frame's last line ending in a newline too, since npos + 1 would wrap to 0 and
    // restart the walk.
    const std::size_t end = utf.find('\n', start);
    // The longest text has 29 characters; two blanks and two borders make 33.
    EXPECT_EQ(text_width(utf.substr(start, end - start)), 33u);
    start = end + 1;
  }
}

TEST(SplitAt, CutsAtTheFirstSeparator) {
  struct Case {
    const char* source;
    char sep;
    const char* head;
    const char* rest;
  };
  // Without a separator the whole source becomes the head and the rest is empty, the same rest as
  // after a trailing separator.
  const Case cases[] = {
      {"one two", ' ', "one", "two"},
      {"one\ttwo three", ' ', "one\ttwo", "three"},  // a space comes first
      {"one\ttwo", ' ', "one", "two"},               // no space: the tab
      {",rest", ',', "", "rest"},
      {"100/1,", ',', "100/1", ""},
      {"whole", ',', "whole", ""},
      {"a\tb", ',', "a\tb", ""},  // the tab rule is for spaces only
      {"", ' ', "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Filled beforehand, so an empty result shows that split_at() really overwrote the string.
    std::string head = "old", rest = "old";
    split_at(c.source, c.sep, head, rest);
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(TrimBlanks, CutsTrailingAndSkipsLeadingBlanks) {
  struct Case {
    const char* text;
    const char* returned;
    const char* buffer;
  };
  const Case cases[] = {
      {"  word \t ", "word", "  word"},
      {"\tx y", "x y", "\tx y"},
      {" \t  ", "", ""},  // only blanks
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A guard byte before the buffer must stay untouched.
    std::vector<char> storage(std::strlen(c.text) + 2);
    storage[0] = '#';
    std::strcpy(&storage[1], c.text);
    // The buffer is cut in place at its end, while leading blanks are only skipped by the returned
    // pointer: "  word \t " becomes "  word" and "word" is returned.
    EXPECT_STREQ(trim_blanks(&storage[1]), c.returned);
    EXPECT_STREQ(&storage[1], c.buffer);
    EXPECT_EQ(storage[0], '#');

    std::string s = c.text;
    // The std::string overload keeps the same split between the changed argument and the result.
    EXPECT_EQ(trim_blanks(s), c.returned);
    EXPECT_EQ(s, c.buffer);
  }
}

TEST(Arguments, FoldCaseAndCutTheBaseSuffix) {
  // Only ASCII letters are folded; 0x8F, a capital letter in code page 866, stays as it is.
  EXPECT_EQ(lower_case("NoCheck AGE:30 \x8F"), "nocheck age:30 \x8F");
  EXPECT_TRUE(equal_ignoring_case("NOEXT", "noext"));
  EXPECT_FALSE(equal_ignoring_case("noext", "noex"));
  struct Case {
    const char* arg;
    const char* base;
  };
  // The suffix matches in either case, but the rest of the name keeps its own; trailing slashes
  // go, except when the slash is the whole argument.
  const Case cases[] = {
      {"/fido/Echo/RU.LINUX.SQD", "/fido/Echo/RU.LINUX"},
      {"ru.linux.sqd", "ru.linux"},
      {"ru.linux", "ru.linux"},
      {".sqd", ""},
      {"base.sqd.sqd", "base.sqd"},  // only one suffix goes
      {"sqd", "sqd"},
      {"echo/su.general/", "echo/su.general"},  // a *.MSG directory
      {"echo/su.general//", "echo/su.general"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(base_name_from_argument(c.arg), c.base);
  }
}
