// Any bytes as a .ptr file, loaded the way the report programs load it and
// put through the tree operations they use: pruning by age and mark, the
// root search, the levels (parent links from the file may form cycles or
// several roots), deleting a subtree, sorting. What is left must encode to
// bytes that load back into the same tree.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/path_tree.h"

namespace {

std::vector<PathNode*> nodes_of(const PathTree& tree) {
  std::vector<PathNode*> nodes;
  for (PathNode* n = tree.head(); n != nullptr; n = n->next())
    nodes.push_back(n);
  return nodes;
}

void check_levels(const PathTree& tree) {
  for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    if (n->parent == nullptr) {
      require(n->level == 0, "a root not at level 0");
      continue;
    }
    require(n->level == n->parent->level + 1, "a level off its parent's");
  }
}

// Positions of the parents, -1 for none: what the file's parent links mean.
std::vector<long> parent_positions(const PathTree& tree) {
  std::unordered_map<const PathNode*, long> position;
  const std::vector<PathNode*> nodes = nodes_of(tree);
  for (std::size_t i = 0; i < nodes.size(); ++i) position[nodes[i]] = long(i);
  std::vector<long> parents;
  for (const PathNode* n : nodes) {
    if (n->parent == nullptr) {
      parents.push_back(-1);
      continue;
    }
    const auto found = position.find(n->parent);
    require(found != position.end(), "a parent outside the tree");
    parents.push_back(found->second);
  }
  return parents;
}

void check_round_trip(PathTree& tree) {
  const std::vector<long> parents = parent_positions(tree);
  const std::vector<std::uint8_t> bytes = encode_path_tree(tree);
  require(bytes.size() == tree.size() * PTR_RECORD_SIZE, "encoded size");
  PathTree again;
  require(decode_path_tree(bytes, "again.ptr", again) == PT_OK,
          "encoded tree does not load");
  require(again.size() == tree.size(), "round trip changes the count");
  require(parent_positions(again) == parents, "round trip moves parents");
  const PathNode* b = again.head();
  for (const PathNode* a = tree.head(); a != nullptr;
       a = a->next(), b = b->next())
    require(a->net == b->net && a->node == b->node &&
                a->path_date == b->path_date && a->level == b->level &&
                a->mark == b->mark && a->isp_offset == b->isp_offset &&
                a->seenby_count == b->seenby_count &&
                a->own_date == b->own_date,
            "round trip changes a node");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the settings, the rest is the file.
  FilterSettings settings;
  settings.extended = !(data[0] & 1);
  settings.age_limit = (data[0] & 2) ? (data[0] >> 2) : 2147483647;
  settings.now = 86400 * 64;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  PathTree tree;
  if (decode_path_tree(bytes, "fuzz.ptr", tree) != PT_OK) return 0;
  require(tree.size() == bytes.size() / PTR_RECORD_SIZE, "records lost");
  (void)parent_positions(tree);

  prune_path_tree(tree, nullptr, settings);
  (void)parent_positions(tree);
  if (find_tree_root(tree) != nullptr && compute_levels(tree) >= 0)
    check_levels(tree);

  if (!tree.empty()) {
    const std::vector<PathNode*> nodes = nodes_of(tree);
    PathNode* victim = nodes[data[0] % nodes.size()];
    (void)delete_subtree(tree, victim, settings);
    (void)parent_positions(tree);
  }
  sort_path_tree(tree);
  check_round_trip(tree);
  return 0;
}
