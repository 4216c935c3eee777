// The .isp codec and file access: exact bytes, round trips, and refusal of
// short or lying files without reading outside them.
#include "lib/isp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fixture_bytes.h"
#include "tests/support/isp_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

// Copies by iterator pair, so the zero bytes that these files are full of are kept; a copy through
// c_str() would stop at the first one.
std::vector<std::uint8_t> to_bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// The way back, so that encoder output can be held against a fixture string directly, embedded
// zeros included.
std::string to_string(const std::vector<std::uint8_t>& v) {
  return {v.begin(), v.end()};
}

// Three records in file order: net 1000 before net 200 (text order), one
// record without PATH, and lists at the end so that every cut shows.
std::vector<IspFixtureRecord> sample_records() {
  // The lists hold 3, 1 and 4 addresses of 4 bytes. Behind the 6-byte header and three 16-byte
  // records they start at 54, 66 and 70, and the file ends at 86. The damage done further down is
  // aimed by these positions.
  return {
      {{1000, 5}, 1700000000, {{1000, 5}, {5020, 12}}, {{1000, 5}}},
      {{200, 1}, 1600000000, {{200, 1}}, {}},
      {{5020, 52}, 1700000500, {{5020, 12}, {5020, 52}},
       {{5020, 52}, {5020, 12}}},
  };
}

// Gives the fixture records in the codec's own type and in the same order, so that one list of
// records feeds both the independent writer and the code under test.
IspData as_data(std::uint32_t newest_date,
                const std::vector<IspFixtureRecord>& records) {
  IspData data;
  data.newest_date = newest_date;
  for (const IspFixtureRecord& r : records)
    data.nodes.push_back({r.addr, r.date, r.seen, r.path});
  return data;
}

// The size check is an ASSERT because the loop indexes both vectors by the length of the first. A
// failure there ends only this helper; the calling test goes on.
void expect_same(const IspData& a, const IspData& b) {
  EXPECT_EQ(a.newest_date, b.newest_date);
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.nodes[i].addr, b.nodes[i].addr);
    EXPECT_EQ(a.nodes[i].date, b.nodes[i].date);
    EXPECT_EQ(a.nodes[i].seen, b.nodes[i].seen);
    EXPECT_EQ(a.nodes[i].path, b.nodes[i].path);
  }
}

}  // namespace

// Fields are little-endian: net 5020 is 0x139C and is stored as 9C 13. The date lies above
// 0x7FFFFFFF, so all its 32 bits must come through.
TEST(IspFile, EncodesTheKnownRecordBytes) {
  std::vector<std::uint8_t> out;
  encode_isp_header({2, 0x01020304}, out);
  encode_isp_record({{5020, 12}, 0xFFFFFFFEu, 0x00000026, 3, 0x0102}, out);
  const std::vector<std::uint8_t> expected = {
      0x02, 0x00, 0x04, 0x03, 0x02, 0x01,  // header
      0x9C, 0x13, 0x0C, 0x00,              // 5020/12
      0xFE, 0xFF, 0xFF, 0xFF,              // date 2106
      0x26, 0x00, 0x00, 0x00,              // offset
      0x03, 0x00, 0x02, 0x01,              // counts
  };
  EXPECT_EQ(out, expected);
}

TEST(IspFile, RoundTripMatchesTheIndependentWriter) {
  // The encoder is held against bytes from another writer before the decoder is tried. A round
  // trip alone would also pass if encoder and decoder shared one mistake.
  const std::string fixture = isp_fixture_bytes(1700000600, sample_records());
  const IspData data = as_data(1700000600, sample_records());

  std::vector<std::uint8_t> encoded;
  ASSERT_EQ(encode_isp(data, encoded), ISP_OK);
  EXPECT_EQ(to_string(encoded), fixture);

  IspData decoded;
  ASSERT_EQ(decode_isp(encoded, decoded), ISP_OK);
  expect_same(decoded, data);
  std::vector<std::uint8_t> again;
  ASSERT_EQ(encode_isp(decoded, again), ISP_OK);
  EXPECT_EQ(again, encoded);
}

TEST(IspFile, EmptyFileKeepsItsDate) {
  const std::vector<std::uint8_t> bytes = to_bytes(isp_fixture_bytes(12345, {}));
  // Without records the file is the 6-byte header alone, which is valid and still carries a date.
  ASSERT_EQ(bytes.size(), ISP_HEADER_SIZE);
  IspData data;
  ASSERT_EQ(decode_isp(bytes, data), ISP_OK);
  EXPECT_TRUE(data.nodes.empty());
  EXPECT_EQ(data.newest_date, 12345);
}

