#include "lib/echo_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lib/echo_scan.h"
#include "lib/record_list.h"
#include "lib/trf_merge.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Small ranges make equal and near-equal values common; the high range
// reaches the node numbers that compare cyclically.
std::uint16_t random_number(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:
      return static_cast<std::uint16_t>(rng() % 5);
    case 1:
      return static_cast<std::uint16_t>(rng() % 1200);
    case 2:
      return static_cast<std::uint16_t>(30000 + rng() % 8000);
    default:
      return static_cast<std::uint16_t>(rng());
  }
}

TEST(EchoSort, FastComparisonsAgreeWithThePlainOnes) {
  std::mt19937 rng(20261220);
  for (int i = 0; i < 200000; ++i) {
    const NodeAddr a{random_number(rng), random_number(rng)};
    const NodeAddr b{random_number(rng), random_number(rng)};
    ASSERT_EQ(sign(fast_compare_node_addr(a, b)),
              sign(compare_node_addr(a, b)));
    const FullAddr fa{random_number(rng), random_number(rng),
                      random_number(rng), random_number(rng)};
    FullAddr fb{random_number(rng), random_number(rng), random_number(rng),
                random_number(rng)};
    if (rng() % 2) fb.zone = fa.zone;
    if (rng() % 2) fb.net = fa.net;
    ASSERT_EQ(sign(fast_compare_full_addr(fa, fb)),
              sign(compare_full_addr(fa, fb)));
  }
}

// Every net's place in the text order, against a sort of the texts.
TEST(EchoSort, NetRanksAreTheOrderOfTheDecimalTexts) {
  std::vector<std::pair<std::string, unsigned>> texts;
  for (unsigned net = 0; net < 65536; ++net)
    texts.emplace_back(std::to_string(net), net);
  std::sort(texts.begin(), texts.end());
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(net_text_rank(static_cast<std::uint16_t>(texts[i].second)), i)
        << texts[i].first;
}

TEST(EchoSort, ArraySortLeavesTheOrderOfTheListSort) {
  std::mt19937 rng(7);
  for (int round = 0; round < 600; ++round) {
    // Odd rounds keep to small numbers, where a quicker sort may be used;
    // some of them give equal records, some equal keys of different size.
    const bool narrow = round % 2 == 1;
    const std::size_t n = round % 10 == 9 ? rng() % 3000 : rng() % 300;
    std::vector<TrafficRecord> records;
    RecordList<TrafficRecord> list;
    for (std::size_t i = 0; i < n; ++i) {
      TrafficRecord r;
      if (narrow) {
        r.author = {2, static_cast<std::uint16_t>(5000 + rng() % 30),
                    static_cast<std::uint16_t>(rng() % 20),
                    static_cast<std::uint16_t>(rng() % 2)};
        r.date = static_cast<TimeValue>(rng() % (round % 3 ? 100000 : 6));
        r.size = round % 5 ? 7 : static_cast<std::uint32_t>(i);
      } else {
        r.author = {static_cast<std::uint16_t>(rng() % 3), random_number(rng),
                    static_cast<std::uint16_t>(rng() % 3), random_number(rng)};
        r.date = static_cast<TimeValue>(rng() % 4);
        r.size = static_cast<std::uint32_t>(i);  // tells equal records apart
      }
      records.push_back(r);
      ASSERT_NE(list_append_new(list, r, 0), nullptr);
    }
    sort_traffic_records(records);
    list_sort(list, [](const TrafficRecord& a, const TrafficRecord& b) {
      const int r = compare_full_addr(a.author, b.author);
      if (r != 0) return r;
      return a.date > b.date ? 1 : a.date < b.date ? -1 : 0;
    });
    std::size_t i = 0;
    for (auto* e = list.head.get(); e; e = e->next.get(), ++i)
      ASSERT_TRUE(e->payload.size == records[i].size &&
                  e->payload.date == records[i].date &&
                  e->payload.author == records[i].author)
          << "round " << round;
  }
}

TEST(EchoSort, AddressListSortMatchesListSort) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    AddrList seen;
    RecordList<NodeAddr> list;
    const std::size_t n = rng() % 400;
    for (std::size_t i = 0; i < n; ++i) {
      const NodeAddr a{random_number(rng), random_number(rng)};
      if (seen.contains(a)) continue;
      ASSERT_TRUE(seen.append_unique(a));
      ASSERT_NE(list_append_new(list, a, 0), nullptr);
    }
    seen.sort_by_addr();
    list_sort_by_addr(list);
    std::size_t i = 0;
    for (auto* e = list.head.get(); e; e = e->next.get(), ++i)
      ASSERT_EQ(e->payload, seen.items()[i]) << "round " << round;
  }
}

