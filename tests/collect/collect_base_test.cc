// em_collect on a real echo base and on a base larger than a 16-bit count.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/collect/collect_support.h"
#include "tests/support/end_to_end.h"
#include "tests/support/fixture_bytes.h"

namespace {

// Runs em_collect on a base in a scratch directory, then decodes the statistics files from their
// raw bytes, so that the checks do not depend on the program's own reading code. trf_entries
// flattens the author blocks of a .trf into one record per message and can also return the size of
// each block. The tests use it on a sample base with known totals, on a generated base of 70000
// messages, and on a .trf whose only block is already full.
struct TrfEntryRead {
  FullAddr author;
  std::uint32_t date;
  std::uint32_t size;
};

// Every entry of a .trf, read straight from its layout.
std::vector<TrfEntryRead> trf_entries(
    const std::string& bytes, std::vector<std::uint16_t>* counts = nullptr) {
  std::vector<TrfEntryRead> out;
  // The header takes 6 bytes: the block count, then a 32-bit date at offset 2. Each block is 10
  // bytes, four address fields and an entry count, followed by 8 bytes per entry. One block with
  // two entries thus ends at 6 + 10 + 16 = 32.
  const std::uint16_t blocks = peek_u16le(bytes, 0);
  std::size_t at = 6;
  for (std::uint16_t b = 0; b < blocks; ++b) {
    const FullAddr a{peek_u16le(bytes, at), peek_u16le(bytes, at + 2),
                     peek_u16le(bytes, at + 4), peek_u16le(bytes, at + 6)};
    const std::uint16_t n = peek_u16le(bytes, at + 8);
    if (counts) counts->push_back(n);
    at += 10;
    for (std::uint16_t k = 0; k < n; ++k, at += 8)
      out.push_back({a, peek_u32le(bytes, at), peek_u32le(bytes, at + 4)});
  }
  // The walk must end exactly at the end of the file, so surplus or missing bytes show up here. A
  // fatal assertion cannot be used in a function that returns a value.
  EXPECT_EQ(at, bytes.size());
  return out;
}

TEST(CollectBase, RealEchoBaseWithARoot) {
  const std::string samples = shared_samples_dir();
  if (samples.empty()) GTEST_SKIP() << NO_SAMPLES;
  const std::string base = samples + "/bases/ru.linux.chainik/ru.linux.chainik";
  // The base is used in place: em_collect only reads it. Its statistics go
  // to a scratch copy of the name, so the base is reached by a link.
  ScratchDir dir;
  std::filesystem::create_symlink(base + ".sqd", dir.file("chainik.sqd"));
  std::filesystem::create_symlink(base + ".sqi", dir.file("chainik.sqi"));
  const TimedRun run = run_collect(dir, {"chainik.sqd", "root:5020/12000"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_TRUE(err_is(run, "chainik.sqd", summary(1834, 1))) << run.result.err;

  // Every message has text and an Origin: 1834 entries, all text counted.
  const std::string trf = dir.read("chainik.trf");
  const std::vector<TrfEntryRead> entries = trf_entries(trf);
  ASSERT_EQ(entries.size(), 1834u);
  std::uint64_t total = 0;
  std::uint32_t oldest = entries[0].date, newest = entries[0].date;
  bool message_one = false;
  for (const TrfEntryRead& e : entries) {
    total += e.size;
    oldest = std::min(oldest, e.date);
    newest = std::max(newest, e.date);
    EXPECT_NE(e.author, FullAddr{});
    message_one =
        message_one || (e.author == FullAddr{2, 5030, 830, 57} &&
                        e.date == utc_time(2012, 4, 19, 22, 2, 10) && e.size == 978);
  }
  EXPECT_EQ(total, 2679125u);
  EXPECT_TRUE(message_one);
  // Arrival dates (later than the written ones there) bound the entries.
  EXPECT_EQ(oldest, utc_time(2012, 4, 19, 22, 2, 10));
  EXPECT_EQ(newest, utc_time(2014, 5, 7, 13, 13, 0));
  // The date in the header is that of the newest entry, here and in the .isp below.
  EXPECT_EQ(static_cast<std::int32_t>(peek_u32le(trf, 2)), newest);

  // Every PATH ends in the root, and every SEEN-BY holds it.
  const std::string isp = dir.read("chainik.isp");
  const std::uint16_t records = peek_u16le(isp, 0);
  ASSERT_GT(records, 0);
  EXPECT_EQ(static_cast<std::int32_t>(peek_u32le(isp, 2)), newest);
  for (std::uint16_t i = 0; i < records; ++i) {
    const std::size_t r = isp_fixture_record_at(i);
    // A record points to a list of 4-byte net and node pairs: first the SEEN-BY nodes, then the
    // PATH nodes.
    const std::uint32_t offset = peek_u32le(isp, r + 8);
    const std::uint16_t seen = peek_u16le(isp, r + 12),
                        path = peek_u16le(isp, r + 14);
    // Without a PATH node, the index below would land on a SEEN-BY node, or wrap around if both
    // counts were zero.
    ASSERT_GT(path, 0);
    // With 3 SEEN-BY and 2 PATH nodes the last pair is number 4 from zero, at offset + 16.
    const std::size_t last = offset + 4u * (seen + path - 1u);
    EXPECT_EQ(peek_u16le(isp, last), 5020);
    EXPECT_EQ(peek_u16le(isp, last + 2), 12000);
    // The record's address is its PATH's first node.
    EXPECT_EQ(peek_u16le(isp, r), peek_u16le(isp, offset + 4u * seen));
    EXPECT_EQ(peek_u16le(isp, r + 2), peek_u16le(isp, offset + 4u * seen + 2));
    bool root_seen = false;
    for (std::uint16_t k = 0; k < seen; ++k)
      root_seen = root_seen || (peek_u16le(isp, offset + 4u * k) == 5020 &&
                                peek_u16le(isp, offset + 4u * k + 2) == 12000);
    EXPECT_TRUE(root_seen);
  }
  // Only the .isp and .trf have joined the two links: no temporary file is left behind.
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"chainik.isp", "chainik.sqd",
                                      "chainik.sqi", "chainik.trf"}));
}

