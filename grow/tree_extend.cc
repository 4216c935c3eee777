// The extended tree: subscribers that never wrote, attached as "*" leaves
// where the own SEEN-BY lists agree on their feed; then the suspect links,
// "?" leaves for trusted SEEN-BY entries that are still no tree node.

#include <climits>
#include <new>

#include "grow/grow_tree.h"
#include "grow/subtree_tests.h"
#include "lib/grow_io.h"

namespace {

std::uint16_t net_of(std::uint32_t key) {
  return static_cast<std::uint16_t>(key >> 16);
}
std::uint16_t node_of(std::uint32_t key) {
  return static_cast<std::uint16_t>(key);
}

// The earlier of two dates where 0 means "no date": the other one counts.
TimeValue earlier_of_two(TimeValue a, TimeValue b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

// Numbers that mark membership for the current question without clearing
// an array between questions.
struct Stamps {
  explicit Stamps(std::size_t size) { value.resize(size); }
  std::uint32_t next() { return ++current; }
  std::vector<std::uint32_t> value;
  std::uint32_t current = 0;
};

class Extender {
 public:
  Extender(GrowTree& tree, const GrowIndex& index, const GrowInput& input,
           ProgressLine& line)
      : tree_(tree),
        index_(index),
        input_(input),
        line_(line),
        tests_(index),
        ids_(index.seen_keys.size()),
        counts_(index.seen_keys.size(), 0),
        count_stamp_(index.seen_keys.size()) {
    const std::size_t n = tree.nodes.size();
    min_child_date_.assign(n, NO_DATE_ABOVE);
    own_children_start_.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const GrowNode& g = tree.nodes[i];
      if (!g.alive || g.parent == NO_NODE) continue;
      min_child_date_[g.parent] =
          std::min<std::int64_t>(min_child_date_[g.parent], g.path_date);
      if (g.own >= 0) ++own_children_start_[g.parent + 1];
    }
    for (std::size_t i = 0; i < n; ++i)
      own_children_start_[i + 1] += own_children_start_[i];
    own_children_.resize(own_children_start_[n]);
    std::vector<std::uint32_t> fill(own_children_start_.begin(),
                                    own_children_start_.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const GrowNode& g = tree.nodes[i];
      if (g.alive && g.parent != NO_NODE && g.own >= 0)
        own_children_[fill[g.parent]++] = static_cast<std::int32_t>(i);
    }
  }

  void phase_one() {
    prepare_sibling_facts();
    for (std::size_t i = 0; i < tree_.nodes.size(); ++i) {
      const auto n = static_cast<std::int32_t>(i);
      const GrowNode& g = tree_.nodes[i];
      if (!g.alive || g.mark == '*' || g.own < 0 || g.parent == NO_NODE)
        continue;
      const std::int32_t p = g.parent;
      if (tree_.nodes[p].own < 0) continue;
      show_link(p, n);
      if (!(min_child_date_[p] < tree_.nodes[n].path_date)) continue;
      add_exclusive_entries(p, n);
      show_link(p, n);
    }
    line_.finish("\n");
  }

  void phase_two() {
    for (std::size_t i = 0; i < tree_.nodes.size(); ++i) {
      const auto n = static_cast<std::int32_t>(i);
      const GrowNode& g = tree_.nodes[i];
      if (!g.alive || g.mark == '*' || g.own >= 0) continue;
      if (g.parent != NO_NODE && tree_.nodes[g.parent].own < 0) continue;
      show_node(n);
      TimeValue date = 0;
      std::vector<std::uint32_t> candidates = common_child_seenby(n, date);
      if (candidates.empty()) continue;
      add_children_exclusive(n, candidates, date);
      drop_parent_entries(n, candidates);
      add_common_entries(n, candidates, date);
      show_node(n);
    }
    line_.finish("\n");
  }

 private:
  TimeValue own_date(std::int32_t n) const {
    return input_.records[tree_.nodes[n].own].date;
  }
  std::int32_t slot(std::int32_t n) const { return index_.own_slot[n]; }
  std::uint32_t sb_begin(std::int32_t n) const {
    return index_.sb_start[slot(n)];
  }
  std::uint32_t sb_end(std::int32_t n) const { return index_.sb_end[slot(n)]; }

  void show_link(std::int32_t p, std::int32_t n) {
    const std::uint32_t pk = tree_.nodes[p].key;
    const std::uint32_t nk = tree_.nodes[n].key;
    line_.update_ints(
        "Check link %5u/%-5u <-> %5u/%-5u... Total nodes = %4d    ", net_of(pk),
        node_of(pk), net_of(nk), node_of(nk),
        static_cast<int>(tree_.alive_count));
  }
  void show_node(std::int32_t n) {
    const std::uint32_t k = tree_.nodes[n].key;
    line_.update_ints("Check node %5u/%-5u... Total nodes = %4d    ", net_of(k),
                      node_of(k), static_cast<int>(tree_.alive_count));
  }

  void add_leaf(std::uint32_t key, std::int32_t parent, TimeValue date) {
    tree_.add(key, parent, date, '*');
    min_child_date_.push_back(NO_DATE_ABOVE);
    min_child_date_[parent] =
        std::min<std::int64_t>(min_child_date_[parent], date);
  }

  // For every node with an own record under a parent with one: which of its
  // SEEN-BY entries its parent lists (bit 1) or a sibling lists (bit 2), and
  // the earliest own date of its siblings with a non-empty SEEN-BY.
  void prepare_sibling_facts() {
    entry_facts_.assign(index_.sb_ids.size(), 0);
    earliest_sibling_.assign(index_.own_node.size(), NO_DATE_ABOVE);
    Stamps in_parent(ids_.value.size());
    Stamps seen_by_child(ids_.value.size());
    for (std::size_t pi = 0; pi < tree_.nodes.size(); ++pi) {
      const auto p = static_cast<std::int32_t>(pi);
      if (!tree_.nodes[p].alive || tree_.nodes[p].own < 0) continue;
      const std::uint32_t first = own_children_start_[p];
      const std::uint32_t last = own_children_start_[p + 1];
      if (first == last) continue;
      const std::uint32_t parent_mark = in_parent.next();
      for (std::uint32_t j = sb_begin(p); j < sb_end(p); ++j)
        in_parent.value[index_.sb_ids[j]] = parent_mark;
      const std::uint32_t round = count_stamp_.next();
      // The two earliest own dates among children with entries; with none,
      // a date above every TimeValue blocks every addition.
      std::int64_t best = NO_DATE_ABOVE, second = NO_DATE_ABOVE;
      std::int32_t best_child = NO_NODE;
      for (std::uint32_t c = first; c < last; ++c) {
        const std::int32_t child = own_children_[c];
        const std::uint32_t child_mark = seen_by_child.next();
        for (std::uint32_t j = sb_begin(child); j < sb_end(child); ++j) {
          const std::uint32_t id = index_.sb_ids[j];
          if (seen_by_child.value[id] == child_mark) continue;
          seen_by_child.value[id] = child_mark;
          if (count_stamp_.value[id] != round) {
            count_stamp_.value[id] = round;
            counts_[id] = 0;
          }
          ++counts_[id];
        }
        if (sb_begin(child) == sb_end(child)) continue;
        const std::int64_t d = own_date(child);
        if (d < best) {
          second = best;
          best = d;
          best_child = child;
        } else if (d < second) {
          second = d;
        }
      }
      for (std::uint32_t c = first; c < last; ++c) {
        const std::int32_t child = own_children_[c];
        earliest_sibling_[slot(child)] = child == best_child ? second : best;
        for (std::uint32_t j = sb_begin(child); j < sb_end(child); ++j) {
          const std::uint32_t id = index_.sb_ids[j];
          std::uint8_t facts = 0;
          if (in_parent.value[id] == parent_mark) facts |= 1;
          if (counts_[id] > 1) facts |= 2;
          entry_facts_[j] = facts;
        }
      }
    }
  }

  void add_exclusive_entries(std::int32_t p, std::int32_t n) {
    const std::int64_t path_date = tree_.nodes[n].path_date;
    if (path_date < earliest_sibling_[slot(n)]) return;
    const TimeValue t2 = earlier_of_two(own_date(p), own_date(n));
    std::size_t newer = SIZE_MAX;
    for (std::uint32_t j = sb_begin(n); j < sb_end(n); ++j) {
      if (entry_facts_[j] != 0) continue;
      const std::uint32_t key = index_.seen_keys[index_.sb_ids[j]];
      if (tree_.find(key) != NO_NODE) continue;
      if (newer == SIZE_MAX) newer = tests_.newer_inside(n, t2);
      if (!tests_.link_confirmed(n, t2, key, newer)) continue;
      add_leaf(key, n, t2);
    }
  }

  // The addresses common to the own SEEN-BY lists of all children of n with
  // an own record, when there are at least two; `date` gets the earliest of
  // their own dates.
  std::vector<std::uint32_t> common_child_seenby(std::int32_t n,
                                                 TimeValue& date) {
    std::vector<std::uint32_t> candidates;
    const std::uint32_t first = own_children_start_[n];
    const std::uint32_t last = own_children_start_[n + 1];
    if (last - first < 1) return candidates;
    const std::int32_t c1 = own_children_[first];
    for (std::uint32_t j = sb_begin(c1); j < sb_end(c1); ++j)
      candidates.push_back(index_.sb_ids[j]);
    date = own_date(c1);
    if (candidates.empty() || last - first < 2) return {};
    for (std::uint32_t c = first + 1; c < last; ++c) {
      const std::int32_t child = own_children_[c];
      const std::uint32_t mark = ids_.next();
      for (std::uint32_t j = sb_begin(child); j < sb_end(child); ++j)
        ids_.value[index_.sb_ids[j]] = mark;
      std::erase_if(candidates,
                    [&](std::uint32_t id) { return ids_.value[id] != mark; });
      if (!candidates.empty() && own_date(child) < date) date = own_date(child);
    }
    return candidates;
  }

  void add_children_exclusive(std::int32_t n,
                              const std::vector<std::uint32_t>& candidates,
                              TimeValue date) {
    const std::uint32_t mark = ids_.next();
    for (std::uint32_t id : candidates) ids_.value[id] = mark;
    TimeValue d = date;
    for (std::uint32_t c = own_children_start_[n];
         c < own_children_start_[n + 1]; ++c) {
      const std::int32_t child = own_children_[c];
      d = std::min(d, own_date(child));
      std::size_t newer = SIZE_MAX;
      for (std::uint32_t j = sb_begin(child); j < sb_end(child); ++j) {
        const std::uint32_t id = index_.sb_ids[j];
        if (ids_.value[id] == mark) continue;
        const std::uint32_t key = index_.seen_keys[id];
        if (tree_.find(key) != NO_NODE) continue;
        if (newer == SIZE_MAX) newer = tests_.newer_inside(child, d);
        if (!tests_.link_confirmed(child, d, key, newer)) continue;
        add_leaf(key, child, d);
      }
    }
  }

  // Each entry of the parent's own SEEN-BY takes away one candidate with its
  // address.
  void drop_parent_entries(std::int32_t n,
                           std::vector<std::uint32_t>& candidates) {
    const std::int32_t p = tree_.nodes[n].parent;
    if (p == NO_NODE) return;
    const std::uint32_t round = count_stamp_.next();
    for (std::uint32_t j = sb_begin(p); j < sb_end(p); ++j) {
      const std::uint32_t id = index_.sb_ids[j];
      if (count_stamp_.value[id] != round) {
        count_stamp_.value[id] = round;
        counts_[id] = 0;
      }
      ++counts_[id];
    }
    std::erase_if(candidates, [&](std::uint32_t id) {
      if (count_stamp_.value[id] != round || counts_[id] == 0) return false;
      --counts_[id];
      return true;
    });
  }

  void add_common_entries(std::int32_t n,
                          const std::vector<std::uint32_t>& candidates,
                          TimeValue date) {
    const std::int32_t p = tree_.nodes[n].parent;
    const TimeValue t3 = earlier_of_two(date, p == NO_NODE ? 0 : own_date(p));
    std::size_t newer = SIZE_MAX;
    for (std::uint32_t id : candidates) {
      const std::uint32_t key = index_.seen_keys[id];
      if (tree_.find(key) != NO_NODE) continue;
      if (newer == SIZE_MAX) newer = tests_.newer_inside(n, t3);
      if (!tests_.link_confirmed(n, t3, key, newer)) continue;
      add_leaf(key, n, t3);
    }
  }

  GrowTree& tree_;
  const GrowIndex& index_;
  const GrowInput& input_;
  ProgressLine& line_;
  SubtreeTests tests_;
  Stamps ids_;
  std::vector<std::uint32_t> counts_;
  Stamps count_stamp_;
  std::vector<std::int64_t> min_child_date_;
  std::vector<std::uint32_t> own_children_start_;
  std::vector<std::int32_t> own_children_;
  std::vector<std::uint8_t> entry_facts_;
  std::vector<std::int64_t> earliest_sibling_;
};

}  // namespace

