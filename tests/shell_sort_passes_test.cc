// The pass-wise Shell sort gives exactly the order of the package's literal
// Shell sort, equal elements included, on many generated inputs.

#include "lib/shell_sort_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lib/echo_sort.h"

namespace {

struct Item {
  std::uint32_t key;
  std::uint32_t id;  // tells equal keys apart after the sort
};

// Strict and blind to id: equal keys are never greater than each other, so the ids left among them
// show which way each sort moved its ties.
bool greater(const Item& a, const Item& b) { return a.key > b.key; }

TEST(ShellSortByPasses, MatchesTheLiteralSort) {
  std::mt19937 random(20261220);
  const std::size_t sizes[] = {0,  1,  2,   3,    7,    8,   9,
                               31, 64, 100, 1000, 4096, 5000};
  for (const std::size_t n : sizes) {
    // One key makes every pair a tie; 7 keys over 5000 items force long groups of ties; a million
    // keys leave few.
    for (const std::uint32_t distinct : {1u, 2u, 7u, 100u, 1000000u}) {
      for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(testing::Message() << n << " items, " << distinct
                                        << " keys, shape " << shape);
        std::vector<Item> items(n);
        for (std::size_t i = 0; i < n; ++i) {
          std::uint32_t key = random() % distinct;
          // Repeated ascending runs: 7 keys give 0 to 6, then 0 again. Shape 0 keeps the random
          // key.
          if (shape == 1)
            key = static_cast<std::uint32_t>(i % distinct);  // runs
          // Repeated descending runs: 9 items with 7 keys give 2, 1, 0, 6, 5, 4, 3, 2, 1.
          if (shape == 2) key = static_cast<std::uint32_t>((n - i) % distinct);
          items[i] = {key, static_cast<std::uint32_t>(i)};
        }
        std::vector<Item> plain = items;
        shell_sort(std::span<Item>(plain), greater);
        shell_sort_by_passes(std::span<Item>(items), greater);
        ASSERT_EQ(items.size(), plain.size());
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(items[i].key, plain[i].key) << i;
          ASSERT_EQ(items[i].id, plain[i].id) << i;
        }
      }
    }
  }
}

}  // namespace