TEST(CollectBase, OneRunCountsMoreMessagesThanA16BitCount) {
  ScratchDir dir;
  SquishFixture base;
  // The messages span 2 * 69999 seconds, about 39 hours, so starting three days back keeps the
  // newest in the past.
  const Moment day = days_ago(3);
  const Echo a{"2:5020/1", "5020/1", "5020/1", "a"};
  const Echo b{"2:5020/2", "5020/2", "5020/2", "b"};
  for (int i = 0; i < 70000; ++i) {
    Moment t = day;
    // Dates two seconds apart, so every message is counted.
    const std::int32_t seconds = 2 * i;
    t.time += seconds;
    std::time_t tt = t.time;
    std::tm tm{};
    gmtime_r(&tt, &tm);
    // Squish stamps count in steps of two seconds, and tm holds years from 1900 and months from 0.
    t.stamp = squish_stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                           tm.tm_hour, tm.tm_min, tm.tm_sec);
    SquishFixtureMessage m = message(i % 2 ? b : a, t);
    m.control.clear();
    base.messages.push_back(std::move(m));
  }
  write_squish_fixture(dir.file("echo"), base);
  const TimedRun run = run_collect(dir, {"echo"});
  ASSERT_EQ(run.result.exit_code, 0);
  // A 16-bit counter would wrap and show 4464.
  EXPECT_TRUE(err_is(run, "echo", summary(70000, 1))) << run.result.err;
  std::vector<std::uint16_t> counts;
  EXPECT_EQ(trf_entries(dir.read("echo.trf"), &counts).size(), 70000u);
  // Messages alternate between two authors, which keeps each block within its own 16-bit count.
  EXPECT_EQ(counts, (std::vector<std::uint16_t>{35000, 35000}));
}

TEST(CollectBase, AnAuthorBlockNeverExceeds65535Entries) {
  ScratchDir dir;
  const Moment old = days_ago(10);
  TrfFixtureBlock stored{FullAddr{2, 5020, 1, 0}, {}};
  // Fills the block to its limit, one second apart. The last entry is about 18 hours after the
  // first, still older than both new messages.
  for (int i = 0; i < 65535; ++i) stored.entries.push_back({old.time + i, 7});
  dir.write("echo.trf", trf_fixture_bytes(old.time + 65534, {stored}));
  const Echo a{"2:5020/1", "5020/1", "5020/1", "a"};
  SquishFixture base;
  const Moment newest = days_ago(1);
  base.messages = {message(a, days_ago(2)), message(a, newest)};
  write_squish_fixture(dir.file("echo"), base);
  const TimedRun run = run_collect(dir, {"echo", "noserv"});
  // Dropping old entries is reported but is not a failure.
  ASSERT_EQ(run.result.exit_code, 0);
  EXPECT_TRUE(
      err_is(run, "echo",
             "Read message: 0001 \n= Прочитано 2 сообщений\nSave origins...\n"
             "$ echo.trf: у автора 2:5020/1.0 больше 65535 записей, "
             "отброшено старых: 2\n"))
      << run.result.err;
  std::vector<std::uint16_t> counts;
  const std::vector<TrfEntryRead> entries =
      trf_entries(dir.read("echo.trf"), &counts);
  EXPECT_EQ(counts, (std::vector<std::uint16_t>{65535}));
  // 65535 stored and 2 new make 65537, so the two oldest, at +0 and +1 seconds, give way.
  EXPECT_EQ(entries.front().date, old.time + 2);
  EXPECT_EQ(entries.back().date, newest.time);
}

}  // namespace
