// The output layer: the system's texts come out as code page 866 by default
// and as UTF-8 on request, raw input bytes pass unchanged, and widths count
// characters in both.
#include "platform/text_out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string cp866(std::string_view utf8) {
  return encode_text(utf8, Charset::cp866);
}

}  // namespace

TEST(TextOut, CyrillicAndPseudographicsMapToCodePage866) {
  struct Case {
    const char* utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"АБВГДЕЖЗИЙКЛМНОП",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"},
      {"РСТУФХЦЧШЩЪЫЬЭЮЯ",
       "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"},
      {"абвгдежзийклмноп",
       "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"},
      {"рстуфхцчшщъыьэюя",
       "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"},
      {"Ёё№", "\xF0\xF1\xFC"},
      // The frame table of all four styles, in the order of draw_box.
      {"─│┌┐└┘═│╒╕╘╛─║╓╖╙╜═║╔╗╚╝",
       "\xC4\xB3\xDA\xBF\xC0\xD9\xCD\xB3\xD5\xB8\xD4\xBE\xC4\xBA\xD6\xB7\xD3"
       "\xBD"
       "\xCD\xBA\xC9\xBB\xC8\xBC"},
      {"│├└─", "\xB3\xC3\xC0\xC4"},  // the tree lines
      {"Total nodes = %4d\n", "Total nodes = %4d\n"},
      {"€", "?"},  // no such character in the code page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(cp866(c.utf8), c.bytes);
    EXPECT_EQ(encode_text(c.utf8, Charset::utf8), c.utf8);
  }
}

TEST(TextOut, BytesThatAreNotUtf8PassUnchanged) {
  // A lone continuation byte, a lead byte without its continuation, a
  // sequence cut at the end. (Raw input itself goes through write_bytes() or
  // print's arguments: some cp866 texts happen to be valid UTF-8.)
  const std::string raw = "\x8F\xE0 \x80 \xD0";
  EXPECT_EQ(cp866(raw), raw);
  EXPECT_EQ(text_width(raw), raw.size());
}

TEST(TextOut, WidthCountsCharactersNotBytes) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"Привет", 6}, {"┌──┐", 4}, {"Ёж 1", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_width(c.text), c.width);
    EXPECT_EQ(cp866(c.text).size(), c.width);  // one byte per character
  }
  EXPECT_EQ(pad_to_width("│ └─5020/1", 14, '.'), "│ └─5020/1....");
  EXPECT_EQ(pad_to_width("Привет", 3), "Привет");
}

TEST(TextOut, PrintEncodesTheFormatButNotTheArguments) {
  std::string sink;
  TextOut out(sink, Charset::cp866);
  out.print("Файл %s: %d\n", "\x8F\x90", 42);
  EXPECT_EQ(sink, "\x94\xA0\xA9\xAB \x8F\x90: 42\n");

  std::string utf;
  TextOut out8(utf, Charset::utf8);
  out8.print("%-6s|%s\n", "ab", std::string(600, 'x').c_str());  // > 512
  EXPECT_EQ(utf, "ab    |" + std::string(600, 'x') + "\n");
}

TEST(TextOut, WritesToAStream) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    TextOut out(file, Charset::cp866);
    EXPECT_FALSE(out.is_terminal());
    out.write("Да");
    out.write_bytes("\xFF");
    out.flush();
    EXPECT_FALSE(out.failed());
  }
  std::rewind(file);
  char bytes[8] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 3u);
  EXPECT_EQ(std::string(bytes, 3), "\x84\xA0\xFF");
  std::fclose(file);
}

TEST(TextOut, CharsetComesFromTheEnvironment) {
  struct Case {
    const char* value;
    Charset expected;
  };
  const Case cases[] = {
      {nullptr, Charset::cp866}, {"utf-8", Charset::utf8},
      {"UTF8", Charset::utf8},   {"Utf-8", Charset::utf8},
      {"utf_8", Charset::cp866}, {"cp866", Charset::cp866},
      {"", Charset::cp866},
  };
  const char* saved = std::getenv("ECHOMAP_CHARSET");
  const std::string saved_value = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("ECHOMAP_CHARSET", c.value, 1);
    else
      unsetenv("ECHOMAP_CHARSET");
    EXPECT_EQ(charset_from_environment(), c.expected);
  }
  if (saved)
    setenv("ECHOMAP_CHARSET", saved_value.c_str(), 1);
  else
    unsetenv("ECHOMAP_CHARSET");
}
