/*
 * Helpers for tests that run the programs whole: run options, expected paths and times, and runs
 * under a file size limit, on a full disk or in little memory. The last two need redirections or
 * ulimit, so they build a shell command and pass it to run_shell(). There the pipe carries only
 * the exit code, and the program's text comes back through a file in the test's directory.
 */
#include "tests/support/end_to_end.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tests/support/write_limit.h"

namespace {

// The shell inherits the test's environment; the programs' output must not
// depend on the locale or the quiet switch of whoever runs the tests.
constexpr const char* kCleanShellEnv =
    "LC_ALL= LC_CTYPE= LANG= ECHOMAP_QUIET=";

// Runs `command` through the shell, which prints the program's exit code;
// the exit code and the bytes of `captured` (a file the command writes).
RunResult run_shell(const std::string& command, const std::string& captured,
                    std::string RunResult::*into) {
  // If the shell cannot be started or prints nothing, exit_code keeps the default that RunResult
  // gives it.
  RunResult result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char status[32] = {};
  if (std::fgets(status, sizeof status, pipe) != nullptr)
    result.exit_code = std::atoi(status);
  // pclose() waits for the shell to end, so the captured file is complete when it is read below.
  pclose(pipe);
  if (std::FILE* file = std::fopen(captured.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      (result.*into).append(buffer, n);
    std::fclose(file);
  }
  return result;
}

}  // namespace

RunOptions utf8_run(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  options.env = {{"ECHOMAP_CHARSET", "utf-8"}};
  return options;
}

// The fields are taken as UTC by timegm(), whatever time zone the test has set. struct tm counts
// years from 1900 and months from 0: March 2024 is stored as 124 and 2.
std::uint32_t utc_time(int year, int month, int day, int hour, int minute,
                       int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::uint32_t>(timegm(&tm));
}

namespace {
// Only the bytes A to Z change, so UTF-8 letters outside ASCII stay whole and the locale has no
// say.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}
}  // namespace

// Each '@' stands for the directory, in lower case; the rest of the text keeps its case. With the
// directory /tmp/AbC, "@Echo.sqd" gives "/tmp/abc/Echo.sqd".
std::string shown_in_dir(std::string text, const ScratchDir& dir) {
  const std::string prefix = ascii_lower(dir.path() + "/");
  // The search resumes after the inserted prefix; otherwise an '@' in the directory's own path
  // would be replaced again without end.
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;
       at += prefix.size())
    text.replace(at, 1, prefix);
  return text;
}

// Here the file name is lowered as well, not just the directory.
std::string shown_file(const ScratchDir& dir, const std::string& name) {
  return ascii_lower(dir.file(name));
}

std::string in_dir(std::string text, const ScratchDir& dir) {
  const std::string prefix = dir.path() + "/";
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;
       at += prefix.size())
    text.replace(at, 1, prefix);
  return text;
}

RunResult run_with_size_limit(std::uint64_t bytes, const std::string& name,
                              const std::vector<std::string>& args,
                              const RunOptions& options) {
  // Must stay a named local: it then lives until run_program() has returned.
  const FileSizeLimit limit(bytes);
  return run_program(name, args, options);
}

RunResult run_to_full_disk(const std::string& program, const std::string& dir,
                           const std::string& args) {
  // Where /dev/full cannot be opened, the caller gets a default RunResult and nothing is run.
  std::FILE* probe = std::fopen("/dev/full", "w");
  if (probe == nullptr) return RunResult{};
  std::fclose(probe);
  // `args` goes in unquoted, so the shell splits it into separate arguments. Standard output is
  // the full device, which leaves standard error as the text to return.
  const std::string command = "cd '" + dir + "' && " + kCleanShellEnv +
                              " ECHOMAP_CHARSET=utf-8 '" +
                              program_path(program) + "' " + args +
                              " >/dev/full 2>err; echo $?";
  return run_shell(command, dir + "/err", &RunResult::err);
}

RunResult run_in_little_memory(const std::string& program,
                               const std::string& dir,
                               const std::string& args) {
  // ulimit -v counts in KiB, so 131072 is 128 MiB of address space. The parentheses make a
  // subshell, and the limit holds for it and the program it starts.
  const std::string command = "cd '" + dir +
                              "' && (ulimit -v 131072 && " + kCleanShellEnv +
                              " ECHOMAP_CHARSET= '" +
                              program_path(program) + "' " + args +
                              " >out 2>/dev/null; echo $?)";
  return run_shell(command, dir + "/out", &RunResult::out);
}