int extend_tree(GrowTree& tree, std::int32_t root, const GrowInput& input,
                const GrowIndex& index, ProgressLine& line) {
  (void)root;  // outside_denies always starts there; the index covers it
  try {
    Extender extender(tree, index, input, line);
    extender.phase_one();
    extender.phase_two();
  } catch (const std::bad_alloc&) {
    line.finish("");
    print_text("\nНедостаточно памяти для построениярасширенного дерева!\n");
    return 1;
  }
  return 0;
}

namespace {

// The nearest node at or above a node that has an own record, remembered
// for every node once found. The nodes added meanwhile have no own record and
// hang below a node that has one, so what is remembered stays true.
class NearestOwnAncestor {
 public:
  explicit NearestOwnAncestor(const GrowTree& tree) : tree_(tree) {}

  std::int32_t from(std::int32_t v) {
    path_.clear();
    std::int32_t found = NO_NODE;
    // Bounded by the node count, so that a parent cycle (which the tree
    // builder never makes) cannot hang the walk.
    for (std::size_t steps = 0; v != NO_NODE && steps <= tree_.nodes.size();
         ++steps) {
      if (static_cast<std::size_t>(v) >= known_.size())
        known_.resize(tree_.nodes.size(), UNKNOWN);
      if (known_[v] != UNKNOWN) {
        found = known_[v];
        break;
      }
      if (tree_.nodes[v].own >= 0) {
        found = v;
        break;
      }
      path_.push_back(v);
      v = tree_.nodes[v].parent;
    }
    for (const std::int32_t p : path_) known_[p] = found;
    if (v != NO_NODE && known_[v] == UNKNOWN) known_[v] = found;
    return found;
  }

