#pragma once
// Plain, literal list walks over a path tree: the root search and the level
// computation exactly as the tree operations are defined, for the tests that
// hold the indexed versions against them. Nothing here is fast on purpose.

#include <cstdint>

#include "lib/path_tree.h"

// Marks every root with level 0 and every other node with -1; returns the
// last node without parent (nullptr for none) and sets `several` when there
// is another one.
inline PathNode* literal_find_root(PathTree& tree, bool& several) {
  PathNode* candidate = nullptr;
  for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    n->level = n->parent == nullptr ? 0 : -1;
    if (n->parent == nullptr) candidate = n;
  }
  several = false;
  for (PathNode* n = tree.head(); n != nullptr; n = n->next())
    if (n->parent == nullptr && n != candidate) several = true;
  return candidate;
}

// Repeated passes, as long as one assigns something: the greatest level, or
// -1 for an empty tree or one that a pass cannot finish (a parent cycle).
inline int literal_compute_levels(PathTree& tree) {
  if (tree.empty()) return -1;
  int greatest = 0;
  for (;;) {
    bool waiting = false, assigned = false;
    for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
      if (n->level != -1) continue;
      if (n->parent != nullptr && n->parent->level != -1) {
        n->level = static_cast<std::int16_t>(n->parent->level + 1);
        if (n->level > greatest) greatest = n->level;
        assigned = true;
      } else {
        waiting = true;
      }
    }
    if (!waiting) return greatest;
    if (!assigned) return -1;
  }
}
