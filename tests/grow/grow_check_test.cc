// The tree check of em_grow on small files worked out by hand: which own
// records survive the first phase, which links the second phase removes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/path_tree.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// Writes .isp files with a few records, runs em_grow on them and compares the resulting .ptr with
// a one-line summary. tree_summary decodes the written file through PathTree, so a case fails both
// on a wrong link and on an own record wrongly kept or cleared. R is the root in all the cases,
// and the other nodes hang below it.
constexpr NodeAddr R{1, 1}, A{1, 2}, B{1, 3}, C{1, 4}, D{1, 5};

// "net/node parent own" for every node of the written tree, joined by "|":
// parent "-" for the root, own "o" when the node kept its own record.
std::string tree_summary(const std::string& ptr) {
  PathTree tree;
  std::vector<std::uint8_t> bytes(ptr.begin(), ptr.end());
  // A file that cannot be decoded gives a word that equals no expected summary, so the case fails
  // with a readable message.
  if (decode_path_tree(bytes, "area.ptr", tree) != PT_OK) return "undecodable";
  std::string out;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    if (!out.empty()) out += "|";
    out += std::to_string(n->net) + "/" + std::to_string(n->node) + " ";
    out += n->parent == nullptr ? "-"
                                : std::to_string(n->parent->net) + "/" +
                                      std::to_string(n->parent->node);
    out += n->has_own_record() ? " o" : " -";
  }
  return out;
}

struct CheckCase {
  const char* what;
  // A record is the node, its date, its SEEN-BY list and its PATH, the latter running from the
  // node up to the root.
  std::vector<IspFixtureRecord> records;
  const char* tree;
};

}  // namespace

TEST(GrowCheck, KeepsOrClearsOwnRecordsAndLinks) {
  // Dates decide between nodes. In the sibling case B (200) is newer than A (100) and does not
  // list it, so A goes and takes C along. With both at 100 neither is newer, and all four nodes
  // stay.
  const CheckCase cases[] = {
      {"own PATH follows the tree",
       {{B, 100, {B, A, R}, {B, A, R}}},
       "1/1 - -|1/2 1/1 -|1/3 1/2 o"},
      {"tree says B -> A -> R, own PATH B -> C -> R; newer D lacks C",
       {{B, 100, {B, C, R}, {B, C, R}}, {D, 200, {D, B, A, R}, {D, B, A, R}}},
       "1/1 - -|1/2 1/1 -|1/3 1/2 -|1/5 1/3 o"},
      {"own PATH is only the node itself",
       {{A, 100, {A}, {A}}, {B, 200, {B, A, R}, {B, A, R}}},
       "1/1 - -|1/2 1/1 -|1/3 1/2 o"},
      {"own SEEN-BY lacks the grandparent",
       {{B, 100, {B, A}, {B, A, R}}},
       "1/1 - -|1/2 1/1 -|1/3 1/2 -"},
      {"newer sibling in the own SEEN-BY",
       {{A, 100, {A, R, B}, {A, R}}, {B, 200, {B, R, A}, {B, R}}},
       "1/1 - -|1/2 1/1 o|1/3 1/1 o"},
      {"newer node two levels below in the own SEEN-BY",
       {{A, 100, {A, R, C}, {A, R}}, {C, 200, {C, B, A, R}, {C, B, A, R}}},
       "1/1 - -|1/2 1/1 -|1/3 1/2 -|1/4 1/3 o"},
      {"newer sibling lacks the node: it goes with its subtree",
       {{A, 100, {A, R}, {A, R}},
        {B, 200, {B, R}, {B, R}},
        {C, 50, {C, A, R}, {C, A, R}}},
       "1/1 - -|1/3 1/1 o"},
      {"equally old sibling lacks the node: nothing happens",
       {{A, 100, {A, R, C}, {A, R}},
        {B, 100, {B, R}, {B, R}},
        {C, 50, {C, A, R}, {C, A, R}}},
       "1/1 - -|1/2 1/1 o|1/3 1/1 o|1/4 1/2 o"},
      {"newer node of another branch lists the node",
       {{B, 100, {B, A, R}, {B, A, R}}, {C, 200, {C, R, B, A}, {C, R}}},
       "1/1 - -|1/2 1/1 -|1/4 1/1 o"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("area.isp", isp_fixture_bytes(300, c.records));
    // The noext option turns off the extended construction, so the trees follow from the PATHs and
    // the check alone.
    const RunResult r = run_program("em_grow", {dir.file("area"), "noext"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(tree_summary(dir.read("area.ptr")), c.tree);
  }
}
