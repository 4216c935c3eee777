#pragma once
// The package's Shell sort (shell_sort of lib/echo_sort.h) computed in
// O(n log n), for lists of hundreds of thousands of records (the traffic of
// a large packet run), with exactly its result, equal elements included.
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
// one only while no 16-bit difference wraps; callers check that first).

#include <cstddef>
#include <span>
#include <vector>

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
