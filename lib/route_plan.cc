/*
 * Works out which link serves each subscriber and writes the result as routing text. plan_routes
 * loads and prunes the path tree, copies it into index arrays and resolves each link to a tree
 * node, then reads the SEEN-BY list and keeps the entries that have a node in that tree.
 * assign_links measures distances from one link after another and leaves a link index in each
 * subscriber, which format_routes turns into blocks. The order of the links matters throughout:
 * index 0 is the default route and wins ties.
 */
#include "lib/route_plan.h"

#include <limits>
#include <unordered_map>

#include "lib/addr_index.h"
#include "lib/line_reader.h"
#include "lib/path_tree.h"
#include "lib/report_common.h"
#include "lib/seenby_list.h"
#include "lib/text_util.h"
#include "platform/text_out.h"

namespace {

// The length is tested after a token has been added, so a line may end past it: a 19-character
// opening with five 10-character tokens makes 69 and stays open, the sixth makes 79 and ends the
// line.
constexpr std::size_t kLineBreak = 70;

// One line of the link file: an address, then an optional hop limit.
void read_link_line(std::string_view line, std::vector<Link>& links) {
  if (line.empty() || line[0] == ';') return;
  std::string address;
  std::string rest;
  split_at(line, ' ', address, rest);
  // A hop count of 0 becomes ROUTE_UNREACHABLE, so an explicit 0 means no limit rather than no
  // hops.
  const std::int32_t hops = parse_i16(rest);
  add_link(links, parse_address(address), hops == 0 ? ROUTE_UNREACHABLE : hops);
}

// Serves both as "address not in the tree" from find() and as "no parent" in the parent array.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The pruned tree as an undirected graph in arrays, and the first node of
// every address in list order (what a walk from the head finds).
struct RouteTree {
  std::vector<std::uint32_t> parent;
  std::vector<char> mark;
  std::vector<std::vector<std::uint32_t>> children;
  std::unordered_map<std::uint32_t, std::uint32_t> by_addr;

  std::uint32_t find(std::uint16_t net, std::uint16_t node) const {
    const auto it = by_addr.find(addr_key(net, node));
    return it == by_addr.end() ? kNone : it->second;
  }
};

RouteTree index_tree(const PathTree& tree) {
  RouteTree out;
  std::unordered_map<const PathNode*, std::uint32_t> index;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    const auto i = static_cast<std::uint32_t>(out.parent.size());
    index.emplace(n, i);
    out.by_addr.emplace(addr_key(n->net, n->node), i);
    out.parent.push_back(kNone);
    out.mark.push_back(n->mark);
  }
  out.children.resize(out.parent.size());
  std::uint32_t i = 0;
  // The edges need a second pass because a parent may stand after its child in the list, and its
  // number must exist by then. The at() call relies on each parent being in the same list.
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next(), ++i) {
    if (n->parent == nullptr) continue;
    out.parent[i] = index.at(n->parent);
    out.children[out.parent[i]].push_back(i);
  }
  return out;
}

// Edges between `from` and every node of the tree: the length of the path
// through the lowest common ancestor, found for all nodes at once.
std::vector<std::int32_t> distances_from(const RouteTree& tree,
                                         std::uint32_t from) {
  // The value -1 marks a node not yet reached, so this array also keeps the walk from turning
  // back.
  std::vector<std::int32_t> dist(tree.parent.size(), -1);
  std::vector<std::uint32_t> queue;
  queue.reserve(tree.parent.size());
  dist[from] = 0;
  queue.push_back(from);
  // Breadth-first, going up to the parent as well as down to the children, so the first distance
  // given to a node is the shortest. From one child of a node its parent is at 1 and a sibling at
  // 2. The loop goes by index because visit() appends to the queue.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t n = queue[head];
    const auto visit = [&](std::uint32_t m) {
      if (m == kNone || dist[m] >= 0) return;
      dist[m] = dist[n] + 1;
      queue.push_back(m);
    };
    visit(tree.parent[n]);
    for (const std::uint32_t c : tree.children[n]) visit(c);
  }
  return dist;
}

struct Subscriber {
  std::uint16_t net;
  std::uint16_t node;
  std::uint32_t tree_node;
  std::size_t link = 0;
};

void assign_links(const RouteTree& tree, const std::vector<Link>& links,
                  const std::vector<std::uint32_t>& link_nodes,
                  std::vector<Subscriber>& subscribers) {
  std::unordered_map<std::uint32_t, std::size_t> link_of_node;
  for (std::size_t i = 0; i < link_nodes.size(); ++i)
    link_of_node.emplace(link_nodes[i], i);
  // One link's distances at a time, keeping the best so far of every
  // subscriber: the memory stays that of one tree however many links a link
  // file names.
  std::vector<std::int32_t> best(subscribers.size(), 0);
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::vector<std::int32_t> dist = distances_from(tree, link_nodes[i]);
    for (std::size_t k = 0; k < subscribers.size(); ++k) {
      std::int32_t d = dist[subscribers[k].tree_node];
      // Past its hop limit a link still competes, but at 32767: with a limit of 1, a subscriber 2
      // edges away loses to any link that reaches it.
      if (d > links[i].hop_limit) d = ROUTE_UNREACHABLE;
      // The strict comparison leaves a tie with the earlier link. Since link 0 is taken
      // unconditionally first, a subscriber beyond the limits of all links stays with the default
      // route.
      if (i == 0 || d < best[k]) {
        best[k] = d;
        subscribers[k].link = i;
      }
    }
  }
  // A subscriber that is itself a link goes to that link, whatever the distances and limits
  // decided.
  for (Subscriber& s : subscribers) {
    const auto own = link_of_node.find(s.tree_node);
    if (own != link_of_node.end()) s.link = own->second;
  }
}

