/*
 * Computes x and depth for the nodes of a tree in two walks, both with explicit stacks or queues
 * in place of recursion. The first goes bottom-up: finish_node places a node relative to its left
 * sibling, then apportion pushes its subtree clear of the subtrees already standing to the left.
 * Moves are recorded as offsets in Walk and not applied to descendants at once, which keeps the
 * work linear. The second walk goes top-down, adds up those offsets and shifts the drawing so that
 * its smallest x is 0.
 */
#include "lib/tidy_layout.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr double kDistance = 1.0;

// The working fields of the algorithm, one array each, by node.
struct Walk {
  // Held by reference, so the caller's lists must outlive the Walk. Their entries index the arrays
  // below and must be less than the number of nodes.
  const std::vector<std::vector<std::uint32_t>>& children;
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> number;  // 1-based place among its siblings
  // prelim is a node's own place among its siblings; mod is the offset still owed to its
  // descendants. change and shift collect moves of the siblings in between until execute_shifts
  // applies them.
  std::vector<double> prelim, mod, change, shift;
  std::vector<std::uint32_t> thread, ancestor;

  explicit Walk(const std::vector<std::vector<std::uint32_t>>& c)
      : children(c),
        parent(c.size(), kNone),
        number(c.size(), 0),
        prelim(c.size(), 0),
        mod(c.size(), 0),
        change(c.size(), 0),
        shift(c.size(), 0),
        thread(c.size(), kNone),
        ancestor(c.size(), kNone) {
    for (std::uint32_t v = 0; v < c.size(); ++v) {
      ancestor[v] = v;
      for (std::size_t i = 0; i < c[v].size(); ++i) {
        parent[c[v][i]] = v;
        number[c[v][i]] = static_cast<std::uint32_t>(i + 1);
      }
    }
  }

  std::uint32_t left_sibling(std::uint32_t v) const {
    if (parent[v] == kNone || number[v] == 1) return kNone;
    return children[parent[v]][number[v] - 2];
  }
  std::uint32_t leftmost_sibling(std::uint32_t v) const {
    if (parent[v] == kNone) return v;
    return children[parent[v]].front();
  }
  // The next node on the left (right) contour of v's subtree.
  std::uint32_t next_left(std::uint32_t v) const {
    // A thread stands in for a child where the subtree ends but its contour goes on in a
    // neighbouring subtree. It is followed only from a node without children.
    if (!children[v].empty()) return children[v].front();
    return thread[v];
  }
  std::uint32_t next_right(std::uint32_t v) const {
    if (!children[v].empty()) return children[v].back();
    return thread[v];
  }

  // Moves wr at once and records how the subtrees between wl and wr share the move. With numbers 1
  // and 4 and an amount of 3, each step is 1: change[wr] drops by 1, shift[wr] grows by 3 and
  // change[wl] grows by 1.
  void move_subtree(std::uint32_t wl, std::uint32_t wr, double amount) {
    const double subtrees = static_cast<double>(number[wr] - number[wl]);
    change[wr] -= amount / subtrees;
    shift[wr] += amount;
    change[wl] += amount / subtrees;
    prelim[wr] += amount;
    mod[wr] += amount;
  }

  // Goes from right to left so that one pass spreads the recorded moves. In the example of
  // move_subtree, child 4 gets 0 more here, child 3 gets 2, child 2 gets 1 and child 1 gets 0.
  void execute_shifts(std::uint32_t v) {
    double s = 0;
    double c = 0;
    const auto& kids = children[v];
    for (std::size_t i = kids.size(); i-- > 0;) {
      const std::uint32_t w = kids[i];
      prelim[w] += s;
      mod[w] += s;
      c += change[w];
      s += shift[w] + c;
    }
  }

  // An ancestor entry may date from a deeper level, so it counts only if it is a sibling of v;
  // otherwise the default stands for the left subtree in conflict.
  std::uint32_t pick_ancestor(std::uint32_t vil, std::uint32_t v,
                              std::uint32_t default_ancestor) const {
    const std::uint32_t a = ancestor[vil];
    return parent[a] == parent[v] ? a : default_ancestor;
  }

