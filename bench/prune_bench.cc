// em_prune at the largest sizes the files allow: an .isp of 65535 records
// (about 40,000 distinct nodes in their SEEN-BYs and PATHs) against a nodelist
// of 30,000 entries. The whole program runs, from reading .isp to writing the
// pruned one; the goal is well under a second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lib/isp_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The programs sit in bin/ beside this binary's bench/ directory.
std::string program(const char* name) {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
          "bin" / name)
      .string();
}

struct Fixture {
  fs::path dir;
  std::vector<std::uint8_t> isp;

  Fixture() {
    char templ[] = "/tmp/prune-bench-XXXXXX";
    dir = mkdtemp(templ);
    std::mt19937 random(20261220);
    // Nets 1..300 with 130 nodes each: 39,000 nodes; the nodelist lists
    // 30,000 of them.
    std::vector<NodeAddr> pool;
    for (std::uint16_t net = 1; net <= 300; ++net)
      for (std::uint16_t node = 1; node <= 130; ++node)
        pool.push_back({net, node});
    std::ofstream nodelist(dir / "nodelist.350", std::ios::binary);
    nodelist << ";A bench nodelist\r\nZone,2,Europe,x,y,z,300,CM\r\n";
    std::size_t listed = 0;
    for (std::uint16_t net = 1; net <= 300; ++net) {
      nodelist << "Host," << net << ",Net,x,y,z,300,CM\r\n";
      for (std::uint16_t node = 1; node <= 130 && listed < 30000; ++node) {
        if (node % 13 == 0) continue;  // 3,000 of them are gone
        nodelist << (node % 7 == 0 ? "Pvt," : ",") << node
                 << ",Some_System,Some_Place,Sysop,-Unpublished-,300,CM\r\n";
        ++listed;
      }
    }
    nodelist << "\x1a";

    IspData data;
    data.newest_date = 1000000;
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    for (std::uint32_t i = 0; i < 65535; ++i) {
      IspNode n;
      n.addr = {static_cast<std::uint16_t>(1000 + i / 100),
                static_cast<std::uint16_t>(i % 100)};
      n.date = static_cast<TimeValue>(i);
      for (int s = 0; s < 12; ++s) n.seen.push_back(pool[pick(random)]);
      n.path = {pool[pick(random)], pool[pick(random)], pool[pick(random)]};
      data.nodes.push_back(std::move(n));
    }
    if (encode_isp(data, isp) != ISP_OK) std::abort();
  }
  ~Fixture() { fs::remove_all(dir); }
};

void restore_isp(const Fixture& f) {
  std::ofstream out(f.dir / "echo.isp", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.isp.data()),
            static_cast<std::streamsize>(f.isp.size()));
}

int run_prune(const Fixture& f, const char* nodelist = "nodelist") {
  const std::string exe = program("em_prune");
  const std::string base = (f.dir / "echo").string();
  const std::string list = (f.dir / nodelist).string();
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()),
                             const_cast<char*>(base.c_str()),
                             const_cast<char*>(list.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) ==
      0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

void BM_PruneLargestIsp(benchmark::State& state) {
  static const Fixture fixture;
  for (auto _ : state) {
    state.PauseTiming();
    restore_isp(fixture);
    state.ResumeTiming();
    if (run_prune(fixture) != 0) {
      state.SkipWithError("em_prune failed");
      break;
    }
  }
}
BENCHMARK(BM_PruneLargestIsp)->Unit(benchmark::kMillisecond)->Iterations(5);

// The order that makes the Shell sort's power-of-two gaps quadratic: two
// interleaved runs (net 1 at the even places of the table, net 2 at the odd
// ones), all 65534 addresses missing from a nodelist of one node.
struct WorstOrder : Fixture {
  WorstOrder() {
    IspData data;
    IspNode n;
    n.addr = {1, 1};
    for (std::uint16_t node = 1; node <= 32767; ++node) {
      n.seen.push_back({1, node});
      n.seen.push_back({2, node});
    }
    n.path = {{1, 1}};
    data.nodes.push_back(std::move(n));
    if (encode_isp(data, isp) != ISP_OK) std::abort();
    std::ofstream(dir / "short.001", std::ios::binary)
        << "Zone,2,Europe\r\nHost,1,Net\r\n,1,Node\r\n";
  }
};

void BM_PruneWorstSortOrder(benchmark::State& state) {
  static const WorstOrder fixture;
  for (auto _ : state) {
    state.PauseTiming();
    restore_isp(fixture);
    state.ResumeTiming();
    if (run_prune(fixture, "short") != 0) {
      state.SkipWithError("em_prune failed");
      break;
    }
  }
}
BENCHMARK(BM_PruneWorstSortOrder)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
