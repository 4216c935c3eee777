// Construction of the path tree from the PATH lists, the root and the levels,
// the subtree index, and the hand-over to the path tree module.

#include <algorithm>
#include <new>

#include "grow/grow_tree.h"
#include "lib/grow_io.h"

// Turns the PATH lists into an array of nodes joined by parent ids, then derives what the later
// stages read: levels, subtree intervals and the SEEN-BY indexes. The root found by
// find_root_and_levels is where the interval walk starts. The walk's order feeds
// number_seen_addresses, and build_record_index needs the results of both. The numbering must run
// while node ids and by_addr still describe the same set of nodes. At the end to_path_tree copies
// the living nodes out.
std::int32_t GrowTree::add(std::uint32_t key, std::int32_t parent,
                           TimeValue path_date, char mark) {
  GrowNode n;
  n.key = key;
  n.parent = parent;
  n.path_date = path_date;
  n.mark = mark;
  // The id is the node's index, so it has to be taken before push_back changes the size.
  const auto id = static_cast<std::int32_t>(nodes.size());
  nodes.push_back(n);
  by_addr.assign(key, static_cast<std::uint32_t>(id));
  ++alive_count;
  return id;
}

// For a PATH of A, B, C the walk adds C without a parent, B under C and A under B, and the record
// becomes A's own. Returns false only when memory runs out, with the tree partly filled.
bool build_path_tree(GrowTree& tree, const GrowInput& input,
                     ProgressLine& line) {
  try {
    for (std::size_t r = 0; r < input.records.size(); ++r) {
      const GrowRecord& record = input.records[r];
      std::int32_t previous = NO_NODE;
      // From the node nearest the collecting system back to the entry node:
      // each node hangs under the one that follows it, unless newer evidence
      // already placed it.
      for (std::size_t k = record.path_count; k-- > 0;) {
        const std::uint32_t key = input.path_key(record, k);
        std::int32_t id = tree.find(key);
        if (id == NO_NODE) {
          id = tree.add(key, previous, record.date, ' ');
        } else if (tree.nodes[id].path_date <= record.date) {
          // Equal dates also pass the test, so on a tie the record later in the input decides. The
          // last PATH node gets NO_NODE here, which can detach it from an older parent.
          tree.nodes[id].path_date = record.date;
          tree.nodes[id].parent = previous;
        }
        previous = id;
      }
      // After the loop `previous` is the entry node, path position 0. With an empty PATH it is
      // still NO_NODE and must not be used as an index.
      if (record.path_count > 0)
        tree.nodes[previous].own = static_cast<std::int32_t>(r);
      line.update_ints("Create tree... %4d nodes",
                       static_cast<int>(tree.alive_count));
    }
  } catch (const std::bad_alloc&) {
    line.finish("");
    print_text("\nНедостаточно свободной памяти!\n");
    return false;
  }
  line.finish("\n");
  return true;
}

// The root gets level 0 and every other node one more than its parent. Returns NO_NODE, after a
// message, for an empty tree, no root, several roots, a cycle or too great a depth.
std::int32_t find_root_and_levels(GrowTree& tree) {
  std::int32_t root = NO_NODE;
  std::size_t roots = 0;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    GrowNode& n = tree.nodes[i];
    // Level -1 means "not computed yet"; the walks below stop at the first node with another
    // value.
    n.level = n.parent == NO_NODE ? 0 : -1;
    if (n.parent == NO_NODE) {
      root = static_cast<std::int32_t>(i);
      ++roots;
    }
  }
  if (roots > 1) {
    print_text("\nОбнаружено несколько корней дерева путей!\n");
    print_text("Построение дерева невозможно!!!\n");
    return NO_NODE;
  }
  const auto fail = [] {
    print_text("\nНе удалось построить дерево путей!\n");
    return NO_NODE;
  };
  if (tree.nodes.empty() || root == NO_NODE) return fail();
  std::vector<std::int32_t> walk;
  for (std::size_t start = 0; start < tree.nodes.size(); ++start) {
    if (tree.nodes[start].level != -1) continue;
    walk.clear();
    std::int32_t id = static_cast<std::int32_t>(start);
    // Climbs to the nearest node with a known level, then numbers the collected chain backwards.
    // With node 0 under 2 and 2 under root 1, the walk collects 0, 2; then 2 gets level 1 and 0
    // gets level 2. Start 2 is later skipped, so no node is walked twice.
    while (id != NO_NODE && tree.nodes[id].level == -1) {
      // A walk longer than the tree has met a cycle of parents.
      if (walk.size() >= tree.nodes.size()) return fail();
      walk.push_back(id);
      id = tree.nodes[id].parent;
    }
    if (id == NO_NODE) return fail();
    int level = tree.nodes[id].level;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      // Tested before the increment: 32767 is the largest level the 16-bit field can hold.
      if (level >= 32767) return fail();
      tree.nodes[*it].level = static_cast<std::int16_t>(++level);
    }
  }
  return root;
}

