#pragma once
// The em_grow run: read <base>.isp whole, build, check and extend the path
// tree, merge the SEEN-BY list, add the suspect links, and write <base>.ptr
// and <base>.snl. Both new files are written under temporary names first and
// put in place only when both are complete, so a failed run leaves the old
// pair as it was.

#include <string>
#include <vector>

#include "grow/grow_tree.h"

struct GrowSettings {
  std::string base_name;     // as typed, ".sqd" cut off: names the files
  std::string display_name;  // lower-cased: names them in messages
  GrowOptions options;
};

// Reads the command line (arguments after the program name). False when
// there is no base name.
bool parse_grow_arguments(const std::vector<std::string>& args,
                          GrowSettings& settings);

void print_grow_usage();

// Everything after the banner; 0 on success, 1 on failure (message printed).
int run_grow(const GrowSettings& settings);
