// list_sort on lists as large as the file formats allow (65535 records).
#include <benchmark/benchmark.h>

#include <random>

#include "lib/echo_sort.h"
#include "lib/node_addr.h"
#include "lib/record_list.h"

namespace {

void BM_ListSortNodeAddr(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::mt19937 random(42);
  std::vector<NodeAddr> addrs(n);
  for (NodeAddr& a : addrs)
    a = {static_cast<std::uint16_t>(random() % 6000),
         static_cast<std::uint16_t>(random() % 1000)};
  for (auto _ : state) {
    state.PauseTiming();
    RecordList<NodeAddr> list;
    for (const NodeAddr& a : addrs)
      if (!list_append_new(list, a, 0)) state.SkipWithError("no memory");
    state.ResumeTiming();
    list_sort_by_addr(list);
    benchmark::DoNotOptimize(list.head.get());
    state.PauseTiming();
    list_free(list);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ListSortNodeAddr)
    ->Arg(1000)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond);

namespace {

// The classic bad input of power-of-two gaps: the small half on the even
// places, the large half on the odd ones, so little mixes before the gap 1.
void BM_ListSortInterleaved(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<NodeAddr> addrs(n);
  for (std::size_t i = 0; i < n; ++i)
    addrs[i] = {100, static_cast<std::uint16_t>(i % 2 ? 16000 + i / 4 : i / 4)};
  for (auto _ : state) {
    state.PauseTiming();
    RecordList<NodeAddr> list;
    for (const NodeAddr& a : addrs)
      if (!list_append_new(list, a, 0)) state.SkipWithError("no memory");
    state.ResumeTiming();
    list_sort_by_addr(list);
    benchmark::DoNotOptimize(list.head.get());
    state.PauseTiming();
    list_free(list);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ListSortInterleaved)->Arg(65535)->Unit(benchmark::kMillisecond);

#include "lib/trf_merge.h"

namespace {

// The traffic of a large em_collect run: a few hundred authors, dates to
// the minute, so that some (author, date) pairs repeat and the exact form
// of the sort has to place the equal ones.
std::vector<TrafficRecord> traffic_records(std::size_t n) {
  std::mt19937 random(7);
  std::vector<FullAddr> authors(400);
  for (FullAddr& a : authors)
    a = {2, static_cast<std::uint16_t>(random() % 6000),
         static_cast<std::uint16_t>(random() % 1000),
         static_cast<std::uint16_t>(random() % 4 == 0 ? random() % 50 : 0)};
  std::vector<TrafficRecord> records(n);
  for (std::size_t i = 0; i < n; ++i)
    records[i] = {authors[random() % authors.size()],
                  static_cast<TimeValue>(1767225600 + 60 * (random() % 40000)),
                  static_cast<std::uint32_t>(500 + random() % 8000)};
  return records;
}

void BM_TrafficSortByAuthorAndDate(benchmark::State& state) {
  const std::vector<TrafficRecord> records =
      traffic_records(static_cast<std::size_t>(state.range(0)));
  std::vector<TrafficRecord> work;
  for (auto _ : state) {
    work = records;
    sort_traffic_records(work);
    benchmark::DoNotOptimize(work.data());
  }
}

// em_inbound's traffic: sorted by author only, so nearly every record has
// equal neighbours.
void BM_TrafficSortByAuthor(benchmark::State& state) {
  const std::vector<TrafficRecord> records =
      traffic_records(static_cast<std::size_t>(state.range(0)));
  std::vector<TrafficRecord> work;
  for (auto _ : state) {
    work = records;
    sort_by_full_addr(
        std::span<TrafficRecord>(work),
        [](const TrafficRecord& r) -> const FullAddr& { return r.author; },
        [](const TrafficRecord&) { return 0; });
    benchmark::DoNotOptimize(work.data());
  }
}

}  // namespace

BENCHMARK(BM_TrafficSortByAuthorAndDate)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficSortByAuthor)->Arg(100000)->Unit(benchmark::kMillisecond);
