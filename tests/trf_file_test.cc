// The .trf codec, the sequential reader and the block writer: exact bytes,
// round trips, large blocks, and refusal of short or lying files.
#include "lib/trf_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trf_writer.h"

namespace {


std::string to_string(const std::vector<std::uint8_t>& v) {
  return {v.begin(), v.end()};
}

// Author 0:0/0.0 first, two authors that differ only in the point, and a
// last block with entries so that every cut shows.
std::vector<TrfFixtureBlock> sample_blocks() {
  // With 6 bytes of header, 10 of head per block and 8 per entry, this is 6 + 18 + 26 + 26 = 76
  // bytes. The size 0xFFFFFFFF would be lost in a signed or narrower type.
  return {
      {{0, 0, 0, 0}, {{1600000000, 100}}},
      {{2, 5020, 12, 0}, {{1600000100, 2048}, {1600000200, 70000}}},
      {{2, 5020, 12, 3}, {{1700000000, 1}, {1700000001, 0xFFFFFFFFu}}},
  };
}

// Builds the codec's view of the blocks that the fixture writer also gets, so both start from the
// same values. newest_date is taken as given, not worked out from the entries.
TrfData as_data(std::int32_t newest_date,
                const std::vector<TrfFixtureBlock>& blocks) {
  TrfData data;
  data.newest_date = newest_date;
  for (const TrfFixtureBlock& b : blocks) {
    TrfBlock block;
    block.author = b.author;
    for (const TrfFixtureEntry& e : b.entries)
      block.entries.push_back({e.date, e.size});
    data.blocks.push_back(block);
  }
  return data;
}

// The sizes use ASSERT because the loops index b by a's counts. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void expect_same(const TrfData& a, const TrfData& b) {
  EXPECT_EQ(a.newest_date, b.newest_date);
  ASSERT_EQ(a.blocks.size(), b.blocks.size());
  for (std::size_t i = 0; i < a.blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.blocks[i].author, b.blocks[i].author);
    ASSERT_EQ(a.blocks[i].entries.size(), b.blocks[i].entries.size());
    for (std::size_t k = 0; k < a.blocks[i].entries.size(); ++k) {
      EXPECT_EQ(a.blocks[i].entries[k].date, b.blocks[i].entries[k].date);
      EXPECT_EQ(a.blocks[i].entries[k].size, b.blocks[i].entries[k].size);
    }
  }
}

}  // namespace

TEST(TrfFile, EncodesTheKnownBlockBytes) {
  std::vector<std::uint8_t> out;
  // Each call appends to out, so the three results stand one after another in file order. Numbers
  // are little-endian: 0x01020304 becomes 04 03 02 01.
  encode_trf_header({1, 0x01020304}, out);
  encode_trf_block_head({{2, 5020, 12, 3}, 1}, out);
  encode_trf_entry({0xFFFFFFFFu, 0x00010203}, out);
  const std::vector<std::uint8_t> expected = {
      0x01, 0x00, 0x04, 0x03, 0x02, 0x01,              // header
      0x02, 0x00, 0x9C, 0x13, 0x0C, 0x00, 0x03, 0x00,  // 2:5020/12.3
      0x01, 0x00,                                      // one entry
      0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x02, 0x01, 0x00,  // 2106, size
  };
  EXPECT_EQ(out, expected);
}

TEST(TrfFile, RoundTripMatchesTheIndependentWriter) {
  // The expected bytes come from the fixture writer, not the codec: a mistake made alike in
  // encode_trf and decode_trf would pass a plain round trip.
  const std::string fixture = trf_fixture_bytes(1700000001, sample_blocks());
  const TrfData data = as_data(1700000001, sample_blocks());
  std::vector<std::uint8_t> encoded;
  ASSERT_EQ(encode_trf(data, encoded), TRF_OK);
  EXPECT_EQ(to_string(encoded), fixture);

  TrfData decoded;
  ASSERT_EQ(decode_trf(encoded, decoded), TRF_OK);
  expect_same(decoded, data);
  std::vector<std::uint8_t> again;
  ASSERT_EQ(encode_trf(decoded, again), TRF_OK);
  EXPECT_EQ(again, encoded);
}

