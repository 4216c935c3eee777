// The tree operations that the report programs share, against plain list
// walks written line by line from their description, on many generated trees:
// several roots, parent cycles and self-parents, marks, node lists and age
// limits. The indexed pruning, deletion and level computation must leave the
// same nodes, own records and levels, and print the same messages.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/path_tree.h"
#include "tests/support/literal_tree.h"

namespace {

// --- the plain walks ------------------------------------------------------

class PlainWalks {
 public:
  explicit PlainWalks(const FilterSettings& settings) : settings_(settings) {}

  // Every element whose parent is the victim first (a node already being
  // deleted is not entered again), the age rule on every other element the
  // walk passes, then the victim itself.
  PathNode* delete_subtree(PathTree& tree, PathNode* victim) {
    // One entry for each recursion level. With x and y as each other's parent, deleting x enters
    // y, whose walk meets x as a child; without the entry for x the recursion would not end.
    deleting_.push_back(victim);
    // Each level starts again at the head, because a child may stand before its parent in the
    // list.
    PathNode* n = tree.head();
    while (n != nullptr) {
      if (n->parent == victim && !being_deleted(n)) {
        // The nested call erases n, so the walk must go on from the node it returns, not from
        // n->next().
        n = delete_subtree(tree, n);
      } else {
        // The comparison is strict: with limit 3 a record aged 3 days stays and one aged 4 is
        // cleared.
        if (age_in_days(settings_.now, n->own_date) > settings_.age_limit)
          n->clear_own_record();
        n = n->next();
      }
    }
    // The entry goes before the node does, so deleting_ holds no pointer to an erased node.
    deleting_.pop_back();
    return tree.erase(victim);
  }

  void prune(PathTree& tree, const NodeList* patterns) {
    PathNode* n = tree.head();
    while (n != nullptr) {
      // Selection looks at path_date, while the age rule inside delete_subtree looks at own_date.
      // A node can therefore be kept here and still lose its own record when some other subtree is
      // deleted.
      if (!node_selected({n->net, n->node}, n->path_date, patterns,
                         settings_) ||
          (n->mark != ' ' && !settings_.extended))
        n = delete_subtree(tree, n);
      else
        n = n->next();
    }
  }

  // The root, or nullptr; `several` tells the two cases apart.
  static PathNode* find_root(PathTree& tree, bool& several) {
    PathNode* candidate = literal_find_root(tree, several);
    return several ? nullptr : candidate;
  }

  static int compute_levels(PathTree& tree) {
    return literal_compute_levels(tree);
  }

 private:
  bool being_deleted(const PathNode* n) const {
    for (const PathNode* d : deleting_)
      if (d == n) return true;
    return false;
  }

