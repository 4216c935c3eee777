/*
 * Checks the path tree operations on small trees built by hand: encoding and decoding records,
 * saving and loading, finding the root, computing levels, pruning, deleting and sorting. Nodes are
 * appended in list order and their parent pointers can be changed afterwards, which is how the
 * tests form cycles and put children ahead of parents. Printed messages are captured from standard
 * output and compared byte for byte.
 */
#include "lib/path_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_out.h"
#include "tests/support/ptr_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

// The messages are printed in cp866, so the Cyrillic literals of this file must be converted
// before they are compared.
std::string cp866(const std::string& text) {
  return encode_text(text, Charset::cp866);
}

std::vector<std::uint8_t> as_bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Decodes bytes into a tree, capturing what the loader prints.
int decode(const std::string& bytes, PathTree& tree, std::string* printed) {
  // googletest allows one stdout capture at a time, so decode() must not be called while a test is
  // capturing.
  testing::internal::CaptureStdout();
  const int result = decode_path_tree(as_bytes(bytes), "t.ptr", tree);
  const std::string out = testing::internal::GetCapturedStdout();
  if (printed != nullptr) *printed = out;
  return result;
}

PathNode* add(PathTree& tree, std::uint16_t net, std::uint16_t node,
              PathNode* parent, char mark = ' ', std::int32_t own_date = 0) {
  PathNode* n = tree.append();
  n->net = net;
  n->node = node;
  n->parent = parent;
  n->mark = mark;
  // An own_date of 0 leaves the own record fields as append() set them, which is how a test asks
  // for a node without own record.
  if (own_date != 0) {
    n->isp_offset = 100;
    n->seenby_count = 3;
    n->own_date = own_date;
  }
  return n;
}

NodeList make_list(const std::vector<std::string>& texts) {
  NodeList list;
  for (const std::string& t : texts)
    (void)list_append_new(list, NodePattern{t}, 0);
  return list;
}

// Lists the nodes in list order, so a comparison checks the order as well as which nodes remain.
std::string addresses(const PathTree& tree) {
  std::string out;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next())
    out += std::to_string(n->net) + "/" + std::to_string(n->node) + " ";
  return out;
}

}  // namespace

TEST(PathTreeFile, WritesTheRecordLayout) {
  PathTree tree;
  PathNode* root = add(tree, 1000, 5, nullptr);
  PathNode* child = add(tree, 200, 70000 & 0xFFFF, root, '*', 0x01020304);
  // Levels are set by hand because compute_levels is not run here.
  root->level = 0;
  child->level = 1;
  child->path_date = 0xFFFFFFFEu;  // 2106: the high bit is part of the date
  // The bytes within this value all differ, as do those of the seenby count and own date, so a
  // swapped byte order would show.
  child->isp_offset = 0x0A0B0C0D;
  child->seenby_count = 0x0102;
  const std::vector<std::uint8_t> bytes = encode_path_tree(tree);
  // Parents are stored as record numbers: r1 holds 0, the number of the root, and r0 holds
  // 0xFFFFFFFF for no parent. The root has no own record and is written with offset -1.
  PtrRecordSpec r0{0, 1000, 5, 0, 0xFFFFFFFFu, 0, ' ', -1, 0, 0};
  PtrRecordSpec r1{1, 200, 70000 & 0xFFFF, 0xFFFFFFFEu, 0,
                   1, '*', 0x0A0B0C0D,     0x0102,      0x01020304};
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ptr_file_bytes({r0, r1}));
}

TEST(PathTreeFile, RoundTripsThroughTheFile) {
  ScratchDir dir;
  PathTree tree;
  PathNode* root = add(tree, 2, 1, nullptr);
  PathNode* a = add(tree, 2, 5, root, ' ', 77);
  add(tree, 3, 9, a, '?');
  add(tree, 3, 40000, root, '*');
  const std::string base = dir.file("area");
  ASSERT_EQ(save_path_tree(base, tree), 0);
  const std::string first = dir.read("area.ptr");
  PathTree loaded;
  ASSERT_EQ(load_path_tree(base, loaded), PT_OK);
  ASSERT_EQ(loaded.size(), 4u);
  const PathNode* l = loaded.head();
  EXPECT_EQ(l->parent, nullptr);
  EXPECT_EQ(l->next()->parent, l);
  EXPECT_EQ(l->next()->own_date, 77);
  EXPECT_EQ(l->next()->next()->parent, l->next());
  EXPECT_EQ(l->next()->next()->mark, '?');
  // The record numbers of the file do not stay in index after loading.
  for (const PathNode* n = loaded.head(); n != nullptr; n = n->next())
    EXPECT_EQ(n->index, 0xFFFF);
  // Saving the loaded tree must give the same bytes, which also covers fields not checked one by
  // one above, such as the mark and parent of the last node.
  ASSERT_EQ(save_path_tree(base, loaded), 0);
  EXPECT_EQ(dir.read("area.ptr"), first);
  EXPECT_FALSE(dir.exists("area.ptr.###"));
}

