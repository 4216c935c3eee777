/*
 * Keeps a tree of paths as a doubly linked list whose nodes point to their parents, and sorts,
 * prunes, stores and levels it. The next_ links own the nodes while prev_ and parent are plain
 * pointers, so nodes can be relinked without moving, but a deletion has to take all descendants
 * along. In a .ptr file parents are record numbers, which encode_path_tree assigns and
 * decode_path_tree turns back into pointers. Levels need find_tree_root first, which marks the
 * root with 0 and the other nodes with -1, and then compute_levels.
 */
#include "lib/path_tree.h"

#include <array>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <utility>

#include "core/le_bytes.h"
#include "lib/echo_sort.h"
#include "lib/grow_io.h"

namespace {

// Stands in the four-byte parent field of a node without a parent; it cannot collide with a record
// number, which has 16 bits.
constexpr std::uint32_t NO_PARENT = 0xFFFFFFFFu;

// Marks the victims and everything below them. Children are found through an
// index built once, so a whole batch costs one pass over the tree.
std::unordered_map<const PathNode*, bool> collect_doomed(
    PathTree& tree, const std::vector<PathNode*>& victims) {
  std::unordered_map<const PathNode*, std::vector<PathNode*>> children;
  for (PathNode* n = tree.head(); n != nullptr; n = n->next())
    if (n->parent != nullptr) children[n->parent].push_back(n);
  std::unordered_map<const PathNode*, bool> doomed;
  std::vector<PathNode*> stack(victims.begin(), victims.end());
  while (!stack.empty()) {
    PathNode* n = stack.back();
    stack.pop_back();
    // A node already marked is not expanded again, so a victim lying below another victim costs
    // nothing extra and a cycle of parents still ends.
    if (!doomed.emplace(n, true).second) continue;
    const auto found = children.find(n);
    if (found == children.end()) continue;
    for (PathNode* child : found->second) stack.push_back(child);
  }
  return doomed;
}

// Works on own_date, whereas pruning judges path_date: a node can stay in the tree and lose only
// its own record. Both callers run it after the removal, so it visits survivors only.
void apply_age_rule(PathTree& tree, const FilterSettings& settings) {
  for (PathNode* n = tree.head(); n != nullptr; n = n->next())
    if (age_in_days(settings.now, n->own_date) > settings.age_limit)
      n->clear_own_record();
}

// Removes every doomed node; returns the node that followed `anchor` once
// everything is gone (the anchor is removed last, as a recursive deletion
// removes the victim after its descendants).
PathNode* remove_doomed(PathTree& tree,
                        const std::unordered_map<const PathNode*, bool>& doomed,
                        const PathNode* anchor) {
  PathNode* after_anchor = nullptr;
  bool anchor_seen = false;
  for (PathNode* n = tree.head(); n != nullptr;) {
    if (doomed.count(n) != 0) {
      if (n == anchor) anchor_seen = true;
      // erase frees the node and returns its follower, so the loop does not read a freed node. The
      // map's keys are only compared as addresses.
      n = tree.erase(n);
      continue;
    }
    // Reached only by survivors, so the result is the first one behind the anchor in list order,
    // or null when none follows or no anchor was given.
    if (anchor_seen && after_anchor == nullptr) after_anchor = n;
    n = n->next();
  }
  return after_anchor;
}

}  // namespace

PathTree::~PathTree() { clear(); }

PathTree::PathTree(PathTree&& other) noexcept
    : head_(std::move(other.head_)), tail_(other.tail_), size_(other.size_) {
  other.tail_ = nullptr;
  other.size_ = 0;
}

PathTree& PathTree::operator=(PathTree&& other) noexcept {
  // Without this test a self-assignment would clear the very nodes it is about to take over.
  if (this == &other) return *this;
  clear();
  head_ = std::move(other.head_);
  tail_ = other.tail_;
  size_ = other.size_;
  other.tail_ = nullptr;
  other.size_ = 0;
  return *this;
}

