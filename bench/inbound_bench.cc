// em_inbound over a directory of generated packets (three areas, messages
// of about 2 KB with SEEN-BY, PATH and Origin lines), against cat of the
// same files to /dev/null with a warm cache. The goal is at most three
// times the time of cat, with memory that does not grow with the size of a
// packet (the peak resident size is reported as a counter).
//
// Size: ECHOMAP_BENCH_INBOUND_MB megabytes of packets (default 1024), in a
// directory under TMPDIR that is removed at the end. With
// ECHOMAP_BENCH_INBOUND_DIR set, that directory is used and kept (for
// profiling em_inbound by hand: run it there as "em_inbound em.cfg").

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/bench_spawn.h"

namespace {

namespace fs = std::filesystem;

using bench_inputs::inbound_message;
using bench_inputs::packet_header;
using bench_inputs::put16;

struct Inbound {
  fs::path dir;
  std::uint64_t bytes = 0;
  std::size_t messages = 0;

  bool keep = false;

  Inbound() {
    if (const char* given = std::getenv("ECHOMAP_BENCH_INBOUND_DIR")) {
      dir = given;
      keep = true;
    } else {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern =
          std::string(tmp && *tmp ? tmp : "/tmp") + "/em-inbound-bench-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      dir = pattern;
    }
    fs::create_directories(dir / "in");
    const char* mb = std::getenv("ECHOMAP_BENCH_INBOUND_MB");
    const std::uint64_t target = (mb ? std::strtoull(mb, nullptr, 10) : 1024)
                                 << 20;
    std::mt19937 random(20261220);
    for (int packet = 0; bytes < target; ++packet) {
      std::string p = packet_header();
      while (p.size() < (4u << 20)) {
        p += inbound_message(random);
        ++messages;
      }
      put16(p, 0);
      char name[32];
      std::snprintf(name, sizeof name, "%08x.pkt", packet);
      std::ofstream(dir / "in" / name, std::ios::binary)
          .write(p.data(), static_cast<std::streamsize>(p.size()));
      bytes += p.size();
    }
    std::ofstream(dir / "em.cfg") << "LINK 2:5020/1\nNETFILE in\nTEMPFILE .\n"
                                     "ECHOAREA SU.GENERAL su.general\n"
                                     "ECHOAREA R50.SYSOP r50.sysop\n"
                                     "ECHOAREA FIDO.TEST fido.test\n";
  }
  ~Inbound() {
    if (keep) return;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Inbound& inbound() {
  static Inbound instance;
  return instance;
}

// Runs a program in the inbound's directory with its output thrown away;
// returns the peak resident size of the child in kilobytes.
long run(const std::vector<std::string>& argv) {
  return bench_spawn::run_quiet(argv, inbound().dir).peak_rss_kb;
}

void BM_CatPackets(benchmark::State& state) {
  std::vector<std::string> argv{"cat"};
  for (const auto& e : fs::directory_iterator(inbound().dir / "in"))
    argv.push_back(e.path().string());
  for (auto _ : state) run(argv);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * inbound().bytes));
}

void BM_InboundPackets(benchmark::State& state) {
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : {"su.general", "r50.sysop", "fido.test"})
      for (const char* ext : {".isp", ".trf"})
        fs::remove(inbound().dir / (std::string(f) + ext));
    state.ResumeTiming();
    peak = std::max(peak, run({bench_spawn::program("em_inbound"), "em.cfg",
                               "root:463/68"}));
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * inbound().bytes));
  state.counters["messages"] = static_cast<double>(inbound().messages);
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
}

BENCHMARK(BM_CatPackets)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_InboundPackets)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
