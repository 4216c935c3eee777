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
#include <type_traits>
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

// shell_sort_by_passes for words ordered by their high halves alone (a key
// or a rank there, the item's place in the low half), as the address sorts
// below need it. The same merges, with two changes that matter on hundreds
// of thousands of words: the tie rule becomes part of the compared value
// (an element's place in its class, 2i or 2j + 1, in the low half: the
// first run's element goes first on equal keys exactly when i <= j), so a
// merge step is one compare and no branch; and each pass writes into a
// second array instead of merging into a buffer and copying back.
// REQUIRES fewer than 2^32 - 1 words (the places fit the low half). May
// throw std::bad_alloc; the words are then as they were.
inline void shell_sort_words_by_passes(std::span<std::uint64_t> words) {
  const std::size_t n = words.size();
  if (n < 2) return;
  constexpr std::uint64_t HIGH = ~std::uint64_t{0xFFFFFFFF};
  std::vector<std::uint64_t> other(n);
  std::uint64_t* src = words.data();
  std::uint64_t* dst = other.data();
  std::size_t gap = 1;
  while (gap * 2 <= n) gap *= 2;  // the first gap that compares anything
  for (; gap > 0; gap /= 2) {
    const std::size_t step = 2 * gap;
    for (std::size_t first = 0; first < gap; ++first) {
      std::size_t a = first;        // the first run: a class modulo step
      std::size_t b = first + gap;  // the second run
      std::uint64_t place_a = 0;    // 2i and 2j + 1
      std::uint64_t place_b = 1;
      std::size_t out = first;
      while (a < n && b < n) {
        const std::uint64_t va = src[a];
        const std::uint64_t vb = src[b];
        const bool take_b = ((vb & HIGH) | place_b) < ((va & HIGH) | place_a);
        dst[out] = take_b ? vb : va;
        out += gap;
        a += take_b ? 0 : step;
        place_a += take_b ? 0 : 2;
        b += take_b ? step : 0;
        place_b += take_b ? 2 : 0;
      }
      for (; a < n; a += step, out += gap) dst[out] = src[a];
      for (; b < n; b += step, out += gap) dst[out] = src[b];
    }
    std::swap(src, dst);
  }
  if (src != words.data()) std::copy(src, src + n, words.data());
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
        shell_sort_words_by_passes(std::span<std::uint64_t>(keyed));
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

namespace echo_sort_detail {

// Deals n items into groups by their 64-bit author keys: words receives
// word_of(i) of every item, group after group in ascending author order,
// each group sorted by the words themselves, and group_end the end of each
// group in words. The distinct authors are found with a hash table and only
// they are sorted. May throw std::bad_alloc.
template <typename AuthorOf, typename WordOf>
void deal_by_author(std::size_t n, AuthorOf author_of, WordOf word_of,
                    std::vector<std::uint64_t>& words,
                    std::vector<std::uint32_t>& group_end) {
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  const std::size_t mask = size - 1;
  std::vector<std::uint32_t> slots(size, 0);  // group + 1, 0: empty
  std::vector<std::uint64_t> authors;         // by group
  std::vector<std::uint32_t> group_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t key = author_of(i);
    std::size_t at =
        static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    while (slots[at] != 0 && authors[slots[at] - 1] != key)
      at = (at + 1) & mask;
    if (slots[at] == 0) {
      authors.push_back(key);
      slots[at] = static_cast<std::uint32_t>(authors.size());
    }
    group_of[i] = slots[at] - 1;
  }
  std::vector<std::uint32_t>().swap(slots);
  const std::size_t m = authors.size();
  std::vector<std::uint32_t> by_author(m);
  for (std::size_t g = 0; g < m; ++g)
    by_author[g] = static_cast<std::uint32_t>(g);
  std::sort(by_author.begin(), by_author.end(),
            [&](std::uint32_t x, std::uint32_t y) {
              return authors[x] < authors[y];
            });
  // Where each group begins, in author order.
  std::vector<std::uint32_t> begin(m, 0);
  for (std::size_t i = 0; i < n; ++i) ++begin[group_of[i]];
  group_end.resize(m);
  std::uint32_t at = 0;
  for (std::size_t r = 0; r < m; ++r) {
    const std::uint32_t g = by_author[r];
    const std::uint32_t count = begin[g];
    begin[g] = at;
    at += count;
    group_end[r] = at;
  }
  for (std::size_t i = 0; i < n; ++i) words[begin[group_of[i]]++] = word_of(i);
  std::uint32_t from = 0;
  for (const std::uint32_t end : group_end) {
    // Dealt in place order: sorted already when the dates are.
    if (!std::is_sorted(words.begin() + from, words.begin() + end))
      std::sort(words.begin() + from, words.begin() + end);
    from = end;
  }
}

}  // namespace echo_sort_detail

