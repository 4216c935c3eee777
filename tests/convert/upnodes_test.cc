// em_upnodes end to end: the node tree of version 2.01 (.pts + .xtr) becomes
// .isp. Paths follow the parent chain and end with the root; SEEN-BYs take
// in the node list and are sorted; damaged files are reported and never
// leave a half-made .isp or a lost old one.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/isp_writer.h"
#include "tests/support/legacy_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs em_upnodes on small hand-built bases and compares exit code, output and the .isp left
// behind. Apart from the usage test, each test fills a fresh ScratchDir with bytes from the legacy
// writers, runs the program on the base name, then looks for the expected new .isp, the untouched
// old one, or none. The tree from sample_files is shared by several tests, and kNewest and the
// kDate constants repeat its stamps, so a stamp changed in one place must be changed in the other.
// The exit code is 0 for a conversion, 1 for the usage text and 2 for a failure.
const RunOptions kUtf8 = utf8_run();
// Starts the expected output of every test here, failures and the usage text included, so a change
// of wording breaks them all.
const std::string kBanner =
    "Пакет ECHOMAP v. 2.10, Конвертирование служебных файлов\n";

// 200/5 -> 200/1 -> 100/9, where 100/9 has no SEEN-BY block of its own;
// 1000/3 has no parent; 300/7 names a parent that does not exist, has no
// block, and carries the newest stamp of all.
struct OldFiles {
  std::string pts, xtr;
};
// A record's number is its first field and its parent's number the fifth, so the chain of 200/5 is
// 3 -> 2 -> 1. Blocks are added before the records because add returns the position that a
// record's last field must hold. The blocks are also in another order than the records that use
// them, so a converter that pairs them by position fails.
OldFiles sample_files() {
  XtrWriter xtr;
  const std::uint32_t b4 =
      xtr.add(legacy_stamp(2003, 4, 4, 4, 4, 4), {{1000, 3}, {463, 68}});
  // Deliberately unsorted: the expected .isp has 200/1 before 200/5.
  const std::uint32_t b2 = xtr.add(legacy_stamp(2002, 2, 2, 2, 2, 2),
                                   {{200, 5}, {200, 1}, {5020, 52}});
  // An empty block is not the same as no block: 200/5 still gets a record, with an empty SEEN-BY
  // list, while 200/9 and 300/7 get none.
  const std::uint32_t b3 = xtr.add(legacy_stamp(2005, 5, 5, 5, 5, 6), {});
  // Child before parent in the file; 200/9 (no block) joins the chain of
  // 200/1 from below.
  const std::vector<PtsRecord> pts = {
      {3, 200, 5, legacy_stamp(2001, 1, 3, 0, 0, 0), 2, b3},
      {1, 100, 9, legacy_stamp(2001, 1, 1, 1, 1, 0), LEGACY_NONE, LEGACY_NONE},
      {2, 200, 1, legacy_stamp(2001, 1, 2, 0, 0, 0), 0xABCD0001u, b2},
      {4, 1000, 3, legacy_stamp(2001, 1, 4, 0, 0, 0), LEGACY_NONE, b4},
      {5, 300, 7, legacy_stamp(2007, 7, 7, 7, 7, 8), 99, LEGACY_NONE},
      {6, 200, 9, legacy_stamp(2001, 1, 6, 0, 0, 0), 2, LEGACY_NONE},
  };
  // The four bytes after the last record must not turn into a node or an error. The parent
  // 0xABCD0001 above must likewise be read as 1, by its low 16 bits, or 200/1 would lose 100/9
  // from its path.
  return {pts_bytes(pts) + "tail", xtr.bytes()};
}

// The sample's .pts and .xtr, and an old .isp that a failure must keep.
void write_sample_area(const ScratchDir& dir) {
  const OldFiles files = sample_files();
  dir.write("area.pts", files.pts);
  dir.write("area.xtr", files.xtr);
  dir.write("area.isp", std::string("old isp"));
}

