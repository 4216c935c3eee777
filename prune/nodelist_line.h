#pragma once
// Reading of one line of the FidoNet nodelist for the nodelist cleaner: only
// the keyword (first field) and the number (second field) matter, and they
// move the current nodelist address the way the published list nests its
// entries (Zone > Region/Host > Hub/Pvt/Hold/Down/plain node).

#include <cstdint>
#include <string_view>

struct NodelistPosition {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
};

enum NodelistLineResult : int {
  NL_OK = 0,
  NL_DAMAGED = 1,  // fewer than two commas, or a keyword we do not know
};

// Applies one non-comment line to `pos`. With `skip_down` a Down entry leaves
// `pos` as it was (the node counts as gone); otherwise Down is a plain node.
// Keywords are compared without regard to case. On NL_DAMAGED `pos` is
// unchanged.
[[nodiscard]] NodelistLineResult apply_nodelist_line(std::string_view line,
                                                     bool skip_down,
                                                     NodelistPosition& pos);
