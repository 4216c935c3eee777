// em_collect on the same generated echomail stored as each kind of base:
// Squish, JAM (SEEN-BY and PATH in subfields, as JAM tossers keep them) and
// a *.MSG directory (one file per message, a high-water placeholder first).
//  - CollectFirstRun/<kind>: every message read, against Cat/<kind> (reading
//    the base's files once with cat).
//  - CollectNothingNew/<kind>: an idle rerun.
// ECHOMAP_BENCH_KIND_MESSAGES sets the number of messages (default 20000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_spawn.h"
#include "bench/bench_stamps.h"

// The fixture writers of the tests, compiled in (bench/CMakeLists.txt).
#include "tests/support/jam_writer.h"
#include "tests/support/msg_writer.h"
#include "tests/support/squish_writer.h"

namespace {

constexpr const char* KINDS[] = {"squish", "jam", "msg"};

std::size_t bench_messages() {
  const char* n = std::getenv("ECHOMAP_BENCH_KIND_MESSAGES");
  return n != nullptr ? std::strtoul(n, nullptr, 10) : 20000;
}

// About 2 KB: body, tearline, Origin, a SEEN-BY list of 100 to 300 entries
// wrapped at 78 columns, PATH.
std::string echomail_text(std::mt19937& rng) {
  std::string text;
  while (text.size() < 1200)
    text += "lorem ipsum dolor sit amet, lorem ipsum\r";
  const int entry = static_cast<int>(rng() % 300);
  const std::string origin =
      std::to_string(5000 + entry % 60) + "/" + std::to_string(entry);
  text += "--- bench\r * Origin: Somewhere (2:" + origin + ")\r";
  std::string line = "SEEN-BY:";
  const int count = 100 + static_cast<int>(rng() % 201);
  for (int i = 0; i < count; ++i) {
    const std::string token =
        std::to_string(5000 + rng() % 60) + "/" + std::to_string(rng() % 3000);
    if (line.size() + token.size() + 1 > 78) {
      text += line + "\r";
      line = "SEEN-BY:";
    }
    line += " " + token;
  }
  text += line + "\r\x01PATH: " + origin + " 5020/1 5020/2\r";
  return text;
}

// The same messages as each kind, in directories of their own.
const std::string& base_root() {
  static const std::string root = [] {
    const std::string r = "/tmp/collect_kinds_bench";
    std::filesystem::remove_all(r);
    for (const char* kind : KINDS)
      std::filesystem::create_directories(r + "/" + kind);
    std::mt19937 rng(2026);
    SquishFixture squish;
    JamFixture jam;
    std::filesystem::create_directories(r + "/msg/echo");
    MsgFixtureMessage placeholder;
    placeholder.subject = "HighWater mark";
    write_msg_fixture(r + "/msg/echo", {placeholder});
    const std::size_t n = bench_messages();
    std::vector<MsgFixtureMessage> batch;
    for (std::size_t i = 0; i < n; ++i) {
      SquishFixtureMessage m;
      m.date_written = m.date_arrived = bench_stamps::minute_stamp(i);
      m.control = "\x01MSGID: 2:5020/1 " + std::to_string(i);
      m.text = echomail_text(rng);
      jam.messages.push_back(jam_message_from_squish(
          m.control, m.text, m.date_written, m.date_arrived));
      batch.push_back(msg_message_from_squish(static_cast<std::uint32_t>(i + 2),
                                              m.control, m.text, m.date_written,
                                              m.date_arrived));
      if (batch.size() == 1000) {
        write_msg_fixture(r + "/msg/echo", batch);
        batch.clear();
      }
      squish.messages.push_back(std::move(m));
    }
    write_msg_fixture(r + "/msg/echo", batch);
    write_squish_fixture(r + "/squish/echo", squish);
    write_jam_fixture(r + "/jam/echo", jam);
    return r;
  }();
  return root;
}

std::string program() { return bench_spawn::program("em_collect"); }

using bench_spawn::run;

std::string base_of(const benchmark::State& state) {
  return base_root() + "/" + KINDS[state.range(0)] + "/echo";
}

void BM_Cat(benchmark::State& state) {
  const std::string base = base_of(state);
  std::vector<std::string> args = {"/bin/cat"};
  std::uintmax_t bytes = 0;
  const std::filesystem::path dir =
      state.range(0) == 2 ? std::filesystem::path(base)
                          : std::filesystem::path(base).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    args.push_back(entry.path().string());
    bytes += entry.file_size();
  }
  // cat reads the files once: one run over a *.MSG directory opens every
  // file, as em_collect must.
  for (auto _ : state)
    if (run(args) != 0) state.SkipWithError("cat failed");
  state.SetLabel(KINDS[state.range(0)]);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_Cat)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CollectFirstRun(benchmark::State& state) {
  const std::string base = base_of(state);
  for (auto _ : state) {
    std::remove((base + ".isp").c_str());
    std::remove((base + ".trf").c_str());
    if (run({program(), base, "root:5020/12000"}) != 0)
      state.SkipWithError("em_collect failed");
  }
  state.SetLabel(KINDS[state.range(0)]);
}
BENCHMARK(BM_CollectFirstRun)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CollectNothingNew(benchmark::State& state) {
  const std::string base = base_of(state);
  if (run({program(), base, "root:5020/12000"}) != 0)
    state.SkipWithError("em_collect failed");
  for (auto _ : state)
    if (run({program(), base, "root:5020/12000"}) != 0)
      state.SkipWithError("em_collect failed");
  state.SetLabel(KINDS[state.range(0)]);
}
BENCHMARK(BM_CollectNothingNew)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
