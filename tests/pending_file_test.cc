// Safe replacement: the target is replaced only by a complete, flushed file;
// after any failure, an early exit or an interrupt, the old file is
// byte-identical and no temporary or scratch file is left.
#include "platform/pending_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "platform/commit_set.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string OLD_BYTES = std::string("old\0contents\xFF", 13);

}  // namespace

TEST(PendingFile, CommitReplacesTheTargetInOneStep) {
  ScratchDir dir;
  dir.write("echo.isp", OLD_BYTES);
  {
    PendingFile file(dir.file("echo.isp"));
    ASSERT_EQ(file.open(), RC_OK);
    EXPECT_EQ(dir.read("echo.isp"), OLD_BYTES);  // untouched while writing
    ASSERT_EQ(file.write(std::string_view("new ")), RC_OK);
    const std::vector<std::uint8_t> more = {'b', 'y', 't', 'e', 's'};
    ASSERT_EQ(file.write(more), RC_OK);
    ASSERT_EQ(file.commit(), RC_OK);
    EXPECT_TRUE(file.committed());
  }
  EXPECT_EQ(dir.read("echo.isp"), "new bytes");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.isp"});
}

TEST(PendingFile, ARewriteKeepsThePermissionsOfTheOldFile) {
  ScratchDir dir;
  dir.write("echo.isp", OLD_BYTES);
  ASSERT_EQ(::chmod(dir.file("echo.isp").c_str(), 0640), 0);
  PendingFile file(dir.file("echo.isp"));
  ASSERT_EQ(file.open(), RC_OK);
  ASSERT_EQ(file.write(std::string_view("new")), RC_OK);
  ASSERT_EQ(file.commit(), RC_OK);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("echo.isp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(PendingFile, CreatesATargetThatDidNotExist) {
  ScratchDir dir;
  PendingFile file(dir.file("new.trf"));
  ASSERT_EQ(file.open(), RC_OK);
  ASSERT_EQ(file.commit(), RC_OK);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"new.trf"});
  EXPECT_EQ(dir.read("new.trf"), "");
}

TEST(PendingFile, EveryFailureLeavesTheOldFileAndNoTemporary) {
  enum How { DESTROYED, DISCARDED, RENAME_FAILS };
  for (How how : {DESTROYED, DISCARDED, RENAME_FAILS}) {
    SCOPED_TRACE(how);
    ScratchDir dir;
    dir.write("echo.isp", OLD_BYTES);
    dir.write("blocker/keep", "x");  // a directory cannot be renamed over
    const std::string target =
        how == RENAME_FAILS ? dir.file("blocker") : dir.file("echo.isp");
    {
      PendingFile file(target);
      ASSERT_EQ(file.open(), RC_OK);
      ASSERT_EQ(file.write(std::string_view("partial")), RC_OK);
      if (how == DISCARDED) file.discard();
      if (how == RENAME_FAILS) {
        EXPECT_EQ(file.commit(), RC_FILE_ERROR);
      }
      EXPECT_FALSE(file.committed());
    }
    EXPECT_EQ(dir.read("echo.isp"), OLD_BYTES);
    EXPECT_EQ(dir.read("blocker/keep"), "x");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"blocker", "echo.isp"}));
  }
}

TEST(PendingFile, AFullDiskFailsTheCommitAndKeepsTheOldFile) {
  // A file size limit stands in for a full disk: the writes are buffered, so
  // the failure may surface only when the commit flushes. Run in a child so
  // that the limit binds nobody else.
  ScratchDir dir;
  dir.write("echo.isp", OLD_BYTES);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No SIG_IGN here: the file's own set-up must turn the signal of the
    // limit into a failed write.
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    PendingFile file(dir.file("echo.isp"));
    if (file.open() != RC_OK) _exit(11);
    const std::string chunk(1000, 'n');
    for (int i = 0; i < 10; ++i)
      if (file.write(std::string_view(chunk)) != RC_OK) break;
    _exit(file.commit() == RC_FILE_ERROR ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("echo.isp"), OLD_BYTES);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.isp"});
}

