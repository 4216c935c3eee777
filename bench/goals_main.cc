// bench_goals: the speed goals of the collectors and of em_grow, each as a
// ratio to a yardstick measured in the same run.
//
//   bench_goals [work directory, default /tmp/echomap-goals]
//
// Inputs (made once, kept in the work directory for the next run):
//  - a Squish base of ECHOMAP_BENCH_MESSAGES (default 100000) messages of
//    about 3.6 KB, SEEN-BY of 100 to 300 entries, 300 entry nodes;
//  - the same messages as packets of about 2 MiB in three areas;
//  - an .isp of 65535 records (the formats' limit).
// Each program runs ECHOMAP_BENCH_ROUNDS (default 5) times, each run paired
// with a run of its yardstick just before it; the medians are compared. The
// yardstick of both collectors is floor_scan over the same bytes (one
// vector pass: line ends, the three prefixes, every SEEN-BY byte). em_grow
// is compared with an older build of itself (ECHOMAP_BEFORE_BIN). On a
// machine of more than two processors the collectors run a second time
// confined to the first two (children inherit the confinement): their
// ratios to the floor are measured there, and their worker threads must
// beat one thread (ECHOMAP_THREADS=1) on the same two processors.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "tests/support/fixture_bytes.cc"
#include "tests/support/squish_writer.cc"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int code = 0;
};

// Runs args in cwd with this process's environment and `extra` (NAME=value
// words) added.
Run run(const std::vector<std::string>& args, const fs::path& cwd,
        const std::vector<std::string>& extra = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string& e : extra) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const fs::path old = fs::current_path();
  fs::current_path(cwd);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  fs::current_path(old);
  posix_spawn_file_actions_destroy(&actions);
  Run r;
  if (failed != 0) {
    r.code = -1;
    return r;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                            start)
                  .count();
  r.peak_kib = usage.ru_maxrss;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Confines this process, and the children it starts from now on, to the
// first `count` processors of those it may use (0: every one again).
// Returns the number it may use afterwards.
int confine_to(int count) {
  static cpu_set_t all;
  static bool saved = false;
  if (!saved) {
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return 0;
    saved = true;
  }
  if (count <= 0) {
    sched_setaffinity(0, sizeof all, &all);
    return CPU_COUNT(&all);
  }
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  return sched_setaffinity(0, sizeof some, &some) == 0 ? taken : CPU_COUNT(&all);
}

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoul(v, nullptr, 10) : fallback;
}

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The texts of the messages: 20000 distinct ones, repeated.
std::vector<std::string> make_texts() {
  std::mt19937 rng(2026);
  std::vector<std::string> v;
  for (int i = 0; i < 20000; ++i) v.push_back(bench_inputs::echomail_text(rng));
  return v;
}

