// The record list: its operations keep head, tail and every link consistent,
// and list_sort leaves exactly the order of the Shell sort run literally on
// the linked list.
#include "lib/echo_sort.h"
#include "lib/record_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lib/node_addr.h"

namespace {

struct Item {
  NodeAddr addr;
  int id = 0;  // tells equal addresses apart
};

using ItemList = RecordList<Item>;

ItemList make_list(const std::vector<NodeAddr>& addrs) {
  ItemList list;
  int id = 0;
  for (const NodeAddr& a : addrs) {
    const auto* e = list_append_new(list, Item{a, id++}, 0);
    EXPECT_NE(e, nullptr);
  }
  return list;
}

std::vector<int> ids(const ItemList& list) {
  std::vector<int> out;
  for (const auto& e : list) out.push_back(e.payload.id);
  return out;
}

// Walks both ways and checks that every next has a matching prev and that
// head and tail are the ends.
void expect_consistent(const ItemList& list, std::size_t expected_count) {
  std::size_t n = 0;
  const ListElement<Item>* prev = nullptr;
  for (const ListElement<Item>* e = list.head.get(); e; e = e->next.get()) {
    EXPECT_EQ(e->prev, prev);
    prev = e;
    ++n;
  }
  EXPECT_EQ(list.tail, prev);
  EXPECT_EQ(n, expected_count);
  std::size_t back = 0;
  for (const ListElement<Item>* e = list.tail; e; e = e->prev) ++back;
  EXPECT_EQ(back, expected_count);
}

int compare_items(const Item& a, const Item& b) {
  return compare_node_addr(a.addr, b.addr);
}

// The sort exactly as its algorithm is written: reaching elements by counting
// from the head and walking prev, relinking with list_swap.
void literal_shell_sort(ItemList& list) {
  const std::size_t n = list_count(list);
  if (n <= 1) return;
  std::size_t g = 1;
  while (g * 2 <= n) g *= 2;
  while (g > 0) {
    ListElement<Item>* a = list.head.get();
    ListElement<Item>* b = list_nth(list, g);
    while (b) {
      if (compare_items(a->payload, b->payload) > 0) {
        list_swap(list, a, b);
        ListElement<Item>* const t = a;
        a = b;
        b = t;
        ListElement<Item>* const x = a;
        for (;;) {
          ListElement<Item>* y = x;
          for (std::size_t k = 0; k < g && y; ++k) y = y->prev;
          if (!y || compare_items(y->payload, x->payload) <= 0) break;
          list_swap(list, y, x);
          if (x == a) a = y;
        }
      }
      a = a->next.get();
      b = b->next.get();
    }
    g /= 2;
  }
}

}  // namespace

TEST(RecordList, AppendCountNthAndFind) {
  ItemList list;
  EXPECT_EQ(list_count(list), 0u);
  EXPECT_EQ(list_nth(list, 0), nullptr);
  const auto* a = list_append(list, list_new_element(Item{{1, 1}, 0}), 3);
  const auto* b = list_append(list, list_new_element(Item{{2, 2}, 1}), 3);
  const auto* c = list_append(list, list_new_element(Item{{2, 2}, 2}), 4);
  expect_consistent(list, 3);
  EXPECT_EQ(a->key, 3);
  EXPECT_EQ(list_nth(list, 0), a);
  EXPECT_EQ(list_nth(list, 2), c);
  EXPECT_EQ(list_nth(list, 3), nullptr);
  EXPECT_EQ(list_find_key(list, 3), b);  // the one nearer the tail
  EXPECT_EQ(list_find_key(list, 9), nullptr);
  EXPECT_EQ(list_find_addr(list, NodeAddr{2, 2}),
            b);  // the one nearer the head
  EXPECT_EQ(list_find_addr(list, NodeAddr{2, 3}), nullptr);
}

