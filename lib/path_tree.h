#pragma once
// The path tree: for every node seen in the PATH lines of a conference, the
// node it passes the conference to on the way to the collecting system. Built
// by em_grow, stored in <base>.ptr (layout: docs/formats/ptr.md) and read back
// by the report programs. Messages go to standard output through the output
// layer, as each function below says.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/node_filter.h"

constexpr std::size_t PTR_RECORD_SIZE = 35;

// One node of the tree; the same fields as a .ptr record. The tree owns its
// nodes; a node stays valid until it is deleted or the tree is destroyed.
struct PathNode {
  std::uint16_t index = 0xFFFF;  // record number while saving or loading
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  TimeValue path_date = 0;         // date of the evidence that fixed the parent
  PathNode* parent = nullptr;      // none for the root
  std::int16_t level = -1;         // depth; -1 while not computed
  char mark = ' ';                 // ' ' from PATH, '*' extended, '?' suspect
  std::int32_t isp_offset = -1;    // own record's address array in .isp, or -1
  std::uint16_t seenby_count = 0;  // SEEN-BY addresses of the own record
  TimeValue own_date = 0;          // date of the own record, 0 when none

  PathNode* next() const { return next_.get(); }
  PathNode* prev() const { return prev_; }
  bool has_own_record() const { return isp_offset != -1; }
  // Sets isp_offset, seenby_count and own_date back to "no own record".
  void clear_own_record() {
    isp_offset = -1;
    seenby_count = 0;
    own_date = 0;
  }

 private:
  friend class PathTree;
  std::unique_ptr<PathNode> next_;
  PathNode* prev_ = nullptr;
};

// The nodes in list order. Parent links point at nodes of the same tree.
class PathTree {
 public:
  PathTree() = default;
  ~PathTree();
  PathTree(const PathTree&) = delete;
  PathTree& operator=(const PathTree&) = delete;
  PathTree(PathTree&&) noexcept;
  PathTree& operator=(PathTree&&) noexcept;

  PathNode* head() const { return head_.get(); }
  PathNode* tail() const { return tail_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Links a new node with default fields after the tail and returns it, or
  // nullptr when memory runs out (nothing changes then).
  PathNode* append();
  // Unlinks and frees the node; returns the node that followed it. Nodes whose
  // parent it was keep a dangling parent: remove them first.
  PathNode* erase(PathNode* node);
  void clear();
  // Relinks the nodes in the given order, which must hold every node once.
  void reorder(const std::vector<PathNode*>& order);

 private:
  std::unique_ptr<PathNode> head_;
  PathNode* tail_ = nullptr;
  std::size_t size_ = 0;
};

// Result codes of load_path_tree.
enum PathTreeResult : int {
  PT_OK = 0,
  PT_CANNOT_OPEN = 1,
  PT_READ_ERROR = 7,
  PT_NO_MEMORY = 5,
};

// Sorts the tree in address order with the package's Shell sort (the order of
// .ptr records).
void sort_path_tree(PathTree& tree);

// The .ptr bytes of a tree: numbers the nodes into `index` and encodes them
// in list order. REQUIRES: at most 65535 nodes, every parent in the tree.
std::vector<std::uint8_t> encode_path_tree(PathTree& tree);

// Writes <base_name>.ptr from a tree already in address order, through a safe
// replacement: on failure the old file stays. 0 on success, 1 on failure;
// prints nothing. More than 65535 nodes is a failure.
[[nodiscard]] int save_path_tree(const std::string& base_name, PathTree& tree);

// Fills an empty tree from <base_name>.ptr; bytes after the last whole record
// are ignored; parents are resolved by record number (the last record with a
// number wins; none found: no parent); keys end as 0xFFFF. Returns PT_OK, or
// prints "Ошибка при открытии %s\n" (PT_CANNOT_OPEN), "Ошибка при чтении %s\n"
// (PT_READ_ERROR) or "Недостаточно памяти!\n" (PT_NO_MEMORY); the nodes loaded
// before a failure stay in the tree.
[[nodiscard]] int load_path_tree(const std::string& base_name, PathTree& tree);
// The same from bytes already in memory; `file_name` is only for messages.
[[nodiscard]] int decode_path_tree(std::span<const std::uint8_t> bytes,
                                   const std::string& file_name,
                                   PathTree& tree);

// Removes, with their subtrees, the nodes that node_selected() rejects (by
// address and path_date) and, when the extended switch is off, the nodes
// whose mark is not a space. If anything was removed, the age rule is applied
// to the nodes that remain (see delete_subtree).
void prune_path_tree(PathTree& tree, const NodeList* patterns,
                     const FilterSettings& settings);

// Removes and frees the node and all its descendants (a cycle of parents
// through it disappears whole) and returns the node that followed it in the
// list, or nullptr. Every remaining node whose own_date is older than the age
// limit loses its own record.
PathNode* delete_subtree(PathTree& tree, PathNode* victim,
                         const FilterSettings& settings);

// The root, with level 0 on every node without parent and -1 on every other.
// Several nodes without parent: prints "\nОбнаружено несколько корней дерева
// путей!\n" and "Построение дерева невозможно!!!\n" and returns nullptr. No
// node without parent: nullptr, silently.
PathNode* find_tree_root(PathTree& tree);
// True when the last find_tree_root() call failed because of several roots;
// lets callers tell the two nullptr cases apart.
bool has_several_roots(const PathTree& tree);

// Depth of every node below the nodes already at a level (as find_tree_root
// leaves them); returns the greatest level assigned, at least 0. An empty
// tree, parents that never reach a node with a level (a cycle), or a depth
// beyond 32767 print "\nНе удалось построить дерево путей!\n" and give -1.
int compute_levels(PathTree& tree);