void make_inputs(const fs::path& dir, std::size_t messages) {
  const std::string stamp = "messages " + std::to_string(messages) + " v1";
  std::string old;
  std::getline(std::ifstream(dir / ".made-with"), old);
  if (old == stamp) return;
  std::fprintf(stderr, "bench_goals: making the inputs in %s\n",
               dir.c_str());
  fs::remove_all(dir);
  fs::create_directories(dir / "base");
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "grow");
  const std::vector<std::string> texts = make_texts();
  {
    SquishFixture base;
    for (std::size_t i = 0; i < messages; ++i) {
      SquishFixtureMessage m;
      const auto minute = static_cast<std::uint32_t>(i);
      m.date_written = m.date_arrived = squish_stamp(
          2026, 1 + static_cast<int>(minute / 40000) % 12,
          1 + static_cast<int>(minute / 1440) % 27,
          static_cast<int>(minute / 60) % 24, static_cast<int>(minute % 60), 0);
      m.text = texts[i % texts.size()];
      base.messages.push_back(std::move(m));
    }
    write_squish_fixture((dir / "base/echo").string(), base);
  }
  {
    static const char* const areas[] = {"SU.GENERAL", "R50.SYSOP", "FIDO.TEST"};
    std::size_t i = 0;
    for (int packet = 0; i < messages; ++packet) {
      std::string p = bench_inputs::packet_header();
      for (; i < messages && p.size() < (2u << 20); ++i)
        p += bench_inputs::packet_message(areas[i % 3], texts[i % texts.size()]);
      bench_inputs::put16(p, 0);
      char name[32];
      std::snprintf(name, sizeof name, "%08x.pkt", packet);
      std::ofstream(dir / "in" / name, std::ios::binary)
          .write(p.data(), static_cast<std::streamsize>(p.size()));
    }
    std::ofstream(dir / "em.cfg") << "LINK 2:5020/1\nNETFILE in\nTEMPFILE .\n"
                                     "ECHOAREA SU.GENERAL su.general\n"
                                     "ECHOAREA R50.SYSOP r50.sysop\n"
                                     "ECHOAREA FIDO.TEST fido.test\n";
  }
  {
    std::mt19937 rng(42);
    const bench_inputs::Network net = bench_inputs::make_network(65535, 255, rng);
    std::vector<int> writers(65535);
    for (int i = 0; i < 65535; ++i) writers[i] = i;
    std::shuffle(writers.begin() + 1, writers.end(), rng);
    const std::vector<std::uint8_t> isp =
        bench_inputs::make_isp(net, writers, 30, rng);
    std::ofstream(dir / "grow/area.isp", std::ios::binary)
        .write(reinterpret_cast<const char*>(isp.data()),
               static_cast<std::streamsize>(isp.size()));
  }
  std::ofstream(dir / ".made-with") << stamp << "\n";
}

struct Paired {
  double program = 0;  // medians, seconds
  double yardstick = 0;
  long peak_kib = 0;   // of the program, largest
  int code = 0;
};

// rounds of (prepare, yardstick, program); prepare runs outside the timing.
// yardstick_env, when given, is the yardstick's own environment words: the
// yardstick is then the program itself run otherwise, and prepare runs
// again before the program.
template <typename Prepare>
Paired paired(std::size_t rounds, const std::vector<std::string>& program,
              const std::vector<std::string>& yardstick, const fs::path& cwd,
              Prepare prepare,
              const std::vector<std::string>& yardstick_env = {}) {
  std::vector<double> a, b;
  Paired p;
  for (std::size_t i = 0; i < rounds; ++i) {
    prepare();
    if (!yardstick.empty()) b.push_back(run(yardstick, cwd, yardstick_env).seconds);
    if (!yardstick_env.empty()) prepare();
    const Run r = run(program, cwd);
    a.push_back(r.seconds);
    p.peak_kib = std::max(p.peak_kib, r.peak_kib);
    if (r.code != 0) p.code = r.code;
  }
  p.program = median(a);
  if (!b.empty()) p.yardstick = median(b);
  return p;
}