TEST(RecordList, SwapKeepsEveryLinkConsistent) {
  struct Case {
    std::size_t i, j;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, 2, {0, 2, 1, 3, 4}},  // neighbours
      {2, 1, {0, 2, 1, 3, 4}},  // neighbours, given the other way round
      {0, 4, {4, 1, 2, 3, 0}},  // head and tail
      {0, 1, {1, 0, 2, 3, 4}},  // head and its successor
      {3, 4, {0, 1, 2, 4, 3}},  // tail and its predecessor
      {1, 3, {0, 3, 2, 1, 4}},  // apart, in the middle
      {2, 2, {0, 1, 2, 3, 4}},  // itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << " <-> " << c.j);
    ItemList list = make_list({{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}});
    list_swap(list, list_nth(list, c.i), list_nth(list, c.j));
    expect_consistent(list, 5);
    EXPECT_EQ(ids(list), c.expected);
  }
  ItemList pair = make_list({{1, 0}, {1, 1}});
  list_swap(pair, pair.tail, pair.head.get());
  expect_consistent(pair, 2);
  EXPECT_EQ(ids(pair), (std::vector<int>{1, 0}));
}

TEST(RecordList, UnlinkTakeAndFree) {
  ItemList list = make_list({{1, 0}, {1, 1}, {1, 2}});
  EXPECT_TRUE(list_unlink(list, list_nth(list, 1)));
  expect_consistent(list, 2);
  std::unique_ptr<ListElement<Item>> taken = list_take(list, list.tail);
  EXPECT_EQ(taken->payload.id, 2);
  EXPECT_EQ(taken->prev, nullptr);
  EXPECT_EQ(taken->next, nullptr);
  expect_consistent(list, 1);
  EXPECT_FALSE(list_unlink(list, list.head.get()));  // the only element
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.tail, nullptr);

  list_append(list, std::move(taken), 5);  // an element may join again
  list_free(list);
  expect_consistent(list, 0);
  ASSERT_NE(list_append_new(list, Item{{1, 1}, 9}, 0), nullptr);  // reusable
  expect_consistent(list, 1);
}

TEST(RecordList, LongListsAreFreedWithoutRecursion) {
  ItemList list;
  for (int i = 0; i < 200000; ++i)
    ASSERT_NE(list_append_new(list, Item{{1, 1}, i}, 0), nullptr);
  ItemList moved = std::move(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list_count(moved), 200000u);
}  // destructor of 200000 elements must not overflow the stack

TEST(ListSort, SortsTheWrittenExamples) {
  struct Case {
    std::vector<NodeAddr> in;
    std::vector<NodeAddr> out;
  };
  const Case cases[] = {
      {{}, {}},
      {{{5, 5}}, {{5, 5}}},
      {{{200, 1}, {1000, 5}, {1000, 2}}, {{1000, 2}, {1000, 5}, {200, 1}}},
      // Powers of two: the first gap equals the length and compares nothing.
      {{{1, 4}, {1, 3}, {1, 2}, {1, 1}}, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {{{1, 8}, {1, 7}, {1, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}},
       {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.size());
    ItemList list = make_list(c.in);
    list_sort_by_addr(list);
    expect_consistent(list, c.out.size());
    std::vector<NodeAddr> got;
    for (const auto& e : list) got.push_back(e.payload.addr);
    EXPECT_EQ(got, c.out);
  }
}

TEST(ListSort, LeavesTheOrderOfTheLiteralSortOnRandomLists) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 600; ++round) {
    const std::size_t n = random() % 150;
    // Few distinct values, so that many elements compare equal; node
    // numbers from 32768 up make the comparison cyclic.
    const unsigned spread = 1 + random() % 6;
    std::vector<NodeAddr> addrs;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t net = static_cast<std::uint16_t>(
          (random() % spread) * 350 + (random() % 2) * 9);
      std::uint16_t node = static_cast<std::uint16_t>(random() % spread);
      if (round % 3 == 0) node = static_cast<std::uint16_t>(node * 16000);
      if (round % 3 == 1) node = static_cast<std::uint16_t>(random());
      addrs.push_back({net, node});
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", n " << n);
    ItemList fast = make_list(addrs);
    ItemList by_addr = make_list(addrs);
    ItemList plain = make_list(addrs);
    list_sort(fast, compare_items);
    list_sort_by_addr(by_addr);
    literal_shell_sort(plain);
    expect_consistent(fast, n);
    expect_consistent(by_addr, n);
    ASSERT_EQ(ids(fast), ids(plain));
    ASSERT_EQ(ids(by_addr), ids(plain));
  }
}

