#pragma once
// The package's one sort in its array form, its pass-wise form for long
// arrays, and the two address orders in a form cheap enough to call millions
// of times. Both collectors sort with these; their results are those of
// list_sort with compare_node_addr and compare_full_addr
// (tests/echo_sort_test.cc holds them to the plain ones).

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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

// shell_sort computed in O(n log n), for arrays of hundreds of thousands of
// records (the traffic of a large run), with exactly its result, equal
// elements included.
//
// Why the result is the same: a pass with gap g compares and sinks elements
// only within one residue class of positions modulo g, as an insertion sort
// that never moves an element past an equal one; each pass is a stable sort
// of every class. Before the pass with gap g, the classes modulo 2g are
// sorted already (by the pass before, or trivially for the first pass that
// compares anything), and a class modulo g is two of them interleaved:
// positions r, r+2g, r+4g... and r+g, r+3g.... Its stable sort is therefore
// a merge of the two, in which of two equal elements the one that stands
// earlier goes first: the i-th of the first and the j-th of the second
// stand at 2i and 2j+1 within the class, so the first wins when i <= j.
//
// REQUIRES: greater is a strict weak ordering (the address comparisons are
// one only while no 16-bit difference wraps; callers check that first with
// within_half_range()). May throw std::bad_alloc; the items are then in an
// unspecified order (none lost), and shell_sort finishes the job.
template <typename T, typename Greater>
void shell_sort_by_passes(std::span<T> items, Greater greater) {
  const std::size_t n = items.size();
  if (n < 2) return;
  std::size_t gap = 1;
  while (gap * 2 <= n) gap *= 2;  // the first gap that compares anything
  std::vector<T> merged;
  merged.reserve(n);
  for (; gap > 0; gap /= 2) {
    const std::size_t step = 2 * gap;
    for (std::size_t first = 0; first < gap; ++first) {
      merged.clear();
      std::size_t a = first;        // i-th element of the first run
      std::size_t b = first + gap;  // j-th element of the second run
      std::size_t i = 0, j = 0;
      while (a < n && b < n) {
        // Of two equal elements the earlier one stays first.
        if (greater(items[a], items[b]) ||
            (!greater(items[b], items[a]) && i > j)) {
          merged.push_back(items[b]);
          b += step;
          ++j;
        } else {
          merged.push_back(items[a]);
          a += step;
          ++i;
        }
      }
      for (; a < n; a += step) merged.push_back(items[a]);
      for (; b < n; b += step) merged.push_back(items[b]);
      std::size_t k = 0;
      for (std::size_t at = first; at < n; at += gap) items[at] = merged[k++];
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

// Sorts addresses in place into exactly the order that shell_sort with
// compare_node_addr leaves (the order of list_sort on a list of them). The
// comparisons run on keys computed once per address; when no two nodes lie
// 32768 or more apart, the order is a plain total one and any sort of the
// keys gives it, since equal keys are equal addresses.
void sort_node_addrs(std::span<NodeAddr> addrs);
// The same with a buffer for the keys that the caller keeps from sort to
// sort.
void sort_node_addrs(std::span<NodeAddr> addrs,
                     std::vector<std::uint32_t>& keys);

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