namespace {

// Numbers the nodes in depth-first order, so that the subtree of v is euler[tin[v]] to
// euler[tout[v]], both ends included. If root 0 has children 1 and 2, and 1 has child 3, euler is
// 0, 1, 3, 2, with tin[1] = 1 and tout[1] = 2. Nodes the walk does not reach keep -1.
void build_intervals(const GrowTree& tree, std::int32_t root,
                     GrowIndex& index) {
  const std::size_t n = tree.nodes.size();
  // Counts go one place to the right, so the running sum turns them into start positions: child
  // counts 2, 1, 0, 0 give 0, 2, 3, 3, 3. The children of v lie from child_start[v] up to, not
  // including, child_start[v + 1].
  std::vector<std::uint32_t> child_start(n + 1, 0);
  for (const GrowNode& node : tree.nodes)
    if (node.alive && node.parent != NO_NODE) ++child_start[node.parent + 1];
  for (std::size_t i = 0; i < n; ++i) child_start[i + 1] += child_start[i];
  std::vector<std::int32_t> children(child_start[n]);
  std::vector<std::uint32_t> fill(child_start.begin(), child_start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const GrowNode& node = tree.nodes[i];
    if (node.alive && node.parent != NO_NODE)
      children[fill[node.parent]++] = static_cast<std::int32_t>(i);
  }
  index.tin.assign(n, -1);
  index.tout.assign(n, -1);
  index.euler.clear();
  index.euler.reserve(n);
  // Iterative: a PATH of 65535 hops makes a tree far deeper than the stack.
  std::vector<std::pair<std::int32_t, std::uint32_t>> stack;
  stack.emplace_back(root, child_start[root]);
  index.tin[root] = 0;
  index.euler.push_back(root);
  while (!stack.empty()) {
    // These are references into the stack's top entry. The emplace_back below may move the
    // storage, so `next` is advanced before it and neither name is used after it.
    auto& [node, next] = stack.back();
    if (next == child_start[node + 1]) {
      index.tout[node] = static_cast<std::int32_t>(index.euler.size()) - 1;
      stack.pop_back();
      continue;
    }
    const std::int32_t child = children[next++];
    index.tin[child] = static_cast<std::int32_t>(index.euler.size());
    index.euler.push_back(child);
    stack.emplace_back(child, child_start[child]);
  }
}

// Gives each living node with an own record a slot, in walk order, so own_tin ascends. Needs the
// intervals and the SEEN-BY numbering, but own records may have been dropped since the numbering,
// as check_tree does.
void build_record_index(const GrowTree& tree, const GrowInput& input,
                        GrowIndex& index) {
  const std::size_t n = tree.nodes.size();
  // The walk's order is the order of tin: no sort needed.
  std::vector<std::int32_t>& owners = index.own_node;
  owners.clear();
  for (const std::int32_t id : index.euler) {
    const GrowNode& node = tree.nodes[id];
    if (node.alive && node.own >= 0) owners.push_back(id);
  }
  const std::size_t m = owners.size();
  index.own_tin.resize(m);
  index.own_date.resize(m);
  index.own_alive.assign(m, 1);
  index.own_slot.assign(n, -1);
  index.sb_start.resize(m);
  index.sb_end.resize(m);
  for (std::size_t s = 0; s < m; ++s) {
    const std::int32_t id = owners[s];
    index.own_tin[s] = index.tin[id];
    index.own_date[s] = input.records[tree.nodes[id].own].date;
    index.own_slot[id] = static_cast<std::int32_t>(s);
    // A slot shares its node's range in sb_ids; the list itself is not copied.
    index.sb_start[s] = index.node_seen_start[id];
    index.sb_end[s] = index.node_seen_end[id];
  }
  // Lists of the slots that list each address, newest first, each slot once
  // per address even when its SEEN-BY repeats it. The numbered lists lie
  // newest first already: the slots in that order are the owners among them.
  const std::size_t ids = index.seen_ids.size();
  // seen_order may still hold nodes that lost their own record; their slot is -1 and they are left
  // out.
  std::vector<std::uint32_t> order;
  order.reserve(m);
  for (const std::int32_t id : index.seen_order)
    if (index.own_slot[id] >= 0)
      order.push_back(static_cast<std::uint32_t>(index.own_slot[id]));
  // Remembers the slot that last counted each address; the start value equals no slot. If slot 2
  // lists an address twice and slot 0 once, the address gets two entries, not three.
  std::vector<std::uint32_t> last(ids, 0xFFFFFFFFu);
  index.has_start.assign(ids + 1, 0);
  for (std::uint32_t s : order)
    for (std::uint32_t j = index.sb_start[s]; j < index.sb_end[s]; ++j) {
      const std::uint32_t id = index.sb_ids[j];
      if (last[id] == s) continue;
      last[id] = s;
      ++index.has_start[id + 1];
    }
  for (std::size_t i = 0; i < ids; ++i)
    index.has_start[i + 1] += index.has_start[i];
  index.has_slots.resize(index.has_start[ids]);
  std::vector<std::uint32_t> fill(index.has_start.begin(),
                                  index.has_start.end() - 1);
  // The second pass must start afresh: an address listed by a single slot would otherwise still
  // carry that slot's mark, be skipped, and leave its reserved place unfilled.
  std::fill(last.begin(), last.end(), 0xFFFFFFFFu);
  for (std::uint32_t s : order)
    for (std::uint32_t j = index.sb_start[s]; j < index.sb_end[s]; ++j) {
      const std::uint32_t id = index.sb_ids[j];
      if (last[id] == s) continue;
      last[id] = s;
      index.has_slots[fill[id]++] = static_cast<std::int32_t>(s);
    }
}

}  // namespace

