#pragma once
// The tree builder's working form of the path tree: nodes in list order in
// arrays, found by address through hashing, with the indexes that let the
// check and the extension answer their subtree questions without walking the
// whole tree. Every stage gives the same tree, node for node and in the same
// order, as the plain list walks would; tests/grow keeps those walks to
// compare with.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/addr_index.h"
#include "lib/path_tree.h"
#include "lib/seenby_list.h"
#include "platform/progress_line.h"

// One .isp record as the builder reads it; the address array lies in the
// image at `offset`: seen_count SEEN-BY addresses, then path_count PATH ones.
struct GrowRecord {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  TimeValue date = 0;
  std::uint32_t offset = 0;
  std::uint16_t seen_count = 0;
  std::uint16_t path_count = 0;
};

// The whole .isp in memory. REQUIRES: every record's array lies inside the
// image (the reader checks this before the builder runs).
struct GrowInput {
  std::span<const std::uint8_t> image;
  std::vector<GrowRecord> records;

  std::uint32_t seen_key(const GrowRecord& r, std::size_t i) const {
    return load_key(r.offset + 4 * i);
  }
  std::uint32_t path_key(const GrowRecord& r, std::size_t i) const {
    return load_key(r.offset + 4 * (r.seen_count + i));
  }

 private:
  std::uint32_t load_key(std::size_t at) const {
    const std::uint8_t* p = image.data() + at;
    return addr_key(static_cast<std::uint16_t>(p[0] | (p[1] << 8)),
                    static_cast<std::uint16_t>(p[2] | (p[3] << 8)));
  }
};

constexpr std::int32_t NO_NODE = -1;

struct GrowNode {
  std::uint32_t key = 0;  // addr_key(net, node)
  TimeValue path_date = 0;
  std::int32_t parent = NO_NODE;
  std::int32_t own = -1;  // index of the own record, or -1
  std::int16_t level = -1;
  char mark = ' ';
  bool alive = true;  // false once deleted by the check
};

struct GrowTree {
  std::vector<GrowNode> nodes;  // list order; deleted nodes stay, not alive
  AddrIndex by_addr;            // key -> node id (check alive)
  std::size_t alive_count = 0;

  // The live node with this address, or NO_NODE.
  std::int32_t find(std::uint32_t key) const {
    const std::uint32_t id = by_addr.find(key);
    if (id == AddrIndex::NONE || !nodes[id].alive) return NO_NODE;
    return static_cast<std::int32_t>(id);
  }
  // Appends a node and makes it the one its address finds.
  std::int32_t add(std::uint32_t key, std::int32_t parent, TimeValue path_date,
                   char mark);
};

// What the check and the extension ask of the tree, indexed once: subtree
// membership through the intervals of a depth-first walk (deletions remove
// whole subtrees, so the intervals of the remaining nodes stay true), and
// for every SEEN-BY address the nodes whose own record lists it, newest
// first. Built by check_tree after its first phase, or by build_grow_index.
struct GrowIndex {
  // Depth-first intervals of the nodes present when the index was built.
  std::vector<std::int32_t> tin, tout;
  std::vector<std::int32_t> euler;  // node id at each tin
  // Nodes with an own record (after the first phase of the check), by tin.
  std::vector<std::int32_t> own_node;
  std::vector<std::int32_t> own_tin;
  std::vector<TimeValue> own_date;
  std::vector<std::uint8_t> own_alive;
  std::vector<std::int32_t> own_slot;  // node id -> slot in own_*, or -1
  // Every tree node's address and every address of the own SEEN-BY lists
  // as dense numbers; a tree node present when the index was built has its
  // node id as its number, so no look-up is needed to go from one to the
  // other.
  AddrIndex seen_ids;
  std::vector<std::uint32_t> seen_keys;  // dense number -> address key
  // The own SEEN-BY of every record-owning node as dense numbers, laid out
  // newest own record first (ties in walk order): the order in which the
  // lists of listers are filled, so that filling them reads this array
  // straight through. seen_order holds the nodes in that order;
  // node_seen_start/node_seen_end are per node id, sb_start/sb_end per slot.
  std::vector<std::uint32_t> sb_ids;
  std::vector<std::int32_t> seen_order;
  std::vector<std::uint32_t> node_seen_start, node_seen_end;
  std::vector<std::uint32_t> sb_start, sb_end;
  // Per dense number: the slots listing it, newest own_date first.
  std::vector<std::uint32_t> has_start;
  std::vector<std::int32_t> has_slots;

  bool in_subtree(std::int32_t node, std::int32_t top) const {
    return tin[top] <= tin[node] && tin[node] <= tout[top];
  }
};

struct GrowOptions {
  bool check = true;     // "nocheck" turns it off
  bool extended = true;  // "noext" turns it off
};

// Construction from the PATH lists, with the "Create tree..." line. False
// when memory ran out (message printed).
[[nodiscard]] bool build_path_tree(GrowTree& tree, const GrowInput& input,
                                   ProgressLine& line);

// The root search and level computation of the path tree module, on the
// working form: the root's id; or NO_NODE after the module's messages
// (several roots, a cycle, no node). Levels are set on success.
[[nodiscard]] std::int32_t find_root_and_levels(GrowTree& tree);

// The index over the tree as it stands (levels computed); used directly when
// the check does not run.
void build_grow_index(const GrowTree& tree, std::int32_t root,
                      const GrowInput& input, GrowIndex& index);
// The two halves of it: the intervals (before the first phase of the check)
// and the own-record part (after it).
void build_intervals_only(const GrowTree& tree, std::int32_t root,
                          GrowIndex& index);
// The dense numbers of the own SEEN-BY lists of the nodes that own a record
// (after the intervals, before the first phase of the check: it reads them).
void number_seen_addresses(const GrowTree& tree, const GrowInput& input,
                           GrowIndex& index);
// The slots of the nodes that still own a record (after the first phase).
void build_records_only(const GrowTree& tree, const GrowInput& input,
                        GrowIndex& index);

// The check (both phases) with its "Check tree..." line; leaves `index` built
// over the checked tree.
void check_tree(GrowTree& tree, std::int32_t root, const GrowInput& input,
                GrowIndex& index, ProgressLine& line);

// Both phases of the extended tree; 1 when memory ran out (message printed).
[[nodiscard]] int extend_tree(GrowTree& tree, std::int32_t root,
                              const GrowInput& input, const GrowIndex& index,
                              ProgressLine& line);

// The "?" nodes for trusted SEEN-BY entries that are still no tree node;
// 1 when memory ran out (message printed).
[[nodiscard]] int add_suspect_links(GrowTree& tree, const SeenByList& list,
                                    const GrowIndex& index, ProgressLine& line);

// The live nodes in list order as a PathTree, with own-record fields taken
// from the records. False when memory ran out.
[[nodiscard]] bool to_path_tree(const GrowTree& tree, const GrowInput& input,
                                PathTree& out);

// The records as the SEEN-BY builder reads them.
std::vector<SightingRecord> sighting_records(const GrowInput& input);