TEST(PathTreeFile, LoadsWholeRecordsAndResolvesParentsByNumber) {
  // A trailing partial record is ignored; a parent number that no record has
  // leaves the node without parent; with two records numbered 1 the later one
  // is the parent.
  std::vector<PtrRecordSpec> records(4);
  records[0] = {0, 1, 1};
  records[1] = {1, 1, 2, 0, 0};
  records[2] = {1, 1, 3, 0, 0};
  records[3] = {3, 1, 4, 0, 1};
  std::string bytes = ptr_file_bytes(records) + std::string(20, 'x');
  PathTree tree;
  ASSERT_EQ(decode(bytes, tree, nullptr), PT_OK);
  ASSERT_EQ(tree.size(), 4u);
  const PathNode* n0 = tree.head();
  // The fourth record names parent 1. Both the second and the third carry that number, and the
  // link must lead to the third.
  EXPECT_EQ(n0->next()->next()->next()->parent, n0->next()->next());

  PathTree empty;
  EXPECT_EQ(decode("", empty, nullptr), PT_OK);
  EXPECT_TRUE(empty.empty());

  // The first record has no parent either, so the tree now has two nodes without one.
  records[1].parent = 77;  // matches nothing: a second root
  PathTree two_roots;
  ASSERT_EQ(decode(ptr_file_bytes(records), two_roots, nullptr), PT_OK);
  testing::internal::CaptureStdout();
  EXPECT_EQ(find_tree_root(two_roots), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            cp866("\nОбнаружено несколько корней дерева путей!\n"
                  "Построение дерева невозможно!!!\n"));
  EXPECT_TRUE(has_several_roots(two_roots));
}

TEST(PathTreeFile, MissingFileIsReported) {
  ScratchDir dir;
  PathTree tree;
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_path_tree(dir.file("none"), tree), PT_CANNOT_OPEN);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            cp866("Ошибка при открытии " + dir.file("none") + ".ptr\n"));
}

