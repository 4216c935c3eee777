#pragma once
// Holds a path tree that em_grow built for a simulated network against the
// simulation's truth: how many nodes hang under their real uplink.

#include <string>

namespace sim {

// Reads truth.txt and a .ptr; prints the shares of one area on stdout.
// Returns the exit code: 0, or 1 with a message when a file is unreadable.
int score_tree(const std::string& truth_path, const std::string& tag, const std::string& ptr_path);

}  // namespace sim
