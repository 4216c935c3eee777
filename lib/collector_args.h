#pragma once
// The command-line words both collectors share (an address list, "root:",
// "age:", "notraff", "noserv") and the completion of the node list that the
// scanner and the merges take. Each program adds its own words and its own
// messages around these.

#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/node_addr.h"

struct CollectorOptions {
  NodeAddr root{};
  bool collect_seen = true;
  bool collect_traffic = true;
  std::int32_t age_limit = 2147483647;  // days; the maximum means none
  NodeList patterns;                    // the address lists as typed
};

enum CollectorWord : int {
  WORD_TAKEN = 0,     // one of the shared words, applied
  WORD_OTHER = 1,     // not one of them: the program's own, or ignored
  WORD_BAD_LIST = 2,  // an address list that parse_node_list refused
};

// Applies one lower-cased command-line word. A refused address list has had
// its message printed by parse_node_list.
[[nodiscard]] int read_collector_word(std::string_view word,
                                      CollectorOptions& options);

// The addresses of the lists, each once in the order first typed, then the
// root unless it is already there or has a net or node of 0 (such a root
// still ends every path, but is no SEEN-BY address); sorted into the order
// of compare_node_addr. Throws std::bad_alloc; the caller reports it.
std::vector<NodeAddr> complete_node_list(const NodeList& patterns,
                                         NodeAddr root);
