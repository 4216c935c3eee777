/*
 * Runs update_isp in a scratch directory and checks the resulting .isp file, the return code, the
 * log text and the files left behind. A test prepares an old echo.isp, collected records and
 * settings in a Merge; its add() puts each record's lists into the scan bytes, and run() writes
 * these out, sorts the list and starts the merge. Old files are built byte by byte and results are
 * turned into text here, without the library's .isp codec, so a mistake in that codec cannot hide
 * itself. The text form also checks the list offsets.
 */
#include "lib/isp_merge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "tests/support/captured_log.h"
#include "tests/support/scratch_dir.h"

namespace {

// A record as the test writes and reads it: lists in text form.
struct Rec {
  std::string addr;
  TimeValue date;
  std::vector<std::string> seen;
  std::vector<std::string> path;
};

NodeAddr addr_of(const std::string& text) { return parse_address(text); }

void put_addr(std::vector<std::uint8_t>& out, const std::string& text) {
  ByteWriter w(out);
  const NodeAddr a = addr_of(text);
  w.write_u16(a.net);
  w.write_u16(a.node);
}

// An .isp file written straight from its layout.
std::vector<std::uint8_t> isp_bytes(TimeValue newest,
                                    const std::vector<Rec>& recs) {
  std::vector<std::uint8_t> out;
  // put_addr makes a writer of its own on the same vector between calls on this one. That works
  // only as long as a writer appends at the vector's current end.
  ByteWriter w(out);
  w.write_u16(static_cast<std::uint16_t>(recs.size()));
  w.write_i32(newest);
  // Lists follow the whole table, so the first offset is 6 + 16 per record. With two records it is
  // 38; if the first has one SEEN-BY and one PATH address, the second record's lists start at 46.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(recs.size());
  for (const Rec& r : recs) {
    put_addr(out, r.addr);
    w.write_i32(r.date);
    w.write_u32(offset);
    w.write_u16(static_cast<std::uint16_t>(r.seen.size()));
    w.write_u16(static_cast<std::uint16_t>(r.path.size()));
    offset += 4 * static_cast<std::uint32_t>(r.seen.size() + r.path.size());
  }
  // A second pass, because a record's lists may be written only after the last table entry.
  // SEEN-BY comes before PATH, the order in which the offsets were counted.
  for (const Rec& r : recs) {
    for (const std::string& a : r.seen) put_addr(out, a);
    for (const std::string& a : r.path) put_addr(out, a);
  }
  return out;
}

// The .isp read back in the same text form, checking the offsets on the way.
std::string isp_text(const std::string& bytes) {
  std::span<const std::uint8_t> span(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ByteReader in(span);
  const std::uint16_t n = in.read_u16();
  const TimeValue newest = in.read_i32();
  std::string s = "newest " + std::to_string(newest) + "\n";
  // Tracks where each record's lists must begin if they are packed without gaps in table order.
  std::uint32_t expected_offset = 6 + 16u * n;
  for (std::uint16_t i = 0; i < n; ++i) {
    ByteReader rec(span.subspan(6 + 16u * i, 16));
    const std::uint16_t net = rec.read_u16(), node = rec.read_u16();
    const TimeValue date = rec.read_i32();
    const std::uint32_t offset = rec.read_u32();
    const std::uint16_t sc = rec.read_u16(), pc = rec.read_u16();
    EXPECT_EQ(offset, expected_offset);
    expected_offset += 4u * (sc + pc);
    s += std::to_string(net) + "/" + std::to_string(node) + " " +
         std::to_string(date) + " seen";
    ByteReader lists(span.subspan(offset, 4u * (sc + pc)));
    // Both lists are read as one run of addresses, and the word "path" is put in where the second
    // begins. With an empty PATH, k never reaches sc, so the line ends after the SEEN-BY
    // addresses.
    for (int k = 0; k < sc + pc; ++k) {
      if (k == sc) s += " path";
      const std::uint16_t a = lists.read_u16(), b = lists.read_u16();
      s += " " + std::to_string(a) + "/" + std::to_string(b);
    }
    s += "\n";
  }
  // Nothing may follow the last list either.
  EXPECT_EQ(expected_offset, bytes.size());
  return s;
}

// A run: the scratch file and the collected list as the scanner leaves them.
struct Merge {
  ScratchDir dir;
  SeenRecordList list;
  std::vector<std::uint8_t> scan;
  CapturedLog log{""};
  // Tests that leave the keys in the settings alone add their records under key 0.
  IspMergeSettings settings;
  std::vector<NodeAddr> node_list;
  NodeAddr root{};

  // path is the file to work on, while shown is the name that appears in log messages; the
  // failed-write test tells them apart.
  IspNames names() const {
    IspNames n;
    n.path = dir.file("echo.isp");
    n.shown = "echo.isp";
    n.scan_path = dir.file("echo.$$$");
    return n;
  }
  void add(int key, const Rec& r) {
    SeenRecord rec;
    rec.addr = addr_of(r.addr);
    rec.date = r.date;
    // Must be taken before the addresses are appended. The scan bytes have no header, so the first
    // record is at 0, and after three addresses the next is at 12.
    rec.offset = static_cast<std::uint32_t>(scan.size());
    rec.seen_count = static_cast<std::uint16_t>(r.seen.size());
    rec.path_count = static_cast<std::uint16_t>(r.path.size());
    for (const std::string& a : r.seen) put_addr(scan, a);
    for (const std::string& a : r.path) put_addr(scan, a);
    ASSERT_EQ(list.append(key, rec), SCAN_OK);
  }
  // As the collectors call it: the run's records sorted first.
  int run() {
    // Written anew for each run, since a merge with the default settings deletes it.
    dir.write("echo.$$$", scan);
    list.sort_by_addr();
    return update_isp(names(), list, root, node_list, settings, log);
  }
};

TEST(UpdateIsp, FirstRunWritesTheRecordsOfTheRun) {
  Merge m;
  m.add(0, {"200/1", 50, {"100/1", "200/1"}, {"200/1"}});
  m.add(0, {"1000/3", 70, {"1000/3"}, {"1000/3", "200/1"}});
  ASSERT_EQ(m.run(), 0);
  // The records come out as 1000/3 before 200/1, although they were added the other way round:
  // nets are ordered as text. The date in the header is the later of 50 and 70.
  EXPECT_EQ(isp_text(m.dir.read("echo.isp")),
            "newest 70\n"
            "1000/3 70 seen 1000/3 path 1000/3 200/1\n"
            "200/1 50 seen 100/1 200/1 path 200/1\n");
  EXPECT_FALSE(m.dir.exists("echo.$$$"));
  EXPECT_FALSE(m.dir.exists("echo.###"));
  EXPECT_EQ(m.log.text, "");
}

TEST(UpdateIsp, StoredRecordsGetTheNodeListAndTheRootOnce) {
  Merge m;
  m.dir.write("echo.isp",
              isp_bytes(900, {{"100/1", 10, {"100/1", "300/1"}, {"100/1"}},
                              {"100/2", 20, {"100/2"}, {"100/2", "100/9"}},
                              {"100/3", 30, {"100/3"}, {}},
                              {"100/4", 999, {"100/4"}, {"100/4"}}}));
  // The node list is out of order on purpose and also contains the root; both addresses must still
  // land in their sorted places, and 100/9 only once.
  m.root = {100, 9};
  m.node_list = {{100, 10}, {100, 9}};
  // The run's record of 100/4 replaces the stored one, later date or not.
  m.add(0, {"100/4", 40, {"100/4", "100/9", "100/10"}, {"100/4", "100/9"}});
  ASSERT_EQ(m.run(), 0);
  // The root is appended to a PATH unless it already ends it, as in 100/2, and an empty PATH
  // becomes the root alone. The header keeps its 900: the 999 of the replaced record does not
  // count.
  const std::string expected =
      "newest 900\n"
      "100/1 10 seen 100/1 100/9 100/10 300/1 path 100/1 100/9\n"
      "100/2 20 seen 100/2 100/9 100/10 path 100/2 100/9\n"
      "100/3 30 seen 100/3 100/9 100/10 path 100/9\n"
      "100/4 40 seen 100/4 100/9 100/10 path 100/4 100/9\n";
  EXPECT_EQ(isp_text(m.dir.read("echo.isp")), expected);

  // A second merge changes nothing more.
  Merge again;
  again.dir.write("echo.isp", m.dir.read("echo.isp"));
  again.root = m.root;
  again.node_list = m.node_list;
  // With no new records a merge rewrites the file only if an age limit is set. This one is far too
  // long to drop a record, so the merge runs but should change nothing.
  again.settings.age_limit = 100000;
  again.settings.now = 1000;
  ASSERT_EQ(again.run(), 0);
  EXPECT_EQ(isp_text(again.dir.read("echo.isp")), expected);
}

TEST(UpdateIsp, AgeLimitDropsOldRecordsAndKeepsTheDate) {
  Merge m;
  const auto old = isp_bytes(5 * 86400, {{"100/1", 0, {"100/1"}, {"100/1"}},
                                         {"100/2", 4 * 86400, {"100/2"}, {}}});
  m.dir.write("echo.isp", old);
  // Without records and without a limit the file is not touched at all.
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(m.dir.read("echo.isp"), std::string(old.begin(), old.end()));

  m.settings.now = 6 * 86400;
  // The limit is in days. At day 6 with a limit of 3, the record of day 0 goes and that of day 4
  // stays. The header date remains day 5, although no remaining record has it.
  m.settings.age_limit = 3;
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(isp_text(m.dir.read("echo.isp")),
            "newest 432000\n100/2 345600 seen 100/2\n");
  // A negative limit drops even the record that is two days old, leaving the bare header with its
  // date.
  m.settings.age_limit = -1;
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(m.dir.read("echo.isp").size(), 6u);
  EXPECT_EQ(isp_text(m.dir.read("echo.isp")), "newest 432000\n");
}

TEST(UpdateIsp, DamagedOldFileLeavesEverythingAsItWas) {
  const std::vector<std::uint8_t> good =
      isp_bytes(9, {{"100/1", 5, {"100/1"}, {"100/1"}}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The good file is 30 bytes long: header, one record and two addresses from offset 22. Each case
  // changes it so that a table or list would reach past that end.
  std::vector<Case> cases;
  cases.push_back({"short header", {1, 0, 0}});
  std::vector<std::uint8_t> count = good;
  count[0] = 5;  // five records promised, one there
  cases.push_back({"count past the end", count});
  std::vector<std::uint8_t> offset = good;
  offset[6 + 8] = 200;  // lists far beyond the end
  cases.push_back({"offset past the end", offset});
  std::vector<std::uint8_t> lists = good;
  lists[6 + 12] = 0xFF;  // a SEEN-BY count beyond the end
  cases.push_back({"count of entries past the end", lists});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Merge m;
    m.dir.write("echo.isp", c.bytes);
    m.add(0, {"200/1", 50, {"200/1"}, {"200/1"}});
    EXPECT_EQ(m.run(), 1);
    EXPECT_EQ(m.log.text, "$ Ошибка при чтении файла echo.isp!\n");
    EXPECT_EQ(m.dir.read("echo.isp"),
              std::string(c.bytes.begin(), c.bytes.end()));
    // The scan file is removed even when the merge gives up.
    EXPECT_EQ(m.dir.list(), std::vector<std::string>{"echo.isp"});
  }
}

TEST(UpdateIsp, InboundAreaMergeTakesOnlyItsRecords) {
  Merge m;
  m.dir.write("echo.isp", isp_bytes(10, {{"100/1", 10, {"100/1"}, {"100/1"}},
                                         {"100/2", 10, {"100/2"}, {"100/2"}},
                                         {"100/2", 11, {"100/7"}, {"100/2"}}}));
  // Only records added under key 3 belong to this merge; no record here has the key -1. The scan
  // file also holds the lists of area 4, so it must outlive this merge, and merged records leave
  // the list.
  m.settings.run_key = 3;
  m.settings.carried_key = -1;
  m.settings.delete_scan_file = false;
  m.settings.remove_merged = true;
  m.add(3, {"100/1", 20, {"100/5"}, {"100/1"}});
  m.add(4, {"100/2", 30, {"100/6"}, {"100/2"}});  // another area
  ASSERT_EQ(m.run(), 0);
  // The stored duplicate of 100/2 is dropped; area 4 is no concern here.
  EXPECT_EQ(isp_text(m.dir.read("echo.isp")),
            "newest 20\n"
            "100/1 20 seen 100/5 path 100/1\n"
            "100/2 10 seen 100/2 path 100/2\n");
  EXPECT_TRUE(m.dir.exists("echo.$$$"));
  // The record of area 3 has been taken out; that of area 4 waits for its own merge.
  ASSERT_EQ(m.list.size(), 1u);
  EXPECT_EQ(m.list.elements()[0].key, 4);
}

TEST(UpdateIsp, AFailedWriteLeavesTheOldFile) {
  Merge m;
  const auto old = isp_bytes(9, {{"100/1", 5, {"100/1"}, {"100/1"}}});
  m.dir.write("echo.isp", old);
  m.add(0, {"200/1", 50, {"200/1"}, {"200/1"}});
  IspNames names = m.names();
  // The old file is reached through a link into a directory that is gone:
  // no new file can be made beside the file the link names.
  ASSERT_EQ(::symlink("missing/echo.isp", m.dir.file("link.isp").c_str()), 0);
  names.path = m.dir.file("link.isp");
  // run() would use the plain names, so its steps are done by hand here. Sorting is left out
  // because the list has a single record.
  m.dir.write("echo.$$$", m.scan);
  EXPECT_EQ(update_isp(names, m.list, m.root, m.node_list, m.settings, m.log),
            1);
  // The message gives the shown name, not the path of the link that was used.
  EXPECT_EQ(m.log.text, "$ Ошибка при записи файла echo.isp!\n");
  EXPECT_EQ(m.dir.read("echo.isp"), std::string(old.begin(), old.end()));
  EXPECT_EQ(m.dir.list(), (std::vector<std::string>{"echo.isp", "link.isp"}));
}

}  // namespace
