#pragma once
// The package's one sort, the Shell sort with power-of-two gaps, in every
// form the programs use: the literal array form, its pass-wise form for long
// arrays, the address orders in a form cheap enough to call millions of
// times, and the address sorts of arrays and lists that give the literal
// sort's order by faster means where the order allows. Every result is that
// of list_sort with compare_node_addr or compare_full_addr; the one proof of
// it is tests/echo_sort_test.cc, which holds each form to the literal sort on
// many generated inputs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "lib/node_addr.h"
#include "lib/record_list.h"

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

// The sign of compare_node_addr on the four numbers.
inline int compare_node_numbers(std::uint16_t net_a, std::uint16_t node_a,
                                std::uint16_t net_b, std::uint16_t node_b) {
  return fast_compare_node_addr(NodeAddr{net_a, node_a}, NodeAddr{net_b, node_b});
}

// Sorts items into exactly the order that shell_sort leaves with
// compare_node_addr of addr_of(item), equal addresses included. Each item's
// key (the text rank of its net, then its node) is computed once. When no two
// nodes lie 32768 or more apart the order is a plain total one: distinct
// keys then have one sorted sequence, which std::sort finds, and equal keys
// go through the pass-wise form; otherwise the literal sort runs on the keys.
template <typename T, typename AddrOf>
void sort_by_node_addr(std::span<T> items, AddrOf addr_of) {
  const std::size_t n = items.size();
  if (n < 2) return;
  const auto literal = [&] {
    shell_sort(items, [&](const T& a, const T& b) {
      return fast_compare_node_addr(addr_of(a), addr_of(b)) > 0;
    });
  };
  // The key in the high half, the item's place in the low one.
  std::vector<std::uint64_t> keyed;
  std::vector<T> sorted;
  try {
    keyed.resize(n);
    sorted.reserve(n);
  } catch (const std::bad_alloc&) {
    literal();  // needs no memory
    return;
  }
  std::uint16_t lo = 0xFFFF, hi = 0;
  const auto fill = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      const NodeAddr a = addr_of(items[i]);
      keyed[i] = (std::uint64_t{net_text_rank(a.net)} << 48) |
                 (std::uint64_t{a.node} << 32) | i;
      lo = std::min(lo, a.node);
      hi = std::max(hi, a.node);
    }
  };
  fill();
  const auto key = [](std::uint64_t k) { return static_cast<std::uint32_t>(k >> 32); };
  if (within_half_range(lo, hi)) {
    std::sort(keyed.begin(), keyed.end());
    bool distinct = true;
    for (std::size_t i = 1; i < n && distinct; ++i)
      distinct = key(keyed[i - 1]) != key(keyed[i]);
    if (!distinct) {
      // Where equal addresses end depends on the literal sort's moves.
      fill();
      try {
        shell_sort_by_passes(std::span<std::uint64_t>(keyed),
                             [&](std::uint64_t a, std::uint64_t b) {
                               return key(a) > key(b);
                             });
      } catch (const std::bad_alloc&) {
        literal();
        return;
      }
    }
  } else {
    // Nodes compare cyclically within a net: only the literal sequence of
    // comparisons gives the order.
    shell_sort(std::span<std::uint64_t>(keyed),
               [&](std::uint64_t a, std::uint64_t b) {
                 const std::uint32_t ka = key(a), kb = key(b);
                 if ((ka >> 16) != (kb >> 16)) return ka > kb;
                 return static_cast<std::int16_t>(
                            static_cast<std::uint16_t>(ka - kb)) > 0;
               });
  }
  for (const std::uint64_t k : keyed)
    sorted.push_back(std::move(items[static_cast<std::uint32_t>(k)]));
  std::move(sorted.begin(), sorted.end(), items.begin());
}

