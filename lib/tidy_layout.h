#pragma once
// A tidy drawing of a tree (Reingold and Tilford's aesthetics in Buchheim,
// Jünger and Leipert's linear-time form): every node at its depth, siblings
// in order, a parent centred above its first and last child, subtrees as
// close as a given distance allows without any two nodes of one depth
// nearer than that, and identical subtrees drawn alike. Iterative
// throughout, so a chain of 65535 nodes needs no deep stack.

#include <cstdint>
#include <vector>

struct TidyPosition {
  double x = 0;  // in units of the sibling distance; the leftmost node at 0
  int depth = 0;
};

// REQUIRES: `children` describes a tree rooted at `root` (every node
// reachable from it exactly once). Nodes outside it keep x 0, depth 0.
std::vector<TidyPosition> tidy_layout(
    const std::vector<std::vector<std::uint32_t>>& children,
    std::uint32_t root);