TEST(TrfFile, EveryShortPrefixIsDamaged) {
  const std::string full = trf_fixture_bytes(1700000001, sample_blocks());
  ScratchDir dir;
  // Even a cut on a block boundary has to be refused. The first 24 bytes hold the header and one
  // complete block, yet the header still announces 3 authors.
  for (std::size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<std::uint8_t> prefix(full.begin(), full.begin() + length);
    TrfData data;
    EXPECT_EQ(decode_trf(prefix, data), TRF_DAMAGED);

    // The sequential reader meets the cut somewhere, never past it.
    dir.write("cut.trf", full.substr(0, length));
    TrfReader reader;
    int result = reader.open(dir.file("cut.trf"));
    TrfBlock block;
    while (result == TRF_OK) result = reader.next_block(block);
    // A result of TRF_END here would mean that the cut file was taken for a complete one.
    EXPECT_EQ(result, TRF_DAMAGED);
  }
}

TEST(TrfFile, HeaderOfMissingShortAndLyingFiles) {
  ScratchDir dir;
  // Both fields start as 9, so the zeros expected after TRF_MISSING must have been written by the
  // call.
  TrfHeader header{9, 9};
  EXPECT_EQ(read_trf_header(dir.file("none.trf"), header), TRF_MISSING);
  EXPECT_EQ(header.author_count, 0);
  EXPECT_EQ(header.newest_date, 0);

  // The length is given because the string holds zero bytes; without it std::string would stop
  // after the first byte.
  dir.write("short.trf", std::string("\x01\x00\x00\x00\x00", 5));
  EXPECT_EQ(read_trf_header(dir.file("short.trf"), header), TRF_DAMAGED);

  // 1000 authors announced, room for one block head.
  std::string lying = trf_fixture_bytes(5, {{{2, 1, 1, 0}, {{5, 1}}}});
  // 1000 block heads need at least 10000 bytes and this file has 24, so comparing the count with
  // the file size is enough to refuse it.
  patch_u16le(lying, 0, 1000);
  dir.write("lying.trf", lying);
  EXPECT_EQ(read_trf_header(dir.file("lying.trf"), header), TRF_DAMAGED);

  // Every entry aged out: six bytes, and the date still bounds the next run.
  dir.write("empty.trf", trf_fixture_bytes(1234567, {}));
  ASSERT_EQ(read_trf_header(dir.file("empty.trf"), header), TRF_OK);
  EXPECT_EQ(header.author_count, 0);
  EXPECT_EQ(header.newest_date, 1234567);
}

TEST(TrfFile, ReaderSkipsBlocksOfSixtyFourKilobytesAndMore) {
  std::vector<TrfFixtureBlock> blocks = {{{2, 5020, 1, 0}, {}},
                                         {{2, 5020, 2, 0}, {}},
                                         {{2, 5020, 3, 0}, {{42, 7}}}};
  // 8192 entries of 8 bytes make a byte count that wraps to 0 in 16 bits; the next block takes
  // 524280 bytes. A skip of the wrong length would look for the following head in the wrong place.
  blocks[0].entries.resize(8192, {1, 1});   // exactly 65536 bytes
  blocks[1].entries.resize(65535, {2, 2});  // the largest block
  ScratchDir dir;
  dir.write("big.trf", trf_fixture_bytes(42, blocks));

  TrfReader reader;
  ASSERT_EQ(reader.open(dir.file("big.trf")), TRF_OK);
  TrfBlockHead head;
  ASSERT_EQ(reader.next_block_head(head), TRF_OK);
  EXPECT_EQ(head.entry_count, 8192);
  ASSERT_EQ(reader.skip_entries(), TRF_OK);
  ASSERT_EQ(reader.next_block_head(head), TRF_OK);
  EXPECT_EQ(head.entry_count, 65535);
  // Entries not asked for are skipped by the next head.
  ASSERT_EQ(reader.next_block_head(head), TRF_OK);
  EXPECT_EQ(head.author.node, 3);
  std::vector<TrfEntry> entries;
  ASSERT_EQ(reader.read_entries(entries), TRF_OK);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, 42);
  EXPECT_EQ(entries[0].size, 7u);
  EXPECT_EQ(reader.next_block_head(head), TRF_END);
}

