// em_collect reading with threads gives the bytes of the plain loop: every
// run on generated bases of each kind (damaged messages in the middle,
// messages being written, no PATH, undefined nets, empty texts, age limits,
// reruns that stop in the middle of the base) is made with ECHOMAP_THREADS=1
// and with several thread counts, and the .isp, .trf, log file, standard
// output, standard error and exit code are compared.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/collect/collect_support.h"
#include "tests/support/end_to_end.h"
#include "tests/support/fixture_bytes.h"
#include "tests/support/jam_writer.h"
#include "tests/support/msg_writer.h"

namespace {

// The run's time, fixed, so that the dates and the run header are the same
// from run to run.
constexpr std::uint32_t NOW = 1798000000;  // December 2026

std::uint32_t stamp_of(std::uint32_t t) {
  const std::time_t value = t;
  std::tm tm{};
  gmtime_r(&value, &tm);
  return squish_stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
}

struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// count messages, oldest first, ten minutes apart and ending an hour before
// NOW. The entry nodes are skewed, so that some of them first appear deep in
// the base.
std::vector<SquishFixtureMessage> generated(int count, std::uint32_t seed) {
  Random random{seed};
  std::vector<SquishFixtureMessage> out;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t arrived = NOW - 3600 - 600u * (count - i);
    SquishFixtureMessage m;
    m.date_arrived = stamp_of(arrived);
    // Now and then written after it arrived (a clock ahead).
    m.date_written =
        random.below(20) == 0 ? stamp_of(arrived + 86400 * 3) : m.date_arrived;
    m.control = "\x01MSGID: 2:5020/1 " + std::to_string(i);
    const std::uint32_t kind = random.below(100);
    if (kind < 3) {
      m.text = "";  // counted, not scanned
      out.push_back(m);
      continue;
    }
    Echo e;
    const std::uint32_t r = random.below(1000);
    const std::uint32_t entry = r < 900 ? r % 40 + 1 : r % 400 + 100;
    e.origin = "2:5020/" + std::to_string(random.below(300)) +
               (random.below(4) == 0 ? ".7" : "");
    if (random.below(20) == 0) e.origin = "";
    e.seen = "5020/" + std::to_string(entry);
    const std::uint32_t entries = 3 + random.below(40);
    for (std::uint32_t k = 0; k < entries; ++k)
      e.seen += (random.below(8) == 0 ? " 463/" : " ") +
                std::to_string(random.below(2000) + 1);
    e.path = "5020/" + std::to_string(entry) + " 5020/52";
    if (kind < 8) e.path = "";  // no PATH: the root, or no record
    e.body = "Message " + std::to_string(i);
    m.text = echo_text(e);
    if (kind >= 8 && kind < 11)  // a line whose first entry has no net
      m.text += "SEEN-BY: 12 13\r";
    if (kind == 11)  // two Origin lines: the last one counts
      m.text += " * Origin: again (2:463/9)\r";
    if (kind == 12 && i % 7 == 0)  // longer than half a reader's window
      m.text += std::string(700 << 10, 'x') + "\r";
    out.push_back(m);
  }
  return out;
}

enum Kind { SQUISH, JAM, MSG };

// Writes the base "echo" of the kind in dir, damaging the messages numbered
// in damaged (1 the oldest) and, in a Squish base, marking the message
// being_written as not there yet.
void write_base(const ScratchDir& dir, Kind kind,
                const std::vector<SquishFixtureMessage>& messages,
                const std::vector<std::uint32_t>& damaged,
                std::uint32_t being_written) {
  if (kind == SQUISH) {
    SquishFixture f;
    f.messages = messages;
    SquishFixtureFiles files = squish_fixture_bytes(f);
    for (const std::uint32_t n : damaged)
      if (n <= messages.size())
        patch_u32le(files.sqd, files.frame_offsets[n - 1], 0);
    if (being_written != 0 && being_written <= messages.size())
      patch_u32le(files.sqi, 12 * (being_written - 1), 0);
    dir.write("echo.sqd", files.sqd);
    dir.write("echo.sqi", files.sqi);
    return;
  }
  if (kind == JAM) {
    JamFixture f;
    for (const SquishFixtureMessage& m : messages)
      f.messages.push_back(jam_message_from_squish(
          m.control, m.text, m.date_written, m.date_arrived));
    JamFixtureFiles files = jam_fixture_bytes(f);
    for (const std::uint32_t n : damaged)
      if (n <= messages.size())
        patch_u32le(files.jhr, files.header_offsets[n - 1], 0x12345678);
    dir.write("echo.jhr", files.jhr);
    dir.write("echo.jdt", files.jdt);
    dir.write("echo.jdx", files.jdx);
    return;
  }
  std::filesystem::remove_all(dir.file("echo"));
  std::filesystem::create_directory(dir.file("echo"));
  std::vector<MsgFixtureMessage> files;
  std::uint32_t number = 1;
  for (const SquishFixtureMessage& m : messages)
    files.push_back(msg_message_from_squish(number++, m.control, m.text,
                                            m.date_written, m.date_arrived));
  write_msg_fixture(dir.file("echo"), files);
}

