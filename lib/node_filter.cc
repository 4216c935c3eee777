/*
 * Decides whether an address passes the age limit and a list of patterns; the age is tested first,
 * and patterns are matched against the address printed as net/node.
 */
#include "lib/node_filter.h"

#include <cstdio>

bool node_pattern_matches(std::string_view pattern, std::string_view text) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  return text.substr(0, star) == pattern.substr(0, star) && text.size() >= star;
}

bool node_selected(const NodeAddr& addr, TimeValue date,
                   const NodeList* patterns, const FilterSettings& settings) {
  if (age_in_days(settings.now, date) > settings.age_limit) return false;
  if (patterns == nullptr || patterns->empty()) return true;
  char text[16];
  const int length =
      std::snprintf(text, sizeof text, "%u/%u", static_cast<unsigned>(addr.net),
                    static_cast<unsigned>(addr.node));
  const std::string_view address(text, static_cast<std::size_t>(length));
  for (const auto& element : *patterns)
    if (node_pattern_matches(element.payload.text, address)) return true;
  return false;
}
