#pragma once
// Starting the built programs from the benchmarks: each run is a whole
// program start with its output thrown away, as a sysop's batch file would
// run it. The programs are found beside this binary's build:
// <build>/bin/<name>.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench_spawn {

// <build>/bin/<name> for this binary in <build>/bench; the bare name (looked
// up on PATH) when /proc/self/exe cannot be read.
inline std::string program(const std::string& name) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = '\0';
  return std::filesystem::path(self).parent_path().parent_path() / "bin" /
         name;
}

struct Outcome {
  int exit_code = -1;    // -1: not started, or ended by a signal
  long peak_rss_kb = -1;  // the child's peak resident size; -1: not started
};

// Runs args[0] (looked up on PATH when it has no slash) with stdout and
// stderr on /dev/null, in directory cwd when one is given, and waits for it.
inline Outcome run_quiet(const std::vector<std::string>& args,
                         const std::filesystem::path& cwd = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::filesystem::path old_cwd =
      cwd.empty() ? cwd : std::filesystem::current_path();
  if (!cwd.empty()) std::filesystem::current_path(cwd);
  pid_t pid = 0;
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (!cwd.empty()) std::filesystem::current_path(old_cwd);
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (failed != 0) return outcome;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.peak_rss_kb = usage.ru_maxrss;
  return outcome;
}

// The exit code of run_quiet(args), -1 when it did not start or exit.
inline int run(const std::vector<std::string>& args) {
  return run_quiet(args).exit_code;
}

}  // namespace bench_spawn
