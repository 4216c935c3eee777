/*
 * Converts UTF-8 text to CP866 or KOI8-R, or leaves it as it is, and writes it to a stdio stream
 * or appends it to a string. Text given to write() and the formats of print() go through encode(),
 * while write_bytes() and the arguments of print() pass bytes untouched. decode_utf8() is the
 * common base of conversion and width counting, so both step through a string in the same way. The
 * notes stream can be silenced by an environment variable.
 */
#include "platform/text_out.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Code page 866, bytes 0x80 to 0xFF, as Unicode code points.
constexpr char32_t CP866_HIGH[128] = {
    // 0x80: А..П
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    // 0x90: Р..Я
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    // 0xA0: а..п
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    // 0xB0: shades and box drawing
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 0xC0
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 0xD0
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0: р..я
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
    // 0xF0
    0x0401,
    0x0451,
    0x0404,
    0x0454,
    0x0407,
    0x0457,
    0x040E,
    0x045E,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x2116,
    0x00A4,
    0x25A0,
    0x00A0,
};

// KOI8-R, bytes 0x80 to 0xFF, as Unicode code points: box drawing first,
// then the Cyrillic letters in the order of the Latin ones they sound like.
constexpr char32_t KOI8R_HIGH[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  // 0x80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  // 0x88
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  // 0x90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  // 0x98
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  // 0xA0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  // 0xA8
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  // 0xB0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  // 0xB8
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  // 0xC0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  // 0xC8
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  // 0xD0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  // 0xD8
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  // 0xE0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  // 0xE8
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  // 0xF0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  // 0xF8
};

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are no valid sequence (overlong forms and surrogates included).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  // The caller keeps i below s.size(). The first byte alone fixes the length and the smallest code
  // point that this length may carry.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for 0xD0 0x9F, cp starts as 0x10 and becomes 0x400 |
    // 0x1F = 0x41F.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The position in the table plus 0x80 is the byte: U+041F stands at index 15 of CP866_HIGH and
// gives 0x8F. A character the table lacks, such as U+20AC, becomes a question mark, so one
// character always yields one byte.
char to_code_page(char32_t cp, const char32_t (&high)[128]) {
  for (int i = 0; i < 128; ++i)
    if (high[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty variable counts as unset, so the next one is asked.
bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// The locale's character set: after the first '.', up to an '@', without
// case, '-' and '_' ("ru_RU.UTF-8@euro" gives "utf8").
std::string locale_codeset(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return "";
  std::string out;
  for (const char c : locale.substr(dot + 1)) {
    if (c == '@') break;
    if (c == '-' || c == '_') continue;
    out += ascii_lower(c);
  }
  return out;
}

}  // namespace

// The first value that is set decides alone, even when it names a character set not known here:
// that gives CP866 and the later values are not read. So LC_ALL=C with LANG=ru_RU.UTF-8 gives
// CP866.
Charset charset_from_values(const char* echomap_charset, const char* lc_all,
                            const char* lc_ctype, const char* lang) {
  if (is_set(echomap_charset)) {
    std::string folded;
    // Only case is folded here; '-' stays, which is why both spellings are compared below.
    for (const char* p = echomap_charset; *p; ++p) folded += ascii_lower(*p);
    if (folded == "utf-8" || folded == "utf8") return Charset::utf8;
    if (folded == "koi8-r" || folded == "koi8r") return Charset::koi8r;
    return Charset::cp866;
  }
  // The usual precedence of locale variables: LC_ALL over LC_CTYPE over LANG.
  for (const char* locale : {lc_all, lc_ctype, lang}) {
    if (!is_set(locale)) continue;
    const std::string codeset = locale_codeset(locale);
    if (codeset == "utf8") return Charset::utf8;
    if (codeset == "koi8r") return Charset::koi8r;
    return Charset::cp866;
  }
  return Charset::cp866;
}

Charset charset_from_environment() {
  return charset_from_values(std::getenv("ECHOMAP_CHARSET"),
                             std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                             std::getenv("LANG"));
}

std::string encode_text(std::string_view utf8, Charset charset) {
  if (charset == Charset::utf8) return std::string(utf8);
  const char32_t(&high)[128] =
      charset == Charset::koi8r ? KOI8R_HIGH : CP866_HIGH;
  std::string out;
  // Enough for the whole result: each step takes at least one byte and adds exactly one.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    const std::size_t len = decode_utf8(utf8, i, cp);
    if (len == 0) {
      out += utf8[i++];  // not UTF-8: raw bytes pass unchanged
      continue;
    }
    out += cp < 0x80 ? static_cast<char>(cp) : to_code_page(cp, high);
    i += len;
  }
  return out;
}

// Counts code points, and a byte that is not valid UTF-8 as one. That equals the number of bytes
// encode_text() makes for CP866 or KOI8-R, so columns line up in either.
std::size_t text_width(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size(); ++width) {
    char32_t cp;
    const std::size_t len = decode_utf8(utf8, i, cp);
    i += len == 0 ? 1 : len;
  }
  return width;
}

