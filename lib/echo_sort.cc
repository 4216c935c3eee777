#include "lib/echo_sort.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Built once: nets sorted as "%u" texts, then each net's place.
struct NetRanks {
  std::array<std::uint16_t, 65536> rank{};
  NetRanks() {
    std::vector<std::pair<std::string, std::uint16_t>> texts;
    texts.reserve(65536);
    for (unsigned net = 0; net < 65536; ++net)
      texts.emplace_back(std::to_string(net), static_cast<std::uint16_t>(net));
    std::sort(texts.begin(), texts.end());
    for (std::size_t i = 0; i < texts.size(); ++i)
      rank[texts[i].second] = static_cast<std::uint16_t>(i);
  }
};

}  // namespace

std::uint16_t net_text_rank(std::uint16_t net) {
  static const NetRanks ranks;
  return ranks.rank[net];
}
