// em_inbound over mail bundles against the same packets bare (three areas,
// messages of about 2 KB), and against libarchive alone reading every
// member of the bundles into memory. The goal: the bundles cost at most
// 1.2 times the bare packets plus what libarchive alone needs.
//
// Size: ECHOMAP_BENCH_BUNDLE_MB megabytes of packets (default 256), in
// packets of 1 MiB, four to a ZIP bundle, in a directory under TMPDIR that
// is removed at the end. Runs are without the ledger, so that each one
// counts everything; BM_BareWithLedger shows what the ledger's checksum of
// every packet adds.

#include <archive.h>
#include <archive_entry.h>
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

#include "lib/bundle_reader.h"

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

constexpr std::size_t PACKET_SIZE = 1u << 20;
constexpr int PACKETS_PER_BUNDLE = 4;

std::string zip(const std::vector<std::pair<std::string, std::string>>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  std::string out(PACKETS_PER_BUNDLE * (PACKET_SIZE + (64u << 10)) + (1u << 20),
                  '\0');
  std::size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& [name, bytes] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

const char* const CONFIG =
    "LINK 2:5020/1\nNETFILE in\nTEMPFILE .\nLEDGER off\nBUNDLES\n"
    "ECHOAREA SU.GENERAL su.general\nECHOAREA R50.SYSOP r50.sysop\n"
    "ECHOAREA FIDO.TEST fido.test\n";

struct Inbound {
  fs::path dir;
  std::uint64_t bytes = 0;
  std::uint64_t bundle_bytes = 0;

  Inbound() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/em-bundle-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    for (const char* side : {"bare", "bundled", "ledger"})
      fs::create_directories(dir / side / "in");
    const char* mb = std::getenv("ECHOMAP_BENCH_BUNDLE_MB");
    const std::uint64_t target = (mb ? std::strtoull(mb, nullptr, 10) : 256)
                                 << 20;
    std::mt19937 random(20261221);
    std::vector<std::pair<std::string, std::string>> members;
    for (int packet = 0; bytes < target; ++packet) {
      std::string p = header();
      while (p.size() < PACKET_SIZE) p += message(random);
      put16(p, 0);
      char name[32];
      std::snprintf(name, sizeof name, "%08x.pkt", packet);
      for (const char* side : {"bare", "ledger"})
        std::ofstream(dir / side / "in" / name, std::ios::binary)
            .write(p.data(), static_cast<std::streamsize>(p.size()));
      bytes += p.size();
      members.emplace_back(name, std::move(p));
      if (members.size() == PACKETS_PER_BUNDLE) flush(members, packet);
    }
    if (!members.empty()) flush(members, 0x7fffffff);
    std::ofstream(dir / "bare" / "em.cfg") << CONFIG;
    std::ofstream(dir / "bundled" / "em.cfg") << CONFIG;
    std::string with_ledger = CONFIG;
    with_ledger.replace(with_ledger.find("LEDGER off\n"), 11, "");
    std::ofstream(dir / "ledger" / "em.cfg") << with_ledger;
  }

  void flush(std::vector<std::pair<std::string, std::string>>& members,
             int last) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.mo0", static_cast<unsigned>(last));
    const std::string bundle = zip(members);
    std::ofstream(dir / "bundled" / "in" / name, std::ios::binary)
        .write(bundle.data(), static_cast<std::streamsize>(bundle.size()));
    bundle_bytes += bundle.size();
    members.clear();
  }

  ~Inbound() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Inbound& inbound() {
  static Inbound instance;
  return instance;
}

// Runs em_inbound in one side's directory with its output thrown away.
void run(const std::string& side) {
  const fs::path cwd = inbound().dir / side;
  for (const char* f : {"su.general", "r50.sysop", "fido.test"})
    for (const char* ext : {".isp", ".trf"})
      fs::remove(cwd / (std::string(f) + ext));
  fs::remove(cwd / "em.cfg.ledger");
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
       "bin/em_inbound")
          .string();
  std::vector<std::string> args{program, "em.cfg", "root:463/68"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(cwd);
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  fs::current_path(old_cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;
  int status = 0;
  waitpid(pid, &status, 0);
}

void BM_BarePackets(benchmark::State& state) {
  inbound();  // made before the clock runs
  for (auto _ : state) run("bare");
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * inbound().bytes));
}

void BM_Bundles(benchmark::State& state) {
  inbound();  // made before the clock runs
  for (auto _ : state) run("bundled");
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * inbound().bytes));
  state.counters["bundle_mb"] =
      static_cast<double>(inbound().bundle_bytes) / (1 << 20);
}

// libarchive alone: every member of every bundle read into memory, in
// the order em_inbound reads them.
void BM_DecompressOnly(benchmark::State& state) {
  inbound();  // made before the clock runs
  std::size_t total = 0;
  for (auto _ : state) {
    for (const auto& e :
         fs::directory_iterator(inbound().dir / "bundled" / "in")) {
      const std::string path = e.path().string();
      std::string foreign;
      const int rc = read_bundle_packets(
          [&path](ArchiveReader& r) { return r.open_file(path); },
          [&total](const BundleMember& m) {
            total += m.bytes.size();
            return 0;
          },
          foreign);
      benchmark::DoNotOptimize(rc);
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * inbound().bytes));
}

void BM_BareWithLedger(benchmark::State& state) {
  inbound();  // made before the clock runs
  for (auto _ : state) run("ledger");
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * inbound().bytes));
}

BENCHMARK(BM_BarePackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Bundles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecompressOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareWithLedger)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
