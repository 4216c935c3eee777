#include "lib/drawn_tree.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/text_out.h"

namespace {

// Hangs the tree from `new_root`: every node on the way from it to the old
// root takes as parent the node it was reached from. A parent cycle on that
// way stops the walk where it meets itself; the level computation then
// reports the tree as broken.
void reverse_path_to(PathNode* new_root) {
  std::unordered_set<const PathNode*> passed;
  PathNode* reached_from = nullptr;
  PathNode* current = new_root;
  while (current != nullptr && passed.insert(current).second) {
    PathNode* const next = current->parent;
    current->parent = reached_from;
    reached_from = current;
    current = next;
  }
}

// Removes every suspect link with what hangs below it: they are never drawn.
// One pass over the tree for all of them, where deleting them one by one
// would walk the whole tree for each. What remains, and its order, is the
// same. Returns the number of suspect links removed.
std::size_t delete_suspect_links(PathTree& tree) {
  std::unordered_map<const PathNode*, std::vector<PathNode*>> children;
  std::vector<PathNode*> stack;
  for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    if (n->parent != nullptr) children[n->parent].push_back(n);
    if (n->mark == '?') stack.push_back(n);
  }
  const std::size_t suspect = stack.size();
  if (stack.empty()) return 0;
  std::unordered_set<const PathNode*> doomed;
  while (!stack.empty()) {
    PathNode* const n = stack.back();
    stack.pop_back();
    if (!doomed.insert(n).second) continue;
    const auto found = children.find(n);
    if (found == children.end()) continue;
    for (PathNode* child : found->second) stack.push_back(child);
  }
  for (PathNode* n = tree.head(); n != nullptr;)
    n = doomed.count(n) != 0 ? tree.erase(n) : n->next();
  return suspect;
}

// The first node of the address, searching from the head.
PathNode* find_node(const PathTree& tree, NodeAddr addr) {
  for (PathNode* n = tree.head(); n != nullptr; n = n->next())
    if (n->net == addr.net && n->node == addr.node) return n;
  return nullptr;
}

DrawTree index_tree(const PathTree& tree, const PathNode* root, int max_level) {
  DrawTree out;
  std::unordered_map<const PathNode*, std::uint32_t> index;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    index.emplace(n, static_cast<std::uint32_t>(out.nodes.size()));
    out.nodes.push_back({n->net, n->node, n->mark, n->path_date, n->own_date,
                         n->has_own_record(), n->level});
  }
  out.children.resize(out.nodes.size());
  std::uint32_t i = 0;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next(), ++i)
    if (n->parent != nullptr) out.children[index.at(n->parent)].push_back(i);
  out.root = index.at(root);
  out.max_level = max_level;
  return out;
}

}  // namespace

int load_drawn_tree(const std::string& base_name, const NodeList* nodes,
                    NodeAddr root_option, const FilterSettings& settings,
                    DrawTree& out, std::size_t* suspect_links) {
  PathTree tree;
  if (load_path_tree(base_name, tree) != 0) return 1;
  prune_path_tree(tree, nodes, settings);
  const std::size_t suspect = delete_suspect_links(tree);
  if (suspect_links != nullptr) *suspect_links = suspect;
  if (tree.empty()) {
    text_stdout().write("Дерево пусто!\n");
    return 1;
  }
  PathNode* root = find_tree_root(tree);
  if (root == nullptr && has_several_roots(tree)) return 1;
  const NodeAddr wanted = root_option;
  if (root != nullptr && !(wanted.net == 0 && wanted.node == 0) &&
      !(wanted.net == root->net && wanted.node == root->node)) {
    root->level = -1;
    PathNode* const new_root = find_node(tree, wanted);
    if (new_root == nullptr) {
      text_stdout().print("He найден корневой узел %u/%u !\n",
                          static_cast<unsigned>(wanted.net),
                          static_cast<unsigned>(wanted.node));
      return 1;
    }
    new_root->level = 0;
    reverse_path_to(new_root);
    root = new_root;
  }
  const int max_level = compute_levels(tree);
  // Without a root the level computation has already failed with its message.
  if (max_level < 0 || root == nullptr) return 1;
  out = index_tree(tree, root, max_level);
  return 0;
}

std::vector<std::uint32_t> subtree_sizes(const DrawTree& tree) {
  // Children are reached only from their parents, so a walk from the root in
  // pre-order, summed backwards, adds every child before its parent.
  std::vector<std::uint32_t> order;
  order.reserve(tree.nodes.size());
  order.push_back(tree.root);
  for (std::size_t i = 0; i < order.size(); ++i)
    for (const std::uint32_t c : tree.children[order[i]]) order.push_back(c);
  std::vector<std::uint32_t> size(tree.nodes.size(), 1);
  // Parents by index, for the backward sums.
  std::vector<std::uint32_t> parent(tree.nodes.size(), 0xFFFFFFFFu);
  for (std::uint32_t p = 0; p < tree.children.size(); ++p)
    for (const std::uint32_t c : tree.children[p]) parent[c] = p;
  for (std::size_t i = order.size(); i-- > 1;)
    size[parent[order[i]]] += size[order[i]];
  return size;
}
