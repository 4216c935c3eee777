#pragma once
// What the fuzz targets share: a private scratch directory for the inputs
// that the code under test reads as files, a log that swallows the
// collectors' messages, and the check that turns a broken promise of the
// code under test into a crash libFuzzer reports.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/echo_scan.h"

// The directory of this process, made on first use (under
// $FUZZ_SCRATCH_DIR, else /dev/shm, else the temporary directory) and
// removed with its files at exit. A fuzzer process never shares it, so parallel
// jobs cannot see each other's inputs.
const std::string& scratch_directory();

// Writes bytes to scratch_directory()/name, replacing what was there; the
// full path, or "" when the file cannot be written (the caller skips the
// input then: a full disk is no finding).
std::string write_scratch_file(std::string_view name,
                               std::span<const std::uint8_t> bytes);

// Writes a fixed well-formed file beside the fuzzed one; one that cannot be
// written leaves the target nothing to test: broken_promise(what).
void write_fixed_file(std::string_view name, const std::string& bytes,
                      const char* what);

// A property the code under test promised does not hold: prints what and
// aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void broken_promise(const char* what);
// Whether the scratch directory holds no temporary file of a rewrite (a
// name ending in ".###").
bool no_temporary_left();

inline void require(bool holds, const char* what) {
  if (!holds) broken_promise(what);
}

// True when FUZZ_SKIP_KNOWN is set: a target then passes over the inputs of
// findings already reported (fuzz/regressions/), so that a run can look
// past them while the fix is pending. run.sh never sets it.
bool skip_known_findings();

class QuietLog : public CollectorLog {
 public:
  void end_progress() override {}
  void log(std::string_view) override {}
  void err(std::string_view) override {}
  void out(std::string_view) override {}
};
