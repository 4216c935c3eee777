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
#include "lib/bundle_reader.h"

namespace {

namespace fs = std::filesystem;

using bench_inputs::inbound_message;
using bench_inputs::packet_header;
using bench_inputs::put16;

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
      std::string p = packet_header();
      while (p.size() < PACKET_SIZE) p += inbound_message(random);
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
  bench_spawn::run_quiet(
      {bench_spawn::program("em_inbound"), "em.cfg", "root:463/68"}, cwd);
}

// em_inbound in one side's directory, timed over the bytes of its packets.
void time_side(benchmark::State& state, const std::string& side) {
  inbound();  // made before the clock runs
  for (auto _ : state) run(side);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * inbound().bytes));
}

void BM_BarePackets(benchmark::State& state) { time_side(state, "bare"); }

void BM_Bundles(benchmark::State& state) {
  time_side(state, "bundled");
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

void BM_BareWithLedger(benchmark::State& state) { time_side(state, "ledger"); }

BENCHMARK(BM_BarePackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Bundles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecompressOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareWithLedger)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