void print(const char* what, const Paired& p, const char* unit_of_goal,
           double goal) {
  const double ratio = p.yardstick > 0 ? p.program / p.yardstick : 0;
  if (goal <= 0) {
    std::printf("%-36s %9.3f %9.3f %7.2f %10ld  %s%s\n", what, p.program,
                p.yardstick, ratio, p.peak_kib, unit_of_goal,
                p.code != 0 ? "  (exit code not 0)" : "");
    return;
  }
  std::printf("%-36s %9.3f %9.3f %7.2f %10ld  goal %s %.2f%s%s\n", what,
              p.program, p.yardstick, ratio, p.peak_kib, unit_of_goal, goal,
              ratio <= goal ? "" : "  NOT MET",
              p.code != 0 ? "  (exit code not 0)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/echomap-goals");
  const std::size_t messages = env_number("ECHOMAP_BENCH_MESSAGES", 100000);
  const std::size_t rounds = env_number("ECHOMAP_BENCH_ROUNDS", 5);
  // Made in a child of its own: the children spawned later would otherwise
  // start from this process's peak memory.
  if (const pid_t maker = fork(); maker == 0) {
    make_inputs(dir, messages);
    _exit(0);
  } else {
    int status = 0;
    waitpid(maker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  const fs::path bin = self_dir().parent_path() / "bin";
  const std::string floor = (self_dir() / "floor_scan").string();
  const std::string collect = (bin / "em_collect").string();
  const std::string inbound = (bin / "em_inbound").string();
  const std::string grow = (bin / "em_grow").string();
  const fs::path base = dir / "base";
  std::vector<std::string> packets;
  for (const auto& e : fs::directory_iterator(dir / "in"))
    packets.push_back(e.path().string());
  std::sort(packets.begin(), packets.end());

  // Warm the cache: every measurement reads from memory.
  run({floor, (base / "echo.sqd").string()}, dir);
  std::printf("%-36s %9s %9s %7s %10s\n", "goal", "seconds", "yardstick",
              "ratio", "peak KiB");
  const auto remove_collected = [&] {
    fs::remove(base / "echo.isp");
    fs::remove(base / "echo.trf");
  };
  std::vector<std::string> floor_packets{floor};
  floor_packets.insert(floor_packets.end(), packets.begin(), packets.end());
  const auto remove_inbound_results = [&] {
    // Without its ledger every run counts every packet again.
    fs::remove(dir / "em.cfg.ledger");
    for (const char* f : {"su.general", "r50.sysop", "fido.test"})
      for (const char* ext : {".isp", ".trf"})
        fs::remove(dir / (std::string(f) + ext));
  };
  const int cpus = confine_to(0);
  // The goals hold on this machine; confined to two processors the same
  // rows are measured, and the threads must beat one thread there.
  for (const int confined : {0, 2}) {
    if (confined != 0 && cpus <= confined) break;
    const int now = confine_to(confined);
    const std::string on = " (" + std::to_string(now) + " cpus)";
    const double goal = confined == 0 ? 1.5 : 0;
    const char* const unit = confined == 0 ? "x floor <=" : "x floor, measured";
    print(("em_collect first run" + on).c_str(),
          paired(rounds, {collect, "echo", "root:5020/12000"},
                 {floor, (base / "echo.sqd").string()}, base, remove_collected),
          unit, goal);
    print(("em_collect idle rerun" + on).c_str(),
          paired(rounds, {collect, "echo", "root:5020/12000"},
                 {floor, (base / "echo.sqd").string()}, base, [] {}),
          "x floor, in milliseconds", 0);
    print(("em_inbound" + on).c_str(),
          paired(rounds, {inbound, "em.cfg", "root:5020/12000"}, floor_packets,
                 dir, remove_inbound_results),
          unit, goal);
    if (confined == 0) continue;
    print(("em_collect threads / one" + on).c_str(),
          paired(rounds, {collect, "echo", "root:5020/12000"},
                 {collect, "echo", "root:5020/12000"}, base, remove_collected,
                 {"ECHOMAP_THREADS=1"}),
          "x one thread <", 1);
    print(("em_inbound threads / one" + on).c_str(),
          paired(rounds, {inbound, "em.cfg", "root:5020/12000"},
                 {inbound, "em.cfg", "root:5020/12000"}, dir,
                 remove_inbound_results, {"ECHOMAP_THREADS=1"}),
          "x one thread <", 1);
  }
  confine_to(0);
  // em_grow has no yardstick of its own: its goal is against an older
  // build of it, when ECHOMAP_BEFORE_BIN names that build's bin directory
  // (paired runs, as above).
  const char* before = std::getenv("ECHOMAP_BEFORE_BIN");
  std::vector<std::string> grow_before;
  if (before != nullptr && *before != '\0')
    grow_before = {(fs::path(before) / "em_grow").string(), "area"};
  print("em_grow 65535 records",
        paired(rounds, {grow, "area"}, grow_before, dir / "grow", [] {}),
        grow_before.empty() ? "x before: ECHOMAP_BEFORE_BIN not given"
                            : "x before <=",
        grow_before.empty() ? 0 : 0.5);
  return 0;
}