// Collects the tokens of one link's block and breaks them into lines. An empty buffer means that
// the next token must open a new "route-to" line, so no line is written without a token.
class RouteLine {
 public:
  RouteLine(std::string& out, NodeAddr link) : out_(out), link_(link) {}
  void add(const std::string& token) {
    if (buffer_.empty())
      append_format(buffer_, "route-to %u/%u ", static_cast<unsigned>(link_.net),
                    static_cast<unsigned>(link_.node));
    buffer_ += token;
    if (buffer_.size() > kLineBreak) flush();
  }
  void finish() {
    if (!buffer_.empty()) flush();
    // The closing ";" is written even for a link that received no subscribers.
    out_ += ";\n";
  }

 private:
  void flush() {
    out_ += buffer_;
    out_ += "\n";
    buffer_.clear();
  }
  std::string& out_;
  NodeAddr link_;
  std::string buffer_;
};

std::string format_routes(const std::vector<Link>& links,
                          const std::vector<std::uint32_t>& link_nodes,
                          const std::vector<Subscriber>& subscribers,
                          bool whole_nets) {
  std::string out;
  append_format(out, "route-to %u/%u *\n;\n",
                static_cast<unsigned>(links[0].addr.net),
                static_cast<unsigned>(links[0].addr.node));
  // Link 0 has no block of its own, as the "*" line above already covers its subscribers.
  for (std::size_t k = 1; k < links.size(); ++k) {
    RouteLine line(out, links[k].addr);
    for (std::size_t i = 0; i < subscribers.size();) {
      std::size_t end = i;
      std::size_t assigned = 0;
      // A net is recognised as a run of adjacent subscribers, so the count is right for the whole
      // net only while the list is in net order.
      while (end < subscribers.size() &&
             subscribers[end].net == subscribers[i].net) {
        if (subscribers[end].link == k) ++assigned;
        ++end;
      }
      std::string token;
      if (assigned == end - i && whole_nets) {
        append_format(token, "%u/* ", static_cast<unsigned>(subscribers[i].net));
        line.add(token);
      } else if (assigned != 0) {
        for (std::size_t j = i; j < end; ++j) {
          const Subscriber& s = subscribers[j];
          if (s.link != k) continue;
          token.clear();
          append_format(token,
                        s.tree_node == link_nodes[k] ? "%u/%u.* " : "%u/%u ",
                        static_cast<unsigned>(s.net),
                        static_cast<unsigned>(s.node));
          line.add(token);
        }
      }
      i = end;
    }
    line.finish();
  }
  return out;
}

}  // namespace

int plan_routes(const std::string& base_name, const std::vector<Link>& links,
                const NodeList& selection, FilterSettings settings,
                std::string& out) {
  PathTree tree;
  if (load_path_tree(base_name, tree) != 0) return 1;
  prune_path_tree(tree, nullptr, settings);
  if (tree.empty()) {
    text_stdout().write("Дерево пусто!\n");
    return 1;
  }
  if (find_tree_root(tree) == nullptr) return 1;
  if (compute_levels(tree) < 0) return 1;
  const RouteTree indexed = index_tree(tree);
  std::vector<std::uint32_t> link_nodes;
  for (const Link& link : links) {
    const std::uint32_t n = indexed.find(link.addr.net, link.addr.node);
    // A link whose node is marked '?' is refused with the same message as one that is absent.
    if (n == kNone || indexed.mark[n] == '?') {
      text_stdout().print("Узел %u/%u не найден в дереве!\n",
                          static_cast<unsigned>(link.addr.net),
                          static_cast<unsigned>(link.addr.node));
      return 1;
    }
    link_nodes.push_back(n);
  }
  SeenByList list;
  if (load_seenby_list(base_name, list) != 0) return 1;
  // The age limit acts on the tree only, not on the dates of the entries.
  settings.age_limit = std::numeric_limits<std::int32_t>::max();
  // Leaves only entries with mark ' '. The settings were passed by value, so these changes do not
  // reach the caller, and they must follow the pruning, which needs the original ones.
  settings.suspect_mode = 1;
  filter_seenby_list(list, &selection, settings);
  std::vector<Subscriber> subscribers;
  for (const SeenByEntry& e : list) {
    const std::uint32_t n = indexed.find(e.net, e.node);
    // A subscriber without a node in the pruned tree has no distance to any link and is left out
    // of the plan.
    if (n != kNone) subscribers.push_back({e.net, e.node, n});
  }
  if (subscribers.empty()) return 1;
  assign_links(indexed, links, link_nodes, subscribers);
  out = format_routes(links, link_nodes, subscribers, selection.empty());
  return 0;
}

// A later duplicate of a link is ignored: the first place decides its rank.
void add_link(std::vector<Link>& links, NodeAddr addr, std::int32_t hop_limit) {
  for (const Link& l : links)
    if (l.addr.net == addr.net && l.addr.node == addr.node) return;
  links.push_back({addr, hop_limit});
}

// An empty file counts as unreadable, since the reader has no first line
// to give.
bool read_link_file(const std::string& file_name, std::vector<Link>& links) {
  LineReader reader;
  int rc = reader_open(file_name, nullptr, LR_AUTO_SIZE, reader);
  if (rc == LR_OK) rc = reader_rewind(reader);
  if (rc != LR_OK) {
    reader_close(reader);
    return false;
  }
  while (rc == LR_OK) {
    read_link_line(reader_line(reader), links);
    rc = reader_next(reader);
  }
  reader_close(reader);
  // Only reaching the end of the file is success; after a read error the links gathered so far
  // remain in the vector.
  return rc == LR_END_OF_FILE;
}

