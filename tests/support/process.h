#pragma once
// Runs a built program of the package the way a sysop's batch file does, and
// captures everything it leaves: standard output, standard error, exit code.
// The end-to-end tests compare these bytes exactly.

#include <string>
#include <utility>
#include <vector>

struct RunResult {
  std::string out;   // standard output, bytes as written
  std::string err;   // standard error, bytes as written
  int exit_code = -1;  // exit status; 128 + signal number if killed
};

struct RunOptions {
  std::string cwd;                 // working directory; empty: inherited
  std::string input;               // bytes on standard input (then EOF)
  // Environment changes on top of a clean base of PATH, HOME and TZ=UTC.
  // An empty value removes the variable.
  std::vector<std::pair<std::string, std::string>> env;
};

// Path of a built program, e.g. program_path("em_grow"); an absolute path
// (another package's program) stands as it is.
std::string program_path(const std::string& name);

// Runs program_path(name) with the arguments. Never throws; a program that
// cannot be started gives exit_code 127.
RunResult run_program(const std::string& name,
                      const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Directory of the real-world samples, or "" when ../shared is absent (tests
// that need it call GTEST_SKIP() << NO_SAMPLES then).
std::string shared_samples_dir();

// Why a test on the real samples did not run, as the test output shows it.
inline constexpr const char* NO_SAMPLES =
    "../shared/samples is absent (a plain clone): this test on the real "
    "samples is skipped";

// The environment that preloads the fault library (tests/support/
// fault_inject.cpp) into a program, with one fault switched on, e.g.
// fault_env("EM_FAULT_KILL_AT_RENAME", "2"); add it to RunOptions::env.
std::vector<std::pair<std::string, std::string>> fault_env(
    const std::string& fault, const std::string& value);

// options with fault_env(fault, value) added.
RunOptions with_fault(RunOptions options, const std::string& fault,
                      const std::string& value = "1");