// Returns null when memory runs out and then leaves the tree unchanged. The new node belongs to
// the tree.
PathNode* PathTree::append() {
  std::unique_ptr<PathNode> node;
  try {
    node = std::make_unique<PathNode>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  PathNode* raw = node.get();
  raw->prev_ = tail_;
  if (tail_ == nullptr)
    head_ = std::move(node);
  else
    tail_->next_ = std::move(node);
  tail_ = raw;
  ++size_;
  return raw;
}

PathNode* PathTree::erase(PathNode* node) {
  // The link that owns the node: head_ for the first one, otherwise next_ of its predecessor. The
  // node is moved out before the link is overwritten, which keeps it alive until the function
  // returns. Parent pointers to it are not touched; callers must see to its children.
  std::unique_ptr<PathNode>& owner =
      node->prev_ == nullptr ? head_ : node->prev_->next_;
  std::unique_ptr<PathNode> doomed = std::move(owner);
  owner = std::move(doomed->next_);
  PathNode* following = owner.get();
  if (following != nullptr)
    following->prev_ = doomed->prev_;
  else
    tail_ = doomed->prev_;
  --size_;
  return following;
}

void PathTree::clear() {
  // A loop, not the recursive destruction of the chain: 65535 nodes would
  // exhaust the stack.
  std::unique_ptr<PathNode> current = std::move(head_);
  while (current != nullptr) current = std::move(current->next_);
  tail_ = nullptr;
  size_ = 0;
}

// Relinks the nodes in the given order without moving them in memory, so parent pointers stay
// valid. The order must name each node of this tree exactly once: an omitted node would be
// destroyed with the local vector, and size_ is not recounted.
void PathTree::reorder(const std::vector<PathNode*>& order) {
  std::vector<std::unique_ptr<PathNode>> owned;
  owned.reserve(size_);
  std::unique_ptr<PathNode> current = std::move(head_);
  while (current != nullptr) {
    std::unique_ptr<PathNode> following = std::move(current->next_);
    owned.push_back(std::move(current));
    current = std::move(following);
  }
  std::unordered_map<const PathNode*, std::size_t> slot;
  for (std::size_t i = 0; i < owned.size(); ++i) slot[owned[i].get()] = i;
  tail_ = nullptr;
  std::unique_ptr<PathNode>* link = &head_;
  for (PathNode* n : order) {
    std::unique_ptr<PathNode>& mine = owned[slot.at(n)];
    mine->prev_ = tail_;
    tail_ = mine.get();
    *link = std::move(mine);
    // The next node goes into the next_ of the one just placed; the last node's next_ is already
    // null because the first loop emptied it.
    link = &tail_->next_;
  }
}

void sort_path_tree(PathTree& tree) {
  std::vector<PathNode*> order;
  order.reserve(tree.size());
  for (PathNode* n = tree.head(); n != nullptr; n = n->next())
    order.push_back(n);
  // Only pointers are sorted here; the list itself changes in reorder.
  sort_by_node_addr(std::span<PathNode*>(order), [](const PathNode* n) {
    return NodeAddr{n->net, n->node};
  });
  tree.reorder(order);
}

std::vector<std::uint8_t> encode_path_tree(PathTree& tree) {
  std::uint16_t number = 0;
  // Numbering takes a pass of its own, because a parent may stand behind its child in the list and
  // its number must be known when the child is written.
  for (PathNode* n = tree.head(); n != nullptr; n = n->next())
    n->index = number++;
  // Bytes 0 to 7 of a record are not filled below and stay zero.
  std::vector<std::uint8_t> bytes(tree.size() * PTR_RECORD_SIZE, 0);
  std::uint8_t* p = bytes.data();
  for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    store_u16le(p + 8, n->index);
    store_u16le(p + 10, n->net);
    store_u16le(p + 12, n->node);
    store_u32le(p + 14, n->path_date);
    store_u32le(p + 18, n->parent == nullptr ? NO_PARENT : n->parent->index);
    store_u16le(p + 22, static_cast<std::uint16_t>(n->level));
    p[24] = static_cast<std::uint8_t>(n->mark);
    store_u32le(p + 25, static_cast<std::uint32_t>(n->isp_offset));
    store_u16le(p + 29, n->seenby_count);
    store_u32le(p + 31, n->own_date);
    p += PTR_RECORD_SIZE;
  }
  return bytes;
}

int save_path_tree(const std::string& base_name, PathTree& tree) {
  // Record numbers have 16 bits; a larger tree is refused before anything is written.
  if (tree.size() > 65535) return 1;
  return write_replacing(base_name + ".ptr", encode_path_tree(tree)) ? 0 : 1;
}

int decode_path_tree(std::span<const std::uint8_t> bytes,
                     const std::string& file_name, PathTree& tree) {
  (void)file_name;
  // The division drops an incomplete record at the end.
  const std::size_t count = bytes.size() / PTR_RECORD_SIZE;
  std::vector<std::uint32_t> parent_field;
  std::vector<PathNode*> nodes;
  try {
    parent_field.reserve(count);
    nodes.reserve(count);
  } catch (const std::bad_alloc&) {
    print_text("Недостаточно памяти!\n");
    return PT_NO_MEMORY;
  }
  // The last node of each record number, as a search from the tail finds it.
  std::vector<PathNode*> by_key(65536, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + i * PTR_RECORD_SIZE;
    PathNode* n = tree.append();
    if (n == nullptr) {
      print_text("Недостаточно памяти!\n");
      return PT_NO_MEMORY;
    }
    n->index = load_u16le(p + 8);
    n->net = load_u16le(p + 10);
    n->node = load_u16le(p + 12);
    n->path_date = load_u32le(p + 14);
    n->level = static_cast<std::int16_t>(load_u16le(p + 22));
    n->mark = static_cast<char>(p[24]);
    n->isp_offset = static_cast<std::int32_t>(load_u32le(p + 25));
    n->seenby_count = load_u16le(p + 29);
    n->own_date = load_u32le(p + 31);
    parent_field.push_back(load_u32le(p + 18));
    nodes.push_back(n);
    by_key[n->index] = n;
  }
  // Parents are linked in a second pass because a record may name one that comes later. The mask
  // keeps the index inside by_key; a number no record carries leaves the parent null, which makes
  // the node a root.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i]->parent = parent_field[i] == NO_PARENT
                           ? nullptr
                           : by_key[parent_field[i] & 0xFFFFu];
  }
  // The numbers have served their purpose once parents are pointers; encode_path_tree assigns new
  // ones.
  for (PathNode* n : nodes) n->index = 0xFFFF;
  return PT_OK;
}

