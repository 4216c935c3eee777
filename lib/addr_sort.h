#pragma once
// The package's one Shell sort in its array form, and a fast stand-in for
// compare_node_addr. The sort is not stable and compare_node_addr is not even
// transitive (node numbers of 32768 and more wrap), so the order a sorted file
// ends up in depends on the exact sequence of comparisons and swaps: only this
// sort may produce the .ptr and .snl orders.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A number whose order is the order of net numbers written as decimal text
// ("1000" before "200", "20" before "200"). Each digit becomes digit + 1 in
// base 11, missing trailing digits stay 0, so a shorter text that is a prefix
// of a longer one sorts first, as in a string comparison.
constexpr std::uint32_t net_text_key(std::uint16_t net) {
  char digits[5];
  int count = 0;
  std::uint32_t value = net;
  do {
    digits[count++] = static_cast<char>(value % 10);
    value /= 10;
  } while (value != 0);
  std::uint32_t key = 0;
  for (int i = 0; i < 5; ++i) {
    key *= 11;
    if (i < count) key += static_cast<std::uint32_t>(digits[count - 1 - i]) + 1;
  }
  return key;
}

// The sign of compare_node_addr: nets as decimal text, then the 16-bit
// difference of the nodes read as signed.
inline int compare_node_numbers(std::uint16_t net_a, std::uint16_t node_a,
                                std::uint16_t net_b, std::uint16_t node_b) {
  if (net_a == net_b)
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(node_a - node_b));
  const std::uint32_t ka = net_text_key(net_a);
  const std::uint32_t kb = net_text_key(net_b);
  return ka < kb ? -1 : 1;
}

// Shell sort with power-of-two gaps, as the record lists are sorted: for each
// gap g, for h = 0, 1, ... while h + g < n: if item h comes after item h + g
// they are swapped, and the moved item sinks further by steps of g while its
// predecessor at distance g comes after it. `after(a, b)` is true when a must
// come after b (comparison > 0).
template <typename T, typename After>
void shell_sort(std::vector<T>& items, After after) {
  const std::size_t n = items.size();
  if (n <= 1) return;
  std::size_t gap = 1;
  while (gap * 2 <= n) gap *= 2;
  for (; gap > 0; gap /= 2) {
    for (std::size_t h = 0; h + gap < n; ++h) {
      if (!after(items[h], items[h + gap])) continue;
      std::swap(items[h], items[h + gap]);
      for (std::size_t t = h; t >= gap && after(items[t - gap], items[t]);
           t -= gap)
        std::swap(items[t - gap], items[t]);
    }
  }
}
