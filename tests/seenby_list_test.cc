/*
 * Exercises the seen-by list from building to filtering: it is merged from a path tree and
 * sighting records, loaded from and saved to a .snl file, and cut down by mark and address
 * pattern. For the build test, make_record() lays addresses out as bytes, build() attaches those
 * bytes to the views and calls the builder, and find() picks out single results. The order of the
 * records matters as well as their dates, since a suspect sighting may come before or after a
 * trusted one.
 */
#include "lib/seenby_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_out.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snl_writer.h"

namespace {

std::string cp866(const std::string& text) {
  return encode_text(text, Charset::cp866);
}

struct Addr {
  std::uint16_t net, node;
};

// One record's address array and the view the builder reads.
struct Record {
  std::vector<std::uint8_t> bytes;
  SightingRecord view;
};

// Each number goes in low byte first, net before node, with the SEEN-BY addresses ahead of the
// PATH ones, so {5, 1} becomes 05 00 01 00. The two counts tell where SEEN-BY ends and PATH
// begins. The view has no addresses yet; build() sets them.
Record make_record(Addr self, std::int32_t date, std::vector<Addr> seen,
                   std::vector<Addr> path) {
  Record r;
  for (const std::vector<Addr>* list : {&seen, &path})
    for (const Addr& a : *list)
      for (std::uint16_t v : {a.net, a.node}) {
        r.bytes.push_back(static_cast<std::uint8_t>(v));
        r.bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      }
  r.view.net = self.net;
  r.view.node = self.node;
  r.view.date = date;
  r.view.seen_count = static_cast<std::uint16_t>(seen.size());
  r.view.path_count = static_cast<std::uint16_t>(path.size());
  return r;
}

SeenByList build(const PathTree& tree, std::vector<Record>& records, bool check,
                 int* trusted = nullptr, int* suspect = nullptr) {
  std::vector<SightingRecord> views;
  for (Record& r : records) {
    // Set here and not in make_record(), so that the view refers to the bytes of the record as it
    // now sits in the vector.
    r.view.addresses = r.bytes;
    views.push_back(r.view);
  }
  SeenByList list;
  int t = 0, s = 0;
  EXPECT_EQ(build_seenby_list(list, tree, views, check,
                              [&](int a, int b) {
                                t = a;
                                s = b;
                              }),
            SB_OK);
  if (trusted != nullptr) *trusted = t;
  if (suspect != nullptr) *suspect = s;
  return list;
}

// Tree: 1/1 root owning a record; 1/2 in the tree without one.
void make_tree(PathTree& tree) {
  PathNode* root = tree.append();
  root->net = 1;
  root->node = 1;
  root->isp_offset = 6;
  root->own_date = 1;
  // root is used again after this second append, so append() must leave earlier nodes where they
  // are.
  PathNode* other = tree.append();
  other->net = 1;
  other->node = 2;
  other->parent = root;
}

const SeenByEntry* find(const SeenByList& list, std::uint16_t net,
                        std::uint16_t node) {
  for (const SeenByEntry& e : list)
    if (e.net == net && e.node == node) return &e;
  return nullptr;
}

}  // namespace

TEST(SeenByBuild, MergesSightingsByTrustThenDate) {
  PathTree tree;
  make_tree(tree);
  // Trusted records have PATH starting at 1/1; suspect ones at 1/2 (a node
  // without own record) or 9/9 (no node).
  std::vector<Record> records;
  records.push_back(make_record({9, 9}, 10, {{5, 1}, {5, 9}}, {{1, 2}}));
  records.push_back(make_record({1, 1}, 5, {{5, 1}, {5, 2}, {5, 3}}, {{1, 1}}));
  records.push_back(make_record({9, 8}, 10, {{5, 2}}, {{9, 8}}));
  records.push_back(make_record({1, 1}, 8, {{5, 3}, {5, 3}}, {{1, 1}}));
  int trusted = 0, suspect = 0;
  const SeenByList list = build(tree, records, true, &trusted, &suspect);
  // suspect first (10), trusted later (5): trusted wins even though older
  const SeenByEntry* a = find(list, 5, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mark, ' ');
  EXPECT_EQ(a->date, 5);
  EXPECT_EQ(a->via_node, 1);
  // trusted first (5), suspect later (10): unchanged
  const SeenByEntry* b = find(list, 5, 2);
  EXPECT_EQ(b->mark, ' ');
  EXPECT_EQ(b->date, 5);
  // two trusted records 5 and 8: the newer one
  EXPECT_EQ(find(list, 5, 3)->date, 8);
  // only suspect sightings, but a tree node is trusted itself
  EXPECT_EQ(find(list, 5, 9)->mark, '*');
  EXPECT_EQ(find(list, 1, 2)->mark, ' ');
  EXPECT_EQ(find(list, 9, 8)->mark, '*');
  // 5/1, 5/2, 5/3 and 5/9 from SEEN-BY, plus 1/1, 1/2 and 9/8. 5/3 stands twice in one record but
  // makes one entry, and 9/9, which is only a record's own address, makes none.
  EXPECT_EQ(list.size(), 7u);
  EXPECT_EQ(trusted + suspect, 7);
  EXPECT_EQ(suspect, 2);

  // Without the check no entry is stored as suspect, the counter still counts.
  const SeenByList plain = build(tree, records, false, &trusted, &suspect);
  for (const SeenByEntry& e : plain) EXPECT_EQ(e.mark, ' ');
  // 5/1 stays counted as suspect: its stored mark no longer differs.
  EXPECT_EQ(suspect, 3);
}

TEST(SeenByFile, RoundTripsAndIgnoresPartialRecords) {
  ScratchDir dir;
  SnlRecordSpec one{450, 1, 450, 2, '*', 0xFFFFFFFBu};    // a date of 2106
  // One record of 13 bytes and 7 stray ones: the load must yield one entry, and the copy saved
  // from it holds the whole record alone.
  dir.write("a.snl", snl_file_bytes({one}) + "1234567");  // 20 bytes
  SeenByList list;
  ASSERT_EQ(load_seenby_list(dir.file("a"), list), SB_OK);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].mark, '*');
  EXPECT_EQ(list[0].date, 0xFFFFFFFBu);
  ASSERT_EQ(save_seenby_list(dir.file("b"), list), 0);
  EXPECT_EQ(dir.read("b.snl"), snl_file_bytes({one}));

  SeenByList missing;
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_seenby_list(dir.file("none"), missing), SB_READ_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            cp866("Ошибка при открытии " + dir.file("none") + ".snl\n"));
}

TEST(SeenByFilter, KeepsByModeAndPattern) {
  const SeenByList all{
      {1, 1, 0, 0, ' ', 0}, {1, 2, 0, 0, '*', 0}, {2, 1, 0, 0, ' ', 0}};
  struct Case {
    signed char mode;
    std::vector<std::string> patterns;
    size_t kept;
  };
  const Case cases[] = {
      {0, {}, 3}, {1, {}, 2}, {-1, {}, 1}, {0, {"1/*"}, 2}, {-1, {"2/*"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SeenByList list = all;
    FilterSettings s;
    s.suspect_mode = c.mode;
    NodeList patterns;
    for (const std::string& t : c.patterns)
      (void)list_append_new(patterns, NodePattern{t}, 0);
    filter_seenby_list(list, &patterns, s);
    EXPECT_EQ(list.size(), c.kept);
  }
}
