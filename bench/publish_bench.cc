// em_html and em_export on the largest inputs the formats allow: a path tree
// of 65535 nodes in nets of 500 (each node below a random earlier one), its
// SEEN-BY list, a traffic file of 65535 authors with three messages each,
// and a chain of 32767 nodes (the deepest a report draws); plus the tidy layout alone on such trees. Each
// program run is a whole start, load, page or document, and exit. The goals
// for em_html: the page of a 65535-node tree in under a second, and opened
// in headless Chromium (browser start, checks and screenshot included) in a
// few seconds.
//
// The programs are found beside this binary's build: <build>/bin/em_*.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "lib/tidy_layout.h"

extern char** environ;

namespace {

constexpr int kNodes = 65535;
constexpr int kNodesPerNet = 500;
// The deepest tree a report can draw: levels are signed 16-bit.
constexpr int kChain = 32767;

using bench_inputs::put16;
using bench_inputs::put32;
using bench_inputs::write_file;

std::string program_dir() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::abort();
  std::string path(self, static_cast<std::size_t>(n));
  path.resize(path.rfind('/'));  // <build>/bench
  path.resize(path.rfind('/'));  // <build>
  return path + "/bin/";
}

// One .ptr record: parent -1 for the root.
void put_node(std::string& ptr, int index, int net, int node, std::int64_t parent,
              char mark) {
  ptr.append(8, '\0');
  put16(ptr, static_cast<std::uint32_t>(index));
  put16(ptr, static_cast<std::uint32_t>(net));
  put16(ptr, static_cast<std::uint32_t>(node));
  put32(ptr, 1700000000u + static_cast<std::uint32_t>(index) * 37u % 1000000u);
  put32(ptr, parent < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(parent));
  put16(ptr, 0xFFFF);
  ptr += mark;
  put32(ptr, 0xFFFFFFFFu);
  put16(ptr, 0);
  put32(ptr, 0);
}

struct Fixture {
  std::string dir;

  Fixture() {
    char pattern[] = "/tmp/echomap-publish-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    std::vector<int> nets;
    for (int n = 1; n <= (kNodes + kNodesPerNet - 1) / kNodesPerNet; ++n)
      nets.push_back(n);
    std::sort(nets.begin(), nets.end(), [](int a, int b) {
      return std::to_string(a) < std::to_string(b);
    });
    std::vector<std::pair<int, int>> addr;
    for (int net : nets)
      for (int node = 0; node < kNodesPerNet && static_cast<int>(addr.size()) < kNodes;
           ++node)
        addr.push_back({net, node});
    std::mt19937 random(65535);
    std::string ptr, snl, trf, chain;
    put16(trf, kNodes);
    put32(trf, 1700000300u);
    for (int i = 0; i < kNodes; ++i) {
      put_node(ptr, i, addr[i].first, addr[i].second,
               i == 0 ? -1 : static_cast<std::int64_t>(random() % i),
               i != 0 && random() % 10 == 0 ? '*' : ' ');
      if (i < kChain) put_node(chain, i, 1, i, i - 1, ' ');
      put16(snl, static_cast<std::uint32_t>(addr[i].first));
      put16(snl, static_cast<std::uint32_t>(addr[i].second));
      put32(snl, 0x00010001u);
      snl += random() % 20 == 0 ? '*' : ' ';
      put32(snl, 1700000000u);
      for (std::uint32_t w : {2u, static_cast<std::uint32_t>(addr[i].first),
                              static_cast<std::uint32_t>(addr[i].second), 0u})
        put16(trf, w);
      put16(trf, 3);
      for (std::uint32_t e = 0; e < 3; ++e) {
        put32(trf, 1700000000u + e * 86400u + static_cast<std::uint32_t>(i));
        put32(trf, 100u + static_cast<std::uint32_t>(random() % 5000u));
      }
    }
    write_file(dir + "/big.ptr", ptr);
    write_file(dir + "/big.snl", snl);
    write_file(dir + "/big.trf", trf);
    write_file(dir + "/chain.ptr", chain);
  }
  ~Fixture() {
    for (const char* name : {"big.ptr", "big.snl", "big.trf", "chain.ptr",
                             "www/big.html", "www/chain.html", "www/index.html",
                             "big.html.png"})
      std::remove((dir + "/" + name).c_str());
    // The browser's profile directories.
    std::system(("rm -rf '" + dir + "'/profile-*").c_str());
    ::rmdir((dir + "/www").c_str());
    ::rmdir(dir.c_str());
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

int run(const std::string& program, std::vector<std::string> args) {
  const std::string path = program_dir() + program;
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void bench_program(benchmark::State& state, const std::string& program,
                   const std::vector<std::string>& args) {
  for (auto _ : state) {
    if (run(program, args) != 0) {
      state.SkipWithError((program + " failed").c_str());
      break;
    }
  }
}

void BM_HtmlPageOf65535Nodes(benchmark::State& s) {
  const std::string& d = fixture().dir;
  bench_program(s, "em_html", {d + "/big", "out:" + d + "/www"});
}
void BM_HtmlPageOfAChainOf32767(benchmark::State& s) {
  const std::string& d = fixture().dir;
  bench_program(s, "em_html", {d + "/chain", "out:" + d + "/www"});
}
void BM_ExportJson(benchmark::State& s) {
  bench_program(s, "em_export", {fixture().dir + "/big", "json"});
}
void BM_ExportDot(benchmark::State& s) {
  bench_program(s, "em_export", {fixture().dir + "/big", "dot"});
}

// The written page of 65535 nodes opened in headless Chromium, its outline
// opened, a node searched and a screenshot taken (tests/html's check, which
// also starts the browser). Skipped without node or chromium.
void BM_HtmlPageOpensInChromium(benchmark::State& s) {
  const std::string& d = fixture().dir;
  if (run("em_html", {d + "/big", "out:" + d + "/www"}) != 0) {
    s.SkipWithError("em_html failed");
    return;
  }
  if (std::system("command -v node >/dev/null && command -v chromium >/dev/null") != 0) {
    s.SkipWithError("node or chromium is not installed");
    return;
  }
  const std::string command = std::string("node '") + ECHOMAP_SOURCE_DIR +
                              "/tests/html/browser_check.js' \"$(command -v chromium)\" '" +
                              d + "' '" + d + "/www/big.html' >/dev/null 2>&1";
  for (auto _ : s) {
    if (std::system(command.c_str()) != 0) {
      s.SkipWithError("the page failed in the browser");
      break;
    }
  }
}

// The layout alone: a random tree, and a complete binary tree, of 65535.
void BM_TidyLayout(benchmark::State& s) {
  const bool binary = s.range(0) != 0;
  std::vector<std::vector<std::uint32_t>> children(kNodes);
  std::mt19937 random(7);
  for (std::uint32_t v = 1; v < static_cast<std::uint32_t>(kNodes); ++v)
    children[binary ? (v - 1) / 2 : random() % v].push_back(v);
  for (auto _ : s) benchmark::DoNotOptimize(tidy_layout(children, 0));
}

BENCHMARK(BM_HtmlPageOf65535Nodes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HtmlPageOfAChainOf32767)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HtmlPageOpensInChromium)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportDot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TidyLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