// Long lists whose nodes all compare plainly: the sort by bytes.
TEST(EchoSort, LongPlainAddressListsMatchListSort) {
  std::mt19937 rng(12);
  for (int round = 0; round < 200; ++round) {
    AddrList seen;
    RecordList<NodeAddr> list;
    const std::size_t n = 60 + rng() % 300;
    for (std::size_t i = 0; i < n; ++i) {
      const NodeAddr a{random_number(rng),
                       static_cast<std::uint16_t>(
                           round % 2 ? rng() % 3000 : 20000 + rng() % 12000)};
      if (seen.contains(a)) continue;
      ASSERT_TRUE(seen.append_unique(a));
      ASSERT_NE(list_append_new(list, a, 0), nullptr);
    }
    seen.sort_by_addr();
    list_sort_by_addr(list);
    std::size_t i = 0;
    for (auto* e = list.head.get(); e; e = e->next.get(), ++i)
      ASSERT_EQ(e->payload, seen.items()[i]) << "round " << round;
    ASSERT_EQ(i, seen.size());
  }
}

TEST(EchoSort, RecordListSortMatchesListSort) {
  std::mt19937 rng(13);
  for (int round = 0; round < 300; ++round) {
    const bool narrow = round % 2 == 1;
    SeenRecordList seen;
    RecordList<SeenRecord> list;
    const std::size_t n = rng() % 400;
    for (std::size_t i = 0; i < n; ++i) {
      SeenRecord r;
      r.addr = narrow ? NodeAddr{static_cast<std::uint16_t>(rng() % 1500),
                                 static_cast<std::uint16_t>(rng() % 300)}
                      : NodeAddr{random_number(rng), random_number(rng)};
      r.date = static_cast<TimeValue>(i);
      const int key = static_cast<int>(rng() % 2);
      // Only em_inbound holds an address twice, under two areas.
      if (seen.find(key, r.addr) != nullptr) continue;
      ASSERT_EQ(seen.append(key, r), SCAN_OK);
      ASSERT_NE(list_append_new(list, r, static_cast<std::uint16_t>(key)),
                nullptr);
    }
    seen.sort_by_addr();
    list_sort_by_addr(list);
    std::size_t i = 0;
    for (auto* e = list.head.get(); e; e = e->next.get(), ++i)
      ASSERT_EQ(e->payload.date, seen.elements()[i].rec.date)
          << "round " << round;
  }
}


struct Item {
  std::uint32_t key;
  std::uint32_t id;  // tells equal keys apart after the sort
};

bool item_greater(const Item& a, const Item& b) { return a.key > b.key; }

// The pass-wise sort, and its form on 64-bit words, give exactly the order
// of the literal Shell sort, equal elements included.
TEST(ShellSortByPasses, MatchesTheLiteralSort) {
  std::mt19937 random(20261220);
  const std::size_t sizes[] = {0,  1,  2,   3,    7,    8,   9,
                               31, 64, 100, 1000, 4096, 5000};
  for (const std::size_t n : sizes) {
    for (const std::uint32_t distinct : {1u, 2u, 7u, 100u, 1000000u}) {
      for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(testing::Message() << n << " items, " << distinct
                                        << " keys, shape " << shape);
        std::vector<Item> items(n);
        for (std::size_t i = 0; i < n; ++i) {
          std::uint32_t key = random() % distinct;
          if (shape == 1)
            key = static_cast<std::uint32_t>(i % distinct);  // runs
          if (shape == 2) key = static_cast<std::uint32_t>((n - i) % distinct);
          items[i] = {key, static_cast<std::uint32_t>(i)};
        }
        std::vector<Item> plain = items;
        shell_sort(std::span<Item>(plain), item_greater);
        // The word form: the key in the high half, the place in the low.
        std::vector<std::uint64_t> words(n);
        for (std::size_t i = 0; i < n; ++i)
          words[i] = (std::uint64_t{items[i].key} << 32) | items[i].id;
        shell_sort_by_passes(std::span<Item>(items), item_greater);
        shell_sort_words_by_passes(std::span<std::uint64_t>(words));
        ASSERT_EQ(items.size(), plain.size());
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(items[i].key, plain[i].key) << i;
          ASSERT_EQ(items[i].id, plain[i].id) << i;
          ASSERT_EQ(words[i], (std::uint64_t{plain[i].key} << 32) | plain[i].id)
              << i;
        }
      }
    }
  }
}