// Pads on the right by characters, not bytes: two Cyrillic letters take four bytes, yet for width
// 5 they get three fill characters. Text already as wide or wider is returned whole, never cut.
std::string pad_to_width(std::string_view utf8, std::size_t width, char fill) {
  std::string out(utf8);
  const std::size_t have = text_width(utf8);
  if (have < width) out.append(width - have, fill);
  return out;
}

bool stream_is_terminal(std::FILE* stream) {
  // The null test must come first, as fileno() needs a real stream.
  return stream != nullptr && isatty(fileno(stream)) == 1;
}

TextOut::TextOut(std::FILE* stream, Charset charset)
    : stream_(stream),
      charset_(charset),
      is_terminal_(stream_is_terminal(stream)) {}

// Keeps the address of the string, so the string must outlive this object.
TextOut::TextOut(std::string& sink, Charset charset)
    : sink_(&sink), charset_(charset) {}

void TextOut::write(std::string_view utf8) { write_bytes(encode(utf8)); }

// With neither a string nor a stream the bytes are dropped, which is how the silent stream of
// notes_of() works. A failed fwrite is not reported here; it leaves the stream's error flag set
// for failed() to find.
void TextOut::write_bytes(std::string_view bytes) {
  if (sink_) {
    sink_->append(bytes);
    return;
  }
  if (stream_ != nullptr && !bytes.empty())
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
}

void TextOut::print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void TextOut::vprint(const char* format, std::va_list args) {
  // Only the format is converted. ASCII passes through unchanged, so the conversion specifiers
  // survive.
  const std::string encoded = encode(format);
  std::va_list again;
  // args is spent after the first vsnprintf, so the second pass for long text needs its own copy.
  va_copy(again, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, encoded.c_str(), args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n does not count the closing NUL: 511 bytes still fit in the buffer, 512 do not.
  if (static_cast<std::size_t>(n) < sizeof small) {
    write_bytes(std::string_view(small, static_cast<std::size_t>(n)));
  } else {
    // One more byte for the NUL, which is not written out.
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), encoded.c_str(), again);
    write_bytes(std::string_view(big.data(), static_cast<std::size_t>(n)));
  }
  va_end(again);
}

void TextOut::flush() {
  if (stream_) std::fflush(stream_);
}

bool TextOut::failed() const {
  return stream_ != nullptr && std::ferror(stream_) != 0;
}

TextOut& text_stdout() {
  // Built at the first call and shared by all later callers.
  static TextOut out(stdout);
  return out;
}

TextOut& text_stderr() {
  static TextOut err(stderr);
  return err;
}

bool quiet_from_environment() {
  const char* value = std::getenv("ECHOMAP_QUIET");
  // Anything but an empty value or exactly "0" asks for quiet, so "no" does too.
  return is_set(value) && std::string_view(value) != "0";
}

TextOut& notes_of(TextOut& stream) {
  static TextOut silent(nullptr, stream.charset());
  // Read once, at the first call; a later change of the environment has no effect.
  static const bool quiet = quiet_from_environment();
  return quiet ? silent : stream;
}

TextOut& text_notes() { return notes_of(text_stderr()); }
