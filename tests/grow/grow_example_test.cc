// em_grow end to end on small .isp files whose .ptr and .snl were worked out
// by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/path_tree.h"
#include "platform/text_out.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/ptr_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snl_writer.h"

namespace {

std::string cp866(const std::string& text) {
  return encode_text(text, Charset::cp866);
}

const std::string BANNER =
    "Пакет ECHOMAP v. 2.14, Программа построения дерева путей\n";
const std::string TAIL =
    "Sorting...\nSave tree...\nSorting...\nSave SEEN-BY...\n";

constexpr NodeAddr A{1, 1}, B{1, 2}, C{1, 3}, D{1, 4}, E{1, 5};

// The example of the construction: R1 100 A,B,C; R2 300 D,E,C; R3 200 E,B,C.
std::vector<IspFixtureRecord> example_records() {
  return {{A, 100, {}, {A, B, C}},
          {D, 300, {}, {D, E, C}},
          {E, 200, {}, {E, B, C}}};
}

RunResult grow(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), dir.file("area"));
  return run_program("em_grow", args);
}

}  // namespace

TEST(GrowExample, BuildsTheTreeOfTheWorkedExample) {
  ScratchDir dir;
  dir.write("area.isp", isp_fixture_bytes(300, example_records()));
  const RunResult r = grow(dir, {"nocheck", "noext"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, cp866(BANNER + "Create tree...    5 nodes\n" +
                         "SEEN-BY nodes =     5 +     0 \n" + TAIL));
  // Address order A B C D E; C is the root, B and E under it.
  const std::vector<PtrRecordSpec> ptr = {
      {0, 1, 1, 100, 1, 2, ' ', 54, 0, 100},
      {1, 1, 2, 200, 2, 1, ' ', -1, 0, 0},
      {2, 1, 3, 300, 0xFFFFFFFFu, 0, ' ', -1, 0, 0},
      {3, 1, 4, 300, 4, 2, ' ', 66, 0, 300},
      {4, 1, 5, 300, 2, 1, ' ', 78, 0, 200},
  };
  EXPECT_EQ(dir.read("area.ptr"), ptr_file_bytes(ptr));
  const std::vector<SnlRecordSpec> snl = {
      {1, 1, 1, 1, ' ', 100}, {1, 2, 1, 5, ' ', 200}, {1, 3, 1, 4, ' ', 300},
      {1, 4, 1, 4, ' ', 300}, {1, 5, 1, 4, ' ', 300},
  };
  EXPECT_EQ(dir.read("area.snl"), snl_file_bytes(snl));
}

namespace {

constexpr NodeAddr R{1, 1}, S{1, 2}, N{1, 3}, X{1, 4}, Z{1, 5};

// R owns a record too; S is N's older sibling; N's own SEEN-BY has X (twice),
// which nobody else lists, and Z, which S lists as well.
std::vector<IspFixtureRecord> extension_records() {
  return {{R, 50, {R, N, S}, {R}},
          {S, 100, {S, R, Z}, {S, R}},
          {N, 200, {N, R, S, X, X, Z}, {N, R}}};
}

}  // namespace

TEST(GrowExample, ExtendsWithExclusiveEntriesAndSuspectLinks) {
  ScratchDir dir;
  dir.write("area.isp", isp_fixture_bytes(200, extension_records()));
  const RunResult r = grow(dir, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(
      r.out,
      cp866(
          BANNER + "Create tree...    3 nodes\n" +
          "Check tree...Total nodes =    3 Node     1/3     Ok...        \n" +
          "Check link     1/1     <->     1/3    ... Total nodes =    4    \n" +
          "\n" + "SEEN-BY nodes =     5 +     0 \n" +
          "Add suspect links... Total = 1\n" + TAIL));
  // X hangs under N with the earlier of R's and N's own dates; Z, which the
  // older sibling lists too, is hung as a suspect link under R, the first
  // node up from N whose own SEEN-BY lacks it.
  const std::vector<PtrRecordSpec> ptr = {
      {0, 1, 1, 200, 0xFFFFFFFFu, 0, ' ', 54, 3, 50},
      {1, 1, 2, 100, 0, 1, ' ', 70, 3, 100},
      {2, 1, 3, 200, 0, 1, ' ', 90, 6, 200},
      {3, 1, 4, 50, 2, -1, '*', -1, 0, 0},
      {4, 1, 5, 200, 0, -1, '?', -1, 0, 0},
  };
  EXPECT_EQ(dir.read("area.ptr"), ptr_file_bytes(ptr));
  std::vector<SnlRecordSpec> snl;
  for (std::uint16_t node = 1; node <= 5; ++node)
    snl.push_back({1, node, 1, 3, ' ', 200});
  EXPECT_EQ(dir.read("area.snl"), snl_file_bytes(snl));

  // Without the extension neither kind of added node; without the check no
  // suspect link.
  ASSERT_EQ(grow(dir, {"NoExt"}).exit_code, 0);
  EXPECT_EQ(dir.read("area.ptr"), ptr_file_bytes({ptr[0], ptr[1], ptr[2]}));
  ASSERT_EQ(grow(dir, {"nocheck"}).exit_code, 0);
  EXPECT_EQ(dir.read("area.ptr"),
            ptr_file_bytes({ptr[0], ptr[1], ptr[2], ptr[3]}));
}

TEST(GrowExample, AddsCommonEntriesBelowANodeWithoutOwnRecord) {
  // M forwards for C1 and C2 and wrote nothing itself. Both children list X
  // and Y; R, M's parent, lists Y: X becomes a "*" child of M, Y does not.
  constexpr NodeAddr M{1, 2}, C1{1, 3}, C2{1, 4}, Y{1, 6}, X5{1, 5};
  ScratchDir dir;
  dir.write(
      "area.isp",
      isp_fixture_bytes(150, {{R, 50, {R, M, Y}, {R}},
                              {C1, 100, {C1, M, R, X5, Y, C2}, {C1, M, R}},
                              {C2, 150, {C2, M, R, X5, Y, C1}, {C2, M, R}}}));
  const RunResult r = grow(dir, {});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(
      r.out.find(cp866("Check node     1/2    ... Total nodes =    5    \n")),
      std::string::npos);
  const std::vector<PtrRecordSpec> ptr = {
      {0, 1, 1, 150, 0xFFFFFFFFu, 0, ' ', 54, 3, 50},
      {1, 1, 2, 150, 0, 1, ' ', -1, 0, 0},
      {2, 1, 3, 100, 1, 2, ' ', 70, 6, 100},
      {3, 1, 4, 150, 1, 2, ' ', 106, 6, 150},
      {4, 1, 5, 50, 1, -1, '*', -1, 0, 0},
  };
  EXPECT_EQ(dir.read("area.ptr"), ptr_file_bytes(ptr));
}

namespace {

// "net/node>parent mark@path_date" for every record of a .ptr, joined by " ";
// no parent is "-", a space mark is left out.
std::string tree_nodes(const std::string& ptr) {
  PathTree tree;
  const std::vector<std::uint8_t> bytes(ptr.begin(), ptr.end());
  if (decode_path_tree(bytes, "area.ptr", tree) != PT_OK) return "undecodable";
  std::string out;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    if (!out.empty()) out += " ";
    out += std::to_string(n->net) + "/" + std::to_string(n->node);
    out += n->parent == nullptr ? std::string("-")
                                : ">" + std::to_string(n->parent->net) + "/" +
                                      std::to_string(n->parent->node);
    if (n->mark != ' ') out += n->mark;
    out += "@" + std::to_string(n->path_date);
  }
  return out;
}

}  // namespace

TEST(GrowExample, WhereTheExtensionAddsNothing) {
  constexpr NodeAddr R1{1, 1}, N2{1, 2}, N3{1, 3}, N4{1, 4}, N5{1, 5}, N6{1, 6},
      Q{1, 9};
  struct Case {
    const char* what;
    std::vector<IspFixtureRecord> records;
    std::vector<std::string> options;
    const char* tree;
  };
  const Case cases[] = {
      // 1/3 lists 1/4, which nobody else does, but its only sibling 1/2 is
      // younger: no "*" child; the suspect walk from 1/3 stops at the root,
      // whose own SEEN-BY lacks 1/4.
      {"no older sibling",
       {{R1, 50, {R1, N3, N2}, {R1}},
        {N2, 300, {N2, R1, N3}, {N2, R1}},
        {N3, 200, {N3, R1, N4}, {N3, R1}}},
       {},
       "1/1-@300 1/2>1/1@300 1/3>1/1@200 1/4>1/1?@200"},
      // 1/2 wrote nothing and has one child with an own record: no
      // candidates, so neither common nor exclusive entries.
      {"a single child with an own record",
       {{R1, 50, {R1, N2}, {R1}}, {N3, 100, {N3, N2, R1, N5}, {N3, N2, R1}}},
       {},
       "1/1-@100 1/2>1/1@100 1/3>1/2@100 1/5>1/1?@100"},
      // The record of 1/9 (its PATH begins at 1/2) is trusted, but its via
      // is no tree node: 1/6 gets no suspect link.
      {"via not in the tree",
       {{R1, 50, {R1}, {R1}}, {Q, 100, {N2, R1, N6}, {N2, R1}}},
       {},
       "1/1-@100 1/2>1/1@100"},
      // Equal dates: the later record in the file hangs 1/2 under the root.
      {"equal dates, the later record decides",
       {{N2, 100, {}, {N2, N3, R1}}, {N5, 100, {}, {N5, N2, R1}}},
       {"nocheck", "noext"},
       "1/1-@100 1/2>1/1@100 1/3>1/1@100 1/5>1/2@100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("area.isp", isp_fixture_bytes(300, c.records));
    const RunResult r = grow(dir, c.options);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(tree_nodes(dir.read("area.ptr")), c.tree);
  }
}