struct Outcome {
  int exit_code;
  std::string out, err, isp, trf, log;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.exit_code == b.exit_code && a.out == b.out && a.err == b.err &&
         a.isp == b.isp && a.trf == b.trf && a.log == b.log;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "exit " << o.exit_code << ", out " << o.out.size()
            << " bytes, err:\n"
            << o.err << "\nisp " << o.isp.size() << " bytes, trf "
            << o.trf.size() << " bytes, log:\n"
            << o.log;
}

// One case: a first run on the oldest `first` messages, then a rerun after
// the rest arrived.
struct Case {
  const char* name;
  Kind kind;
  int first;
  int total;
  std::vector<std::string> options;
  std::vector<std::uint32_t> damaged;
  std::uint32_t being_written = 0;
  // What the rerun's messages (standard error and log) must show, so that
  // the case is known to reach that path.
  std::vector<std::string> shows = {};
};

std::vector<Outcome> run_case(const Case& c, const std::string& threads) {
  ScratchDir dir;
  const std::vector<SquishFixtureMessage> all = generated(c.total, 12345);
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"ECHOMAP_NOW", std::to_string(NOW)},
                 {"ECHOMAP_THREADS", threads}};
  std::vector<std::string> args = {"echo"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  std::vector<Outcome> outcomes;
  for (const int count : {c.first, c.total}) {
    write_base(dir, c.kind,
               std::vector<SquishFixtureMessage>(all.begin(),
                                                 all.begin() + count),
               c.damaged, c.being_written);
    const RunResult r = run_program("em_collect", args, options);
    outcomes.push_back(Outcome{r.exit_code, r.out, r.err, dir.read("echo.isp"),
                               dir.read("echo.trf"), dir.read("run.log")});
  }
  return outcomes;
}

TEST(CollectThreads, EveryThreadCountGivesThePlainLoopsBytes) {
  const std::string no_net = "$ Неопределен номер сети!\n";
  const std::vector<Case> cases = {
      {"squish", SQUISH, 1500, 3000, {"root:5020/52"}, {2900, 1700, 600}, 2000,
       {"$ Ошибка при открытии сообщения 2900\n", no_net}},
      {"squish, damaged newest", SQUISH, 2000, 2600, {}, {2600, 2599}, 2598,
       {"$ Ошибка при открытии сообщения 2600\n"}},
      {"squish, age limit", SQUISH, 1000, 3000, {"age:12", "log:run.log"},
       {1400}, 0,
       {"$ Ошибка при открытии сообщения 1400\n",
        "= Прочитано 1865 сообщений\n"}},
      {"squish, notraff", SQUISH, 2500, 2700, {"notraff", "root:5020/52"}, {}},
      {"squish, noserv", SQUISH, 100, 2700, {"noserv"}, {2650}},
      {"squish, rescan", SQUISH, 2999, 3000, {"rescan", "5020/1,463/7"}, {}},
      {"jam", JAM, 1200, 2800, {"root:5020/52", "log:run.log"}, {2700, 1300},
       0, {"$ Ошибка при открытии сообщения 2700\n"}},
      {"jam, age limit", JAM, 2000, 2800, {"age:5"}, {}},
      {"msg", MSG, 1000, 2300, {"root:5020/52"}, {}, 0, {no_net}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Outcome> plain = run_case(c, "1");
    ASSERT_NE(plain[1].isp + plain[1].trf, "") << plain[1];
    for (const std::string& text : c.shows)
      EXPECT_NE((plain[1].err + plain[1].log).find(cp866(text)),
                std::string::npos)
          << text << plain[1];
    for (const char* threads : {"2", "3", "8", ""}) {
      SCOPED_TRACE(std::string("ECHOMAP_THREADS=") + threads);
      const std::vector<Outcome> threaded = run_case(c, threads);
      EXPECT_EQ(threaded[0], plain[0]);
      EXPECT_EQ(threaded[1], plain[1]);
    }
  }
}

// Sets an environment variable for the test (the programs run through the
// shell inherit it) and removes it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

TEST(CollectThreads, ThreadsThatCannotStartLeaveTheRunToThePlainLoop) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space";
#else
  // 64 threads' stacks do not fit 128 MiB of address space: the threads
  // that started are ended and the run reads alone, with the same result.
  const std::vector<SquishFixtureMessage> all = generated(2600, 777);
  const ScopedVariable now("ECHOMAP_NOW", std::to_string(NOW));
  std::vector<Outcome> outcomes;
  for (const char* threads : {"1", "64"}) {
    SCOPED_TRACE(threads);
    const ScopedVariable count("ECHOMAP_THREADS", threads);
    ScratchDir dir;
    write_base(dir, SQUISH, all, {2500, 1200}, 2400);
    const RunResult r = run_in_little_memory("em_collect", dir.path(),
                                             "echo root:5020/52 log:run.log");
    outcomes.push_back(Outcome{r.exit_code, r.out, "", dir.read("echo.isp"),
                               dir.read("echo.trf"), dir.read("run.log")});
  }
  EXPECT_EQ(outcomes[0].exit_code, 4);
  EXPECT_NE(
      outcomes[0].log.find(cp866("$ Ошибка при открытии сообщения 2500\n")),
      std::string::npos)
      << outcomes[0];
  EXPECT_EQ(outcomes[1], outcomes[0]);
#endif
}

}  // namespace