TEST(PendingFile, ATemporaryThatCannotBeCreatedIsReported) {
  ScratchDir dir;
  PendingFile file(dir.file("missing/echo.isp"));
  EXPECT_EQ(file.open(), RC_FILE_ERROR);
  EXPECT_EQ(file.write(std::string_view("x")), RC_FILE_ERROR);
  EXPECT_EQ(file.commit(), RC_FILE_ERROR);
  EXPECT_TRUE(dir.list().empty());
}

TEST(ScratchFile, TheGuardRemovesTheFile) {
  ScratchDir dir;
  {
    ScratchFile scratch(dir.file("echo.$$$"));
    std::FILE* f = scratch.create("wb");
    ASSERT_NE(f, nullptr);
    std::fputs("lists", f);
    std::fclose(f);
    // Written once, read again by name while the guard lives.
    std::FILE* again = std::fopen(scratch.path().c_str(), "rb");
    ASSERT_NE(again, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, again), 5u);
    std::fclose(again);
    EXPECT_STREQ(bytes, "lists");
  }
  EXPECT_TRUE(dir.list().empty());
}

TEST(ScratchFile, CreationNeverWritesThroughAPlantedLink) {
  ScratchDir dir;
  dir.write("victim", "precious");
  ASSERT_EQ(
      symlink(dir.file("victim").c_str(), dir.file("em_inbound.$$$").c_str()),
      0);
  {
    ScratchFile scratch(dir.file("em_inbound.$$$"));
    std::FILE* f = scratch.create();
    ASSERT_NE(f, nullptr);
    std::fputs("scratch", f);
    std::fclose(f);
    EXPECT_NE(scratch.path(), dir.file("em_inbound.$$$"));
  }
  EXPECT_EQ(dir.read("victim"), "precious");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"em_inbound.$$$", "victim"}));
}

