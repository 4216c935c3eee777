// The tree check: own records that disagree with the tree lose it (phase 1),
// links contradicted by newer SEEN-BY lists go with their subtrees (phase 2).

#include <algorithm>

#include "grow/grow_tree.h"
#include "grow/subtree_tests.h"

namespace {

std::uint16_t net_of(std::uint32_t key) {
  return static_cast<std::uint16_t>(key >> 16);
}
std::uint16_t node_of(std::uint32_t key) {
  return static_cast<std::uint16_t>(key);
}

// M is N, a child of N, a node on N's route to the root or a child of one.
// Levels are consistent (the parent one level up), so the walk of the route
// reduces to interval tests.
bool near_route(const GrowTree& tree, const GrowIndex& index, std::int32_t n,
                std::int32_t m) {
  const int diff = tree.nodes[m].level - tree.nodes[n].level;
  if (diff > 1) return false;
  if (m == n) return true;
  const std::int32_t m_parent = tree.nodes[m].parent;
  if (diff == 1) return m_parent == n;
  return index.in_subtree(n, m) ||
         (m_parent != NO_NODE && index.in_subtree(n, m_parent));
}

// What the first phase reads of a node for every SEEN-BY entry, side by
// side: one cache line per entry instead of the whole node and a mark apart.
struct EntryFacts {
  TimeValue path_date = 0;
  std::uint32_t mark = 0;
};

// The three tests of the first phase; true when the own record stays. The
// phase runs before any deletion: every node is alive.
bool own_record_agrees(const GrowTree& tree, const GrowIndex& index,
                       const GrowInput& input, std::int32_t n,
                       std::vector<EntryFacts>& facts, std::uint32_t stamp) {
  const GrowRecord& record = input.records[tree.nodes[n].own];
  // Route: the tree's way to the root is the rest of the own PATH.
  std::size_t step = 1;
  std::size_t ancestors = 0;
  for (std::int32_t x = tree.nodes[n].parent; x != NO_NODE;
       x = tree.nodes[x].parent, ++step) {
    if (step >= record.path_count) return false;
    if (tree.nodes[x].key != input.path_key(record, step)) return false;
    facts[x].mark = stamp;
    ++ancestors;
  }
  // Every ancestor in the own SEEN-BY, and no newer node far off the route.
  const TimeValue own_date = record.date;
  std::size_t listed = 0;
  const auto nodes = static_cast<std::uint32_t>(facts.size());
  for (std::uint32_t j = index.node_seen_start[n]; j < index.node_seen_end[n];
       ++j) {
    // Numbers below the node count are node ids (see GrowIndex).
    const std::uint32_t id = index.sb_ids[j];
    if (id >= nodes) continue;
    EntryFacts& m = facts[id];
    if (m.mark == stamp) {
      m.mark = stamp + 1;  // counted once
      ++listed;
    }
    // A newer node far off the route decides the answer.
    if (m.path_date > own_date &&
        !near_route(tree, index, n, static_cast<std::int32_t>(id)))
      return false;
  }
  return listed == ancestors;
}

void delete_subtree(GrowTree& tree, GrowIndex& index, std::int32_t victim) {
  for (std::int32_t pos = index.tin[victim]; pos <= index.tout[victim]; ++pos) {
    const std::int32_t id = index.euler[pos];
    if (!tree.nodes[id].alive) continue;
    tree.nodes[id].alive = false;
    --tree.alive_count;
    const std::int32_t slot = index.own_slot[id];
    if (slot >= 0) index.own_alive[slot] = 0;
  }
}

}  // namespace

void check_tree(GrowTree& tree, std::int32_t root, const GrowInput& input,
                GrowIndex& index, ProgressLine& line) {
  line.start("Check tree...");
  line.update_ints("Total nodes = %4d ", static_cast<int>(tree.alive_count));
  build_intervals_only(tree, root, index);
  number_seen_addresses(tree, input, index);

  std::vector<EntryFacts> facts(tree.nodes.size());
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    facts[i].path_date = tree.nodes[i].path_date;
  std::uint32_t stamp = 1;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    GrowNode& n = tree.nodes[i];
    if (n.own < 0) continue;
    line.update_ints("Check SEEN-BY of %5u/%-5u...", net_of(n.key),
                     node_of(n.key));
    if (!own_record_agrees(tree, index, input, static_cast<std::int32_t>(i),
                           facts, stamp))
      n.own = -1;
    stamp += 2;
  }
  line.update_ints("Total nodes = %4d                   ",
                   static_cast<int>(tree.alive_count));

  build_records_only(tree, input, index);
  SubtreeTests tests(index);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const GrowNode& n = tree.nodes[i];
    if (!n.alive || n.parent == NO_NODE) continue;
    const std::uint32_t key = n.key;
    if (tests.link_confirmed_at(n.parent, n.path_date,
                                static_cast<std::uint32_t>(i))) {
      line.update_ints("Total nodes = %4d Node %5u/%-5u Ok...        ",
                       static_cast<int>(tree.alive_count), net_of(key),
                       node_of(key));
      continue;
    }
    delete_subtree(tree, index, static_cast<std::int32_t>(i));
    line.update_ints("Total nodes = %4d Node %5u/%-5u deleted...   ",
                     static_cast<int>(tree.alive_count), net_of(key),
                     node_of(key));
  }
  line.finish("\n");
}
