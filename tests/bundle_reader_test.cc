// The bundle reader: which names are bundles, the packet members in name
// order whatever the archive's order, and the refusal of damaged, foreign
// and oversized archives without reading outside them.

#include "lib/bundle_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bundle_writer.h"

namespace {

// Archives are built as byte strings in memory and handed to read_all, which opens them without a
// file and copies what the reader's callback receives into Visited records. The tests then compare
// two levels of outcome: the return code for the whole bundle and the status of each member. The
// two differ on purpose, since a bundle can succeed while one member is damaged. Name checks and
// name printing need no archive and are called directly.
struct Visited {
  std::string name;
  int status;
  std::string bytes;
};

// Appends to visited and does not clear it, so a caller that reuses the vector must empty it
// between runs.
int read_all(const std::string& archive, std::vector<Visited>& visited,
             std::string& foreign, ExpansionLimit limit = {}) {
  // The span only borrows the archive's storage. That is enough here because the caller's string,
  // even a temporary, outlives the call.
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  return read_bundle_packets(
      [bytes](ArchiveReader& r) { return r.open_memory(bytes); },
      [&visited](const BundleMember& m) {
        visited.push_back(
            {m.name, m.status,
             std::string(reinterpret_cast<const char*>(m.bytes.data()),
                         m.bytes.size())});
        // Returns 0 for a bad member too, so whether reading goes on is left to the reader and not
        // to this helper.
        return 0;
      },
      foreign, limit);
}

TEST(BundleName, OnlyArcmailNamesAreBundles) {
  struct Case {
    const char* name;
    bool bundle;
  };
  // An accepted name is eight hex digits, a dot, a two-letter day and one more letter or digit, in
  // either case.
  const Case cases[] = {
      {"0000fffe.mo0", true},  {"6B2317F0.SU9", true},
      {"6b2317f0.Fra", true},  {"abcdef01.saz", true},
      {"6b2317f0.xx0", false},  // no such day
      {"6b2317f0.mo", false},   {"6b2317f0.mo00", false},
      {"6b2317g0.mo0", false},  // not hex
      {"6b2317f0.mo_", false},  {"6b2317f0.pkt", false},
      {"6b2317f.mo0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_bundle_name(c.name), c.bundle);
  }
}

TEST(BundleReader, PacketMembersComeInNameOrder) {
  // The same members go into four containers in the order c, readme, A, b, so a sorted result
  // cannot come from the way one format stores them.
  for (const ArchiveKind kind : {ArchiveKind::ZIP, ArchiveKind::ZIP_STORED,
                                 ArchiveKind::TAR_GZ, ArchiveKind::SEVEN_ZIP}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string archive = write_archive(
        {{"c.pkt", "third"},
         {"readme.txt", "not a packet"},
         {"A.PKT", "first"},
         {"b.pkt", std::string(200000, 'x') + "second"}},
        kind);
    std::vector<Visited> visited;
    std::string foreign;
    ASSERT_EQ(read_all(archive, visited, foreign), BUNDLE_OK);
    ASSERT_EQ(visited.size(), 3u);
    EXPECT_EQ(visited[0].name, "A.PKT");  // byte order: capitals first
    EXPECT_EQ(visited[0].bytes, "first");
    EXPECT_EQ(visited[1].name, "b.pkt");
    // 200000 filler bytes plus the 6 of "second".
    EXPECT_EQ(visited[1].bytes.size(), 200006u);
    EXPECT_EQ(visited[2].bytes, "third");
    for (const Visited& v : visited) EXPECT_EQ(v.status, AR_OK);
  }
}

TEST(BundleReader, EveryCutArchiveIsRefusedOrReadInPart) {
  const std::string archive =
      write_archive({{"a.pkt", std::string(3000, 'a')},
                     {"b.pkt", std::string(3000, 'b')}});
  // Starts at 0, the empty input, and stops short of the whole archive, so each round has lost at
  // least one byte.
  for (std::size_t size = 0; size < archive.size(); size += 7) {
    SCOPED_TRACE(size);
    std::vector<Visited> visited;
    std::string foreign;
    const int rc = read_all(archive.substr(0, size), visited, foreign);
    // Whatever is handed out is whole; a cut that spares both members
    // (only the central directory lost) still reads them.
    for (const Visited& v : visited)
      if (v.status == AR_OK) EXPECT_EQ(v.bytes.size(), 3000u);
    // Success demands both members; a cut that loses one must not pass for a shorter but good
    // bundle.
    if (rc == BUNDLE_OK) EXPECT_EQ(visited.size(), 2u);
    else EXPECT_EQ(rc, BUNDLE_DAMAGED);
  }
}

TEST(BundleReader, ForeignAndUnknownFormatsAreNamedNotGuessed) {
  struct Case {
    std::string bytes;
    int result;
    const char* foreign;
  };
  // Signatures holding a zero byte are built with an explicit length, as a plain literal would end
  // there. The last two cases separate damaged from unknown: a ZIP signature followed by junk, and
  // an empty input, are both damaged.
  const Case cases[] = {
      {std::string("\x60\xea\x29\x00", 4) + std::string(60, '\0'),
       BUNDLE_UNKNOWN_FORMAT, "ARJ"},
      {std::string("\x1a\x08", 2) + "00000001.PKT" + std::string(40, '\0'),
       BUNDLE_UNKNOWN_FORMAT, "ARC"},
      {"just some text, not an archive at all\n", BUNDLE_UNKNOWN_FORMAT, ""},
      {std::string("PK\x03\x04", 4) + std::string(40, '\xff'), BUNDLE_DAMAGED,
       ""},
      {"", BUNDLE_DAMAGED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 8));
    std::vector<Visited> visited;
    std::string foreign;
    EXPECT_EQ(read_all(c.bytes, visited, foreign), c.result);
    EXPECT_EQ(foreign, c.foreign);
    EXPECT_TRUE(visited.empty());
  }
}

TEST(BundleReader, ExpansionIsBounded) {
  // 4 MiB of zeros compress to a few KiB: far beyond a ratio of 100.
  const std::string archive =
      write_archive({{"a.pkt", "small"},
                     {"b.pkt", std::string(std::size_t{4} << 20, '\0')},
                     {"c.pkt", "never reached"}});
  // A floor of 1 MiB lies below the 4 MiB of b.pkt, so the ratio can come into force in an archive
  // this small.
  ExpansionLimit limit;
  limit.ratio_floor = 1 << 20;
  std::vector<Visited> visited;
  std::string foreign;
  EXPECT_EQ(read_all(archive, visited, foreign, limit), BUNDLE_TOO_LARGE);
  // An oversized member is still reported, with no bytes, and ends the run: c.pkt is not visited.
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[0].status, AR_OK);
  EXPECT_EQ(visited[1].name, "b.pkt");
  EXPECT_EQ(visited[1].status, AR_TOO_LARGE);
  EXPECT_TRUE(visited[1].bytes.empty());

