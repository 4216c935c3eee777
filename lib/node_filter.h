#pragma once
// The age and node-list test of the report programs, and the program-wide
// settings that the tree and SEEN-BY operations read.

#include <cstdint>
#include <string_view>

#include "core/time_util.h"
#include "lib/node_addr.h"

// Settings that the shared tree and SEEN-BY operations read. A program fills
// one record before any work starts and passes it down read-only.
struct FilterSettings {
  std::int32_t age_limit = 2147483647;  // days; the default means no limit
  TimeValue now = 0;                    // taken once at start-up
  bool extended = true;                 // off: only " " tree nodes survive
  signed char suspect_mode = 0;         // 0 all, 1 trusted only, -1 suspect
};

// True when a pattern of a node list matches the text "net/node": a pattern
// holding "*" matches when its characters before the first "*" begin the text;
// any other pattern must equal the whole text. Byte for byte.
bool node_pattern_matches(std::string_view pattern, std::string_view text);

// Selected when the age of `date` (age_in_days with settings.now) is not
// greater than the age limit and, when `patterns` is given and not empty,
// some pattern matches "%u/%u" of the address. No list, or an empty one,
// selects every address that passes the age test.
bool node_selected(const NodeAddr& addr, TimeValue date,
                   const NodeList* patterns, const FilterSettings& settings);
