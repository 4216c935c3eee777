// The tidy layout: checked by its properties on generated trees, since any
// drawing that keeps them is as tidy as the algorithm promises.
#include "lib/tidy_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Children = std::vector<std::vector<std::uint32_t>>;

// A random tree of n nodes, node 0 the root; each new node hangs under an
// earlier one, with a bias to recent nodes that makes deep and wide parts.
Children random_tree(std::mt19937& rng, std::uint32_t n) {
  Children children(n);
  for (std::uint32_t v = 1; v < n; ++v) {
    std::uniform_int_distribution<std::uint32_t> recent(v > 8 ? v - 8 : 0,
                                                        v - 1);
    std::uniform_int_distribution<std::uint32_t> any(0, v - 1);
    const std::uint32_t p = (rng() % 3 == 0) ? any(rng) : recent(rng);
    children[p].push_back(v);
  }
  return children;
}

void expect_tidy(const Children& children, std::uint32_t root) {
  const std::vector<TidyPosition> pos = tidy_layout(children, root);
  // Nodes of each depth, left to right, as a breadth-first walk meets them.
  std::vector<std::vector<std::uint32_t>> rows;
  std::vector<std::uint32_t> order{root};
  std::vector<int> depth(children.size(), 0);
  double min_x = 1e300;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint32_t v = order[i];
    if (rows.size() <= static_cast<std::size_t>(depth[v])) rows.emplace_back();
    rows[static_cast<std::size_t>(depth[v])].push_back(v);
    EXPECT_EQ(pos[v].depth, depth[v]);
    min_x = std::min(min_x, pos[v].x);
    for (const std::uint32_t c : children[v]) {
      depth[c] = depth[v] + 1;
      order.push_back(c);
    }
    if (!children[v].empty()) {
      const double mid =
          (pos[children[v].front()].x + pos[children[v].back()].x) / 2;
      EXPECT_NEAR(pos[v].x, mid, 1e-6) << "parent not centred: node " << v;
    }
  }
  EXPECT_NEAR(min_x, 0, 1e-9);
  for (const auto& row : rows)
    for (std::size_t i = 1; i < row.size(); ++i)
      EXPECT_GE(pos[row[i]].x - pos[row[i - 1]].x, 1 - 1e-6)
          << "nodes " << row[i - 1] << " and " << row[i] << " overlap";
}

TEST(TidyLayout, KeepsOrderDistanceAndCentringOnGeneratedTrees) {
  std::mt19937 rng(16);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const Children tree = random_tree(rng, 1 + rng() % 200);
    expect_tidy(tree, 0);
  }
}

TEST(TidyLayout, DrawsSmallTreesExactly) {
  // A root with three leaves: leaves at 0, 1, 2, the root above the middle.
  const Children fan = {{1, 2, 3}, {}, {}, {}};
  const std::vector<TidyPosition> p = tidy_layout(fan, 0);
  EXPECT_DOUBLE_EQ(p[0].x, 1);
  EXPECT_DOUBLE_EQ(p[1].x, 0);
  EXPECT_DOUBLE_EQ(p[3].x, 2);
  EXPECT_EQ(p[3].depth, 1);
  // Identical subtrees are drawn alike: two cherries side by side.
  const Children cherries = {{1, 2}, {3, 4}, {5, 6}, {}, {}, {}, {}};
  const std::vector<TidyPosition> q = tidy_layout(cherries, 0);
  EXPECT_DOUBLE_EQ(q[4].x - q[3].x, q[6].x - q[5].x);
  EXPECT_DOUBLE_EQ(q[1].x - q[3].x, q[2].x - q[5].x);
}

TEST(TidyLayout, LaysOutADeepChainAndAWideFanOfMaximalSize) {
  const std::uint32_t n = 65535;
  Children chain(n);
  for (std::uint32_t v = 0; v + 1 < n; ++v) chain[v].push_back(v + 1);
  const std::vector<TidyPosition> c = tidy_layout(chain, 0);
  EXPECT_EQ(c[n - 1].depth, static_cast<int>(n - 1));
  EXPECT_DOUBLE_EQ(c[n - 1].x, 0);
  Children fan(n);
  for (std::uint32_t v = 1; v < n; ++v) fan[0].push_back(v);
  const std::vector<TidyPosition> f = tidy_layout(fan, 0);
  EXPECT_DOUBLE_EQ(f[n - 1].x, n - 2);
  EXPECT_DOUBLE_EQ(f[0].x, (n - 2) / 2.0);
}

}  // namespace
