#include "lib/echo_sort.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

// Built once: nets sorted as "%u" texts, then each net's place and the net
// at each place.
struct NetRanks {
  std::array<std::uint16_t, 65536> rank{};
  std::array<std::uint16_t, 65536> net_at{};
  // The decimal texts in text order are the preorder walk of the tree of
  // digit prefixes: "0" first (no number continues it), then each of 1 to 9
  // followed by its continuations.
  NetRanks() {
    std::uint16_t next = 0;
    place(0, next);
    for (unsigned first = 1; first <= 9; ++first) walk(first, next);
  }

 private:
  void place(unsigned net, std::uint16_t& next) {
    rank[net] = next;
    net_at[next] = static_cast<std::uint16_t>(net);
    ++next;
  }
  void walk(unsigned net, std::uint16_t& next) {
    place(net, next);
    for (unsigned digit = 0; digit <= 9 && net * 10 + digit <= 65535; ++digit)
      walk(net * 10 + digit, next);
  }
};

const NetRanks& net_ranks() {
  static const NetRanks ranks;
  return ranks;
}

// From this length on a SEEN-BY list is sorted by bytes rather than by
// comparisons.
constexpr std::size_t RADIX_MIN = 64;

// Sorts keys by their four bytes, lowest first, each pass stable; a pass
// whose byte is the same in every key is left out. `spare` has the length
// of `keys`; the result ends in `keys`.
void sort_by_bytes(std::span<std::uint32_t> keys,
                   std::span<std::uint32_t> spare) {
  std::uint32_t* from = keys.data();
  std::uint32_t* to = spare.data();
  const std::size_t n = keys.size();
  for (unsigned shift = 0; shift < 32; shift += 8) {
    std::array<std::uint32_t, 256> count{};
    for (std::size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & 0xFF];
    if (count[(from[0] >> shift) & 0xFF] == n) continue;
    std::uint32_t sum = 0;
    for (std::uint32_t& c : count) {
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (std::size_t i = 0; i < n; ++i)
      to[count[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys.data()) std::copy(from, from + n, keys.data());
}

}  // namespace

std::uint16_t net_text_rank(std::uint16_t net) { return net_ranks().rank[net]; }

void sort_node_addrs(std::span<NodeAddr> addrs,
                     std::vector<std::uint32_t>& keys) {
  if (addrs.size() < 2) return;
  const NetRanks& ranks = net_ranks();
  std::uint16_t lo = 0xFFFF, hi = 0;
  for (const NodeAddr a : addrs) {
    lo = std::min(lo, a.node);
    hi = std::max(hi, a.node);
  }
  // The key of an address: the rank of its net in the high half, its node
  // in the low one; nets go by text, nodes by value.
  const std::size_t n = addrs.size();
  const bool total = within_half_range(lo, hi);
  // A long list in a total order is sorted by bytes; the second half of the
  // buffer takes each pass.
  const bool by_bytes = total && n >= RADIX_MIN;
  try {
    keys.resize(by_bytes ? 2 * n : n);
  } catch (const std::bad_alloc&) {
    // The plain sort needs no memory.
    shell_sort(addrs, [](NodeAddr a, NodeAddr b) {
      return fast_compare_node_addr(a, b) > 0;
    });
    return;
  }
  for (std::size_t i = 0; i < addrs.size(); ++i)
    keys[i] = (static_cast<std::uint32_t>(ranks.rank[addrs[i].net]) << 16) |
              addrs[i].node;
  if (by_bytes) {
    sort_by_bytes(std::span<std::uint32_t>(keys.data(), n),
                  std::span<std::uint32_t>(keys.data() + n, n));
  } else if (total) {
    // A total order, and equal keys are equal addresses: any sort gives
    // the one sorted sequence.
    std::sort(keys.begin(), keys.end());
  } else {
    // Nodes compare cyclically within a net: only the package's own sort
    // gives its order.
    shell_sort(std::span<std::uint32_t>(keys),
               [](std::uint32_t a, std::uint32_t b) {
                 if ((a >> 16) != (b >> 16)) return a > b;
                 return static_cast<std::int16_t>(
                            static_cast<std::uint16_t>(a - b)) > 0;
               });
  }
  for (std::size_t i = 0; i < n; ++i)
    addrs[i] = NodeAddr{ranks.net_at[keys[i] >> 16],
                        static_cast<std::uint16_t>(keys[i] & 0xFFFF)};
}

void sort_node_addrs(std::span<NodeAddr> addrs) {
  std::vector<std::uint32_t> keys;
  sort_node_addrs(addrs, keys);
}
