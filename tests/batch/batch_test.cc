// The programs as a nightly batch runs them, several at once: the lock of a
// base that writers hold for their whole run and reports while they read,
// pairs of programs started together many times, base names as long as the
// file system takes, and a file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "tests/collect/collect_support.h"
#include "tests/support/end_to_end.h"
#include "tests/support/nodelist_writer.h"
#include "tests/support/write_limit.h"

namespace {

constexpr NodeAddr R{1, 1}, A{1, 2}, B{1, 3};

// The lock of a base held by the test, as another run of the package holds
// it; released when the guard goes.
class HeldLock {
 public:
  HeldLock(const std::string& path, bool exclusive) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ok_ = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) == 0;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Every file of the directory and its bytes (lock files aside).
std::map<std::string, std::string> contents(const ScratchDir& dir) {
  std::map<std::string, std::string> all;
  for (const std::string& name : dir.list()) all[name] = dir.read(name);
  return all;
}

RunOptions in_dir_with(const ScratchDir& dir, const std::string& wait) {
  RunOptions options = utf8_run(dir.path());
  options.env.emplace_back("ECHOMAP_LOCK_WAIT", wait);
  return options;
}

SquishFixture three_messages() {
  SquishFixture f;
  f.messages = {message(Echo{"2:5020/1", "5020/1", "5020/1"}, days_ago(4)),
                message(Echo{"2:5020/2", "5020/2 3", "5020/2"}, days_ago(3)),
                message(Echo{"2:5020/3", "5020/3", "5020/3 2"}, days_ago(2))};
  return f;
}

// The same with a last message of more than 32000 bytes, which em_trfpack
// drops from the traffic file.
SquishFixture with_oversized_message() {
  SquishFixture f = three_messages();
  f.messages.push_back(message(
      Echo{"2:5020/4", "5020/4", "5020/4", std::string(33000, 'x')},
      days_ago(1)));
  return f;
}

std::string isp_a() { return isp_fixture_bytes(100, {{A, 100, {A, R}, {A, R}}}); }
std::string isp_b() {
  return isp_fixture_bytes(200,
                           {{A, 100, {A, R}, {A, R}}, {B, 200, {B, R}, {B, R}}});
}

// Every writer and every report, with what it needs to get as far as the
// lock of base "area" (em_collect: "echo").
struct LockCase {
  const char* program;
  std::vector<std::string> args;
  std::function<void(const ScratchDir&)> prepare;
  const char* lock_file;
  int exit_code;
};

std::vector<LockCase> lock_cases() {
  const auto isp = [](const ScratchDir& dir) { dir.write("area.isp", isp_a()); };
  const auto trf = [](const ScratchDir& dir) {
    dir.write("area.trf", trf_fixture_bytes(5, {{{2, 1, 1, 0}, {{1, 1}}}}));
  };
  const auto nothing = [](const ScratchDir&) {};
  return {
      {"em_collect", {"echo"},
       [](const ScratchDir& dir) {
         write_squish_fixture(dir.file("echo"), three_messages());
       },
       "echo.lock", 3},
      {"em_grow", {"area"}, isp, "area.lock", 1},
      {"em_prune", {"area", "nl.txt", "nolist"},
       [isp](const ScratchDir& dir) {
         isp(dir);
         dir.write("nl.txt", "Zone,1,Zone_1,Place,Sysop,-Unpublished-,300\r\n");
       },
       "area.lock", 1},
      {"em_trfpack", {"area"}, trf, "area.lock", 7},
      {"em_upnodes", {"area"}, nothing, "area.lock", 1},
      {"em_upflow", {"area"}, nothing, "area.lock", 1},
      {"em_inbound", {"em.cfg"},
       [](const ScratchDir& dir) {
         dir.write("em.cfg", "LINK 2:5020/1\nECHOAREA AREA.ONE area\n");
       },
       "area.lock", 3},
      {"em_draw", {"area"}, nothing, "area.lock", 1},
      {"em_subs", {"area"}, nothing, "area.lock", 1},
      {"em_probe", {"area", "1/2"}, nothing, "area.lock", 1},
      {"em_via", {"area", "1/2,1/3"}, nothing, "area.lock", 1},
      {"em_volume", {"area"}, nothing, "area.lock", 1},
  };
}

TEST(BaseLock, EveryProgramGivesUpOnATakenLockWithItsMessage) {
  for (const LockCase& c : lock_cases()) {
    SCOPED_TRACE(c.program);
    ScratchDir dir;
    c.prepare(dir);
    const auto before = contents(dir);
    const HeldLock held(dir.file(c.lock_file), /*exclusive=*/true);
    ASSERT_TRUE(held.ok());
    const RunResult r = run_program(c.program, c.args, in_dir_with(dir, "0"));
    EXPECT_EQ(r.exit_code, c.exit_code);
    const std::string message =
        std::string("$ Файлы базы заняты другой программой дольше 0 с (") +
        c.lock_file + "), работа не выполнена!\n";
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ожидание"), std::string::npos) << r.err;
    EXPECT_EQ(contents(dir), before);
  }
}

TEST(BaseLock, AWaitingRunSaysSoOnceAndGoesOnWhenTheLockIsFree) {
  ScratchDir dir, alone;
  dir.write("area.isp", isp_b());
  alone.write("area.isp", isp_b());
  const RunResult expected = run_program("em_grow", {"area"}, utf8_run(alone.path()));
  ASSERT_EQ(expected.exit_code, 0);
  HeldLock held(dir.file("area.lock"), /*exclusive=*/true);
  RunResult r;
  std::thread run([&] {
    r = run_program("em_grow", {"area"}, in_dir_with(dir, "30"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(dir.exists("area.ptr"));  // still waiting
  held.release();
  run.join();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Файлы базы заняты другой программой (area.lock), "
                   "ожидание...\n");
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(contents(dir), contents(alone));
}

TEST(BaseLock, ReportsShareTheLockAndKeepWritersOut) {
  ScratchDir dir;
  dir.write("area.isp", isp_b());
  ASSERT_EQ(run_program("em_grow", {"area"}, utf8_run(dir.path())).exit_code, 0);
  const RunResult unlocked = run_program("em_subs", {"area"}, utf8_run(dir.path()));
  ASSERT_EQ(unlocked.exit_code, 0);
  const HeldLock reader(dir.file("area.lock"), /*exclusive=*/false);
  const RunResult shared = run_program("em_subs", {"area"}, in_dir_with(dir, "0"));
  EXPECT_EQ(shared.exit_code, 0);
  EXPECT_EQ(shared.out, unlocked.out);
  EXPECT_EQ(shared.err, unlocked.err);
  const auto before = contents(dir);
  EXPECT_EQ(run_program("em_grow", {"area"}, in_dir_with(dir, "0")).exit_code, 1);
  EXPECT_EQ(contents(dir), before);
}

// Two programs started at the same moment, `rounds` times; `check` sees
// both results and the directory after each round.
void run_pairs(
    int rounds, const std::function<void(const ScratchDir&)>& prepare,
    const std::pair<std::string, std::vector<std::string>>& first,
    const std::pair<std::string, std::vector<std::string>>& second,
    const std::function<void(const RunResult&, const RunResult&,
                             const ScratchDir&)>& check) {
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    prepare(dir);
    const RunOptions options = in_dir_with(dir, "60");
    RunResult a, b;
    std::thread one([&] { a = run_program(first.first, first.second, options); });
    std::thread two(
        [&] { b = run_program(second.first, second.second, options); });
    one.join();
    two.join();
    check(a, b, dir);
  }
}

TEST(Concurrency, TwoCollectorsOnOneBaseGiveTheFilesOfTwoRunsInTurn) {
  const SquishFixture base = three_messages();
  const auto prepare = [&base](const ScratchDir& dir) {
    write_squish_fixture(dir.file("echo"), base);
  };
  ScratchDir twice;
  prepare(twice);
  ASSERT_EQ(run_collect(twice, {"echo"}).result.exit_code, 0);
  ASSERT_EQ(run_collect(twice, {"echo"}).result.exit_code, 0);
  const auto expected = contents(twice);
  run_pairs(20, prepare, {"em_collect", {"echo"}}, {"em_collect", {"echo"}},
            [&](const RunResult& a, const RunResult& b, const ScratchDir& dir) {
              EXPECT_EQ(a.exit_code, 0) << a.err;
              EXPECT_EQ(b.exit_code, 0) << b.err;
              EXPECT_EQ(contents(dir), expected);
            });
}

TEST(Concurrency, CollectAndTrfpackGiveOneOrderOrTheOther) {
  // The old .trf holds an oversized entry for em_trfpack to drop.
  const Moment old = days_ago(10);
  const SquishFixture base = with_oversized_message();
  const auto prepare = [old, &base](const ScratchDir& dir) {
    write_squish_fixture(dir.file("echo"), base);
    dir.write("echo.trf",
              trf_fixture_bytes(old.time, {{{2, 100, 1, 0},
                                            {{old.time - 5, 40000},
                                             {old.time, 100}}}}));
  };
  std::vector<std::map<std::string, std::string>> orders;
  for (const bool collect_first : {true, false}) {
    ScratchDir dir;
    prepare(dir);
    const RunOptions options = utf8_run(dir.path());
    if (collect_first) ASSERT_EQ(run_collect(dir, {"echo"}).result.exit_code, 0);
    ASSERT_EQ(run_program("em_trfpack", {"echo"}, options).exit_code, 0);
    if (!collect_first) ASSERT_EQ(run_collect(dir, {"echo"}).result.exit_code, 0);
    orders.push_back(contents(dir));
  }
  ASSERT_NE(orders[0], orders[1]);
  run_pairs(20, prepare, {"em_collect", {"echo"}}, {"em_trfpack", {"echo"}},
            [&](const RunResult& a, const RunResult& b, const ScratchDir& dir) {
              EXPECT_EQ(a.exit_code, 0) << a.err;
              EXPECT_EQ(b.exit_code, 0) << b.err;
              const auto got = contents(dir);
              EXPECT_TRUE(got == orders[0] || got == orders[1]);
            });
}

TEST(Concurrency, AReportDuringEmGrowSeesTheOldPairOrTheNew) {
  // em_probe reads both .snl and .ptr: while em_grow replaces the pair it
  // must see the old pair or the new one, never one file of each.
  ScratchDir old_pair, new_pair;
  old_pair.write("area.isp", isp_a());
  new_pair.write("area.isp", isp_b());
  for (const ScratchDir* d : {&old_pair, &new_pair})
    ASSERT_EQ(run_program("em_grow", {"area"}, utf8_run(d->path())).exit_code, 0);
  const std::vector<std::string> probe = {"area", "1/2,1/3"};
  const std::string out_old =
      run_program("em_probe", probe, utf8_run(old_pair.path())).out;
  const std::string out_new =
      run_program("em_probe", probe, utf8_run(new_pair.path())).out;
  ASSERT_NE(out_old, out_new);
  const auto prepare = [&](const ScratchDir& dir) {
    for (const char* name : {"area.ptr", "area.snl"})
      dir.write(name, old_pair.read(name));
    dir.write("area.isp", isp_b());
  };
  run_pairs(20, prepare, {"em_grow", {"area"}}, {"em_probe", probe},
            [&](const RunResult& grow, const RunResult& report,
                const ScratchDir&) {
              EXPECT_EQ(grow.exit_code, 0);
              EXPECT_EQ(report.exit_code, 0) << report.err;
              EXPECT_TRUE(report.out == out_old || report.out == out_new)
                  << report.out;
            });
}

TEST(Concurrency, EveryPairOfProgramsSharingAFileRunsInTurn) {
  // A base that em_collect has read before, one new message since, and a
  // nodelist that lacks one of the nodes (for em_prune). Each pair started
  // together must leave the files of one order of the two runs or of the
  // other, and both must succeed.
  SquishFixture first_two = three_messages();
  first_two.messages.pop_back();
  const SquishFixture all_three = three_messages();
  ScratchDir seed;
  write_squish_fixture(seed.file("echo"), first_two);
  ASSERT_EQ(run_collect(seed, {"echo", "root:5020/99"}).result.exit_code, 0);
  const std::string nodelist = NodelistWriter()
                                   .entry("Zone", 2)
                                   .entry("Host", 5020)
                                   .entry("", 1)
                                   .entry("", 3)
                                   .entry("", 99)
                                   .text();
  const auto prepare = [&](const ScratchDir& dir) {
    write_squish_fixture(dir.file("echo"), all_three);
    dir.write("echo.isp", seed.read("echo.isp"));
    dir.write("echo.trf", seed.read("echo.trf"));
    dir.write("nl.txt", nodelist);
  };
  using Run = std::pair<std::string, std::vector<std::string>>;
  const Run collect{"em_collect", {"echo", "root:5020/99"}};
  const Run prune{"em_prune", {"echo", "nl.txt", "nolist"}};
  const Run grow{"em_grow", {"echo"}};
  const Run pack{"em_trfpack", {"echo"}};
  const std::pair<Run, Run> pairs[] = {
      {collect, prune}, {collect, grow}, {prune, grow}, {pack, collect}};
  for (const auto& [one, two] : pairs) {
    SCOPED_TRACE(one.first + " + " + two.first);
    std::vector<std::map<std::string, std::string>> orders;
    for (const bool one_first : {true, false}) {
      ScratchDir dir;
      prepare(dir);
      const RunOptions options = utf8_run(dir.path());
      for (const Run* r : one_first ? std::vector<const Run*>{&one, &two}
                                    : std::vector<const Run*>{&two, &one})
        ASSERT_EQ(run_program(r->first, r->second, options).exit_code, 0)
            << r->first;
      orders.push_back(contents(dir));
    }
    run_pairs(10, prepare, one, two,
              [&](const RunResult& a, const RunResult& b,
                  const ScratchDir& dir) {
                EXPECT_EQ(a.exit_code, 0) << a.err;
                EXPECT_EQ(b.exit_code, 0) << b.err;
                const auto got = contents(dir);
                EXPECT_TRUE(got == orders[0] || got == orders[1]);
              });
  }
}

TEST(PrivateFiles, WithoutUnnamedFilesTheRunsWriteTheSameFiles) {
  // A file system without unnamed files: new and scratch files get private
  // names instead, and the runs leave the same files and nothing else.
  const SquishFixture base = three_messages();
  std::vector<std::map<std::string, std::string>> results;
  for (const bool unnamed : {true, false}) {
    ScratchDir dir;
    write_squish_fixture(dir.file("echo"), base);
    RunOptions options = utf8_run(dir.path());
    if (!unnamed) options = with_fault(options, "EM_FAULT_NO_UNNAMED");
    for (const auto& [program, args] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"em_collect", {"echo", "root:5020/99"}},
             {"em_grow", {"echo"}},
             {"em_trfpack", {"echo"}}}) {
      const RunResult r = run_program(program, args, options);
      EXPECT_EQ(r.exit_code, 0) << program << r.err;
    }
    results.push_back(contents(dir));
  }
  EXPECT_EQ(results[0], results[1]);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : results[1]) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"echo.isp", "echo.ptr", "echo.snl",
                                             "echo.sqd", "echo.sqi",
                                             "echo.trf"}));
}