  // The absolute bound holds whatever the ratio.
  limit = ExpansionLimit{};
  // One byte more than allowed is enough: 1001 against 1000. The data is stored uncompressed, so
  // the ratio cannot be what refuses it.
  limit.member_max = 1000;
  visited.clear();
  EXPECT_EQ(read_all(write_archive({{"a.pkt", std::string(1001, 'q')}},
                                   ArchiveKind::ZIP_STORED),
                     visited, foreign, limit),
            BUNDLE_TOO_LARGE);
}

TEST(BundleReader, DamagedMemberDataIsReportedAndTheRestRead) {
  std::string archive = write_archive(
      {{"a.pkt", std::string(5000, 'a')}, {"b.pkt", std::string(5000, 'b')}},
      ArchiveKind::ZIP_STORED);
  // One byte of a's stored data changed: its CRC no longer holds.
  const std::size_t at = archive.find(std::string(100, 'a'));
  ASSERT_NE(at, std::string::npos);
  // Stored data appears verbatim, so the search finds the start of a's contents; the single letter
  // in its name is too short to match. Overwriting in place keeps the length, and b.pkt stays
  // where the archive says it is.
  archive[at + 50] = 'X';
  std::vector<Visited> visited;
  std::string foreign;
  // The bundle as a whole is fine although a member is not, so callers must look at each status.
  EXPECT_EQ(read_all(archive, visited, foreign), BUNDLE_OK);
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[0].status, AR_MEMBER_DAMAGED);
  EXPECT_TRUE(visited[0].bytes.empty());
  EXPECT_EQ(visited[1].status, AR_OK);
  EXPECT_EQ(visited[1].bytes, std::string(5000, 'b'));
}

TEST(BundleReader, MemberNamesArePrintable) {
  // Escape and newline each become one question mark, while the printable rest of the terminal
  // sequence stays.
  EXPECT_EQ(printable_name("a\x1b[2Jb\n.pkt"), "a?[2Jb?.pkt");
}

}  // namespace
