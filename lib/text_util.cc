/*
 * Lays out framed text as UTF-8 and does small string work on blanks, separators and letter case.
 * The draw_box overloads all end in the one that takes a span and a TextOut, which writes what
 * box_text returns. Case is folded in one place, so lower_case, equal_ignoring_case and the suffix
 * test for base names agree on which letters are equal.
 */
#include "lib/text_util.h"

#include <cstring>

#include "platform/text_out.h"

namespace {

// Six characters per style: horizontal, vertical, top-left, top-right,
// bottom-left, bottom-right. The output layer turns them into the code page
// 866 bytes C4 B3 DA BF C0 D9, CD B3 D5 B8 D4 BE, C4 BA D6 B7 D3 BD,
// CD BA C9 BB C8 BC.
constexpr const char* FRAME_STYLES[4][6] = {
    {"─", "│", "┌", "┐", "└", "┘"},
    {"═", "│", "╒", "╕", "╘", "╛"},
    {"─", "║", "╓", "╖", "╙", "╜"},
    {"═", "║", "╔", "╗", "╚", "╝"},
};

enum FramePart { H, V, TL, TR, BL, BR };

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Works on ASCII alone and without the locale, so the bytes of other letters pass unchanged.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string box_text(std::span<const char* const> texts, int style) {
  const char* const* frame =
      FRAME_STYLES[(style >= 1 && style <= 3) ? style : 0];
  // Measured with text_width and not in bytes, since a UTF-8 letter can take several bytes and
  // would put the right edge out of line.
  std::size_t width = 0;
  for (const char* text : texts) {
    const std::size_t w = text_width(text);
    if (w > width) width = w;
  }
  std::string horizontal;
  // The two extra pieces cover the blank on each side of a text: a widest text of 5 gives 7
  // pieces.
  for (std::size_t i = 0; i < width + 2; ++i) horizontal += frame[H];

  std::string out;
  out += frame[TL] + horizontal + frame[TR] + "\n";
  for (const char* text : texts) {
    out += frame[V];
    out += ' ';
    out += text;
    out += ' ';
    out.append(width - text_width(text), ' ');
    out += frame[V];
    out += '\n';
  }
  out += frame[BL] + horizontal + frame[BR] + "\n";
  return out;
}

void draw_box(std::span<const char* const> texts, int style, TextOut& out) {
  out.write(box_text(texts, style));
}

void draw_box(std::span<const char* const> texts, int style) {
  draw_box(texts, style, text_stderr());
}

void draw_box(std::initializer_list<const char*> texts, int style) {
  draw_box(texts, style, text_stderr());
}

void draw_box(std::initializer_list<const char*> texts, int style,
              TextOut& out) {
  draw_box(std::span<const char* const>(texts.begin(), texts.size()), style,
           out);
}

void split_at(std::string_view source, char separator, std::string& head,
              std::string& rest) {
  std::size_t at = source.find(separator);
  if (at == std::string_view::npos && separator == ' ') at = source.find('\t');
  if (at == std::string_view::npos) {
    head.assign(source);
    rest.clear();
    return;
  }
  // head is copied before rest changes, so source must not view head's own characters. One
  // separator is dropped: "a  b" split at a space gives "a" and " b".
  head.assign(source.substr(0, at));
  rest.assign(source.substr(at + 1));
}

char* trim_blanks(char* text) {
  char* first = text;
  while (is_blank(*first)) ++first;
  // first was found before this cut; for a text of blanks alone it stands on the original final
  // NUL, so the result is still an empty string.
  std::size_t len = std::strlen(text);
  while (len > 0 && is_blank(text[len - 1])) text[--len] = '\0';
  return first;
}

std::string_view trim_blanks(std::string& text) {
  std::size_t len = text.size();
  while (len > 0 && is_blank(text[len - 1])) --len;
  text.resize(len);
  std::size_t first = 0;
  while (first < len && is_blank(text[first])) ++first;
  return std::string_view(text).substr(first);
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string base_name_from_argument(std::string_view argument) {
  // Slashes go first so that a suffix before them is found: "area.SQD/" gives "area". The size
  // test keeps a lone "/".
  while (argument.size() > 1 && argument.back() == '/')
    argument.remove_suffix(1);
  constexpr std::string_view suffix = ".sqd";
  if (argument.size() >= suffix.size() &&
      equal_ignoring_case(argument.substr(argument.size() - suffix.size()),
                          suffix))
    argument.remove_suffix(suffix.size());
  return std::string(argument);
}
