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
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A type 2+ header from 2:5020/1 to 2:5020/99.
std::string header() {
  std::string h(58, '\0');
  auto set = [&](std::size_t at, unsigned v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>(v >> 8);
  };
  set(0, 1);
  set(2, 99);
  set(18, 2);
  set(20, 5020);
  set(22, 5020);
  set(34, 2);
  set(36, 2);
  set(40, 0x0100);
  set(44, 0x0001);
  set(46, 2);
  set(48, 2);
  return h;
}

std::string message(std::mt19937& random) {
  static const char* const areas[] = {"SU.GENERAL", "R50.SYSOP", "FIDO.TEST"};
  std::string m;
  put16(m, 2);
  m.append(32, '\0');
  m += std::string("All") + '\0' + "Some Author" + '\0' + "Subject line" + '\0';
  m += std::string("AREA:") + areas[random() % 3] + "\r";
  m += "\x01MSGID: 2:5020/1 12345678\r";
  const std::size_t body = 1200 + random() % 800;
  for (std::size_t n = 0; n < body; n += 64)
    m += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do.\r";
  m += "--- generator\r * Origin: A node (2:" +
       std::to_string(5000 + random() % 50) + "/" +
       std::to_string(random() % 500) + ")\r";
  for (int line = 0; line < 3; ++line) {
    m += "SEEN-BY:";
    m += " " + std::to_string(5000 + random() % 40) + "/" +
         std::to_string(random() % 300);
    for (int k = 0; k < 11; ++k) m += " " + std::to_string(random() % 3000);
    m += "\r";
  }
  m += "\x01PATH: " + std::to_string(5000 + random() % 40) + "/" +
       std::to_string(random() % 300) + " 5020/1 463/68 " +
       std::to_string(random() % 1000) + "\r";
  m.push_back('\0');
  return m;
}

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
      std::string p = header();
      while (p.size() < (4u << 20)) {
        p += message(random);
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
long run(const std::vector<std::string>& argv_strings) {
  std::vector<char*> argv;
  for (const std::string& a : argv_strings)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string cwd = inbound().dir.string();
  const std::string old_cwd = fs::current_path().string();
  fs::current_path(cwd);
  pid_t pid = 0;
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  fs::current_path(old_cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

std::string program() {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
          "bin/em_inbound")
      .string();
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
    peak = std::max(peak, run({program(), "em.cfg", "root:463/68"}));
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
