#include "lib/node_filter.h"

#include <cstdio>

std::int32_t age_in_days(std::int32_t now, std::int32_t date) {
  const std::int32_t diff = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(date));
  return diff / 86400;
}

bool node_pattern_matches(std::string_view pattern, std::string_view text) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  return text.substr(0, star) == pattern.substr(0, star) && text.size() >= star;
}

bool node_selected(std::uint16_t net, std::uint16_t node, std::int32_t date,
                   std::span<const std::string> patterns,
                   const FilterSettings& settings) {
  if (age_in_days(settings.now, date) > settings.age_limit) return false;
  if (patterns.empty()) return true;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%u/%u",
                                   static_cast<unsigned>(net),
                                   static_cast<unsigned>(node));
  const std::string_view address(text, static_cast<std::size_t>(length));
  for (const std::string& pattern : patterns)
    if (node_pattern_matches(pattern, address)) return true;
  return false;
}
