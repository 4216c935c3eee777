#pragma once
// The routing of em_via: every trusted subscriber of the conference assigned
// to the nearest of the node's links in the path tree, as "route-to" lines,
// one block per link, the first link taking everything else. Shared by the
// route generator and the programs that publish its lines.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/node_addr.h"
#include "lib/node_filter.h"

// Also "no hop limit".
inline constexpr std::int32_t ROUTE_UNREACHABLE = 32767;

struct Link {
  NodeAddr addr;
  std::int32_t hop_limit;
};

// Adds a link after the others; a later duplicate of a link is ignored: the
// first place decides its rank.
void add_link(std::vector<Link>& links, NodeAddr addr, std::int32_t hop_limit);

// Reads a link file (an address and an optional hop limit per line, ";"
// comments). False when the file cannot be opened or read; an empty file
// counts as unreadable. Prints nothing.
[[nodiscard]] bool read_link_file(const std::string& file_name,
                                  std::vector<Link>& links);

// The routing lines for at least two links, from <base_name>.ptr and .snl,
// pruned by the age limit and the extended switch, the subscribers chosen by
// `selection` (empty: all, and whole nets are routed as "net/*"). Prints the
// message of a failure on standard output and returns 1 (also when no
// subscriber is left, silently); 0 with the lines in `out`.
[[nodiscard]] int plan_routes(const std::string& base_name,
                              const std::vector<Link>& links,
                              const NodeList& selection,
                              FilterSettings settings, std::string& out);