// Comes from the .pts record of 300/7, which gets no record of its own in the .isp; its stamp
// still has to reach the header.
const std::uint32_t kNewest = utc_time(2007, 7, 7, 7, 7, 8);
// Records take the stamp of their SEEN-BY block, not that of the .pts record: 1000/3 has 2003 in
// its block and 2001 in .pts.
const std::uint32_t kDate1000 = utc_time(2003, 4, 4, 4, 4, 4);
// Stamp of the 200/1 block, which lies in 2002, not 2001.
const std::uint32_t kDate2001 = utc_time(2002, 2, 2, 2, 2, 2);
const std::uint32_t kDate2005 = utc_time(2005, 5, 5, 5, 5, 6);

// Records and SEEN-BYs are expected in the order of the addresses as text, not as numbers: 1000/3
// stands before 200/1, and 100/9 before 1000/3. With the list 463/68,200/1 and root 100/9, the
// block of 200/1 grows from three entries to five, because the 200/1 it already has is not
// doubled. The root keyword is accepted in capitals, and the zone in 2:100/9 leaves no trace in
// the result.
TEST(Upnodes, ConvertsTreeWithNodeListAndRoot) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<IspFixtureRecord> records;
  };
  const Case cases[] = {
      {"no options",
       {},
       {{{1000, 3}, kDate1000, {{1000, 3}, {463, 68}}, {{1000, 3}}},
        {{200, 1},
         kDate2001,
         {{200, 1}, {200, 5}, {5020, 52}},
         {{200, 1}, {100, 9}}},
        {{200, 5}, kDate2005, {}, {{200, 5}, {200, 1}, {100, 9}}}}},
      // The root joins SEEN-BYs and ends paths, except where a path already
      // ends with it.
      {"node list and root",
       {"463/68,200/1", "ROOT:2:100/9"},
       {{{1000, 3},
         kDate1000,
         {{100, 9}, {1000, 3}, {200, 1}, {463, 68}},
         {{1000, 3}, {100, 9}}},
        {{200, 1},
         kDate2001,
         {{100, 9}, {200, 1}, {200, 5}, {463, 68}, {5020, 52}},
         {{200, 1}, {100, 9}}},
        {{200, 5},
         kDate2005,
         {{100, 9}, {200, 1}, {463, 68}},
         {{200, 5}, {200, 1}, {100, 9}}}}},
      // A root with node 0 goes nowhere.
      {"root 100/0",
       {"root:100/0", "463/68"},
       {{{1000, 3}, kDate1000, {{1000, 3}, {463, 68}}, {{1000, 3}}},
        {{200, 1},
         kDate2001,
         {{200, 1}, {200, 5}, {463, 68}, {5020, 52}},
         {{200, 1}, {100, 9}}},
        {{200, 5}, kDate2005, {{463, 68}}, {{200, 5}, {200, 1}, {100, 9}}}}},
      {"other root",
       {"root:5020/1"},
       {{{1000, 3},
         kDate1000,
         {{1000, 3}, {463, 68}, {5020, 1}},
         {{1000, 3}, {5020, 1}}},
        {{200, 1},
         kDate2001,
         {{200, 1}, {200, 5}, {5020, 1}, {5020, 52}},
         {{200, 1}, {100, 9}, {5020, 1}}},
        {{200, 5},
         kDate2005,
         {{5020, 1}},
         {{200, 5}, {200, 1}, {100, 9}, {5020, 1}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    write_sample_area(dir);
    // Typed with the .sqd extension, which has to be dropped before .pts, .xtr and .isp are added;
    // other tests give the bare name.
    std::vector<std::string> args = {dir.file("area.sqd")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_program("em_upnodes", args, kUtf8);
    EXPECT_EQ(r.exit_code, 0);
    // The progress text names 200/5, the last record written, and not 200/9 or 300/7, which come
    // later in .pts but have no block.
    EXPECT_EQ(r.out, kBanner + "Node 200/5           ");
    EXPECT_EQ(r.err, "");
    // The header date is the same in all four cases, since neither the node list nor the root
    // affects it.
    EXPECT_EQ(dir.read("area.isp"), isp_fixture_bytes(kNewest, c.records));
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"area.isp", "area.pts", "area.xtr"}));
  }
}

// A missing .pts is no error, unlike a missing .xtr: the result is a valid .isp with date 0 and no
// records, and no progress text is shown. The .xtr in capitals also has to be accepted for a base
// typed in small letters.
TEST(Upnodes, WithoutPtsWritesEmptyIsp) {
  ScratchDir dir;
  dir.write("AREA.XTR", sample_files().xtr);
  const RunResult r = run_program("em_upnodes", {dir.file("area")}, kUtf8);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(dir.read("area.isp"), isp_fixture_bytes(0, {}));
}

TEST(Upnodes, DamagedOrMissingFiles) {
  struct Case {
    const char* label;
    std::string pts, xtr;  // "" : no such file
    // "@empty" is not passed to the program: it asks for an .xtr of zero length, which an empty
    // xtr field cannot express because that means no file.
    std::vector<std::string> args;
    std::string out;  // after the banner
  };
  const OldFiles good = sample_files();
  // 7 -> 8 -> 9 -> 7 never reaches a record without a parent, so a plain walk up the chain would
  // not end. Record 1 is sound, which shows that one bad chain fails the whole run.
  const std::string cycle = pts_bytes({{1, 1, 1, {}, LEGACY_NONE, 0},
                                       {7, 2, 2, {}, 8, 0},
                                       {8, 2, 3, {}, 9, 0},
                                       {9, 2, 4, {}, 7, LEGACY_NONE}});
  XtrWriter short_block;
  // The block claims three entries but holds two, so reading the third runs past the end of the
  // file.
  const std::uint32_t at = short_block.add_raw({}, 3, {{1, 1}, {1, 2}});
  const std::string past_end_pts = pts_bytes({{1, 1, 1, {}, LEGACY_NONE, at}});
  // Here the block's start, 1000, already lies beyond the short .xtr, so not even its head can be
  // read.
  const std::string offset_past_end =
      pts_bytes({{1, 1, 1, {}, LEGACY_NONE, 1000}});
  // In the last case both files are good and only the argument is wrong: 23 has no net and must
  // not borrow 100 from the entry before it.
  const Case cases[] = {
      {"no xtr", good.pts, "", {}, "Не найден файл *.xtr!\n"},
      {"empty xtr",
       good.pts,
       std::string(),
       {"@empty"},
       "\nНедостаточно памяти для построения расширенного дерева!\n"},
      {"parent cycle", cycle, good.xtr, {}, "Ошибка при чтении @area.pts\n"},
      {"block past the end",
       past_end_pts,
       short_block.bytes(),
       {},
       "\nОшибка при чтении файла @area.xtr!\n"},
      {"offset past the end",
       offset_past_end,
       short_block.bytes(),
       {},
       "\nОшибка при чтении файла @area.xtr!\n"},
      {"bad node list",
       good.pts,
       good.xtr,
       {"100/1,23"},
       "Ошибка в списке узлов!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::vector<std::string> args = {dir.file("area")};
    if (!c.pts.empty()) dir.write("area.pts", c.pts);
    if (!c.xtr.empty()) dir.write("area.xtr", c.xtr);
    for (const std::string& a : c.args) {
      if (a == "@empty")
        dir.write("area.xtr", std::string());
      else
        args.push_back(a);
    }
    dir.write("area.isp", std::string("old isp"));
    const RunResult r = run_program("em_upnodes", args, kUtf8);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, kBanner + shown_in_dir(c.out, dir));
    EXPECT_EQ(r.err, "");
    // Unlike the old converter, a failure keeps the old .isp.
    EXPECT_EQ(dir.read("area.isp"), "old isp");
  }
}

// Without arguments the frame goes to standard output, not standard error, and the exit code is 1,
// where other failures give 2.
TEST(Upnodes, UsageFrame) {
  const RunResult r = run_program("em_upnodes", {}, kUtf8);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner +
                       "┌──────────────────────────────────────────────────────"
                       "────────────────┐\n"
                       "│  Программа конвертирования служебных файлов *.xtr и "
                       "*.pts            │\n"
                       "│  в формат *.isp                                      "
                       "                │\n"
                       "│  Обращение:                                          "
                       "                │\n"
                       "│    em_upnodes [путь]<имя базы> [<список адресов>] "
                       "[root:<адрес>]     │\n"
                       "│  Здесь <имя базы> - название файла со сквиш-базой "
                       "(без               │\n"
                       "│  расширения). Например: em_upnodes "
                       "d:\\message\\vororov                │\n"
                       "│                                                      "
                       "                │\n"
                       "│  Программа выполняет конвертирование файлов *.xtr и "
                       "*.pts, созданных │\n"
                       "│  с помощью программы ECHOMAP v.2.01 в файл *.isp с "
                       "сохранением       │\n"
                       "│  всей ранее накопленной информации                   "
                       "                │\n"
                       "└──────────────────────────────────────────────────────"
                       "────────────────┘\n");
}

}  // namespace