// Lets check_tree run this stage alone, since its first phase drops own records before the record
// index is built.
void build_intervals_only(const GrowTree& tree, std::int32_t root,
                          GrowIndex& index) {
  build_intervals(tree, root, index);
}

// Gives every address in the used SEEN-BY lists a dense number and stores the lists as numbers in
// sb_ids. Numbers below the node count are node ids; addresses that are no node follow from n
// upwards. Needs euler from build_intervals.
void number_seen_addresses(const GrowTree& tree, const GrowInput& input,
                           GrowIndex& index) {
  const std::size_t n = tree.nodes.size();
  // Before any deletion or extension the tree's own index maps every node's
  // address to its id: it is the start of the numbering.
  index.seen_ids = tree.by_addr;
  index.seen_keys.resize(n);
  for (std::size_t i = 0; i < n; ++i) index.seen_keys[i] = tree.nodes[i].key;
  // Newest first, ties in walk order: one key per node makes the order
  // total, so the plain sort gives what a stable one would.
  std::vector<std::uint64_t> keyed;
  for (std::size_t pos = 0; pos < index.euler.size(); ++pos) {
    const GrowNode& node = tree.nodes[index.euler[pos]];
    if (node.own < 0) continue;
    const TimeValue date = input.records[node.own].date;
    // The inverted date in the upper half makes an ascending sort put the newest first: 20 comes
    // before 10. The walk position in the lower half breaks ties and leads back to the node.
    keyed.push_back((static_cast<std::uint64_t>(~date) << 32) | pos);
  }
  std::sort(keyed.begin(), keyed.end());
  index.seen_order.resize(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i)
    index.seen_order[i] = index.euler[keyed[i] & 0xFFFFFFFFu];
  index.node_seen_start.assign(n, 0);
  index.node_seen_end.assign(n, 0);
  std::size_t total = 0;
  // Ranges are handed out in newest-first order: lists of 3 and 2 entries get 0 to 3 and 3 to 5,
  // ends excluded. Nodes without an own record keep an empty range.
  for (const std::int32_t id : index.seen_order) {
    index.node_seen_start[id] = static_cast<std::uint32_t>(total);
    total += input.records[tree.nodes[id].own].seen_count;
    index.node_seen_end[id] = static_cast<std::uint32_t>(total);
  }
  index.sb_ids.resize(total);
  // Read in file order, where the lists lie one after the other; each lands
  // at its node's place.
  std::vector<std::int32_t> owner_of(input.records.size(), NO_NODE);
  for (const std::int32_t node : index.seen_order)
    owner_of[tree.nodes[node].own] = node;
  for (std::size_t r = 0; r < input.records.size(); ++r) {
    // Skips records that are no node's own, such as one replaced by a later record with the same
    // entry node.
    if (owner_of[r] == NO_NODE) continue;
    const GrowRecord& record = input.records[r];
    std::uint32_t* out =
        index.sb_ids.data() + index.node_seen_start[owner_of[r]];
    for (std::size_t i = 0; i < record.seen_count; ++i) {
      const std::uint32_t key = input.seen_key(record, i);
      // The next free number is always the size of seen_keys, so numbers and keys grow in step and
      // seen_keys[id] gives the address back.
      const auto next = static_cast<std::uint32_t>(index.seen_keys.size());
      const std::uint32_t id = index.seen_ids.insert(key, next);
      if (id == next) index.seen_keys.push_back(key);
      *out++ = id;
    }
  }
}

