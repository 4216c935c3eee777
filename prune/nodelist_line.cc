#include "prune/nodelist_line.h"

#include <cctype>

namespace {

// Decimal text into the low 16 bits, C-library style: leading blanks and a
// sign are allowed, reading stops at the first non-digit, no digits give 0.
// Wrapping arithmetic keeps absurd numbers from overflowing.
std::uint16_t read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

bool keyword_is(std::string_view keyword, std::string_view upper) {
  if (keyword.size() != upper.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(keyword[i])) != upper[i])
      return false;
  }
  return true;
}

}  // namespace

NodelistLineResult apply_nodelist_line(std::string_view line, bool skip_down,
                                       NodelistPosition& pos) {
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return NL_DAMAGED;
  const std::size_t second = line.find(',', first + 1);
  if (second == std::string_view::npos) return NL_DAMAGED;
  const std::string_view keyword = line.substr(0, first);
  const std::uint16_t number =
      read_number(line.substr(first + 1, second - first - 1));

  if (keyword_is(keyword, "ZONE")) {
    pos = {number, 0, 0};
    return NL_OK;
  }
  if (keyword_is(keyword, "REGION") || keyword_is(keyword, "HOST")) {
    pos.net = number;
    pos.node = 0;
    return NL_OK;
  }
  if (keyword.empty() || keyword_is(keyword, "HUB") ||
      keyword_is(keyword, "PVT") || keyword_is(keyword, "HOLD")) {
    pos.node = number;
    return NL_OK;
  }
  if (keyword_is(keyword, "DOWN")) {
    if (!skip_down) pos.node = number;
    return NL_OK;
  }
  return NL_DAMAGED;
}
