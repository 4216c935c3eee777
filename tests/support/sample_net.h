#pragma once
// The sample network of examples/sample-net, run through the collectors and
// the tree builder in a scratch directory, as `make demo` runs it: the
// starting point of the tests that compare one program's output with the
// reports'.

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

struct SampleNet {
  std::vector<std::string> bases;  // base names, relative to the directory
  std::string log;                 // what the programs printed, for failures
  bool ok = false;
};

// Copies the sample network into `dir` and runs em_collect on every area,
// em_inbound with the links, and em_grow on every area.
SampleNet collect_sample_net(const ScratchDir& dir);

// Runs em_collect (root 2:5020/12000) and em_grow on the real Squish base of
// ../shared/samples, reached by links from `dir` so that it is only read:
// the base name in `dir`, or "" when the samples are absent.
std::string collect_real_base(const ScratchDir& dir, std::string& log);