int load_path_tree(const std::string& base_name, PathTree& tree) {
  const std::string name = base_name + ".ptr";
  std::vector<std::uint8_t> bytes;
  const int read = read_whole_file(name, bytes);
  if (read == READ_CANNOT_OPEN) {
    print_with_name("Ошибка при открытии %s\n", name);
    return PT_CANNOT_OPEN;
  }
  if (read == READ_NO_MEMORY) {
    print_text("Недостаточно памяти!\n");
    return PT_NO_MEMORY;
  }
  if (read != READ_OK) {
    print_with_name("Ошибка при чтении %s\n", name);
    return PT_READ_ERROR;
  }
  return decode_path_tree(bytes, name, tree);
}

void prune_path_tree(PathTree& tree, const NodeList* patterns,
                     const FilterSettings& settings) {
  // Victims are gathered first and removed in one batch, so each node is judged while the tree is
  // still whole. A rejected node takes its descendants along even if they would pass.
  std::vector<PathNode*> victims;
  for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    const bool rejected =
        !node_selected({n->net, n->node}, n->path_date, patterns, settings) ||
        (n->mark != ' ' && !settings.extended);
    if (rejected) victims.push_back(n);
  }
  if (victims.empty()) return;
  remove_doomed(tree, collect_doomed(tree, victims), nullptr);
  apply_age_rule(tree, settings);
}

// Destroys the victim too and returns the first survivor behind it in list order, so a caller
// walking the list can go on from there.
PathNode* delete_subtree(PathTree& tree, PathNode* victim,
                         const FilterSettings& settings) {
  PathNode* following =
      remove_doomed(tree, collect_doomed(tree, {victim}), victim);
  apply_age_rule(tree, settings);
  return following;
}

PathNode* find_tree_root(PathTree& tree) {
  PathNode* candidate = nullptr;
  for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    if (n->parent == nullptr) {
      n->level = 0;
      // Ends as the last node without a parent; the second loop then looks for a different one. An
      // empty tree, or one where each node has a parent, gives null without a message.
      candidate = n;
    } else {
      n->level = -1;
    }
  }
  for (PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    if (n->parent == nullptr && n != candidate) {
      print_text("\nОбнаружено несколько корней дерева путей!\n");
      print_text("Построение дерева невозможно!!!\n");
      return nullptr;
    }
  }
  return candidate;
}

// Unlike find_tree_root, it leaves the levels alone and prints nothing.
bool has_several_roots(const PathTree& tree) {
  int roots = 0;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next())
    if (n->parent == nullptr && ++roots > 1) return true;
  return false;
}

int compute_levels(PathTree& tree) {
  const auto fail = [] {
    print_text("\nНе удалось построить дерево путей!\n");
    return -1;
  };
  if (tree.empty()) return fail();
  // Each node waiting for a level walks up to the first node that has one;
  // the walk then hands levels down. A walk longer than the tree has met a
  // cycle of parents, which the repeated passes would never resolve.
  std::vector<PathNode*> walk;
  int greatest = 0;
  for (PathNode* start = tree.head(); start != nullptr; start = start->next()) {
    if (start->level != -1) continue;
    walk.clear();
    PathNode* n = start;
    while (n != nullptr && n->level == -1) {
      // A walk without a cycle cannot hold more nodes than the tree, so reaching that size with a
      // node still to add proves a cycle.
      if (walk.size() >= tree.size()) return fail();
      walk.push_back(n);
      n = n->parent;
    }
    // The walk ended at a parentless node that has no level, so there is nothing to count from.
    if (n == nullptr) return fail();
    int level = n->level;
    // Runs from the node nearest the root outwards. With root 0, its child A and A's child B, a
    // start at B walks B, A and gives A level 1 and B level 2; A is then skipped when its turn
    // comes.
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      // Stops before the increment would exceed the 16-bit level field.
      if (level >= 32767) return fail();
      (*it)->level = static_cast<std::int16_t>(++level);
      if (level > greatest) greatest = level;
    }
  }
  return greatest;
}
