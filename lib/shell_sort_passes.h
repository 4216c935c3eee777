#pragma once
// The package's Shell sort (shell_sort of lib/echo_sort.h) computed in
// O(n log^2 n) instead of its quadratic worst case, for lists of hundreds of
// thousands of records (the traffic of a large packet run).
//
// Why the result is the same: a pass with gap g compares and sinks elements
// only within one residue class of positions modulo g, and does so as an
// insertion sort that never moves an element past an equal one. Each pass is
// therefore a stable sort of every class, and with a strict weak ordering
// any stable sort of a class gives that same order. Small or nearly sorted
// classes are still insertion-sorted in place; a class whose insertion sort
// grows costly is finished by std::stable_sort, which keeps the order that
// the partial insertion sort left among equal elements.
//
// REQUIRES: greater is a strict weak ordering (the address comparisons are
// one only while no 16-bit difference wraps; callers check that first).

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

template <typename T, typename Greater>
void shell_sort_by_passes(std::span<T> items, Greater greater) {
  const std::size_t n = items.size();
  std::size_t gap = 1;
  for (std::size_t rest = n; rest != 0; rest >>= 1) gap <<= 1;
  std::vector<T> buffer;
  for (; gap > 0; gap >>= 1) {
    if (gap >= n) continue;
    for (std::size_t first = 0; first < gap; ++first) {
      const std::size_t count = (n - first + gap - 1) / gap;
      // Insertion sort of the class, within a budget of moves.
      std::size_t budget = 8 * count + 64;
      bool finished = true;
      for (std::size_t i = first + gap; i < n && finished; i += gap) {
        for (std::size_t t = i; t > first && greater(items[t - gap], items[t]);
             t -= gap) {
          std::swap(items[t - gap], items[t]);
          if (--budget == 0) {
            finished = false;
            break;
          }
        }
      }
      if (finished) continue;
      buffer.clear();
      for (std::size_t i = first; i < n; i += gap) buffer.push_back(items[i]);
      std::stable_sort(buffer.begin(), buffer.end(),
                       [&](const T& a, const T& b) { return greater(b, a); });
      std::size_t k = 0;
      for (std::size_t i = first; i < n; i += gap) items[i] = buffer[k++];
    }
  }
}