TEST(TreeLevels, ComputesDepthsAndRejectsCycles) {
  PathTree tree;
  PathNode* root = add(tree, 1, 1, nullptr);
  // One capture spans both calls, to show that success prints nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(find_tree_root(tree), root);
  EXPECT_EQ(compute_levels(tree), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Children listed before their parents still get their depth.
  PathTree deep;
  // The parents are appended later, so the links are set afterwards. From r at level 0, b gets 1
  // and c gets 2, and the greatest level is returned.
  PathNode* c = add(deep, 1, 3, nullptr);
  PathNode* b = add(deep, 1, 2, nullptr);
  PathNode* r = add(deep, 1, 1, nullptr);
  c->parent = b;
  b->parent = r;
  ASSERT_EQ(find_tree_root(deep), r);
  EXPECT_EQ(compute_levels(deep), 2);
  EXPECT_EQ(c->level, 2);

  // Two nodes pointing at each other and nothing else without parent.
  PathTree cycle;
  PathNode* x = add(cycle, 1, 1, nullptr);
  PathNode* y = add(cycle, 1, 2, x);
  x->parent = y;
  testing::internal::CaptureStdout();
  // Finding no root at all prints nothing and is not the case of several roots; the single message
  // expected below comes from compute_levels.
  EXPECT_EQ(find_tree_root(cycle), nullptr);
  EXPECT_FALSE(has_several_roots(cycle));
  EXPECT_EQ(compute_levels(cycle), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            cp866("\nНе удалось построить дерево путей!\n"));

  // A cycle hanging beside a proper root.
  PathTree side;
  PathNode* sr = add(side, 1, 1, nullptr);
  PathNode* s1 = add(side, 1, 2, sr);
  PathNode* s2 = add(side, 1, 3, s1);
  // This takes s1 away from sr and closes a ring of s1 and s2. A single root is still found, so
  // the fault appears only when levels are computed.
  s1->parent = s2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(find_tree_root(side), sr);
  EXPECT_EQ(compute_levels(side), -1);
  // An empty tree fails like a cycle does, which is why the message is expected twice.
  PathTree none;
  EXPECT_EQ(compute_levels(none), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            cp866("\nНе удалось построить дерево путей!\n"
                  "\nНе удалось построить дерево путей!\n"));
}

TEST(TreePruning, RemovesRejectedSubtreesAndMarkedNodes) {
  PathTree tree;
  PathNode* root = add(tree, 450, 1, nullptr);
  PathNode* a = add(tree, 450, 2, root);
  // The inner add() runs first, so 451/7 comes before 450/3 in the list. 450/3 matches the pattern
  // but goes with its rejected parent.
  add(tree, 450, 3, add(tree, 451, 7, a));  // under a rejected node
  add(tree, 450, 4, root, '*');
  add(tree, 450, 5, root, '?');
  add(tree, 450, 6, root);
  FilterSettings s;
  // With extended off, the nodes marked '*' and '?' are removed although their addresses match.
  s.extended = false;
  const NodeList patterns = make_list({"450/*"});
  prune_path_tree(tree, &patterns, s);
  EXPECT_EQ(addresses(tree), "450/1 450/2 450/6 ");

  PathTree other;
  add(other, 450, 1, nullptr);
  add(other, 450, 2, other.head());
  // The child matches, but its root does not and takes the whole tree with it.
  const NodeList not_root = make_list({"450/2"});
  prune_path_tree(other, &not_root, FilterSettings{});
  EXPECT_TRUE(other.empty());

  // A pruned cycle disappears whole and the pruning ends.
  PathTree cycle;
  PathNode* x = add(cycle, 1, 1, nullptr);
  PathNode* y = add(cycle, 1, 2, x);
  x->parent = y;
  add(cycle, 2, 2, nullptr);
  const NodeList net2 = make_list({"2/*"});
  prune_path_tree(cycle, &net2, FilterSettings{});
  EXPECT_EQ(addresses(cycle), "2/2 ");
}

TEST(TreePruning, DeletionAppliesTheAgeRuleToTheRest) {
  const std::int32_t now = 1000 * 86400;
  PathTree tree;
  // This own record is 31 days old, over the limit of 30, and is cleared. The next is 30 days and
  // 23 hours old, which counts as 30, and stays.
  PathNode* root = add(tree, 1, 1, nullptr, ' ', now - 31 * 86400);
  PathNode* young = add(tree, 1, 2, root, ' ', now - 30 * 86400 - 23 * 3600);
  PathNode* victim = add(tree, 1, 3, root);
  add(tree, 1, 4, victim);
  PathNode* last = add(tree, 1, 5, root);
  FilterSettings s;
  s.now = now;
  s.age_limit = 30;
  // 1/4 stands right after the victim but is deleted with it, so the node returned is 1/5.
  EXPECT_EQ(delete_subtree(tree, victim, s), last);
  EXPECT_EQ(addresses(tree), "1/1 1/2 1/5 ");
  EXPECT_FALSE(root->has_own_record());
  EXPECT_EQ(root->own_date, 0);
  EXPECT_TRUE(young->has_own_record());

  PathTree kept;
  PathNode* old = add(kept, 1, 1, nullptr, ' ', now - 99 * 86400);
  old->path_date = now;  // selected: nothing deleted, so nothing cleared
  prune_path_tree(kept, nullptr, s);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(old->has_own_record());
}

TEST(TreeSort, UsesTextOrderOfNets) {
  PathTree tree;
  for (auto [net, node] : std::vector<std::pair<int, int>>{
           {200, 1}, {1000, 5}, {1000, 2}, {30, 1}, {2, 9}})
    add(tree, static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node),
        nullptr);
  sort_path_tree(tree);
  // Nets compare as text, so "1000" comes before "2" and "200" before "30". Within net 1000, node
  // 2 precedes node 5.
  EXPECT_EQ(addresses(tree), "1000/2 1000/5 2/9 200/1 30/1 ");
  // addresses() follows only the forward links, so the tail and a backward link are checked
  // separately after the sort.
  EXPECT_EQ(tree.tail()->net, 30);
  EXPECT_EQ(tree.tail()->prev()->net, 200);
}