TEST(IspFile, EveryShortPrefixIsDamaged) {
  const std::vector<std::uint8_t> full =
      to_bytes(isp_fixture_bytes(1700000600, sample_records()));
  // Runs from the empty file to one byte short of the whole. The last record's PATH ends the file,
  // so even the loss of a single byte cuts into an address.
  for (std::size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    // A copy of exactly this length, so that AddressSanitizer sees any read
    // beyond it.
    const std::vector<std::uint8_t> prefix(full.begin(),
                                           full.begin() + length);
    IspData data;
    EXPECT_EQ(decode_isp(prefix, data), ISP_DAMAGED);
  }
}

TEST(IspFile, RefusesCountsAndOffsetsPastTheEnd) {
  const std::string good = isp_fixture_bytes(1700000600, sample_records());
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int width;
  };
  // Two cases sit close to a limit. An offset of 0xFFFFFFFF plus 16 bytes of lists wraps to 15 in
  // 32 bits, which would look like a place inside the file. A path count of 3 is one too many:
  // five addresses from 70 reach 90 in a file of 86 bytes.
  const Case cases[] = {
      {"record count", 0, 4, 2},
      {"offset past the end", isp_fixture_record_at(1) + 8, 0xFFFFFFF0u, 4},
      {"offset near 4 GiB", isp_fixture_record_at(2) + 8, 0xFFFFFFFFu, 4},
      {"seen count", isp_fixture_record_at(2) + 12, 0xFFFF, 2},
      {"path count", isp_fixture_record_at(2) + 14, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    if (c.width == 2)
      patch_u16le(bad, c.offset, static_cast<std::uint16_t>(c.value));
    else
      patch_u32le(bad, c.offset, c.value);
    IspData data;
    EXPECT_EQ(decode_isp(to_bytes(bad), data), ISP_DAMAGED);

    ScratchDir dir;
    dir.write("echo.isp", bad);
    IspReader reader;
    // The same bytes go through the record-by-record reader. It may refuse them at open or only
    // when lists are read, and the test accepts either.
    const int opened = reader.open(dir.file("echo.isp"));
    if (opened != ISP_OK) {
      EXPECT_EQ(opened, ISP_DAMAGED);  // the count: caught at the header
      continue;
    }
    // Damage in one record need not spoil the others, so all are tried and a failure is
    // remembered; a good record after it does not clear it.
    int worst = ISP_OK;
    for (std::uint32_t i = 0; i < reader.header().record_count; ++i) {
      IspRecord record;
      ASSERT_EQ(reader.read_record(i, record), ISP_OK);
      std::vector<NodeAddr> seen, path;
      const int result = reader.read_lists(record, seen, path);
      if (result != ISP_OK) worst = result;
    }
    EXPECT_EQ(worst, ISP_DAMAGED);
  }
}

TEST(IspFile, HeaderOfMissingShortAndLyingFiles) {
  ScratchDir dir;
  // Non-zero to begin with, so that the zeros checked below prove that a missing file clears the
  // header instead of leaving it as it was.
  IspHeader header{7, 7};
  EXPECT_EQ(read_isp_header(dir.file("none.isp"), header), ISP_MISSING);
  EXPECT_EQ(header.record_count, 0);
  EXPECT_EQ(header.newest_date, 0);

  const std::string full = isp_fixture_bytes(1700000600, sample_records());
  dir.write("short.isp", full.substr(0, 5));
  EXPECT_EQ(read_isp_header(dir.file("short.isp"), header), ISP_DAMAGED);
  // The header's count promises a table longer than the file.
  dir.write("table.isp", full.substr(0, 6 + 16 * 2));
  EXPECT_EQ(read_isp_header(dir.file("table.isp"), header), ISP_DAMAGED);

  dir.write("good.isp", full);
  std::string found;
  // The optional third argument receives the path of the file that was actually found.
  ASSERT_EQ(read_isp_header(dir.file("good.isp"), header, &found), ISP_OK);
  EXPECT_EQ(header.record_count, 3);
  EXPECT_EQ(header.newest_date, 1700000600);
  EXPECT_EQ(found, dir.file("good.isp"));

  // A directory of that name is not a normal file.
  dir.write("sub/x", "");
  EXPECT_EQ(read_isp_header(dir.file("sub"), header), ISP_MISSING);
}

