// em_collect's failures: each with its exact message and exit code, and none
// leaving a changed statistics file or a scratch file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/collect/collect_support.h"
#include "tests/support/fixture_bytes.h"
#include "tests/support/write_limit.h"

namespace {

// Drives em_collect into failures and checks its message, its exit code and what is left on disk.
// The table test prepares a fresh directory for each case, snapshots it, runs the program and
// compares; later tests make a write outgrow a file size limit and interrupt a rewrite under way.
// Where updates fail, the exit code tells which: 4 for .trf, 8 for .isp, 12 for both, and this
// decides which old file must be unchanged. Old files have to be in place before the snapshot or
// the limit.
NodeAddr N(std::uint16_t net, std::uint16_t node) {
  return NodeAddr{net, node};
}

// Numbered from the oldest, so the message of three days ago is 1; reading goes from the newest
// down, which is why the expected progress ends at 0001.
SquishFixture two_messages() {
  SquishFixture f;
  f.messages = {message(Echo{"2:5020/1", "5020/1", "5020/1"}, days_ago(3)),
                message(Echo{"2:5020/2", "5020/2", "5020/2"}, days_ago(2))};
  return f;
}

// Valid old files that the failing runs must leave as they are.
std::string old_isp() {
  return isp_fixture_bytes(
      days_ago(10).time,
      {{N(100, 1), days_ago(10).time, {N(100, 1)}, {N(100, 1)}}});
}
std::string old_trf() {
  return trf_fixture_bytes(
      days_ago(10).time, {{FullAddr{2, 100, 1, 0}, {{days_ago(10).time, 5}}}});
}

// One row of the table. prepare fills the directory before the run, and body is UTF-8 text,
// converted to code page 866 for the comparison. Rows without a fault run in an unchanged
// environment.
struct FailureCase {
  const char* what;
  std::function<void(const ScratchDir&)> prepare;
  std::vector<std::string> args;
  int exit_code;
  bool with_header;  // the run header is written before the message
  std::string body;  // standard error after banner (and header)
  const char* fault = nullptr;  // a fault of fault_env() switched on
};

TEST(CollectFailure, EachFailureHasItsMessageAndExitCode) {
  const auto base = [](const ScratchDir& dir) {
    write_squish_fixture(dir.file("echo"), two_messages());
  };
  const auto with_old_files = [base](const ScratchDir& dir) {
    base(dir);
    dir.write("echo.isp", old_isp());
    dir.write("echo.trf", old_trf());
  };
  const std::vector<FailureCase> cases = {
      {"bad node list",
       base,
       {"echo", "5020/1,23"},
       1,
       false,
       "$ Ошибка в списке узлов!\n"},
      {"node list with a wildcard",
       base,
       {"echo", "5020/*"},
       1,
       false,
       "$ Узлы в списке должны быть указаны явно!\n"},
      {"log file cannot be opened",
       base,
       {"echo", "log:no/such/dir/run.log"},
       1,
       false,
       "$ Ошибка при открытии протокола!\n"},
      {"no base",
       [](const ScratchDir&) {},
       {"echo"},
       3,
       true,
       "$ Ошибка при открытии области echo\n"},
      {"empty area",
       [](const ScratchDir& dir) {
         write_squish_fixture(dir.file("echo"), SquishFixture{});
       },
       {"echo"},
       3,
       true,
       "$ Область echo пуста!\n"},
      {"short .isp header",
       [base](const ScratchDir& dir) {
         base(dir);
         // The length is given because the zero bytes would end a plain C string: three bytes
         // reach the file rather than one.
         dir.write("echo.isp", std::string("\1\0\0", 3));
       },
       {"echo"},
       2,
       true,
       "$ Ошибка при чтении echo.isp\n"},
      {"short .trf header",
       [base](const ScratchDir& dir) {
         base(dir);
         dir.write("echo.trf", std::string("\1\0", 2));
       },
       {"echo"},
       2,
       true,
       "$ Ошибка при чтении echo.trf\n"},
      {"scan file cannot be created",
       [base](const ScratchDir& dir) {
         base(dir);
       },
       {"echo"},
       3,
       true,
       "$ Ошибка при создании временного файла!\n",
       "EM_FAULT_NO_SCRATCH"},
      {"both updates fail",
       [with_old_files](const ScratchDir& dir) {
         with_old_files(dir);
       },
       {"echo"},
       12,
       true,
       "Read message: 0001 \n= Прочитано 2 сообщений\nSorting...\nSave "
       "origins...\n"
       "$ Ошибка при обновлении echo.trf\nSave SEEN-BY and PATHS...\n"
       "$ Ошибка при записи файла echo.isp!\n",
       "EM_FAULT_NO_TEMP"},
      {".trf update fails",
       [with_old_files](const ScratchDir& dir) {
         with_old_files(dir);
         std::string trf = old_trf();
         // Offset 14 is the entry count of the first block, past a 6-byte header and 8 bytes of
         // address. old_trf() has one entry there, so a count of 3 makes the reader run off the
         // end of the file.
         patch_u16le(trf, 6 + 8, 3);  // three entries promised, one there
         dir.write("echo.trf", trf);
       },
       {"echo"},
       4,
       true,
       "Read message: 0001 \n= Прочитано 2 сообщений\nSorting...\nSave "
       "origins...\n"
       "$ Ошибка при чтении echo.trf\nSave SEEN-BY and PATHS...\n"},
      {".isp update fails",
       [with_old_files](const ScratchDir& dir) {
         with_old_files(dir);
         std::string isp = old_isp();
         patch_u32le(isp, isp_fixture_record_at(0) + 8,
                     4000);  // lists past the end
         dir.write("echo.isp", isp);
       },
       {"echo"},
       8,
       true,
       "Read message: 0001 \n= Прочитано 2 сообщений\nSorting...\nSave "
       "origins...\n"
       "Save SEEN-BY and PATHS...\n$ Ошибка при чтении файла echo.isp!\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.prepare(dir);
    const std::string isp_before = dir.read("echo.isp");
    const std::string trf_before = dir.read("echo.trf");
    std::vector<std::string> names_before = dir.list();
    const TimedRun run =
        run_collect(dir, c.args,
                    c.fault ? fault_env(c.fault, "1")
                            : std::vector<std::pair<std::string,
                                                    std::string>>{});
    EXPECT_EQ(run.result.exit_code, c.exit_code);
    if (c.with_header)
      EXPECT_TRUE(err_is(run, "echo", c.body)) << run.result.err;
    else
      EXPECT_EQ(run.result.err, cp866(BANNER + c.body));
    // A failure in one update does not stop the other.
    if (c.exit_code != 4) {
      // Exit code 4 means .trf failed while the .isp update went on, so the bytes of .isp may
      // differ; 8 is the reverse. With 12, and with the earlier failures 1 to 3, both files are
      // compared.
      EXPECT_EQ(dir.read("echo.isp"), isp_before);
    }
    if (c.exit_code != 8) {
      EXPECT_EQ(dir.read("echo.trf"), trf_before);
    }
    EXPECT_EQ(dir.list(), names_before);  // nothing left behind, nothing new
  }
}

TEST(CollectFailure, AWriteFailingHalfWayLeavesTheOldFile) {
  // The new file outgrows the limit while the other files stay below it.
  std::vector<TrfFixtureEntry> many;
  for (int i = 0; i < 2500; ++i) many.push_back({days_ago(10).time + i, 9});
  std::vector<NodeAddr> wide;
  for (std::uint16_t node = 1; node <= 3000; ++node)
    wide.push_back(N(100, node));
  const std::string big_trf =
      trf_fixture_bytes(days_ago(9).time, {{FullAddr{2, 100, 1, 0}, many}});
  const std::string big_isp = isp_fixture_bytes(
      days_ago(9).time, {{N(100, 1), days_ago(9).time, wide, {N(100, 1)}}});
  struct Case {
    const char* what;
    std::string isp, trf;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {".trf", old_isp(), big_trf, 4, "$ Ошибка при oбновлении echo.trf\n"},
      {".isp", big_isp, old_trf(), 8, "$ Ошибка при записи файла echo.isp!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_squish_fixture(dir.file("echo"), two_messages());
    dir.write("echo.isp", c.isp);
    dir.write("echo.trf", c.trf);
    TimedRun run;
    {
      // Set after the old files are written, since the large one would itself exceed the limit,
      // and confined to this block so that it ends before the results are checked.
      const FileSizeLimit limit(8000);
      run = run_collect(dir, {"echo"});
    }
    EXPECT_EQ(run.result.exit_code, c.exit_code);
    // The .trf message belongs before the SEEN-BY step and the .isp message after it, following
    // the order of the updates; the part that does not apply stays empty.
    const std::string trf_part = c.exit_code == 4 ? c.message : "";
    const std::string isp_part = c.exit_code == 8 ? c.message : "";
    EXPECT_TRUE(err_is(run, "echo",
                       "Read message: 0001 \n= Прочитано 2 сообщений\n"
                       "Sorting...\nSave origins...\n" +
                           trf_part + "Save SEEN-BY and PATHS...\n" + isp_part))
        << run.result.err;
    const std::string& kept = c.exit_code == 4 ? c.trf : c.isp;
    EXPECT_EQ(dir.read(c.exit_code == 4 ? "echo.trf" : "echo.isp"), kept);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"echo.isp", "echo.sqd",
                                                    "echo.sqi", "echo.trf"}));
  }
}