// Sorts items into exactly the order that shell_sort leaves when a comes
// after b as compare_full_addr(author_of(a), author_of(b)) > 0, or, for
// equal authors, date_of(a) > date_of(b) (a date_of that returns one value
// for all sorts by author only). Keys are computed once per item. Where no
// zone, node or point lies 32768 or more from another the order is a plain
// total one: distinct (author, date) pairs have one sorted sequence; equal
// pairs go through the pass-wise form, unless alike(a, b) holds for every
// two items of equal author and date (then nothing tells them apart and any
// order of them is the literal sort's); otherwise the literal sort runs.
template <typename T, typename AuthorOf, typename DateOf,
          typename Alike = bool (*)(const T&, const T&)>
void sort_by_full_addr(
    std::span<T> items, AuthorOf author_of, DateOf date_of,
    Alike alike = [](const T&, const T&) { return false; }) {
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
  const auto date_bits = [&](const T& item) -> std::uint32_t {
    const auto d = date_of(item);
    static_assert(sizeof(d) <= 4, "dates are 32-bit words");
    // A signed date keeps its order once its sign bit is flipped.
    if constexpr (std::is_signed_v<decltype(d)>)
      return static_cast<std::uint32_t>(d) ^ 0x80000000u;
    else
      return static_cast<std::uint32_t>(d);
  };
  // Authors are few against messages. Each item is given its author's
  // group (a hash of the distinct authors), only the distinct authors are
  // sorted, the items are dealt into their groups in place order as (date,
  // place) words, and each group is sorted by those words alone.
  std::vector<std::uint64_t> words;   // date in the high half, place low
  std::vector<std::uint32_t> group_end;  // per group in author order
  std::vector<T> sorted;
  try {
    words.resize(n);
    sorted.reserve(n);
    echo_sort_detail::deal_by_author(
        n, [&](std::size_t i) {
          const FullAddr& a = author_of(items[i]);
          return (std::uint64_t{a.zone} << 48) |
                 (std::uint64_t{net_text_rank(a.net)} << 32) |
                 (std::uint64_t{a.node} << 16) | a.point;
        },
        [&](std::size_t i) {
          return (std::uint64_t{date_bits(items[i])} << 32) |
                 static_cast<std::uint32_t>(i);
        },
        words, group_end);
  } catch (const std::bad_alloc&) {
    return literal();  // needs no memory
  }
  const auto date_of_word = [](std::uint64_t w) { return w >> 32; };
  const auto place_of = [](std::uint64_t w) {
    return static_cast<std::uint32_t>(w);
  };
  // Whether the order of the words is the literal sort's: every two items
  // of equal author and date are alike.
  bool settled = true;
  {
    std::size_t begin = 0;
    for (const std::uint32_t end : group_end) {
      for (std::size_t i = begin + 1; i < end && settled; ++i)
        settled = date_of_word(words[i - 1]) != date_of_word(words[i]) ||
                  alike(items[place_of(words[i - 1])],
                        items[place_of(words[i])]);
      begin = end;
    }
  }
  if (settled) {
    for (const std::uint64_t w : words)
      sorted.push_back(std::move(items[place_of(w)]));
    std::move(sorted.begin(), sorted.end(), items.begin());
    return;
  }
  // Where equal keys end depends on the literal sort's moves. The
  // pass-wise form needs only the order of the keys, not the keys: it runs
  // on each item's rank among the distinct keys (high half) and its place
  // (low half).
  std::vector<std::uint64_t> ranked;
  try {
    ranked.resize(n);
    std::uint64_t rank = 0;
    std::size_t begin = 0;
    for (const std::uint32_t end : group_end) {
      for (std::size_t i = begin; i < end; ++i) {
        if (i > begin && date_of_word(words[i - 1]) != date_of_word(words[i]))
          ++rank;
        ranked[place_of(words[i])] = (rank << 32) | place_of(words[i]);
      }
      ++rank;
      begin = end;
    }
    std::vector<std::uint64_t>().swap(words);
    shell_sort_words_by_passes(std::span<std::uint64_t>(ranked));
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
