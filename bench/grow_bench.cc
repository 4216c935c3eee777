// em_grow on generated networks, run as the sysop runs it: a whole program
// run per iteration, timed, with its peak memory (maximum resident set) as a
// counter. Goals: the 20,000-node network with 5,000 records of about 1,000
// SEEN-BY entries each under 2 s on one core and 300 MB; the file at the
// formats' limit of 65535 records finishes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "lib/isp_file.h"

extern char** environ;

namespace {

using bench_inputs::make_isp;
using bench_inputs::make_network;
using bench_inputs::Network;

std::string em_grow_path() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::abort();
  std::string dir(self, static_cast<std::size_t>(n));
  dir.resize(dir.rfind('/'));
  return dir + "/../bin/em_grow";
}

// Runs em_grow on the base name; returns the peak resident set in kB.
long run_em_grow(const std::string& base) {
  const std::string program = em_grow_path();
  std::vector<char*> argv{const_cast<char*>(program.c_str()),
                          const_cast<char*>(base.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // GROW_BENCH_SHOW=1 lets the progress lines through, to see the stages.
  if (std::getenv("GROW_BENCH_SHOW") == nullptr)
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                  environ) != 0)
    std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return usage.ru_maxrss;
}

void run_case(benchmark::State& state, int nodes, int hubs, int writers_count,
              int seen) {
  std::mt19937 rng(42);
  const Network net = make_network(nodes, hubs, rng);
  std::vector<int> writers(nodes);
  for (int i = 0; i < nodes; ++i) writers[i] = i;
  std::shuffle(writers.begin() + 1, writers.end(), rng);
  writers.resize(writers_count);
  const std::vector<std::uint8_t> isp = make_isp(net, writers, seen, rng);
  char dir_template[] = "/tmp/grow-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string base = dir + "/area";
  std::FILE* f = std::fopen((base + ".isp").c_str(), "wb");
  std::fwrite(isp.data(), 1, isp.size(), f);
  std::fclose(f);
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, run_em_grow(base));
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["isp_MB"] = static_cast<double>(isp.size()) / 1e6;
  for (const char* ext : {".isp", ".ptr", ".snl"})
    std::remove((base + ext).c_str());
  rmdir(dir.c_str());
}

void BM_GrowLargeNetwork(benchmark::State& state) {
  run_case(state, 20000, 1000, 5000, 1000);
}
BENCHMARK(BM_GrowLargeNetwork)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_GrowAtRecordLimit(benchmark::State& state) {
  run_case(state, 65535, 255, 65535, 30);
}
BENCHMARK(BM_GrowAtRecordLimit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
