/*
 * Rebuilds the path tree and the SEEN-BY list of an .isp image with linear scans and recursive
 * walks, and returns the .ptr and .snl bytes together with the lines to be printed. The
 * constructor decodes the record table, then run() drives the stages in a fixed order: tree from
 * the PATH lists, root and levels, check, two extension phases, SEEN-BY list, suspect links,
 * sorted output. All stages share one tree, and a node's own record acts as a witness for or
 * against links until the check clears it. Later stages therefore depend on what earlier ones
 * removed or added.
 */
#include "tests/grow/reference_grow.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "lib/node_addr.h"
#include "lib/path_tree.h"
#include "tests/support/literal_tree.h"
#include "lib/record_list.h"
#include "tests/support/ptr_writer.h"
#include "tests/support/snl_writer.h"

namespace {

// One table entry. Its lists start at byte `offset` of the image: `seen` SEEN-BY addresses first,
// then `path` PATH addresses, four bytes each.
struct Rec {
  NodeAddr addr;
  TimeValue date;
  std::uint32_t offset;
  std::uint16_t seen, path;
};

// Little-endian read; both bytes at `at` and `at + 1` must exist. The casts to unsigned char keep
// bytes above 127 from being sign-extended.
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(
      static_cast<unsigned char>(b[at]) |
      (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t u32(const std::string& b, std::size_t at) {
  return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// A number right-aligned in `width` characters, as "%4d" prints it.
std::string pad(std::size_t value, std::size_t width) {
  std::string text = std::to_string(value);
  // Padding is only ever added, so a number wider than the column is printed whole.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}
std::string pad(int value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// A progress state as printf would write it.
std::string format(const char* pattern, ...) {
  char text[160];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

// One line of the SEEN-BY list. `via` is the address of the record that supplied the current date,
// so the two change together.
struct Entry {
  NodeAddr addr;
  NodeAddr via;
  char mark;
  TimeValue date;
};

// Holds the state of a single run. Tree, list and counters only accumulate, so each object serves
// for one call of run().
class Reference {
 public:
  Reference(const std::string& isp, bool check, bool extended)
      : isp_(isp), check_(check), extended_(extended) {
    const std::uint16_t count = u16(isp, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      // The table follows a 6-byte header in 16-byte steps, so record 2 starts at 6 + 32 = 38.
      const std::size_t at = 6 + 16 * i;
      recs_.push_back({{u16(isp, at), u16(isp, at + 2)},
                       u32(isp, at + 4),
                       u32(isp, at + 8),
                       u16(isp, at + 12),
                       u16(isp, at + 14)});
    }
  }

  ReferenceResult run() {
    ReferenceResult result;
    // Stays 1 on both early returns, which also leave ptr and snl empty; it becomes 0 once every
    // stage is through.
    result.exit_code = 1;
    construct();
    result.lines.push_back(
        recs_.empty() ? "\n"
                      : "Create tree... " + pad(tree_.size(), 4) + " nodes\n");
    bool several = false;
    PathNode* root = find_root(several);
    if (several) {
      result.lines.push_back(
          "\nОбнаружено несколько корней дерева путей!\n"
          "Построение дерева невозможно!!!\n");
      return result;
    }
    // Must come before the check, because near_route compares levels. A negative result ends the
    // run.
    if (levels() < 0) {
      result.lines.push_back("\nНе удалось построить дерево путей!\n");
      return result;
    }
    if (check_) {
      check_tree(root);
      result.lines.push_back("Check tree..." + state_ + "\n");
    }
    if (extended_) {
      state_.clear();
      extend_phase_one(root);
      result.lines.push_back(state_ + "\n");
      state_.clear();
      extend_phase_two(root);
      result.lines.push_back(state_ + "\n");
    }
    // Runs after check and extension, since its marks depend on which own records survived and
    // which addresses are in the tree. It must precede the suspect links, which are picked from
    // this list.
    build_seenby();
    result.lines.push_back("SEEN-BY nodes = " + pad(trusted_, 5) + " + " +
                           pad(suspect_, 5) + " \n");
    if (check_ && extended_) {
      add_suspect_links();
      result.lines.push_back(
          "Add suspect links... Total = " + std::to_string(links_) + "\n");
    }
    result.exit_code = 0;
    result.ptr = sorted_ptr();
    result.snl = sorted_snl();
    return result;
  }

 private:
  NodeAddr addr_at(std::uint32_t offset, std::size_t i) const {
    return {u16(isp_, offset + 4 * i), u16(isp_, offset + 4 * i + 2)};
  }
  // PATH entries lie directly behind the SEEN-BY entries, so index k of the route is entry seen +
  // k of the combined list.
  NodeAddr path_at(const Rec& r, std::size_t k) const {
    return addr_at(r.offset, r.seen + k);
  }

  PathNode* find(NodeAddr a) const {
    for (PathNode* n = tree_.head(); n != nullptr; n = n->next())
      if (n->net == a.net && n->node == a.node) return n;
    return nullptr;
  }

  PathNode* append(NodeAddr a, TimeValue date, PathNode* parent, char mark) {
    PathNode* n = tree_.append();
    n->net = a.net;
    n->node = a.node;
    n->path_date = date;
    n->parent = parent;
    n->mark = mark;
    return n;
  }

  // Each PATH is walked from its last entry, the root end, towards its first, the writer, so that
  // the parent of every node is known when the node is reached. For the route A,B,C that gives C
  // without parent, then B under C, then A under B.
  void construct() {
    for (std::size_t r = 0; r < recs_.size(); ++r) {
      const Rec& rec = recs_[r];
      PathNode* previous = nullptr;
      for (std::size_t k = rec.path; k-- > 0;) {
        PathNode* n = find(path_at(rec, k));
        if (n != nullptr) {
          // The parent follows the newest record, and on equal dates the later one in the file. If
          // a record of 300 hung E under C, one of 200 with E under B leaves the link alone.
          if (!(n->path_date > rec.date)) {
            n->path_date = rec.date;
            n->parent = previous;
          }
        } else {
          n = append(path_at(rec, k), rec.date, previous, ' ');
        }
        previous = n;
      }
      // `previous` is now the node of path entry 0, the writer. Its own data is replaced without
      // comparing dates, so the last record in the file wins even when it is older. An empty PATH
      // leaves `previous` null and gives nobody an own record.
      if (rec.path > 0) {
        previous->isp_offset = static_cast<std::int32_t>(rec.offset);
        previous->seenby_count = rec.seen;
        previous->own_date = rec.date;
        own_[previous] = static_cast<int>(r);
      }
    }
  }

  PathNode* find_root(bool& several) {
    return literal_find_root(tree_, several);
  }
  int levels() { return literal_compute_levels(tree_); }

  // The offset -1 means no own record. A record with an empty SEEN-BY still counts as one, so
  // seenby_count of 0 is not the same test.
  bool has_own(const PathNode* n) const { return n->isp_offset != -1; }
  // The node stays in the tree; only its testimony goes. The fields and the own_ entry must be
  // cleared together, because own_rec looks the node up without a fallback.
  void clear_own(PathNode* n) {
    n->isp_offset = -1;
    n->seenby_count = 0;
    n->own_date = 0;
    own_.erase(n);
  }
  const Rec& own_rec(const PathNode* n) const { return recs_[own_.at(n)]; }
  bool own_lists(const PathNode* n, NodeAddr a) const {
    for (std::size_t i = 0; i < n->seenby_count; ++i)
      if (addr_at(static_cast<std::uint32_t>(n->isp_offset), i) == a)
        return true;
    return false;
  }
  static NodeAddr addr_of(const PathNode* n) { return {n->net, n->node}; }

  // True if m is on the route from n to the root, or is a direct child of a node on that route, n
  // included. Needs the levels to be set.
  static bool near_route(const PathNode* n, const PathNode* m) {
    if (m->level - n->level > 1) return false;
    if (m == n) return true;
    if (m->level - n->level == 1) return m->parent == n;
    for (const PathNode* x = n->parent; x != nullptr; x = x->parent) {
      if (m == x) return true;
      // The first ancestor one level above m is the only one on the route that can be its parent,
      // so this settles the answer. With n at level 3 and m at level 2, the climb ends at level 1.
      if (m->level - x->level == 1) return m->parent == x;
    }
    return false;
  }

  // Checks that no own record in the subtree of p contradicts `a`: every one newer than `date`
  // must list it. Records of the same date or older have no say, so for date 100 a record of 101
  // counts and one of 100 does not.
  bool subtree_confirms(const PathNode* p, TimeValue date, NodeAddr a) const {
    if (has_own(p) && p->own_date > date && !own_lists(p, a)) return false;
    for (const PathNode* c = tree_.head(); c != nullptr; c = c->next())
      if (c->parent == p && !subtree_confirms(c, date, a)) return false;
    return true;
  }

  // The counterpart for the rest of the tree: true when no own record newer than `date` outside
  // the subtree of p lists `a`. Called with the root, it walks down and stops at p.
  bool outside_denies(const PathNode* a_node, const PathNode* p, NodeAddr a,
                      TimeValue date) const {
    if (a_node == p) return true;
    if (has_own(a_node) && a_node->own_date > date && own_lists(a_node, a))
      return false;
    for (const PathNode* c = tree_.head(); c != nullptr; c = c->next())
      if (c->parent == a_node && c != p && !outside_denies(c, p, a, date))
        return false;
    return true;
  }

  // Erases the descendants before the node itself and returns the node that follows it. As the
  // whole subtree is gone by then, the caller can go on from the result.
  PathNode* delete_subtree(PathNode* victim) {
    PathNode* n = tree_.head();
    while (n != nullptr) {
      if (n->parent == victim && n != victim)
        n = delete_subtree(n);
      else
        n = n->next();
    }
    // own_ is keyed by node pointer, so the entry has to go before the node does.
    own_.erase(victim);
    return tree_.erase(victim);
  }

  int count() const { return static_cast<int>(tree_.size()); }

  // Each progress line keeps only its last state, as on a file or a pipe.
  void check_tree(PathNode* root) {
    state_ = format("Total nodes = %4d ", count());
    for (PathNode* n = tree_.head(); n != nullptr; n = n->next()) {
      if (!has_own(n)) continue;
      state_ = format("Check SEEN-BY of %5u/%-5u...", unsigned{n->net},
                      unsigned{n->node});
      const Rec& rec = own_rec(n);
      bool keep = true;
      std::size_t step = 1;
      // First condition for keeping an own record: the tree's route to the root must match the
      // record's PATH step by step. Step 0 is the node itself, hence the start at 1.
      for (const PathNode* x = n->parent; x != nullptr; x = x->parent, ++step) {
        if (step >= rec.path || !(addr_of(x) == path_at(rec, step))) {
          keep = false;
          break;
        }
      }
      // Second condition: the record's SEEN-BY must name every ancestor.
      for (const PathNode* x = n->parent; keep && x != nullptr; x = x->parent)
        if (!own_lists(n, addr_of(x))) keep = false;
      // Third condition: a listed node whose link is newer than this record must lie near the
      // route. Listed addresses that are not in the tree are ignored.
      for (std::size_t i = 0; keep && i < n->seenby_count; ++i) {
        const PathNode* m = find(addr_at(rec.offset, i));
        if (m != nullptr && m->path_date > n->own_date && !near_route(n, m))
          keep = false;
      }
      if (!keep) clear_own(n);
    }
    state_ = format("Total nodes = %4d                   ", count());
    // The links are judged only after all own records have been, so cleared records no longer
    // count for or against any of them.
    PathNode* n = tree_.head();
    while (n != nullptr) {
      if (n->parent == nullptr) {
        n = n->next();
        continue;
      }
      // Copied because the "deleted" line still needs the address after the node has been erased.
      const NodeAddr a = addr_of(n);
      // A link stands if newer records below the parent all list n and newer records elsewhere do
      // not. Deletions take effect at once and so change the witnesses for the nodes that follow.
      if (subtree_confirms(n->parent, n->path_date, a) &&
          outside_denies(root, n->parent, a, n->path_date)) {
        state_ = format("Total nodes = %4d Node %5u/%-5u Ok...        ",
                        count(), unsigned{a.net}, unsigned{a.node});
        n = n->next();
        continue;
      }
      n = delete_subtree(n);
      state_ = format("Total nodes = %4d Node %5u/%-5u deleted...   ", count(),
                      unsigned{a.net}, unsigned{a.node});
    }
  }

  // Zero stands for no date, so (0, 300) gives 300, while (50, 200) gives 50.
  static TimeValue earlier_of_two(TimeValue a, TimeValue b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
  }

  std::vector<NodeAddr> own_seenby(const PathNode* n) const {
    std::vector<NodeAddr> out;
    for (std::size_t i = 0; i < n->seenby_count; ++i)
      out.push_back(addr_at(static_cast<std::uint32_t>(n->isp_offset), i));
    return out;
  }

  // A SEEN-BY address shared by the children of one node; all candidates of a list carry the same
  // date.
  struct Candidate {
    NodeAddr addr;
    TimeValue date;
  };

  // Intersects the SEEN-BY lists of those children of n that have an own record, dated with the
  // earliest of their own dates. Children dated 100 and 150 that both list 1/5 yield 1/5 at 100.
  std::vector<Candidate> common_child_seenby(const PathNode* n) const {
    std::vector<Candidate> list;
    const PathNode* c1 = tree_.head();
    while (c1 != nullptr && !(c1->parent == n && has_own(c1))) c1 = c1->next();
    if (c1 == nullptr) return list;
    for (NodeAddr a : own_seenby(c1)) list.push_back({a, c1->own_date});
    if (list.empty()) return list;
    bool second = false;
    for (const PathNode* c = c1->next(); c != nullptr; c = c->next()) {
      if (!(c->parent == n && has_own(c))) continue;
      second = true;
      std::vector<Candidate> kept;
      for (const Candidate& l : list)
        if (own_lists(c, l.addr)) kept.push_back(l);
      list = kept;
      if (!list.empty() && c->own_date < list.front().date)
        for (Candidate& l : list) l.date = c->own_date;
    }
    // With a single such child nothing has been compared, so its entries do not count as common.
    if (!second) list.clear();
    return list;
  }

  void show_link(const PathNode* p, const PathNode* n) {
    state_ = format("Check link %5u/%-5u <-> %5u/%-5u... Total nodes = %4d    ",
                    unsigned{p->net}, unsigned{p->node}, unsigned{n->net},
                    unsigned{n->node}, count());
  }
  void show_node(const PathNode* n) {
    state_ = format("Check node %5u/%-5u... Total nodes = %4d    ",
                    unsigned{n->net}, unsigned{n->node}, count());
  }

  // Looks for addresses that n lists but its parent and siblings do not, and hangs them under n.
  // Added nodes are met later by the same loop and skipped by their '*' mark.
  void extend_phase_one(const PathNode* root) {
    for (PathNode* n = tree_.head(); n != nullptr; n = n->next()) {
      if (n->mark == '*' || !has_own(n) || n->parent == nullptr ||
          !has_own(n->parent))
        continue;
      PathNode* p = n->parent;
      show_link(p, n);
      bool older = false;
      for (const PathNode* s = tree_.head(); s != nullptr; s = s->next())
        if (s != n && s->parent == p && s->path_date < n->path_date)
          older = true;
      if (!older) continue;
      // No such sibling blocks every addition: T lies above every date.
      std::int64_t t = NO_DATE_ABOVE;
      // T becomes the earliest own date among siblings with a non-empty SEEN-BY. With a sibling
      // record of 100, a node linked at 200 may add entries and one linked at 99 may not.
      for (const PathNode* s = tree_.head(); s != nullptr; s = s->next())
        if (s != n && s->parent == p && s->seenby_count > 0 && has_own(s) &&
            s->own_date < t)
          t = s->own_date;
      const TimeValue t2 = earlier_of_two(p->own_date, n->own_date);
      for (NodeAddr e : own_seenby(n)) {
        // The lookup in the tree also absorbs repeats: the second copy of an address finds the
        // node added for the first.
        if (own_lists(p, e) || find(e) != nullptr) continue;
        bool sibling = false;
        for (const PathNode* s = tree_.head(); s != nullptr; s = s->next())
          if (s != n && s->parent == p && has_own(s) && own_lists(s, e))
            sibling = true;
        if (sibling || n->path_date < t) continue;
        if (!subtree_confirms(n, t2, e) || !outside_denies(root, n, e, t2))
          continue;
        append(e, t2, n, '*');
      }
      show_link(p, n);
    }
  }

  // Handles nodes that wrote nothing themselves, using the lists of their children. The parent
  // must have an own record, or n must be the root.
  void extend_phase_two(const PathNode* root) {
    for (PathNode* n = tree_.head(); n != nullptr; n = n->next()) {
      if (n->mark == '*' || has_own(n)) continue;
      if (n->parent != nullptr && !has_own(n->parent)) continue;
      show_node(n);
      std::vector<Candidate> list = common_child_seenby(n);
      if (list.empty()) continue;
      TimeValue d = list.front().date;
      // Entries that are not common to all the children go under the child that lists them. This
      // runs before the parent's entries are removed from the candidates, so an address the parent
      // lists still counts as common here.
      for (PathNode* c = tree_.head(); c != nullptr; c = c->next()) {
        if (c->parent != n || !has_own(c)) continue;
        if (c->own_date < d) d = c->own_date;
        for (NodeAddr e : own_seenby(c)) {
          bool candidate = false;
          for (const Candidate& l : list)
            if (l.addr == e) candidate = true;
          if (candidate || find(e) != nullptr) continue;
          if (subtree_confirms(c, d, e) && outside_denies(root, c, e, d))
            append(e, d, c, '*');
        }
      }
      TimeValue sp_date = 0;
      if (n->parent != nullptr) {
        sp_date = n->parent->own_date;
        // What the parent lists as well is not specific to n. If the children share 1/5 and 1/6
        // and the parent lists 1/6, only 1/5 is left.
        for (NodeAddr a : own_seenby(n->parent))
          for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].addr == a) {
              list.erase(list.begin() + static_cast<long>(i));
              break;
            }
      }
      for (const Candidate& l : list) {
        if (find(l.addr) != nullptr) continue;
        // Under the root sp_date is 0, so the children's date stands; otherwise children at 100
        // and a parent at 50 give 50.
        const TimeValue t3 = earlier_of_two(l.date, sp_date);
        if (subtree_confirms(n, t3, l.addr) &&
            outside_denies(root, n, l.addr, t3))
          append(l.addr, t3, n, '*');
      }
      show_node(n);
    }
  }

  // Merges the SEEN-BY and PATH addresses of all records into one entry per address, in order of
  // first appearance.
  void build_seenby() {
    for (const Rec& rec : recs_) {
      bool trusted = false;
      if (rec.path > 0) {
        const PathNode* node = find(path_at(rec, 0));
        // A record is trusted while the node that begins its PATH still has an own record; one
        // with an empty PATH never is.
        trusted = node != nullptr && has_own(node);
      }
      for (std::size_t i = 0; i < std::size_t{rec.seen} + rec.path; ++i) {
        const NodeAddr a = addr_at(rec.offset, i);
        const char mark = trusted || find(a) != nullptr ? ' ' : '*';
        Entry* entry = nullptr;
        for (Entry& e : list_)
          if (e.addr == a) {
            entry = &e;
            break;
          }
        if (entry == nullptr) {
          // Without the check the entry is stored with a space, yet the counter still follows the
          // computed mark.
          list_.push_back(
              {a, rec.addr, mark == ' ' || !check_ ? ' ' : '*', rec.date});
          ++(mark == ' ' ? trusted_ : suspect_);
          continue;
        }
        if (entry->date > rec.date && entry->mark == mark) continue;
        if (entry->mark == ' ' && mark == '*') continue;
        // A trusted sighting replaces a suspect one even when it is older, and the entry moves
        // from one counter to the other.
        if (entry->mark == '*' && mark == ' ') {
          entry->mark = ' ';
          entry->date = rec.date;
          entry->via = rec.addr;
          ++trusted_;
          --suspect_;
          continue;
        }
        // Strictly newer only, so among equal dates the first record keeps the via.
        if (rec.date > entry->date) {
          entry->date = rec.date;
          entry->via = rec.addr;
        }
      }
    }
  }

  // Gives each unmarked address still outside the tree a place: climbing from its via, the first
  // node whose own record does not list it becomes the parent.
  void add_suspect_links() {
    for (const Entry& s : list_) {
      if (s.mark == '*' || find(s.addr) != nullptr) continue;
      PathNode* v = find(s.via);
      if (v == nullptr) continue;
      while (v != nullptr) {
        // Nodes without an own record are passed over, as they say nothing about the address. If
        // the climb runs past the root, no link is added.
        if (has_own(v) && !own_lists(v, s.addr)) break;
        v = v->parent;
      }
      if (v == nullptr) continue;
      append(s.addr, s.date, v, '?');
      ++links_;
    }
  }

  std::string sorted_ptr() {
    RecordList<PathNode*> order;
    for (PathNode* n = tree_.head(); n != nullptr; n = n->next())
      (void)list_append_new(order, n, 0);
    list_sort(order, [](PathNode* const& a, PathNode* const& b) {
      return compare_node_addr(addr_of(a), addr_of(b));
    });
    // All numbers are assigned before any record is written, because a parent may sort behind its
    // child: in the order A, B with A under B, record 0 refers to 1.
    std::unordered_map<const PathNode*, std::uint16_t> number;
    std::uint16_t i = 0;
    for (auto& e : order) number[e.payload] = i++;
    std::vector<PtrRecordSpec> out;
    for (auto& e : order) {
      const PathNode* n = e.payload;
      PtrRecordSpec r;
      r.index = number[n];
      r.net = n->net;
      r.node = n->node;
      r.path_date = n->path_date;
      r.parent = n->parent == nullptr ? 0xFFFFFFFFu : number[n->parent];
      r.level = n->level;
      r.mark = n->mark;
      r.isp_offset = n->isp_offset;
      r.seenby_count = n->seenby_count;
      r.own_date = n->own_date;
      out.push_back(r);
    }
    return ptr_file_bytes(out);
  }

  std::string sorted_snl() {
    RecordList<Entry> order;
    for (const Entry& e : list_) (void)list_append_new(order, e, 0);
    list_sort(order, [](const Entry& a, const Entry& b) {
      return compare_node_addr(a.addr, b.addr);
    });
    std::vector<SnlRecordSpec> out;
    for (auto& e : order)
      out.push_back({e.payload.addr.net, e.payload.addr.node, e.payload.via.net,
                     e.payload.via.node, e.payload.mark, e.payload.date});
    return snl_file_bytes(out);
  }

  // Only a reference, so the image must outlive the object.
  const std::string& isp_;
  bool check_, extended_;
  std::vector<Rec> recs_;
  PathTree tree_;
  // Index into recs_ of each node's own record; nodes without one have no entry.
  std::unordered_map<const PathNode*, int> own_;
  std::vector<Entry> list_;
  int trusted_ = 0, suspect_ = 0, links_ = 0;
  std::string state_;  // last state of the progress line being written
};

}  // namespace

ReferenceResult reference_grow(const std::string& isp, bool check,
                               bool extended) {
  return Reference(isp, check, extended).run();
}