 private:
  static constexpr std::int32_t UNKNOWN = -2;
  const GrowTree& tree_;
  std::vector<std::int32_t> known_;
  std::vector<std::int32_t> path_;
};

}  // namespace

int add_suspect_links(GrowTree& tree, const SeenByList& list,
                      const GrowIndex& index, ProgressLine& line) {
  try {
    std::vector<std::uint32_t> listed(index.own_node.size(), 0);
    std::uint32_t round = 0;
    NearestOwnAncestor nearest_own(tree);
    int added = 0;
    line.update_ints("Add suspect links... Total = %d", added);
    for (const SeenByEntry& s : list) {
      if (s.mark == '*') continue;
      const std::uint32_t key = addr_key(s.net, s.node);
      if (tree.find(key) != NO_NODE) continue;
      const std::int32_t via = tree.find(addr_key(s.via_net, s.via_node));
      if (via == NO_NODE) continue;
      // The own records that list this address, marked once for the walk.
      ++round;
      const std::uint32_t id = index.seen_ids.find(key);
      if (id != AddrIndex::NONE)
        for (std::uint32_t j = index.has_start[id]; j < index.has_start[id + 1];
             ++j)
          listed[index.has_slots[j]] = round;
      // The walk up stops at the first node with an own record that does
      // not list the address. Nodes without own record never stop it, so it
      // jumps from own record to own record: each jump passes a record that
      // lists the address, and the whole stage stays linear in sightings
      // where a deep PATH would make the plain walk quadratic.
      std::int32_t v = nearest_own.from(via);
      while (v != NO_NODE && listed[index.own_slot[v]] == round)
        v = nearest_own.from(tree.nodes[v].parent);
      if (v == NO_NODE) continue;
      tree.add(key, v, s.date, '?');
      ++added;
      line.update_ints("Add suspect links... Total = %d", added);
    }
  } catch (const std::bad_alloc&) {
    line.finish("");
    print_text("\nНедостаточно памяти!\n");
    return 1;
  }
  line.finish("\n");
  return 0;
}
