/*
 * Exercises the merge of new traffic records into a stored .trf file: order, repeated dates, age
 * and count limits, selection by key, and failures. A test fills a Merge with records and
 * settings, puts a stored file made by trf_bytes into its scratch directory if it needs one, and
 * calls run. The result is read back from echo.trf, as text through trf_text or as raw bytes, and
 * messages come from the captured log. Both helpers spell out the file layout field by field
 * instead of calling the .trf codec.
 */
#include "lib/trf_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "tests/support/captured_log.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Entry {
  TimeValue date;
  std::uint32_t size;
};
struct Block {
  FullAddr author;
  std::vector<Entry> entries;
};

// newest is written as given, so a test can choose a header date that differs from its entries'
// dates.
std::vector<std::uint8_t> trf_bytes(TimeValue newest,
                                    const std::vector<Block>& blocks) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  w.write_u16(static_cast<std::uint16_t>(blocks.size()));
  w.write_i32(newest);
  for (const Block& b : blocks) {
    w.write_u16(b.author.zone);
    w.write_u16(b.author.net);
    w.write_u16(b.author.node);
    w.write_u16(b.author.point);
    w.write_u16(static_cast<std::uint16_t>(b.entries.size()));
    for (const Entry& e : b.entries) {
      w.write_i32(e.date);
      w.write_u32(e.size);
    }
  }
  return out;
}