  // Held by reference, so the settings must outlive this object.
  const FilterSettings& settings_;
  std::vector<const PathNode*> deleting_;
};

// --- generated trees --------------------------------------------------------

constexpr std::int32_t NOW = 20000 * 86400;

// Describes a node without pointers, so that make_tree can build two equal but separate trees from
// one list, one for each implementation. An own_date of 0 means the node gets no own record.
struct NodeSpec {
  std::uint16_t net, node;
  int parent;  // index into the specs, or -1
  char mark;
  std::int32_t path_date, own_date;
};

std::vector<NodeSpec> random_tree(std::mt19937& rng) {
  const int size = 1 + static_cast<int>(rng() % 30);
  std::vector<NodeSpec> specs;
  for (int i = 0; i < size; ++i) {
    NodeSpec s;
    // Only 45 addresses exist for up to 30 nodes, so duplicates are common and nodes have to be
    // told apart by position.
    s.net = static_cast<std::uint16_t>(1 + rng() % 3);
    s.node = static_cast<std::uint16_t>(rng() % 15);
    // Mostly a proper tree below the first node; sometimes another root, a
    // forward link that may close a cycle, or the node itself.
    const unsigned kind = rng() % 12;
    // Testing i == 0 first also keeps rng() % i in the last branch from dividing by zero.
    if (i == 0 || kind == 0)
      s.parent = -1;
    else if (kind == 1)
      s.parent = static_cast<int>(rng() % size);
    else if (kind == 2)
      s.parent = i;
    else
      s.parent = static_cast<int>(rng() % i);
    // The blank is listed three times so that about three nodes in five survive when marked nodes
    // are pruned.
    const char marks[] = {' ', ' ', ' ', '*', '?'};
    s.mark = marks[rng() % 5];
    // Dates lie 0 to 11 whole days and a part of a day back, so ages fall on both sides of the
    // limits 0, 3 and 7 and the rounding to whole days matters.
    s.path_date = NOW - static_cast<std::int32_t>(rng() % 12) * 86400 -
                  static_cast<std::int32_t>(rng() % 86400);
    s.own_date = rng() % 3 == 0
                     ? 0
                     : NOW - static_cast<std::int32_t>(rng() % 12) * 86400 -
                           static_cast<std::int32_t>(rng() % 86400);
    specs.push_back(s);
  }
  return specs;
}

void make_tree(const std::vector<NodeSpec>& specs, PathTree& tree) {
  std::vector<PathNode*> made;
  for (const NodeSpec& s : specs) {
    PathNode* n = tree.append();
    n->index =
        static_cast<std::uint16_t>(made.size());  // the NodeSpec it came from
    n->net = s.net;
    n->node = s.node;
    n->mark = s.mark;
    n->path_date = s.path_date;
    if (s.own_date != 0) {
      // The offset differs for each node of a tree, so a record that ends up on the wrong node
      // shows in describe().
      n->isp_offset = static_cast<std::int32_t>(100 + made.size());
      n->seenby_count = 2;
      n->own_date = s.own_date;
    }
    made.push_back(n);
  }
  // Parents are linked in a second pass because a spec may name a node further down the list,
  // which does not exist during the first.
  for (std::size_t i = 0; i < specs.size(); ++i)
    made[i]->parent = specs[i].parent < 0 ? nullptr : made[specs[i].parent];
}

// Each node with its position, its parent's position, level and own record.
std::string describe(const PathTree& tree) {
  std::vector<const PathNode*> order;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next())
    order.push_back(n);
  std::string out;
  for (const PathNode* n : order) {
    // Parents are printed as positions, since the two trees hold different pointers. A child of
    // the first node gives p0, a node without parent p-1.
    int parent = -1;
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == n->parent) parent = static_cast<int>(i);
    out += std::to_string(n->net) + "/" + std::to_string(n->node) + " p" +
           std::to_string(parent) + " l" + std::to_string(n->level) + " o" +
           std::to_string(n->isp_offset) + "," +
           std::to_string(n->seenby_count) + "," + std::to_string(n->own_date) +
           n->mark + "|";
  }
  return out;
}

// Gives -1 for nullptr, so a missing root or a deletion that reached the end of the list compares
// equal in both trees.
int position(const PathTree& tree, const PathNode* node) {
  int i = 0;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next(), ++i)
    if (n == node) return i;
  return -1;
}

NodeList random_patterns(std::mt19937& rng) {
  static const char* const texts[] = {"1/*", "2/1*", "3/4", "1*",
                                      "2/*", "*",    "1/1", "3/1*"};
  NodeList list;
  // Zero, one or two patterns; an empty list leaves the choice to the dates and marks.
  const unsigned count = rng() % 3;
  for (unsigned i = 0; i < count; ++i)
    (void)list_append_new(list, NodePattern{texts[rng() % 8]}, 0);
  return list;
}

}  // namespace