TEST(TrfFile, WriterStreamsBlocksAndReplacesOnFinish) {
  ScratchDir dir;
  dir.write("echo.trf", "old");
  const TrfData data = as_data(1700000001, sample_blocks());
  {
    TrfWriter writer;
    ASSERT_EQ(writer.begin(dir.file("echo.trf")), TRF_OK);
    // These values are placeholders. The finished file must equal the fixture with 3 authors and
    // date 1700000001, so finish has to put the real count and date in their place.
    ASSERT_EQ(writer.write_header({77, 77}), TRF_OK);
    for (const TrfBlock& block : data.blocks)
      ASSERT_EQ(writer.write_block(block.author, block.entries), TRF_OK);
    EXPECT_EQ(dir.read("echo.trf"), "old");  // untouched until finish
    EXPECT_EQ(writer.blocks_written(), 3u);
    ASSERT_EQ(writer.finish(1700000001), TRF_OK);
  }
  EXPECT_EQ(dir.read("echo.trf"), trf_fixture_bytes(1700000001, sample_blocks()));
  // Only echo.trf may remain: whatever file the writer filled before finish is gone.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.trf"});

  TrfData back;
  ASSERT_EQ(read_trf_file(dir.file("echo.trf"), back), TRF_OK);
  expect_same(back, data);
}

TEST(TrfFile, AbandonedOrOverflowingWriteLeavesTheOldFile) {
  ScratchDir dir;
  dir.write("echo.trf", "old");
  {
    TrfWriter writer;
    ASSERT_EQ(writer.begin(dir.file("echo.trf")), TRF_OK);
    ASSERT_EQ(writer.write_header({}), TRF_OK);
    // One more than a 16-bit entry count can hold; cut to 16 bits, 65536 would read as 0.
    const std::vector<TrfEntry> too_many(65536);
    EXPECT_EQ(writer.write_block({2, 1, 1, 0}, too_many), TRF_TOO_MANY);
    EXPECT_EQ(writer.blocks_written(), 0u);
  }  // never finished
  EXPECT_EQ(dir.read("echo.trf"), "old");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"echo.trf"});

  TrfData data;
  data.blocks.resize(65536);
  EXPECT_EQ(write_trf_file(dir.file("echo.trf"), data), TRF_TOO_MANY);
  EXPECT_EQ(dir.read("echo.trf"), "old");
}

TEST(TrfFile, WriterRefusesTheBlockAfterTheLastCountable) {
  ScratchDir dir;
  TrfWriter writer;
  ASSERT_EQ(writer.begin(dir.file("echo.trf")), TRF_OK);
  ASSERT_EQ(writer.write_header({}), TRF_OK);
  const std::vector<TrfEntry> one = {{1, 1}};
  for (std::uint32_t i = 0; i < 65535; ++i)
    ASSERT_EQ(writer.write_block({2, 1, static_cast<std::uint16_t>(i), 0}, one),
              TRF_OK);
  // The refusal does not spoil the writer: finish still succeeds and keeps the 65535 blocks
  // already written.
  EXPECT_EQ(writer.write_block({2, 2, 0, 0}, one), TRF_TOO_MANY);
  ASSERT_EQ(writer.finish(1), TRF_OK);
  const std::string bytes = dir.read("echo.trf");
  EXPECT_EQ(peek_u16le(bytes, 0), 65535);
  EXPECT_EQ(bytes.size(), 6u + 65535u * 18u);
}

TEST(TrfFile, AnEntryCountPastTheEndIsDamagedWhetherReadOrSkipped) {
  std::string bytes = trf_fixture_bytes(1700000001, sample_blocks());
  // The count follows the 6-byte header and the 8 address bytes. 65535 entries would need 524280
  // bytes, far more than the 76 in the file.
  patch_u16le(bytes, 6 + 8, 0xFFFF);  // first block claims 65535 entries
  TrfData data;
  EXPECT_EQ(decode_trf({reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        bytes.size()},
                       data),
            TRF_DAMAGED);
  ScratchDir dir;
  dir.write("echo.trf", bytes);
  // Skipping needs its own check, because seeking past the end of a file usually succeeds and
  // would hide the missing entries.
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skip" : "read");
    TrfReader reader;
    ASSERT_EQ(reader.open(dir.file("echo.trf")), TRF_OK);
    TrfBlockHead head;
    ASSERT_EQ(reader.next_block_head(head), TRF_OK);
    EXPECT_EQ(head.entry_count, 0xFFFF);
    std::vector<TrfEntry> entries;
    EXPECT_EQ(skip ? reader.skip_entries() : reader.read_entries(entries),
              TRF_DAMAGED);
  }
}
