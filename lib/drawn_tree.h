#pragma once
// The path tree as em_draw shows it, shared by every program that draws it:
// loaded from <base>.ptr, pruned by age, node list and the extended switch,
// without its suspect links, hung from a chosen root, with every level
// computed; then held in arrays with each node's children in list order.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "lib/path_tree.h"

struct DrawTree {
  struct Node {
    std::uint16_t net;
    std::uint16_t node;
    char mark;
    TimeValue path_date;
    TimeValue own_date;
    bool has_own_record;
    int level;
  };
  std::vector<Node> nodes;                          // list (address) order
  std::vector<std::vector<std::uint32_t>> children;  // in list order
  std::uint32_t root = 0;
  int max_level = 0;
};

// Every step of em_draw before its printing: load, prune, drop the suspect
// links, find the root, hang the tree from `root_option` (0/0: keep the
// root), compute the levels. Prints the message of the failing step on
// standard output ("Дерево пусто!\n", "He найден корневой узел %u/%u !\n",
// and those of the tree operations) and returns 1; 0 with `out` filled.
// `suspect_links`, when given, receives the number of "?" nodes dropped.
[[nodiscard]] int load_drawn_tree(const std::string& base_name,
                                  const NodeList* nodes, NodeAddr root_option,
                                  const FilterSettings& settings,
                                  DrawTree& out,
                                  std::size_t* suspect_links = nullptr);

// The size of every node's subtree, itself included, by node index.
std::vector<std::uint32_t> subtree_sizes(const DrawTree& tree);