// "newest N" and one line per block: author, then date:size of each entry.
std::string trf_text(const std::string& bytes) {
  ByteReader in(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const std::uint16_t n = in.read_u16();
  std::string s = "newest " + std::to_string(in.read_i32()) + "\n";
  for (std::uint16_t i = 0; i < n; ++i) {
    FullAddr a;
    a.zone = in.read_u16();
    a.net = in.read_u16();
    a.node = in.read_u16();
    a.point = in.read_u16();
    const std::uint16_t count = in.read_u16();
    s += format_full_addr(a);
    for (std::uint16_t k = 0; k < count; ++k) {
      // The date gets its own statement because the operands of + may be evaluated in either
      // order, and two reads in one expression could swap date and size.
      const TimeValue d = in.read_i32();
      s += " " + std::to_string(d) + ":" + std::to_string(in.read_u32());
    }
    s += "\n";
  }
  // Together these two checks refuse a file that is too short and one with bytes left over.
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  return s;
}

struct Merge {
  ScratchDir dir;
  std::vector<TrafficRecord> records;
  std::vector<int> keys;
  int key = 0;
  CapturedLog log{""};
  TrfMergeSettings settings;

  TrfNames names() const {
    TrfNames n;
    n.path = dir.file("echo.trf");
    n.shown = "echo.trf";
    return n;
  }
  int run() {
    // keys[i] belongs to records[i], so sorting the records alone would break the pairs. A test
    // that sets keys must list its records in order already.
    if (keys.empty()) sort_traffic_records(records);
    return update_trf(names(), records, keys, key, settings, log);
  }
};

// Ascending by address. T has a lower node than Q and R but a higher net, so it comes last.
const FullAddr P{2, 100, 1, 0}, Q{2, 100, 2, 0}, R{2, 100, 3, 0},
    T{2, 200, 1, 0};

TEST(UpdateTrf, MergesStoredBlocksAndNewRecordsInAddressOrder) {
  Merge m;
  m.dir.write("echo.trf",
              trf_bytes(30, {{P, {{10, 1}}}, {Q, {{20, 2}}}, {R, {{30, 3}}}}));
  m.records = {{T, 50, 5}, {Q, 40, 4}, {Q, 20, 9}, {Q, 25, 6}};
  ASSERT_EQ(m.run(), 0);
  // The record of Q dated 20 is at the stored entry's date: already counted.
  EXPECT_EQ(trf_text(m.dir.read("echo.trf")),
            "newest 50\n"
            "2:100/1.0 10:1\n"
            "2:100/2.0 20:2 25:6 40:4\n"
            "2:100/3.0 30:3\n"
            "2:200/1.0 50:5\n");
  EXPECT_EQ(m.dir.list(), std::vector<std::string>{"echo.trf"});
}

TEST(UpdateTrf, FirstRunMakesOneBlockPerAuthorInDateOrder) {
  Merge m;
  // A zero address is an author like the others and gets a block of its own.
  m.records = {{Q, 7, 1}, {FullAddr{}, 5, 2}, {Q, 3, 3}, {P, 9, 4}};
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(trf_text(m.dir.read("echo.trf")),
            "newest 9\n0:0/0.0 5:2\n2:100/1.0 9:4\n2:100/2.0 3:3 7:1\n");
}

TEST(UpdateTrf, AgeLimitDropsEntriesAndEmptyAuthors) {
  Merge m;
  const TimeValue day = 86400;
  const auto old = trf_bytes(
      9 * day, {{P, {{1 * day, 1}, {8 * day, 2}}}, {Q, {{2 * day, 3}}}});
  m.dir.write("echo.trf", old);
  ASSERT_EQ(m.run(), 0);  // nothing new, no limit: untouched
  EXPECT_EQ(m.dir.read("echo.trf"), std::string(old.begin(), old.end()));

  m.settings.now = 10 * day;
  // At day 10, P's entries are 9 and 2 days old, so only the second stays. An age equal to the
  // limit is kept. The header keeps day 9 (777600), though the newest entry left is from day 8.
  m.settings.age_limit = 7;
  // Q's stored entry ages out (age 8); its new record (age 7) stays.
  m.records = {{Q, 3 * day, 7}};
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(trf_text(m.dir.read("echo.trf")),
            "newest 777600\n2:100/1.0 691200:2\n2:100/2.0 259200:7\n");
}

TEST(UpdateTrf, AnAuthorBlockNeverExceeds65535Entries) {
  Merge m;
  std::vector<Entry> stored;
  for (TimeValue d = 1; d <= 65000; ++d) stored.push_back({d, 1});
  m.dir.write("echo.trf", trf_bytes(65000, {{P, stored}}));
  // 65000 stored and 1000 new entries make 66000, 465 too many. Dates run from 1 without gaps, so
  // the oldest kept is 466.
  for (TimeValue d = 65001; d <= 66000; ++d) m.records.push_back({P, d, 2});
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(m.log.text,
            "$ echo.trf: у автора 2:100/1.0 больше 65535 записей, "
            "отброшено старых: 465\n");
  const std::string bytes = m.dir.read("echo.trf");
  ASSERT_EQ(bytes.size(), 6u + 10u + 8u * 65535);
  ByteReader in(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  in.skip(14);
  EXPECT_EQ(in.read_u16(), 65535);
  EXPECT_EQ(in.read_i32(), 466);  // the oldest kept
}

TEST(UpdateTrf, InboundAreaTakesOnlyItsRecords) {
  Merge m;
  m.records = {{P, 5, 1}, {P, 6, 2}, {Q, 7, 3}};
  m.keys = {1, 0, 1};
  m.key = 1;
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(trf_text(m.dir.read("echo.trf")),
            "newest 7\n2:100/1.0 5:1\n2:100/2.0 7:3\n");
}

TEST(UpdateTrf, DamagedOrUnwritableFilesLeaveTheOldOne) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  std::vector<std::uint8_t> entries = trf_bytes(9, {{P, {{5, 1}}}});
  // After 6 header bytes and 8 address bytes, offset 14 is the low byte of the entry count.
  entries[14] = 3;  // three entries promised, one there
  std::vector<std::uint8_t> blocks = trf_bytes(9, {{P, {{5, 1}}}});
  blocks[0] = 2;  // a second block promised
  const Case cases[] = {
      {"short header", {1, 0, 0, 0}, "$ Ошибка при чтении echo.trf\n"},
      {"entries past the end", entries, "$ Ошибка при чтении echo.trf\n"},
      {"block past the end", blocks, "$ Ошибка при чтении echo.trf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Merge m;
    m.dir.write("echo.trf", c.bytes);
    m.records = {{Q, 7, 3}};
    EXPECT_EQ(m.run(), TRF_MERGE_FILE_ERROR);
    EXPECT_EQ(m.log.text, c.message);
    EXPECT_EQ(m.dir.read("echo.trf"),
              std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(m.dir.list(), std::vector<std::string>{"echo.trf"});
  }
  Merge m;
  m.records = {{Q, 7, 3}};
  TrfNames names = m.names();
  // A missing echo.trf alone is a normal first run. Here its directory is missing too, so the
  // message is about updating, not reading.
  names.path = m.dir.file("missing/echo.trf");  // no new file can be made
  EXPECT_EQ(update_trf(names, m.records, {}, 0, m.settings, m.log),
            TRF_MERGE_FILE_ERROR);
  EXPECT_EQ(m.log.text, "$ Ошибка при обновлении echo.trf\n");
}

}  // namespace
