#pragma once
// em_collect: reads the new messages of one message area (Squish, JAM or
// *.MSG), newest first, and merges their SEEN-BY, PATH and Origin knowledge
// into <base>.isp and <base>.trf.

#include <string>
#include <vector>

// The exit code of the run: 0, 1 usage or command line, 2 a statistics
// header cannot be read, 3 the base or the scan failed, 4 the .trf update
// failed (or a message of the first-message search cannot be opened), 8 the
// .isp update failed, 12 both updates failed.
enum CollectExit : int {
  COLLECT_OK = 0,
  COLLECT_USAGE = 1,
  COLLECT_BAD_HEADER = 2,
  COLLECT_BASE_FAILED = 3,
  COLLECT_TRF_FAILED = 4,
  COLLECT_ISP_FAILED = 8,
};

// The whole program after its banner; args are argv[1..].
int run_collect(const std::vector<std::string>& args);
