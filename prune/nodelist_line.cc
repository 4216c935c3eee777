/*
 * Moves a zone, net and node position by one nodelist line: the keyword chooses the fields to set,
 * and the number gives the value. Lines must be applied in list order, since zone and net stay in
 * pos for the entries that follow.
 */
#include "prune/nodelist_line.h"

#include "lib/node_addr.h"
#include "lib/text_util.h"

NodelistLineResult apply_nodelist_line(std::string_view line, bool skip_down,
                                       NodelistPosition& pos) {
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return NL_DAMAGED;
  const std::size_t second = line.find(',', first + 1);
  if (second == std::string_view::npos) return NL_DAMAGED;
  const std::string_view keyword = line.substr(0, first);
  // Read like atoi into 16 bits: blanks and a sign allowed, no digits give 0.
  const std::uint16_t number =
      parse_u16(line.substr(first + 1, second - first - 1));

  if (equal_ignoring_case(keyword, "ZONE")) {
    pos = {number, 0, 0};
    return NL_OK;
  }
  if (equal_ignoring_case(keyword, "REGION") ||
      equal_ignoring_case(keyword, "HOST")) {
    // The node goes back to 0 with each new net: 2:5020/99 followed by "Host,5030," gives
    // 2:5030/0.
    pos.net = number;
    pos.node = 0;
    return NL_OK;
  }
  if (keyword.empty() || equal_ignoring_case(keyword, "HUB") ||
      equal_ignoring_case(keyword, "PVT") ||
      equal_ignoring_case(keyword, "HOLD")) {
    pos.node = number;
    return NL_OK;
  }
  if (equal_ignoring_case(keyword, "DOWN")) {
    if (!skip_down) pos.node = number;
    return NL_OK;
  }
  return NL_DAMAGED;
}
