// The output layer: the system's texts come out as code page 866, KOI8-R or
// UTF-8 as the switch or the locale says, raw input bytes pass unchanged,
// widths count characters in all three, and the quiet switch silences notes.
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

TEST(TextOut, CharsetComesFromTheSwitchThenTheLocale) {
  struct Case {
    const char* echomap_charset;
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    Charset expected;
  };
  const Case cases[] = {
      // Nothing set, or only empty values: a cron job keeps code page 866.
      {nullptr, nullptr, nullptr, nullptr, Charset::cp866},
      {"", "", "", "", Charset::cp866},
      // The switch, in every spelling, over any locale.
      {"utf-8", nullptr, nullptr, nullptr, Charset::utf8},
      {"UTF8", nullptr, nullptr, "ru_RU.KOI8-R", Charset::utf8},
      {"Koi8-R", nullptr, nullptr, "ru_RU.UTF-8", Charset::koi8r},
      {"KOI8R", nullptr, nullptr, nullptr, Charset::koi8r},
      {"cp866", nullptr, nullptr, "C.UTF-8", Charset::cp866},
      {"866", nullptr, nullptr, "C.UTF-8", Charset::cp866},
      {"IBM866", nullptr, nullptr, "C.UTF-8", Charset::cp866},
      {"latin1", nullptr, nullptr, "C.UTF-8", Charset::cp866},
      {"utf_8", nullptr, nullptr, "C.UTF-8", Charset::cp866},
      // An empty switch leaves it to the locale.
      {"", nullptr, nullptr, "ru_RU.UTF-8", Charset::utf8},
      // The locale: the first non-empty of LC_ALL, LC_CTYPE, LANG decides.
      {nullptr, nullptr, nullptr, "C.UTF-8", Charset::utf8},
      {nullptr, nullptr, nullptr, "ru_RU.utf8", Charset::utf8},
      {nullptr, nullptr, nullptr, "ru_RU.KOI8-R", Charset::koi8r},
      {nullptr, nullptr, nullptr, "ru_RU.koi8_r", Charset::koi8r},
      {nullptr, nullptr, nullptr, "ru_RU.CP866", Charset::cp866},
      {nullptr, nullptr, nullptr, "sr_RS.UTF-8@latin", Charset::utf8},
      {nullptr, nullptr, nullptr, "ru_RU@euro", Charset::cp866},
      {nullptr, nullptr, nullptr, "C", Charset::cp866},
      {nullptr, nullptr, nullptr, "POSIX", Charset::cp866},
      {nullptr, nullptr, "ru_RU.KOI8-R", "C.UTF-8", Charset::koi8r},
      {nullptr, "C", "ru_RU.UTF-8", "ru_RU.UTF-8", Charset::cp866},
      {nullptr, "", "ru_RU.UTF-8", "C", Charset::utf8},
      {nullptr, "en_US.UTF-8", nullptr, "ru_RU.KOI8-R", Charset::utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.echomap_charset ? c.echomap_charset : "-") +
                 " " + (c.lc_all ? c.lc_all : "-") + " " +
                 (c.lc_ctype ? c.lc_ctype : "-") + " " +
                 (c.lang ? c.lang : "-"));
    EXPECT_EQ(charset_from_values(c.echomap_charset, c.lc_all, c.lc_ctype,
                                  c.lang),
              c.expected);
  }
}

TEST(TextOut, EnvironmentIsReadThroughTheSameRule) {
  // The test binaries start with no locale and no switch.
  EXPECT_EQ(charset_from_environment(), Charset::cp866);
  setenv("LANG", "ru_RU.KOI8-R", 1);
  EXPECT_EQ(charset_from_environment(), Charset::koi8r);
  setenv("ECHOMAP_CHARSET", "utf8", 1);
  EXPECT_EQ(charset_from_environment(), Charset::utf8);
  unsetenv("ECHOMAP_CHARSET");
  unsetenv("LANG");
}

TEST(TextOut, Koi8rMapsCyrillicAndTheTreeAndFrameLines) {
  struct Case {
    const char* utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"АБВГДЕЖЗИЙКЛМНОП",
       "\xE1\xE2\xF7\xE7\xE4\xE5\xF6\xFA\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0"},
      {"РСТУФХЦЧШЩЪЫЬЭЮЯ",
       "\xF2\xF3\xF4\xF5\xE6\xE8\xE3\xFE\xFB\xFD\xFF\xF9\xF8\xFC\xE0\xF1"},
      {"абвгдежзийклмноп",
       "\xC1\xC2\xD7\xC7\xC4\xC5\xD6\xDA\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0"},
      {"рстуфхцчшщъыьэюя",
       "\xD2\xD3\xD4\xD5\xC6\xC8\xC3\xDE\xDB\xDD\xDF\xD9\xD8\xDC\xC0\xD1"},
      {"Ёё", "\xB3\xA3"},
      {"│├└─", "\x81\x86\x84\x80"},  // the tree lines
      {"┌┐┘═║╔╗╚╝", "\x82\x83\x85\xA0\xA1\xA5\xA8\xAB\xAE"},
      {"Total nodes = %4d\n", "Total nodes = %4d\n"},
      {"№", "?"},  // code page 866 has it, KOI8-R does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(encode_text(c.utf8, Charset::koi8r), c.bytes);
  }
}

TEST(TextOut, NullStreamDiscards) {
  TextOut out(nullptr, Charset::utf8);
  out.write("Sorting...\n");
  out.print("%d\n", 1);
  out.flush();
  EXPECT_FALSE(out.failed());
  EXPECT_FALSE(out.is_terminal());
}

TEST(TextOut, QuietSwitch) {
  struct Case {
    const char* value;
    bool quiet;
  };
  const Case cases[] = {
      {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("ECHOMAP_QUIET", c.value, 1);
    else
      unsetenv("ECHOMAP_QUIET");
    EXPECT_EQ(quiet_from_environment(), c.quiet);
  }
  unsetenv("ECHOMAP_QUIET");
}