namespace {

// 65536 nodes with SEEN-BY blocks do not fit the 16-bit record count: the
// converter says so and writes nothing, rather than a wrapped count.
TEST(Upnodes, RefusesMoreRecordsThanIspHolds) {
  ScratchDir dir;
  XtrWriter xtr;
  // One block serves all the nodes, which keeps the .xtr tiny while each node still needs its own
  // record.
  const std::uint32_t block = xtr.add({}, {{1, 1}});
  std::vector<PtsRecord> pts;
  // Numbers run from 0 to 65535, all that 16 bits hold, and each address is different: i = 65535
  // gives 66/535. A count of 65536 stored in 16 bits would read as 0.
  for (std::uint32_t i = 0; i < 65536; ++i)
    pts.push_back({static_cast<std::uint16_t>(i),
                   static_cast<std::uint16_t>(1 + i / 1000),
                   static_cast<std::uint16_t>(i % 1000),
                   {},
                   LEGACY_NONE,
                   block});
  dir.write("area.pts", pts_bytes(pts));
  dir.write("area.xtr", xtr.bytes());
  const RunResult r = run_program("em_upnodes", {dir.file("area")}, kUtf8);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kBanner + "\nСлишком много узлов для файла " +
                       shown_file(dir, "area.isp") + "!\n");
  // No old .isp was put here, so even an empty file left behind would be noticed.
  EXPECT_FALSE(dir.exists("area.isp"));
}

}  // namespace

