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
  NetRanks() {
    std::vector<std::pair<std::string, std::uint16_t>> texts;
    texts.reserve(65536);
    for (unsigned net = 0; net < 65536; ++net)
      texts.emplace_back(std::to_string(net), static_cast<std::uint16_t>(net));
    std::sort(texts.begin(), texts.end());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      rank[texts[i].second] = static_cast<std::uint16_t>(i);
      net_at[i] = texts[i].second;
    }
  }
};

const NetRanks& net_ranks() {
  static const NetRanks ranks;
  return ranks;
}

}  // namespace

std::uint16_t net_text_rank(std::uint16_t net) { return net_ranks().rank[net]; }

void sort_node_addrs(std::span<NodeAddr> addrs) {
  if (addrs.size() < 2) return;
  const NetRanks& ranks = net_ranks();
  std::uint16_t lo = 0xFFFF, hi = 0;
  // During the sort each net stands replaced by its rank, so that the
  // comparisons are plain number comparisons; the nets come back after.
  for (NodeAddr& a : addrs) {
    lo = std::min(lo, a.node);
    hi = std::max(hi, a.node);
    a.net = ranks.rank[a.net];
  }
  if (within_half_range(lo, hi)) {
    // A total order, and equal keys are equal addresses: any sort gives
    // the one sorted sequence.
    std::sort(addrs.begin(), addrs.end(), [](NodeAddr a, NodeAddr b) {
      return a.net != b.net ? a.net < b.net : a.node < b.node;
    });
  } else {
    // Nodes compare cyclically within a net: only the package's own sort
    // gives its order.
    shell_sort(addrs, [](NodeAddr a, NodeAddr b) {
      if (a.net != b.net) return a.net > b.net;
      return static_cast<std::int16_t>(
                 static_cast<std::uint16_t>(a.node - b.node)) > 0;
    });
  }
  for (NodeAddr& a : addrs) a.net = ranks.net_at[a.net];
}