  // Pushes v's subtree right of its left siblings' subtrees where their
  // contours come nearer than the distance; threads the shorter contour.
  std::uint32_t apportion(std::uint32_t v, std::uint32_t default_ancestor) {
    const std::uint32_t w = left_sibling(v);
    if (w == kNone) return default_ancestor;
    std::uint32_t vir = v;
    std::uint32_t vor = v;
    std::uint32_t vil = w;
    std::uint32_t vol = leftmost_sibling(v);
    // Of the four contour cursors, vil and vir face each other across the gap, while vol and vor
    // follow the outer sides. Each sum holds the mods above its cursor, so prelim plus sum is
    // comparable between subtrees.
    double sir = mod[vir];
    double sor = mod[vor];
    double sil = mod[vil];
    double sol = mod[vol];
    // Testing the inner contours is enough: threads make the outer ones reach at least as deep.
    while (next_right(vil) != kNone && next_left(vir) != kNone) {
      vil = next_right(vil);
      vir = next_left(vir);
      vol = next_left(vol);
      vor = next_right(vor);
      ancestor[vor] = v;
      const double gap = (prelim[vil] + sil) - (prelim[vir] + sir) + kDistance;
      if (gap > 0) {
        move_subtree(pick_ancestor(vil, v, default_ancestor), v, gap);
        sir += gap;
        sor += gap;
      }
      sil += mod[vil];
      sir += mod[vir];
      sol += mod[vol];
      sor += mod[vor];
    }
    if (next_right(vil) != kNone && next_right(vor) == kNone) {
      // vor has no children, so its mod can carry the difference between the two sums without
      // moving a node.
      thread[vor] = next_right(vil);
      mod[vor] += sil - sor;
    }
    if (next_left(vir) != kNone && next_left(vol) == kNone) {
      thread[vol] = next_left(vir);
      mod[vol] += sir - sol;
      default_ancestor = v;
    }
    return default_ancestor;
  }

  // Once all of v's children are placed.
  void finish_node(std::uint32_t v) {
    const std::uint32_t w = left_sibling(v);
    if (children[v].empty()) {
      prelim[v] = w == kNone ? 0 : prelim[w] + kDistance;
      return;
    }
    execute_shifts(v);
    const double midpoint =
        (prelim[children[v].front()] + prelim[children[v].back()]) / 2;
    if (w == kNone) {
      prelim[v] = midpoint;
      return;
    }
    // With the left sibling at 0.5 and children at 0 and 1, prelim becomes 1.5 and mod 1.0, which
    // later centres the children under v.
    prelim[v] = prelim[w] + kDistance;
    mod[v] = prelim[v] - midpoint;
  }
};

}  // namespace

std::vector<TidyPosition> tidy_layout(
    const std::vector<std::vector<std::uint32_t>>& children,
    std::uint32_t root) {
  std::vector<TidyPosition> out(children.size());
  if (root >= children.size()) return out;
  Walk walk(children);
  // The root may be listed as a child of a node outside the tree; without this reset it would be
  // placed against siblings there.
  walk.parent[root] = kNone;
  walk.number[root] = 1;

  // First walk, in post-order: each child is apportioned against its left
  // siblings as soon as its own subtree is done.
  struct Frame {
    std::uint32_t v;
    std::size_t next;
    std::uint32_t default_ancestor;
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0, children[root].empty() ? root
                                                   : children[root].front()});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < children[f.v].size()) {
      const std::uint32_t c = children[f.v][f.next];
      // The push may reallocate the stack and leave f dangling, hence the continue. The parent's
      // next advances only after the child has been apportioned.
      stack.push_back({c, 0, children[c].empty() ? c : children[c].front()});
      continue;
    }
    const std::uint32_t v = f.v;
    walk.finish_node(v);
    stack.pop_back();
    if (stack.empty()) break;
    Frame& p = stack.back();
    p.default_ancestor = walk.apportion(v, p.default_ancestor);
    ++p.next;
  }

  // Second walk: sums of the modifiers down from the root.
  std::vector<double> m(children.size(), 0);
  std::vector<std::uint32_t> order{root};
  double min_x = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Copied, because order grows inside this loop and may reallocate.
    const std::uint32_t v = order[i];
    out[v].x = walk.prelim[v] + m[v];
    min_x = std::min(min_x, out[v].x);
    for (const std::uint32_t c : children[v]) {
      m[c] = m[v] + walk.mod[v];
      out[c].depth = out[v].depth + 1;
      order.push_back(c);
    }
  }
  // Places can be negative: a leaf followed by a sibling with four children puts the first of
  // those at 1 - 1.5 = -0.5, so here everything moves right by 0.5.
  for (const std::uint32_t v : order) out[v].x -= min_x;
  return out;
}