void build_records_only(const GrowTree& tree, const GrowInput& input,
                        GrowIndex& index) {
  build_record_index(tree, input, index);
}

// Runs all three stages in the order they depend on each other, for a tree whose own records do
// not change in between.
void build_grow_index(const GrowTree& tree, std::int32_t root,
                      const GrowInput& input, GrowIndex& index) {
  build_intervals(tree, root, index);
  number_seen_addresses(tree, input, index);
  build_record_index(tree, input, index);
}

// Copies the living nodes and skips deleted ones. Returns false as soon as append yields no node,
// leaving `out` partly filled.
bool to_path_tree(const GrowTree& tree, const GrowInput& input, PathTree& out) {
  out.clear();
  std::vector<PathNode*> made(tree.nodes.size(), nullptr);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const GrowNode& g = tree.nodes[i];
    if (!g.alive) continue;
    PathNode* n = out.append();
    if (n == nullptr) return false;
    made[i] = n;
    // The key holds the net in its upper 16 bits and the node in the lower: 0x13880001 becomes
    // 5000 and 1.
    n->net = static_cast<std::uint16_t>(g.key >> 16);
    n->node = static_cast<std::uint16_t>(g.key);
    n->path_date = g.path_date;
    n->level = g.level;
    n->mark = g.mark;
    if (g.own >= 0) {
      const GrowRecord& r = input.records[g.own];
      n->isp_offset = static_cast<std::int32_t>(r.offset);
      n->seenby_count = r.seen_count;
      n->own_date = r.date;
    }
  }
  // Parents are linked in a second pass, because a node moved under a newer parent can have a
  // smaller id than that parent, whose copy would not exist yet.
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    if (made[i] != nullptr && tree.nodes[i].parent != NO_NODE)
      made[i]->parent = made[tree.nodes[i].parent];
  return true;
}

// The addresses are views into input.image, so the result must not outlive those bytes. Each
// address takes 4 bytes: 3 seen and 2 path entries span 20.
std::vector<SightingRecord> sighting_records(const GrowInput& input) {
  std::vector<SightingRecord> out;
  out.reserve(input.records.size());
  for (const GrowRecord& r : input.records) {
    SightingRecord s;
    s.net = r.net;
    s.node = r.node;
    s.date = r.date;
    s.seen_count = r.seen_count;
    s.path_count = r.path_count;
    s.addresses = input.image.subspan(
        r.offset, 4 * (static_cast<std::size_t>(r.seen_count) + r.path_count));
    out.push_back(s);
  }
  return out;
}
