#pragma once
// The age and node-list test of the report programs, and the program-wide
// settings that the tree and SEEN-BY operations read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Settings that the shared tree and SEEN-BY operations read. A program fills
// one record before any work starts and passes it down read-only.
struct FilterSettings {
  std::int32_t age_limit = 2147483647;  // days; the default means no limit
  std::int32_t now = 0;                 // TimeValue taken once at start-up
  bool extended = true;                 // off: only " " tree nodes survive
  signed char suspect_mode = 0;         // 0 all, 1 trusted only, -1 suspect
};

// Age in days of a date: (now - date) / 86400, signed 32-bit, truncating
// toward zero. The subtraction wraps as a 32-bit value would.
std::int32_t age_in_days(std::int32_t now, std::int32_t date);

// True when a pattern of a node list matches the text "net/node": a pattern
// holding "*" matches when its characters before the first "*" begin the text;
// any other pattern must equal the whole text. Byte for byte.
bool node_pattern_matches(std::string_view pattern, std::string_view text);

// Selected when the age of `date` is not greater than the age limit and, if
// `patterns` is not empty, the first pattern matching "%u/%u" of the address
// exists. An empty list selects every address that passes the age test.
bool node_selected(std::uint16_t net, std::uint16_t node, std::int32_t date,
                   std::span<const std::string> patterns,
                   const FilterSettings& settings);