// The keyed sort of addresses against list_sort with compare_node_addr
// itself: nodes close together (a total order, repeated addresses as in a
// damaged file) and far apart (cyclic), nets of every text length.
TEST(SortNodeAddrs, LeavesTheOrderOfTheListSort) {
  std::mt19937 rng(20261221);
  for (int round = 0; round < 900; ++round) {
    const int shape = round % 3;
    const std::size_t n = round % 50 == 49 ? rng() % 5000 : rng() % 400;
    std::vector<NodeAddr> addrs;
    RecordList<NodeAddr> list;
    for (std::size_t i = 0; i < n; ++i) {
      NodeAddr a;
      if (shape == 0)  // few values: repeats
        a = {static_cast<std::uint16_t>(rng() % 3 * 450 + 1),
             static_cast<std::uint16_t>(rng() % 6)};
      else if (shape == 1)  // within half the node range
        a = {random_number(rng), static_cast<std::uint16_t>(rng() % 32768)};
      else
        a = {static_cast<std::uint16_t>(rng() % 4 + 5019), random_number(rng)};
      addrs.push_back(a);
      ASSERT_NE(list_append_new(list, a, 0), nullptr);
    }
    sort_node_addrs(addrs);
    list_sort(list, [](const NodeAddr& a, const NodeAddr& b) {
      return compare_node_addr(a, b);
    });
    std::size_t i = 0;
    for (auto* e = list.head.get(); e; e = e->next.get(), ++i)
      ASSERT_EQ(e->payload, addrs[i]) << "round " << round << " at " << i;
  }
}

// The address sort of arrays (SEEN-BY lists, trees, records) against the
// literal sort with compare_node_addr itself, on the three kinds of input it
// treats apart: distinct addresses close together (std::sort), repeated
// addresses (where the literal moves decide), nodes far apart (cyclic).
TEST(SortByNodeAddr, LeavesTheOrderOfTheLiteralSort) {
  struct Entry {
    NodeAddr addr;
    std::uint32_t id;  // tells equal addresses apart
  };
  std::mt19937 rng(20261222);
  for (int round = 0; round < 1200; ++round) {
    const int shape = round % 4;
    const std::size_t n = round == 0     ? 65535
                          : round % 100 == 99 ? rng() % 20000
                                              : rng() % 500;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> seen_keys;
    for (std::size_t i = 0; i < n; ++i) {
      NodeAddr a;
      if (shape == 0)  // distinct, total: nets of every length
        a = {random_number(rng), static_cast<std::uint16_t>(i % 30000)};
      else if (shape == 1)  // repeats, total
        a = {static_cast<std::uint16_t>(rng() % 3 * 450 + 1),
             static_cast<std::uint16_t>(rng() % 40)};
      else if (shape == 2)  // cyclic
        a = {static_cast<std::uint16_t>(rng() % 4 + 5019), random_number(rng)};
      else  // one node 32768 or more away from the rest
        a = {random_number(rng),
             static_cast<std::uint16_t>(i == n / 2 ? 40000 : rng() % 7000)};
      entries.push_back({a, static_cast<std::uint32_t>(i)});
    }
    std::vector<Entry> plain = entries;
    shell_sort(std::span<Entry>(plain), [](const Entry& a, const Entry& b) {
      return compare_node_addr(a.addr, b.addr) > 0;
    });
    sort_by_node_addr(std::span<Entry>(entries),
                      [](const Entry& e) { return e.addr; });
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(entries[i].id == plain[i].id && entries[i].addr == plain[i].addr)
          << "round " << round << " at " << i;
  }
}

// The author sort (traffic of both collectors) against the literal sort:
// by author and date, and by author alone, with repeated authors, repeated
// dates and authors whose numbers compare cyclically.
TEST(SortByFullAddr, LeavesTheOrderOfTheLiteralSort) {
  struct Counted {
    FullAddr author;
    TimeValue date;
    std::uint32_t id;
  };
  std::mt19937 rng(20261224);
  for (int round = 0; round < 900; ++round) {
    const int shape = round % 3;
    const bool by_date = round % 2 == 0;
    const std::size_t n = round == 0 ? 20000 : rng() % 400;
    std::vector<Counted> items;
    for (std::size_t i = 0; i < n; ++i) {
      FullAddr a{2, static_cast<std::uint16_t>(5000 + rng() % 40),
                 static_cast<std::uint16_t>(rng() % 30),
                 static_cast<std::uint16_t>(rng() % 3)};
      if (shape == 1) a = {random_number(rng), random_number(rng),
                           random_number(rng), random_number(rng)};
      if (shape == 2) a.net = random_number(rng);
      const TimeValue date = static_cast<TimeValue>(
          rng() % (shape == 2 ? 1000000 : 5)) - 2;
      items.push_back({a, date, static_cast<std::uint32_t>(i)});
    }
    std::vector<Counted> plain = items;
    shell_sort(std::span<Counted>(plain), [&](const Counted& a, const Counted& b) {
      const int r = compare_full_addr(a.author, b.author);
      return r > 0 || (r == 0 && by_date && a.date > b.date);
    });
    sort_by_full_addr(
        std::span<Counted>(items),
        [](const Counted& c) -> const FullAddr& { return c.author; },
        [&](const Counted& c) { return by_date ? c.date : 0; });
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(items[i].id, plain[i].id) << "round " << round << " at " << i;
  }
}

}  // namespace