TEST(PathTreeCompare, PruningAndLevelsMatchThePlainWalks) {
  std::mt19937 rng(1220);
  int pruned = 0, cleared = 0, cycles = 0, several = 0, built = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const std::vector<NodeSpec> specs = random_tree(rng);
    FilterSettings settings;
    settings.now = NOW;
    settings.extended = rng() % 3 != 0;
    // No generated path date is later than NOW, so ages start at 0: limit -1 rejects every node
    // and empties the tree, while the greatest limit rejects none by age.
    const std::int32_t limits[] = {2147483647, 0, 3, 7, -1};
    settings.age_limit = limits[rng() % 5];
    const NodeList patterns = random_patterns(rng);
    const NodeList* list = rng() % 4 == 0 ? nullptr : &patterns;

    PathTree fast, plain;
    make_tree(specs, fast);
    make_tree(specs, plain);
    prune_path_tree(fast, list, settings);
    PlainWalks walks(settings);
    walks.prune(plain, list);
    ASSERT_EQ(describe(fast), describe(plain));
    pruned += fast.size() < specs.size();
    // The index still names the spec after pruning, which shows whether a surviving node had an
    // own record at the start.
    for (const PathNode* n = plain.head(); n != nullptr; n = n->next())
      cleared += !n->has_own_record() && specs[n->index].own_date != 0;

    testing::internal::CaptureStdout();
    PathNode* fast_root = find_tree_root(fast);
    const std::string root_message = testing::internal::GetCapturedStdout();
    bool plain_several = false;
    PathNode* plain_root = PlainWalks::find_root(plain, plain_several);
    ASSERT_EQ(position(fast, fast_root), position(plain, plain_root));
    ASSERT_EQ(root_message.empty(), !plain_several);
    ASSERT_EQ(has_several_roots(fast), plain_several);
    ASSERT_EQ(describe(fast), describe(plain));
    // Without a single root there is no level to count from, so the round ends here.
    if (plain_several) {
      ++several;
      continue;
    }
    testing::internal::CaptureStdout();
    const int fast_greatest = compute_levels(fast);
    const std::string level_message = testing::internal::GetCapturedStdout();
    const int plain_greatest = PlainWalks::compute_levels(plain);
    ASSERT_EQ(fast_greatest, plain_greatest);
    // The failure message must appear exactly when the result is -1.
    ASSERT_EQ(level_message.empty(), plain_greatest != -1);
    if (plain_greatest == -1) {
      // An empty tree also yields -1, so only a tree with nodes left counts as a cycle.
      cycles += !plain.empty();
      continue;
    }
    ++built;
    // Levels are compared only after success; what a failed computation leaves in them is not held
    // to match.
    ASSERT_EQ(describe(fast), describe(plain));
  }
  // The generated trees must reach every outcome.
  EXPECT_GT(pruned, 500);
  EXPECT_GT(cleared, 100);
  EXPECT_GT(cycles, 100);
  EXPECT_GT(several, 100);
  EXPECT_GT(built, 300);
}

TEST(PathTreeCompare, DeletingOneSubtreeMatchesThePlainWalk) {
  std::mt19937 rng(2012);
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    const std::vector<NodeSpec> specs = random_tree(rng);
    FilterSettings settings;
    settings.now = NOW;
    const std::int32_t limits[] = {2147483647, 0, 3, 7};
    settings.age_limit = limits[rng() % 4];
    PathTree fast, plain;
    make_tree(specs, fast);
    make_tree(specs, plain);
    const int victim = static_cast<int>(rng() % specs.size());
    PathNode* fv = fast.head();
    PathNode* pv = plain.head();
    // Both trees come from the same specs, so equal positions are the same node.
    for (int i = 0; i < victim; ++i) fv = fv->next(), pv = pv->next();
    PathNode* fast_next = delete_subtree(fast, fv, settings);
    PlainWalks walks(settings);
    PathNode* plain_next = walks.delete_subtree(plain, pv);
    // Compares the returned successors, which callers need to continue a walk after the deletion.
    ASSERT_EQ(position(fast, fast_next), position(plain, plain_next));
    ASSERT_EQ(describe(fast), describe(plain));
  }
}
