#pragma once
// Checks the five report tests make alike, for behaviour the reports share.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace report_files {

// A report that standard output cannot take is a failure, not a success:
// `program` run in `dir` (arguments quoted for the shell) with standard output
// on a full disk prints its banner and the write message on standard error and
// exits with 1. Skips the test where the machine has no /dev/full.
inline void expect_full_disk_failure(const std::string& program,
                                     const ScratchDir& dir,
                                     const std::string& args,
                                     const std::string& banner) {
  const RunResult r = run_to_full_disk(program, dir.path(), args);
  if (r.exit_code == -1) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(r.err, banner + "Ошибка при записи в стандартный вывод!\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace report_files