TEST(ListSort, ComparisonOnElementsMaySeeTheKey) {
  ItemList list;
  for (int k : {3, 1, 2, 1})
    ASSERT_NE(
        list_append_new(list, Item{{1, 1}, k}, static_cast<std::uint16_t>(k)),
        nullptr);
  list_sort(list, [](const ListElement<Item>& a, const ListElement<Item>& b) {
    return a.key - b.key;
  });
  std::vector<int> keys;
  for (const auto& e : list) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<int>{1, 1, 2, 3}));
}

TEST(ListSort, WalkingFallbackMatchesTheArrayVersion) {
  // The fallback used when no index array can be had is the same sort.
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    std::vector<NodeAddr> addrs;
    const std::size_t n = random() % 80;
    for (std::size_t i = 0; i < n; ++i)
      addrs.push_back({static_cast<std::uint16_t>(random() % 4 * 1000),
                       static_cast<std::uint16_t>(random() % 3 * 20000)});
    ItemList a = make_list(addrs);
    ItemList b = make_list(addrs);
    list_sort(a, compare_items);
    auto cmp = compare_items;
    record_list_detail::list_sort_walking(b, cmp);
    expect_consistent(b, n);
    ASSERT_EQ(ids(a), ids(b));
  }
}

TEST(ListSort, WeakOrderVersionLeavesTheSameOrder) {
  // Node numbers below 32768 make compare_node_addr a strict weak ordering;
  // then the stable passes must reproduce the Shell sort exactly, also on the
  // interleaved and descending inputs on which insertion gives up half-way.
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = random() % 400;
    std::vector<NodeAddr> addrs;
    for (std::size_t i = 0; i < n; ++i) {
      if (round % 4 == 0) {
        addrs.push_back(
            {7, static_cast<std::uint16_t>(i % 2 ? 30000 + i / 2 : i / 2)});
        continue;
      }
      if (round % 4 == 1) {  // descending, with runs of equal nodes
        addrs.push_back({7, static_cast<std::uint16_t>((n - i) / 3)});
        continue;
      }
      addrs.push_back(
          {static_cast<std::uint16_t>(random() % 5 * 333),
           static_cast<std::uint16_t>(random() % (1 + round % 20))});
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", n " << n);
    std::vector<NodeAddr> copy = addrs;
    ASSERT_TRUE(node_order_is_consistent(copy));
    ItemList fast = make_list(addrs);
    ItemList plain = make_list(addrs);
    list_sort_weak_order(fast, compare_items);
    literal_shell_sort(plain);
    expect_consistent(fast, n);
    ASSERT_EQ(ids(fast), ids(plain));
  }
}

TEST(ListSort, ConsistencyOfTheNodeOrder) {
  struct Case {
    std::vector<NodeAddr> addrs;
    bool consistent;
  };
  const Case cases[] = {
      {{}, true},
      {{{1, 0}, {1, 32767}, {2, 65535}}, true},
      {{{1, 0}, {1, 32768}}, false},  // 0 - 32768 and 32768 - 0 both < 0
      {{{1, 65535}, {2, 0}, {1, 100}}, false},
      {{{1, 40000}, {1, 65535}, {2, 1}}, true},  // a span within one half
  };
  for (const Case& c : cases) {
    std::vector<NodeAddr> copy = c.addrs;
    EXPECT_EQ(node_order_is_consistent(copy), c.consistent);
  }
}

TEST(ListSort, StablePassesAloneLeaveTheSameOrder) {
  // Every pass done by the stable pass (as when insertion gives up at once),
  // on lists with many equal addresses.
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 2 + random() % 300;
    std::vector<NodeAddr> addrs;
    for (std::size_t i = 0; i < n; ++i)
      addrs.push_back({static_cast<std::uint16_t>(random() % 3 * 1000),
                       static_cast<std::uint16_t>(random() % (1 + round % 7))});
    SCOPED_TRACE(testing::Message() << "round " << round << ", n " << n);
    ItemList fast = make_list(addrs);
    ItemList plain = make_list(addrs);
    auto compare = compare_items;
    std::vector<ListElement<Item>*> at = record_list_detail::unchain(fast, n);
    std::vector<ListElement<Item>*> group;
    for (std::size_t g = record_list_detail::first_gap(n); g > 0; g /= 2)
      record_list_detail::stable_pass(at, g, compare, group);
    record_list_detail::relink(fast, at);
    literal_shell_sort(plain);
    expect_consistent(fast, n);
    ASSERT_EQ(ids(fast), ids(plain));
  }
}
