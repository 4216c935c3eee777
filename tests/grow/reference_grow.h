#pragma once
// The tree builder written the plain way: every lookup a walk of the list from
// its head, every subtree question a recursive walk of the whole tree, the
// list sorted by list_sort. Slow (cubic), but a line-by-line reading of what
// em_grow must do; the tests compare em_grow with it on generated inputs.

#include <string>
#include <vector>

struct ReferenceResult {
  int exit_code = 0;  // 0, or 1 when em_grow must fail
  std::string ptr;    // the .ptr bytes on success
  std::string snl;    // the .snl bytes on success
  // Everything em_grow must print between its banner and the closing
  // "Sorting..." lines (every progress line with its last state, the
  // messages of a tree that cannot be built), as far as the run gets.
  std::vector<std::string> lines;
};

// REQUIRES: a sound .isp image (counts and offsets inside it).
ReferenceResult reference_grow(const std::string& isp, bool check,
                               bool extended);
