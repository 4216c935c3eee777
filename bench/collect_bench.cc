// em_collect on generated echomail: realistic texts of about 2 KB with
// SEEN-BY lists of 100 to 300 entries and a few hundred entry nodes.
//  - ScanMessages: the scanner alone, against ReadTextOnce (copying the
//    texts and finding their line ends, what any reader of them costs).
//  - CollectFirstRun / CollectNothingNew: the program on a Squish base of
//    that many messages, against CatSqd (reading the .sqd once).
// ECHOMAP_BENCH_MESSAGES sets the size of the base (default 50000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/bench_spawn.h"
#include "bench/bench_stamps.h"
#include "lib/echo_scan.h"

// The fixture writer of the tests, compiled in: the benchmarks link only the
// library.
#include "tests/support/fixture_bytes.cc"
#include "tests/support/squish_writer.cc"

namespace {

using bench_inputs::echomail_text;

class QuietLog : public CollectorLog {
 public:
  void end_progress() override {}
  void log(std::string_view) override {}
  void err(std::string_view) override {}
  void out(std::string_view) override {}
};

std::size_t bench_messages() {
  const char* n = std::getenv("ECHOMAP_BENCH_MESSAGES");
  return n != nullptr ? std::strtoul(n, nullptr, 10) : 50000;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = [] {
    std::mt19937 rng(2026);
    std::vector<std::string> v;
    for (int i = 0; i < 20000; ++i) v.push_back(echomail_text(rng));
    return v;
  }();
  return all;
}

void BM_ReadTextOnce(benchmark::State& state) {
  texts();  // generated outside the timing
  std::string buffer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t lines = 0;
    for (const std::string& t : texts()) {
      buffer.assign(t);
      for (const char *p = buffer.data(), *end = p + buffer.size();
           (p = static_cast<const char*>(std::memchr(p, '\r', end - p))) !=
           nullptr;
           ++p)
        ++lines;
      bytes += t.size();
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadTextOnce)->Unit(benchmark::kMillisecond);

void BM_ScanMessages(benchmark::State& state) {
  texts();  // generated outside the timing
  const std::string scan_path = "/tmp/collect_bench.$$$";
  QuietLog log;
  const std::vector<NodeAddr> node_list = {{5020, 12000}};
  ScanSettings settings;
  settings.root = {5020, 12000};
  settings.node_list = node_list;
  std::string buffer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    ScanFileWriter scan;
    if (!scan.open(scan_path)) state.SkipWithError("no scan file");
    SeenRecordList collected;
    long number = static_cast<long>(texts().size());
    for (const std::string& t : texts()) {
      buffer.assign(t);
      TrafficRecord traffic;
      if (scan_message(std::string_view(buffer), number--,
                       0, collected, &traffic, scan, settings, log) != SCAN_OK)
        state.SkipWithError("scan failed");
      bytes += t.size();
    }
    benchmark::DoNotOptimize(collected.size());
    if (!scan.close()) state.SkipWithError("scan file");
  }
  std::remove(scan_path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ScanMessages)->Unit(benchmark::kMillisecond);

// A base of bench_messages() messages in a directory of its own.
const std::string& base_dir() {
  static const std::string dir = [] {
    const std::string d = "/tmp/collect_bench_base";
    std::filesystem::create_directories(d);
    SquishFixture base;
    const std::size_t n = bench_messages();
    for (std::size_t i = 0; i < n; ++i) {
      SquishFixtureMessage m;
      m.date_written = m.date_arrived = bench_stamps::minute_stamp(i);
      m.text = texts()[i % texts().size()];
      base.messages.push_back(std::move(m));
    }
    write_squish_fixture(d + "/echo", base);
    return d;
  }();
  return dir;
}

std::string program() { return bench_spawn::program("em_collect"); }

using bench_spawn::run;

void BM_CatSqd(benchmark::State& state) {
  const std::string sqd = base_dir() + "/echo.sqd";
  for (auto _ : state)
    if (run({"/bin/cat", sqd}) != 0) state.SkipWithError("cat failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(
      std::filesystem::file_size(sqd) * state.iterations()));
}
BENCHMARK(BM_CatSqd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CollectFirstRun(benchmark::State& state) {
  const std::string base = base_dir() + "/echo";
  for (auto _ : state) {
    std::remove((base + ".isp").c_str());
    std::remove((base + ".trf").c_str());
    if (run({program(), base, "root:5020/12000"}) != 0)
      state.SkipWithError("em_collect failed");
  }
}
BENCHMARK(BM_CollectFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CollectNothingNew(benchmark::State& state) {
  const std::string base = base_dir() + "/echo";
  if (run({program(), base, "root:5020/12000"}) != 0)
    state.SkipWithError("em_collect failed");
  for (auto _ : state)
    if (run({program(), base, "root:5020/12000"}) != 0)
      state.SkipWithError("em_collect failed");
}
BENCHMARK(BM_CollectNothingNew)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