// Runs em_collect in dir with standard error into a file, so the test can
// watch its progress and interrupt it.
pid_t start_collect(const ScratchDir& dir, const std::string& err_file) {
  // Resolved before the fork, and so before the child changes directory, which a relative path
  // would not survive.
  const std::string program = program_path("em_collect");
  const pid_t pid = fork();
  // A failed fork, -1, also leaves here, for the caller to check.
  if (pid != 0) return pid;
  // _exit ends the child without running the test program's exit handlers or flushing its copied
  // output buffers a second time.
  if (chdir(dir.path().c_str()) != 0) _exit(127);
  const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(err, 2);
  // The fixtures' stamps are built from UTC time, so the program must read them in the same zone.
  setenv("TZ", "UTC", 1);
  execl(program.c_str(), "em_collect", "echo", static_cast<char*>(nullptr));
  _exit(127);
}

TEST(CollectFailure, InterruptDuringAnUpdateLeavesTheOldFiles) {
  ScratchDir dir;
  write_squish_fixture(dir.file("echo"), two_messages());
  // A large old .trf makes the rewrite take long enough to be caught.
  std::vector<TrfFixtureBlock> blocks;
  const std::uint32_t old = days_ago(10).time;
  for (std::uint16_t node = 1; node <= 30000; ++node) {
    TrfFixtureBlock b{FullAddr{2, 100, node, 0}, {}};
    // 80 entries in each of 30000 blocks make 2,400,000; their times run to old + 79, below the
    // file date old + 100.
    for (int k = 0; k < 80; ++k) b.entries.push_back({old + k, 100});
    blocks.push_back(std::move(b));
  }
  const std::string trf = trf_fixture_bytes(old + 100, blocks);
  dir.write("echo.trf", trf);
  dir.write("echo.isp", old_isp());
  const std::string isp = dir.read("echo.isp");
  // Standard error goes to a second directory, so that it does not appear in the listing of dir
  // checked at the end.
  ScratchDir out;

  const pid_t pid = start_collect(dir, out.file("err"));
  ASSERT_GT(pid, 0);
  // Wait until the rewrite of .trf is under way, then interrupt it.
  bool caught = false;
  // At most 20000 waits of 200 microseconds, about 4 seconds of sleep, so a step that is never
  // reached cannot hang this loop.
  for (int i = 0; i < 20000 && !caught; ++i) {
    caught = out.read("err").find("Save origins...") != std::string::npos;
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Sent and reaped even when the step was not seen, so that the assertions on the outcome do not
  // leave a running child behind.
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(caught) << out.read("err");
  // A run that finished first has an exit status instead of a signal, and the comparisons below
  // would then say nothing about interruption.
  ASSERT_TRUE(WIFSIGNALED(status))
      << "ended before the interrupt: " << out.read("err");
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(dir.read("echo.trf"), trf);
  EXPECT_EQ(dir.read("echo.isp"), isp);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"echo.isp", "echo.sqd",
                                                  "echo.sqi", "echo.trf"}));
}

// The two options are accepted in small letters and in capitals. Together they leave nothing to
// collect, so the run stops with 1 before its header is written.
TEST(CollectFailure, BothSwitchesOffWritesOnlyTheBanner) {
  ScratchDir dir;
  write_squish_fixture(dir.file("echo"), two_messages());
  const TimedRun run = run_collect(dir, {"echo", "noserv", "NOTRAFF"});
  EXPECT_EQ(run.result.exit_code, 1);
  EXPECT_EQ(run.result.err, cp866(BANNER));
}

}  // namespace
