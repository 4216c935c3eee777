/*
 * Holds compare_node_numbers and shell_sort to the results of compare_node_addr and list_sort,
 * which serve as the reference, on random addresses. The generators have fixed seeds, so a failing
 * case comes up again on the next run.
 */
#include "lib/addr_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lib/node_addr.h"
#include "lib/record_list.h"

namespace {

NodeAddr random_addr(std::mt19937& rng) {
  static const std::uint16_t nets[] = {0,   2,    10, 100, 1000,  45, 450,
                                       459, 5020, 30, 200, 65535, 9,  99};
  const std::uint16_t net =
      rng() % 3 == 0 ? static_cast<std::uint16_t>(rng()) : nets[rng() % 14];
  // Three quarters of the nodes lie below 40, so equal addresses turn up; the rest span all 16
  // bits and reach the cyclic range.
  const std::uint16_t node = rng() % 4 == 0
                                 ? static_cast<std::uint16_t>(rng())
                                 : static_cast<std::uint16_t>(rng() % 40);
  return {net, node};
}

// Comparators may differ in the size of their result, so only the sign is compared.
int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(AddrSort, ComparesLikeCompareNodeAddr) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const NodeAddr a = random_addr(rng);
    // One pair in five shares its net, which leaves the decision to the node numbers.
    const NodeAddr b = rng() % 5 == 0
                           ? NodeAddr{a.net, static_cast<std::uint16_t>(rng())}
                           : random_addr(rng);
    ASSERT_EQ(sign(compare_node_numbers(a.net, a.node, b.net, b.node)),
              sign(compare_node_addr(a, b)))
        << a.net << "/" << a.node << " " << b.net << "/" << b.node;
  }
}

// The array form must leave exactly the order list_sort leaves, also where
// the comparison is cyclic (node numbers from 32768 up).
TEST(AddrSort, SortsLikeListSort) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    // Sizes run from 0 to 69, so empty and single-item lists are covered.
    const std::size_t n = rng() % 70;
    std::vector<NodeAddr> items;
    RecordList<NodeAddr> list;
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back(random_addr(rng));
      (void)list_append_new(list, items.back(), 0);
    }
    // shell_sort takes a yes-or-no test for "a goes after b", while list_sort takes the three-way
    // result itself.
    shell_sort(items, [](const NodeAddr& a, const NodeAddr& b) {
      return compare_node_numbers(a.net, a.node, b.net, b.node) > 0;
    });
    list_sort(list, [](const NodeAddr& a, const NodeAddr& b) {
      return compare_node_addr(a, b);
    });
    std::size_t i = 0;
    for (const auto& e : list) {
      ASSERT_EQ(e.payload, items[i]) << "round " << round << " at " << i;
      ++i;
    }
  }
}
