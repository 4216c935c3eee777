#pragma once
// What the end-to-end tests of several programs share on top of
// run_program() and ScratchDir: runs that print UTF-8, calendar dates as the
// fixtures store them, case texts that name files in the test's directory,
// runs whose file writes fail half-way, and runs through the shell where
// standard output is a full disk or the address space is small.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

// Run options that make the program print UTF-8 rather than code page 866,
// in `cwd` (empty: the test's own working directory).
RunOptions utf8_run(const std::string& cwd = "");

// Seconds since 1970 of a UTC calendar time (the tests run with TZ=UTC).
std::uint32_t utc_time(int year, int month, int day, int hour, int minute,
                       int second = 0);

// `text` with every "@" replaced by the directory's path and a "/", so that a
// table of cases can name files in a directory made only when the case runs.
std::string in_dir(std::string text, const ScratchDir& dir);
// The same with the directory's path in lower case: how the programs show a
// base's file names in their messages (the scratch directory's random name
// has capitals).
std::string shown_in_dir(std::string text, const ScratchDir& dir);
// dir.file(name), lower-cased in the same way.
std::string shown_file(const ScratchDir& dir, const std::string& name);

// run_program() with the files it writes limited to `bytes` (FileSizeLimit),
// so that a write fails half-way; the limit ends with the run.
RunResult run_with_size_limit(std::uint64_t bytes, const std::string& name,
                              const std::vector<std::string>& args,
                              const RunOptions& options = {});

// Runs a program in `dir` (arguments already quoted for the shell) with its
// standard output on a full disk: the exit code and standard error, UTF-8.
// An exit code of -1 when the machine has no /dev/full.
RunResult run_to_full_disk(const std::string& program, const std::string& dir,
                           const std::string& args);

// Runs a program in `dir` (arguments already quoted for the shell) with its
// address space limited to 128 MiB: standard output and the exit code. The
// address sanitizer reserves more than that, so callers skip under it.
RunResult run_in_little_memory(const std::string& program,
                               const std::string& dir,
                               const std::string& args);