namespace {

// Failing to create the .isp has its own message, different from a failed write, and it follows
// the banner directly because no node has been shown yet.
TEST(Upnodes, IspThatCannotBeCreated) {
  ScratchDir dir;
  write_sample_area(dir);
  const RunResult r = run_program("em_upnodes", {dir.file("area")},
                                  with_fault(kUtf8, "EM_FAULT_NO_TEMP"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kBanner + "\nОшибка при создании файла " +
                       shown_file(dir, "area.isp") + "!\n");
  EXPECT_EQ(dir.read("area.isp"), "old isp");
}

// The new .isp may not grow past 64 bytes: the write fails when the file is
// flushed, after the last progress state; the old .isp stays.
TEST(Upnodes, FailedWriteKeepsTheOldIsp) {
  ScratchDir dir;
  write_sample_area(dir);
  const RunResult r =
      run_with_size_limit(64, "em_upnodes", {dir.file("area")}, kUtf8);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kBanner + "Node 200/5           \nОшибка при записи файла " +
                       shown_file(dir, "area.isp") + "!\n");
  EXPECT_EQ(dir.read("area.isp"), "old isp");
  // Exactly the three starting names: whatever was written before the limit was hit must be gone
  // as well.
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"area.isp", "area.pts", "area.xtr"}));
}

}  // namespace
