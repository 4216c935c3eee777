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

#include "lib/isp_file.h"

extern char** environ;

namespace {

// A distribution tree of `size` nodes over nets of 200 nodes: the collecting
// system first, `hubs` links under it, every other node under one of the
// hubs. `moved` of the nodes later change hubs (the topology of the newer
// messages differs).
struct Network {
  std::vector<NodeAddr> addr;
  std::vector<int> parent;
  std::vector<std::vector<int>> children;
};

Network make_network(int size, int hubs, std::mt19937& rng) {
  Network net;
  for (int i = 0; i < size; ++i) {
    net.addr.push_back({static_cast<std::uint16_t>(100 + i / 200 * 7),
                        static_cast<std::uint16_t>(1 + i % 200)});
    net.parent.push_back(i == 0      ? -1
                         : i <= hubs ? 0
                                     : 1 + static_cast<int>(rng() % hubs));
  }
  net.children.resize(size);
  for (int i = 1; i < size; ++i) net.children[net.parent[i]].push_back(i);
  return net;
}

// One record per writer: PATH from the writer to the root; SEEN-BY what the
// forwarding systems add: the route and the links of every node on it, up to
// `seen` entries, then a sample of the rest of the network when the route
// alone is short (in small networks).
std::vector<std::uint8_t> make_isp(const Network& net,
                                   const std::vector<int>& writers, int seen,
                                   std::mt19937& rng) {
  IspData data;
  const int size = static_cast<int>(net.addr.size());
  std::vector<int> mark(size, -1);
  for (int w : writers) {
    IspNode node;
    node.addr = net.addr[w];
    node.date = 1700000000 + static_cast<std::int32_t>(rng() % (60 * 86400));
    std::vector<int> chosen;
    for (int y = w; y != -1; y = net.parent[y]) {
      node.path.push_back(net.addr[y]);
      if (mark[y] != w) chosen.push_back(y), mark[y] = w;
      for (int c : net.children[y])
        if (static_cast<int>(chosen.size()) < seen && mark[c] != w)
          chosen.push_back(c), mark[c] = w;
    }
    while (static_cast<int>(chosen.size()) < std::min(seen, size)) {
      const int y = static_cast<int>(rng() % size);
      if (mark[y] != w) chosen.push_back(y), mark[y] = w;
    }
    std::sort(chosen.begin(), chosen.end());
    for (int y : chosen) node.seen.push_back(net.addr[y]);
    data.newest_date = std::max(data.newest_date, node.date);
    data.nodes.push_back(std::move(node));
  }
  std::vector<std::uint8_t> bytes;
  if (encode_isp(data, bytes) != ISP_OK) std::abort();
  return bytes;
}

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