TEST(IspFile, ReaderGivesRecordsAndListsAtTheirOffsets) {
  ScratchDir dir;
  dir.write("echo.isp", isp_fixture_bytes(1700000600, sample_records()));
  IspReader reader;
  ASSERT_EQ(reader.open(dir.file("echo.isp")), ISP_OK);
  ASSERT_EQ(reader.header().record_count, 3);
  const std::vector<IspFixtureRecord> expected = sample_records();
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    IspRecord record;
    ASSERT_EQ(reader.read_record(i, record), ISP_OK);
    EXPECT_EQ(record.addr, expected[i].addr);
    EXPECT_EQ(record.date, expected[i].date);
    std::vector<NodeAddr> seen, path;
    ASSERT_EQ(reader.read_lists(record, seen, path), ISP_OK);
    EXPECT_EQ(seen, expected[i].seen);
    EXPECT_EQ(path, expected[i].path);
  }
  IspRecord record;
  // Valid indexes are 0 to 2. Index 3 would fall on the list bytes behind the table, so it has to
  // be refused and not read as a record.
  EXPECT_EQ(reader.read_record(3, record), ISP_DAMAGED);
}

TEST(IspFile, WriteReplacesTheOldFileWhole) {
  ScratchDir dir;
  dir.write("echo.isp", "old contents");
  const IspData data = as_data(1700000600, sample_records());
  ASSERT_EQ(write_isp_file(dir.file("echo.isp"), data), ISP_OK);
  EXPECT_EQ(dir.read("echo.isp"), isp_fixture_bytes(1700000600, sample_records()));
  // The directory holds the one file again: a successful write leaves no working file beside it.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.isp"});

  IspData back;
  ASSERT_EQ(read_isp_file(dir.file("echo.isp"), back), ISP_OK);
  expect_same(back, data);
}

TEST(IspFile, CountsThatWouldWrapAreRefusedAndNothingIsWritten) {
  IspData too_many_nodes;
  // Counts are 16 bits wide in the file, so 65536 would be stored as 0. The limit applies to the
  // records and to each of the two lists; 65535 still fits.
  too_many_nodes.nodes.resize(65536);
  IspData too_long_seen;
  too_long_seen.nodes.push_back({{5020, 1}, 0, std::vector<NodeAddr>(65536), {}});
  IspData too_long_path;
  too_long_path.nodes.push_back({{5020, 1}, 0, {}, std::vector<NodeAddr>(65536)});
  IspData just_fits;
  just_fits.nodes.resize(65535);

  for (const IspData* data : {&too_many_nodes, &too_long_seen, &too_long_path}) {
    ScratchDir dir;
    dir.write("echo.isp", "old");
    // Filled beforehand to show that the encoder refuses before it touches the output, not after
    // writing part of it.
    std::vector<std::uint8_t> out{1, 2, 3};
    EXPECT_EQ(encode_isp(*data, out), ISP_TOO_MANY);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(write_isp_file(dir.file("echo.isp"), *data), ISP_TOO_MANY);
    EXPECT_EQ(dir.read("echo.isp"), "old");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.isp"});
  }
  std::vector<std::uint8_t> out;
  ASSERT_EQ(encode_isp(just_fits, out), ISP_OK);
  // The record count is the first field, so 65535 shows as two FF bytes.
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
}

TEST(IspFile, FailedWriteLeavesTheOldFile) {
  ScratchDir dir;
  dir.write("echo.isp", "old");
  // The file is reached through a link into a directory that is gone: no
  // new file can be made beside the file the link names.
  ASSERT_EQ(::symlink("gone/echo.isp", dir.file("link.isp").c_str()), 0);
  EXPECT_EQ(write_isp_file(dir.file("link.isp"), as_data(1, sample_records())),
            ISP_CANNOT_WRITE);
  EXPECT_EQ(dir.read("echo.isp"), "old");
  // The link is still there and nothing new has appeared: a failed write cleans up after itself.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"echo.isp", "link.isp"}));
}

TEST(IspFile, FindsAFileInAnyCaseAndRewritesItUnderItsName) {
  ScratchDir dir;
  dir.write("ECHO.ISP", isp_fixture_bytes(5, {}));
  IspHeader header;
  std::string found;
  ASSERT_EQ(read_isp_header(dir.file("echo.isp"), header, &found), ISP_OK);
  EXPECT_EQ(found, dir.file("ECHO.ISP"));
  EXPECT_EQ(header.newest_date, 5);

  // The write looks the name up regardless of case as well. Otherwise a file system that tells
  // case apart would end up with both echo.isp and ECHO.ISP.
  ASSERT_EQ(write_isp_file(dir.file("echo.isp"), as_data(9, sample_records())),
            ISP_OK);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"ECHO.ISP"});
  EXPECT_EQ(dir.read("ECHO.ISP"), isp_fixture_bytes(9, sample_records()));
}