// Sorts items into exactly the order that shell_sort leaves when a comes
// after b as compare_full_addr(author_of(a), author_of(b)) > 0, or, for
// equal authors, date_of(a) > date_of(b) (a date_of that returns one value
// for all sorts by author only). Keys are computed once per item. Where no
// zone, node or point lies 32768 or more from another the order is a plain
// total one: distinct (author, date) pairs have one sorted sequence, found
// with std::sort; equal pairs go through the pass-wise form; otherwise the
// literal sort runs.
template <typename T, typename AuthorOf, typename DateOf>
void sort_by_full_addr(std::span<T> items, AuthorOf author_of, DateOf date_of) {
  const std::size_t n = items.size();
  if (n < 2) return;
  const auto literal = [&] {
    shell_sort(items, [&](const T& a, const T& b) {
      const int r = fast_compare_full_addr(author_of(a), author_of(b));
      return r > 0 || (r == 0 && date_of(a) > date_of(b));
    });
  };
  std::uint16_t lo[3] = {0xFFFF, 0xFFFF, 0xFFFF}, hi[3] = {0, 0, 0};
  for (const T& item : items) {
    const FullAddr& a = author_of(item);
    const std::uint16_t v[3] = {a.zone, a.node, a.point};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  for (int k = 0; k < 3; ++k)
    if (!within_half_range(lo[k], hi[k])) return literal();
  struct Keyed {
    std::uint64_t author;
    std::int64_t date;
    std::uint32_t index;
  };
  std::vector<Keyed> keyed;
  std::vector<T> sorted;
  try {
    keyed.resize(n);
    sorted.reserve(n);
  } catch (const std::bad_alloc&) {
    return literal();  // needs no memory
  }
  const auto fill = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      const FullAddr& a = author_of(items[i]);
      keyed[i] = {(std::uint64_t{a.zone} << 48) |
                      (std::uint64_t{net_text_rank(a.net)} << 32) |
                      (std::uint64_t{a.node} << 16) | a.point,
                  static_cast<std::int64_t>(date_of(items[i])),
                  static_cast<std::uint32_t>(i)};
    }
  };
  const auto same = [](const Keyed& a, const Keyed& b) {
    return a.author == b.author && a.date == b.date;
  };
  fill();
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.author != b.author) return a.author < b.author;
    if (a.date != b.date) return a.date < b.date;
    return a.index < b.index;
  });
  bool distinct = true;
  for (std::size_t i = 1; i < n && distinct; ++i)
    distinct = !same(keyed[i - 1], keyed[i]);
  if (distinct) {
    for (const Keyed& k : keyed) sorted.push_back(std::move(items[k.index]));
    std::move(sorted.begin(), sorted.end(), items.begin());
    return;
  }
  // Where equal keys end depends on the literal sort's moves. The
  // pass-wise form needs only the order of the keys, not the keys: it runs
  // on each item's rank among the distinct keys (high half) and its place
  // (low half), a third of the bytes to move.
  std::vector<std::uint64_t> ranked;
  try {
    ranked.resize(n);
    std::uint64_t rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && !same(keyed[i - 1], keyed[i])) ++rank;
      ranked[keyed[i].index] = (rank << 32) | keyed[i].index;
    }
    shell_sort_by_passes(std::span<std::uint64_t>(ranked),
                         [](std::uint64_t a, std::uint64_t b) {
                           return (a >> 32) > (b >> 32);
                         });
  } catch (const std::bad_alloc&) {
    return literal();
  }
  for (const std::uint64_t k : ranked)
    sorted.push_back(std::move(items[static_cast<std::uint32_t>(k)]));
  std::move(sorted.begin(), sorted.end(), items.begin());
}

// list_sort with compare_node_addr of the payloads' leading addresses, in
// exactly list_sort's order (which is shell_sort's on the list's elements in
// list order).
template <typename T>
void list_sort_by_addr(RecordList<T>& list) {
  const std::size_t n = list_count(list);
  if (n <= 1) return;
  std::vector<ListElement<T>*> at = record_list_detail::unchain(list, n);
  if (at.empty()) {
    auto compare = [](const T& a, const T& b) {
      return compare_node_addr(payload_addr(a), payload_addr(b));
    };
    record_list_detail::list_sort_walking(list, compare);
    return;
  }
  sort_by_node_addr(std::span<ListElement<T>*>(at),
                    [](const ListElement<T>* e) -> NodeAddr {
                      return payload_addr(e->payload);
                    });
  record_list_detail::relink(list, at);
}