TEST(LongNames, BaseNamesUpToTheFileSystemLimitWorkForEveryWriter) {
  // <base>.isp of a base of 251 bytes is the longest name of 255 bytes; its
  // <base>.lock would not fit, and the directory is locked instead.
  for (const std::size_t length : {248u, 249u, 250u, 251u}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    const std::string base(length, 'e');
    write_squish_fixture(dir.file(base), three_messages());
    const RunOptions options = utf8_run(dir.path());
    EXPECT_EQ(run_collect(dir, {base, "root:5020/99"}).result.exit_code, 0);
    const RunResult grow = run_program("em_grow", {base}, options);
    EXPECT_EQ(grow.exit_code, 0) << grow.out;
    EXPECT_EQ(run_program("em_trfpack", {base}, options).exit_code, 0);
    const RunResult draw = run_program("em_draw", {base}, options);
    EXPECT_EQ(draw.exit_code, 0) << draw.err;
    for (const char* suffix : {".isp", ".trf", ".ptr", ".snl"})
      EXPECT_TRUE(dir.exists(base + suffix)) << suffix;
    EXPECT_EQ(dir.list().size(), 6u);  // .sqd, .sqi and the four
    EXPECT_EQ(dir.lock_files().size(), length + 5 <= 255 ? 1u : 0u);
  }
}

TEST(FileSizeLimit, AWriterUnderTheLimitFailsWithItsMessageInsteadOfDying) {
  // No SIG_IGN from the test this time: the program itself must turn the
  // signal of the limit into a failed write.
  ScratchDir dir;
  std::vector<TrfFixtureBlock> blocks;
  for (std::uint16_t i = 1; i <= 3000; ++i)
    blocks.push_back({{2, 5020, i, 0}, {{i, 100}}});
  const std::string trf = trf_fixture_bytes(5, blocks);
  dir.write("area.trf", trf);
  RunResult r;
  {
    const FileSizeLimit limit(4096);
    signal(SIGXFSZ, SIG_DFL);
    r = run_program("em_trfpack", {"area"}, utf8_run(dir.path()));
  }
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "Ошибка при \x6f"
                   "бновлении area.trf\n");
  EXPECT_EQ(dir.read("area.trf"), trf);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"area.trf"});
}

}  // namespace
