#pragma once
// The package's one sort in its array form, and the two address orders in a
// form cheap enough to call millions of times. Both collectors sort with
// these; their results are those of list_sort with compare_node_addr and
// compare_full_addr (tests/echo_sort_test.cc holds them to the plain ones).

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "lib/node_addr.h"

// The Shell sort with gaps that are powers of two: the gap starts at 2 to
// the power of the number of binary digits of n and is halved down to 1;
// for each place h the pair (h, h + g) is swapped when greater(first,
// second), and the moved element then sinks back by g while its
// predecessor is greater. Equal elements are never swapped, but the sort is
// not stable; callers that need the package's exact order use this one and
// no other. greater(a, b) is true when a must come after b.
template <typename T, typename Greater>
void shell_sort(std::span<T> items, Greater greater) {
  const std::size_t n = items.size();
  std::size_t gap = 1;
  for (std::size_t rest = n; rest != 0; rest >>= 1) gap <<= 1;
  for (; gap > 0; gap >>= 1) {
    for (std::size_t h = 0; h + gap < n; ++h) {
      if (!greater(items[h], items[h + gap])) continue;
      std::swap(items[h], items[h + gap]);
      for (std::size_t t = h; t >= gap && greater(items[t - gap], items[t]);
           t -= gap)
        std::swap(items[t - gap], items[t]);
    }
  }
}

// Whether the signed 16-bit differences that the address orders take agree
// with the numeric order for every value from lo to hi: then those orders
// are plain total orders, and a sort of distinct keys has one result only.
constexpr bool within_half_range(std::uint16_t lo, std::uint16_t hi) {
  return hi - lo < 32768;
}

// The position of a net in the text order of its decimal form.
std::uint16_t net_text_rank(std::uint16_t net);

// Same sign as compare_node_addr / compare_full_addr, without building texts.
inline int fast_compare_node_addr(NodeAddr a, NodeAddr b) {
  if (a.net == b.net)
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(a.node - b.node));
  return static_cast<int>(net_text_rank(a.net)) -
         static_cast<int>(net_text_rank(b.net));
}

inline int fast_compare_full_addr(const FullAddr& a, const FullAddr& b) {
  if (a.zone != b.zone)
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(a.zone - b.zone));
  if (a.net != b.net)
    return static_cast<int>(net_text_rank(a.net)) -
           static_cast<int>(net_text_rank(b.net));
  if (a.node != b.node)
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(a.node - b.node));
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(a.point - b.point));
}
