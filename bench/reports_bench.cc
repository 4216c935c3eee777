// The five report programs on the largest inputs the formats allow: a path
// tree of 65535 nodes, a SEEN-BY list of 65535 entries (em_via with 50
// links), a chain of 65535 nodes for em_probe and a traffic file of 65535
// authors. Each run is a whole program start, load, report and exit, with
// its report going to /dev/null.
//
// The programs are found beside this binary's build: <build>/bin/em_*.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/bench_spawn.h"

namespace {

constexpr int kNodes = 65535;
constexpr int kNodesPerNet = 500;

using bench_inputs::put16;
using bench_inputs::put32;
using bench_inputs::write_file;

// Nets of 500 nodes, written in the file's address order: nets as decimal
// text. Every node hangs below a random earlier one, so the depth stays
// small and every report has the whole tree to walk.
struct Fixture {
  std::string dir;
  std::vector<std::pair<int, int>> addr;  // in file order

  Fixture() {
    char pattern[] = "/tmp/echomap-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    std::vector<int> nets;
    for (int n = 1; n <= (kNodes + kNodesPerNet - 1) / kNodesPerNet; ++n)
      nets.push_back(n);
    std::sort(nets.begin(), nets.end(), [](int a, int b) {
      return std::to_string(a) < std::to_string(b);
    });
    for (int net : nets)
      for (int node = 0; node < kNodesPerNet &&
                         static_cast<int>(addr.size()) < kNodes;
           ++node)
        addr.push_back({net, node});
    std::mt19937 random(65535);
    std::string ptr;
    std::string snl;
    for (int i = 0; i < kNodes; ++i) {
      ptr.append(8, '\0');
      put16(ptr, static_cast<std::uint32_t>(i));
      put16(ptr, static_cast<std::uint32_t>(addr[i].first));
      put16(ptr, static_cast<std::uint32_t>(addr[i].second));
      put32(ptr, 1700000000u + random() % 1000000u);
      put32(ptr, i == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random() % i));
      put16(ptr, 0xFFFF);
      ptr += i != 0 && random() % 10 == 0 ? '*' : ' ';
      put32(ptr, 0xFFFFFFFFu);
      put16(ptr, 0);
      put32(ptr, 0);
      put16(snl, static_cast<std::uint32_t>(addr[i].first));
      put16(snl, static_cast<std::uint32_t>(addr[i].second));
      put32(snl, 0x00010001u);
      snl += random() % 20 == 0 ? '*' : ' ';
      put32(snl, 1700000000u);
    }
    write_file(dir + "/big.ptr", ptr);
    write_file(dir + "/big.snl", snl);
    std::string links;
    for (int k = 0; k < 50; ++k) {
      const auto& a = addr[random() % addr.size()];
      links += std::to_string(a.first) + "/" + std::to_string(a.second) + "\n";
    }
    write_file(dir + "/links.lst", links);
    std::string trf;
    put16(trf, kNodes);
    put32(trf, 1700000300u);
    for (int i = 0; i < kNodes; ++i) {
      for (std::uint32_t w : {2u, static_cast<std::uint32_t>(addr[i].first),
                              static_cast<std::uint32_t>(addr[i].second), 0u})
        put16(trf, w);
      put16(trf, 3);
      for (std::uint32_t e = 0; e < 3; ++e) {
        put32(trf, 1700000000u + e * 100u);
        put32(trf, 100u + static_cast<std::uint32_t>(random() % 5000u));
      }
    }
    write_file(dir + "/big.trf", trf);
    // A chain of 65535 nodes of one path date, every entry suspect: four
    // short lines per node, each with the origin at the end of the chain.
    std::string chain_ptr;
    std::string chain_snl;
    for (int i = 0; i < kNodes; ++i) {
      chain_ptr.append(8, '\0');
      put16(chain_ptr, static_cast<std::uint32_t>(i));
      put16(chain_ptr, 1);
      put16(chain_ptr, static_cast<std::uint32_t>(i));
      put32(chain_ptr, 1700000000u);
      put32(chain_ptr, i == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(i - 1));
      put16(chain_ptr, 0xFFFF);
      chain_ptr += ' ';
      put32(chain_ptr, 0xFFFFFFFFu);
      put16(chain_ptr, 0);
      put32(chain_ptr, 0);
      put16(chain_snl, 1);
      put16(chain_snl, static_cast<std::uint32_t>(i));
      put32(chain_snl, 0x00010001u);
      chain_snl += '*';
      put32(chain_snl, 1700000000u);
    }
    write_file(dir + "/chain.ptr", chain_ptr);
    write_file(dir + "/chain.snl", chain_snl);
  }
  ~Fixture() {
    for (const char* name : {"big.ptr", "big.snl", "big.trf", "links.lst",
                             "chain.ptr", "chain.snl"})
      std::remove((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

int run(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), bench_spawn::program(program));
  return bench_spawn::run(args);
}

void bench_program(benchmark::State& state, const std::string& program,
                   std::vector<std::string> options,
                   const std::string& base_name = "big") {
  const std::string base = fixture().dir + "/" + base_name;
  std::vector<std::string> args = {base};
  for (const std::string& o : options)
    args.push_back(o == "@links" ? "link:" + fixture().dir + "/links.lst" : o);
  for (auto _ : state) {
    if (run(program, args) != 0) {
      state.SkipWithError((program + " failed").c_str());
      break;
    }
  }
}

void BM_Draw(benchmark::State& s) { bench_program(s, "em_draw", {}); }
void BM_DrawRootAtLeaf(benchmark::State& s) {
  const auto& a = fixture().addr.back();
  bench_program(s, "em_draw",
                {"root:" + std::to_string(a.first) + "/" + std::to_string(a.second)});
}
void BM_Subs(benchmark::State& s) { bench_program(s, "em_subs", {}); }
void BM_Probe(benchmark::State& s) { bench_program(s, "em_probe", {}); }
void BM_ProbeChainOfOneDate(benchmark::State& s) {
  bench_program(s, "em_probe", {}, "chain");
}
void BM_Via50Links(benchmark::State& s) { bench_program(s, "em_via", {"@links"}); }
void BM_VolumeByMessages(benchmark::State& s) {
  bench_program(s, "em_volume", {"sort:m"});
}

BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawRootAtLeaf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Subs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Probe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProbeChainOfOneDate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Via50Links)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VolumeByMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