TEST(ScratchFile, WhatIsNotAFileOfOursIsNeverRemoved) {
  // A scratch name that happens to be a pipe or a device (a test once handed
  // /dev/full to a writer, as root) is refused and survives every cleanup.
  ScratchDir dir;
  const std::string pipe_path = dir.file("echo.$$$");
  ASSERT_EQ(::mkfifo(pipe_path.c_str(), 0600), 0);
  {
    ScratchFile scratch(pipe_path);
    std::FILE* f = scratch.create("wb");
    ASSERT_NE(f, nullptr);  // beside the pipe, under a name of its own
    std::fclose(f);
  }
  scratch_register(pipe_path);
  scratch_remove_all();
  struct stat st;
  ASSERT_EQ(::lstat(pipe_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ScratchRegistry, RemoveAllDeletesWhatIsRegistered) {
  ScratchDir dir;
  dir.write("a.$$$", "1");
  dir.write("b.###", "2");
  dir.write("keep", "3");
  scratch_register(dir.file("a.$$$"));
  scratch_register(dir.file("b.###"));
  scratch_register(dir.file("b.###"));  // twice is once
  scratch_remove_all();
  EXPECT_EQ(dir.list(), std::vector<std::string>{"keep"});
}

namespace {

// In a child: starts a replacement and a scratch file, tells the parent it is
// ready, then waits to be signalled (or exits early when asked).
void child_with_open_files(const ScratchDir& dir, int ready_fd,
                           bool exit_early) {
  PendingFile file(dir.file("echo.isp"));
  ScratchFile scratch(dir.file("echo.$$$"));
  std::FILE* f = scratch.create("wb");
  if (f == nullptr) _exit(2);
  std::fclose(f);
  if (file.open() != RC_OK || file.write(std::string_view("partial")) != RC_OK)
    _exit(3);
  std::fflush(file.stream());
  if (exit_early) std::exit(1);  // no destructors run
  const char byte = 'r';
  if (write(ready_fd, &byte, 1) != 1) _exit(4);
  for (;;) pause();
}

// A signal ignored when the process started (nohup, a background job) stays
// ignored by design; such a case cannot be tested here.
bool signal_ignored(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// waitpid with a deadline, so that a child that survives its signal fails
// the test instead of hanging it.
bool wait_for(pid_t child, int* status) {
  for (int i = 0; i < 500; ++i) {
    if (waitpid(child, status, WNOHANG) == child) return true;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, status, 0);
  return false;
}

}  // namespace

TEST(ScratchRegistry, SignalsAndEarlyExitsRemoveTheFilesOfTheRun) {
  struct Case {
    int signal;
    bool exit_early;
  };
  const Case cases[] = {
      {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    if (c.signal != 0 && signal_ignored(c.signal)) continue;
    ScratchDir dir;
    dir.write("echo.isp", OLD_BYTES);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      child_with_open_files(dir, ready[1], c.exit_early);
    }
    close(ready[1]);
    int status = 0;
    if (!c.exit_early) {
      char byte;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      // Both new files are unnamed where the system allows it.
      EXPECT_LE(dir.list().size(), 3u);
      kill(child, c.signal);
      ASSERT_TRUE(wait_for(child, &status));
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(wait_for(child, &status));
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    close(ready[0]);
    EXPECT_EQ(dir.read("echo.isp"), OLD_BYTES);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.isp"});
  }
}

TEST(PendingFile, TwoRunsOnOneTargetNeverMeet) {
  // Each new file is private: neither run removes or overwrites the other's,
  // and the target ends as one complete file, never a mixture.
  ScratchDir dir;
  dir.write("echo.isp", OLD_BYTES);
  PendingFile first(dir.file("echo.isp"));
  PendingFile second(dir.file("echo.isp"));
  ASSERT_EQ(first.open(), RC_OK);
  ASSERT_EQ(second.open(), RC_OK);
  ASSERT_EQ(first.write(std::string_view("first")), RC_OK);
  ASSERT_EQ(second.write(std::string_view("second")), RC_OK);
  ASSERT_EQ(second.commit(), RC_OK);
  EXPECT_EQ(dir.read("echo.isp"), "second");
  ASSERT_EQ(first.commit(), RC_OK);
  EXPECT_EQ(dir.read("echo.isp"), "first");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.isp"});
}

TEST(PendingFile, TemporaryNamesFitWhereverTheFinalNameFits) {
  // A final name of the longest length the file system takes: every
  // temporary name made beside it must fit too.
  ScratchDir dir;
  const std::string name = std::string(251, 'a') + ".isp";
  dir.write(name, OLD_BYTES);
  {
    PendingFile file(dir.file(name));
    ASSERT_EQ(file.open(), RC_OK);
    ASSERT_EQ(file.write(std::string_view("new")), RC_OK);
    ASSERT_EQ(file.prepare(), RC_OK);
    EXPECT_LE(file.temp_path().size() - dir.path().size() - 1, 255u);
    CommitSet set(dir.file(std::string(247, 'c') + ".journal"));
    ASSERT_EQ(set.add(file, "", 0), COMMIT_OK);
    ASSERT_EQ(set.commit(), COMMIT_OK);
  }
  EXPECT_EQ(dir.read(name), "new");
  ScratchFile scratch(dir.file(std::string(251, 'b') + ".$$$"));
  std::FILE* f = scratch.create("wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(dir.list(), std::vector<std::string>{name});
}

TEST(PendingFile, ALinkedTargetKeepsItsLinkAndTheFileBehindIsReplaced) {
  ScratchDir dir;
  dir.write("data/echo.isp", OLD_BYTES);
  ASSERT_EQ(::symlink("data/echo.isp", dir.file("echo.isp").c_str()), 0);
  PendingFile file(dir.file("echo.isp"));
  ASSERT_EQ(file.open(), RC_OK);
  ASSERT_EQ(file.write(std::string_view("new")), RC_OK);
  ASSERT_EQ(file.commit(), RC_OK);
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("echo.isp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.read("data/echo.isp"), "new");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"data", "echo.isp"}));
}

TEST(PendingFile, ARewriteKeepsOwnerAndGroupWhereTheRunMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  ScratchDir dir;
  dir.write("echo.isp", OLD_BYTES);
  ASSERT_EQ(::chown(dir.file("echo.isp").c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(dir.file("echo.isp").c_str(), 0640), 0);
  PendingFile file(dir.file("echo.isp"));
  ASSERT_EQ(file.open(), RC_OK);
  ASSERT_EQ(file.commit(), RC_OK);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("echo.isp").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
