// em_grow against the plain reference on many generated .isp files: random
// networks whose topology changes between messages, records that contradict
// each other, nets whose text order is not their numeric order, node numbers
// above 32767. The .ptr and .snl must be identical, byte for byte.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text_out.h"
#include "tests/grow/reference_grow.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Network {
  std::vector<NodeAddr> nodes;  // nodes[0] is the collecting system
  std::vector<int> parent;      // index of an earlier node; -1 for the root
};

Network random_network(std::mt19937& rng, int min_size, int spread) {
  static const std::uint16_t nets[] = {2,   10,  100,  1000, 45,
                                       450, 459, 5020, 30,   200};
  Network net;
  const int net_count = 1 + static_cast<int>(rng() % 4);
  std::vector<std::uint16_t> chosen;
  for (int i = 0; i < net_count; ++i) chosen.push_back(nets[rng() % 10]);
  const int size = min_size + static_cast<int>(rng() % spread);
  while (static_cast<int>(net.nodes.size()) < size) {
    std::uint16_t node = static_cast<std::uint16_t>(1 + rng() % 25);
    if (rng() % 6 == 0)
      node = static_cast<std::uint16_t>(32760 + rng() % 40000);
    const NodeAddr a{chosen[rng() % chosen.size()], node};
    bool known = false;
    for (const NodeAddr& b : net.nodes) known = known || b == a;
    if (known) continue;
    net.parent.push_back(
        net.nodes.empty() ? -1 : static_cast<int>(rng() % net.nodes.size()));
    net.nodes.push_back(a);
  }
  return net;
}

// `sparse`: besides the mixture above, many own SEEN-BY lists that are empty
// or hold only the route, and few distinct dates, so that siblings without
// entries, candidate lists that run empty and ties are common.
// `date_base` shifts every date (dates wrap as the 32-bit words do).
std::vector<IspFixtureRecord> random_records(std::mt19937& rng, Network& net,
                                             int max_records,
                                             bool sparse = false,
                                             std::uint32_t date_base = 0) {
  std::vector<IspFixtureRecord> records;
  const int count = 1 + static_cast<int>(rng() % max_records);
  const int n = static_cast<int>(net.nodes.size());
  // Only some nodes ever write; the rest are seen in SEEN-BY lines only.
  const int writers = std::max(2, n / 2);
  for (int r = 0; r < count; ++r) {
    if (rng() % 3 == 0) {  // the topology changes
      const int moved = 1 + static_cast<int>(rng() % (n - 1));
      net.parent[moved] = static_cast<int>(rng() % moved);
    }
    IspFixtureRecord rec;
    int x = static_cast<int>(rng() % writers);
    std::vector<int> route;
    for (int y = x; y != -1; y = net.parent[y]) route.push_back(y);
    for (int y : route) rec.path.push_back(net.nodes[y]);
    switch (rng() % 40) {
      case 0:
        rec.path.pop_back();
        break;  // no root
      case 1:
        rec.path.insert(rec.path.begin() + 1, rec.path[0]);
        break;  // loop
      case 2:
        rec.path.clear();
        break;
      case 3:
        rec.path.insert(rec.path.begin(), net.nodes[rng() % n]);
        break;
      default:
        break;
    }
    // SEEN-BY: the route and nodes near it, some random others, sometimes
    // with repeats and unsorted.
    for (int y = 0; y < n; ++y) {
      bool near = false;
      for (int z : route) near = near || y == z || net.parent[y] == z;
      if ((near && rng() % 5 != 0) || rng() % 6 == 0)
        rec.seen.push_back(net.nodes[y]);
    }
    if (!rec.seen.empty() && rng() % 5 == 0) rec.seen.push_back(rec.seen[0]);
    if (rng() % 3 == 0) std::shuffle(rec.seen.begin(), rec.seen.end(), rng);
    rec.date = static_cast<std::int32_t>(1000 * (rng() % 8));
    if (rng() % 10 == 0) rec.date = -static_cast<std::int32_t>(rng() % 5000);
    if (sparse) {
      switch (rng() % 4) {
        case 0:
          rec.seen.clear();
          break;
        case 1:
          rec.seen = rec.path;
          break;
        default:
          break;
      }
      rec.date = static_cast<std::int32_t>(5 * (rng() % 3));
    }
    rec.date += date_base;
    rec.addr = rec.path.empty() || rng() % 12 == 0 ? net.nodes[rng() % n]
                                                   : rec.path[0];
    records.push_back(rec);
  }
  return records;
}

// The same file with the records' lists laid out in the reverse order of the
// table: readers locate lists by offset only, so nothing may depend on the
// lists following the table in order.
std::string with_lists_reversed(const std::string& isp) {
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(isp[at]) |
                                      static_cast<unsigned char>(isp[at + 1])
                                          << 8);
  };
  const std::uint32_t count = u16(0);
  std::string out = isp.substr(0, 6 + 16 * static_cast<std::size_t>(count));
  for (std::uint32_t r = count; r-- > 0;) {
    const std::size_t at = isp_fixture_record_at(r);
    const std::uint32_t offset = u16(at + 8) | (u16(at + 10) << 16);
    const std::size_t bytes = 4 * (std::size_t{u16(at + 12)} + u16(at + 14));
    const auto moved = static_cast<std::uint32_t>(out.size());
    for (int b = 0; b < 4; ++b)
      out[at + 8 + b] = static_cast<char>(moved >> (8 * b));
    out += isp.substr(offset, bytes);
  }
  return out;
}

struct Tally {
  int built = 0, starred = 0, suspect = 0, deleted = 0;
};

void compare_rounds(std::uint32_t seed, int rounds, int min_size, int spread,
                    int max_records, Tally& tally, bool sparse = false,
                    std::uint32_t date_base = 0, bool lists_reversed = false) {
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    Network net = random_network(rng, min_size, spread);
    std::string isp = isp_fixture_bytes(
        9000 + date_base,
        random_records(rng, net, max_records, sparse, date_base));
    if (lists_reversed) isp = with_lists_reversed(isp);
    const bool check = round % 4 != 1;
    const bool extended = round % 4 != 2;
    SCOPED_TRACE(testing::Message() << "round " << round << " check " << check
                                    << " ext " << extended);
    const ReferenceResult want = reference_grow(isp, check, extended);
    ScratchDir dir;
    dir.write("area.isp", isp);
    std::vector<std::string> args{dir.file("area")};
    if (!check) args.push_back("nocheck");
    if (!extended) args.push_back("noext");
    const RunResult got = run_program("em_grow", args);
    ASSERT_EQ(got.exit_code, want.exit_code) << got.out;
    std::string printed =
        "Пакет ECHOMAP v. 2.14, Программа построения дерева путей\n";
    for (const std::string& line : want.lines) printed += line;
    if (want.exit_code == 0)
      printed += "Sorting...\nSave tree...\nSorting...\nSave SEEN-BY...\n";
    ASSERT_EQ(got.out, encode_text(printed, Charset::cp866));
    if (want.exit_code != 0) continue;
    ++tally.built;
    ASSERT_EQ(dir.read("area.ptr"), want.ptr);
    ASSERT_EQ(dir.read("area.snl"), want.snl);
    for (std::size_t i = 24; i < want.ptr.size(); i += 35) {
      tally.starred += want.ptr[i] == '*';
      tally.suspect += want.ptr[i] == '?';
    }
    tally.deleted += got.out.find("deleted") != std::string::npos;
  }
}

}  // namespace

TEST(GrowCompare, MatchesThePlainWalksOnSmallNetworks) {
  Tally tally;
  compare_rounds(20261220, 300, 4, 30, 20, tally);
  // The inputs must reach every stage for the comparison to mean much.
  EXPECT_GT(tally.built, 150);
  EXPECT_GT(tally.starred, 50);
  EXPECT_GT(tally.suspect, 50);
  EXPECT_GT(tally.deleted, 10);
}

TEST(GrowCompare, MatchesThePlainWalksOnLargerNetworks) {
  Tally tally;
  compare_rounds(4242, 150, 60, 80, 60, tally);
  EXPECT_GT(tally.built, 80);
  EXPECT_GT(tally.starred, 80);
  EXPECT_GT(tally.suspect, 80);
}

TEST(GrowCompare, MatchesThePlainWalksOnSparseSeenByLists) {
  Tally tally;
  compare_rounds(777, 300, 4, 20, 25, tally, true);
  EXPECT_GT(tally.built, 150);
  EXPECT_GT(tally.starred, 30);
  EXPECT_GT(tally.suspect, 30);
  EXPECT_GT(tally.deleted, 10);
}

// Dates on both sides of 2038-01-19 03:14:07, the last one a signed word
// holds, and that very second itself: it is a date like any other, not the
// "no sibling" of the first phase of the extension.
TEST(GrowCompare, MatchesThePlainWalksAcross2038) {
  Tally tally;
  compare_rounds(2038, 200, 4, 30, 20, tally, false, 2147483647u - 4000);
  compare_rounds(2039, 200, 4, 20, 25, tally, true, 2147483647u - 5);
  EXPECT_GT(tally.built, 200);
  EXPECT_GT(tally.starred, 50);
  EXPECT_GT(tally.suspect, 50);
}

TEST(GrowCompare, MatchesThePlainWalksWithListsOutOfTableOrder) {
  Tally tally;
  compare_rounds(1512, 150, 4, 30, 20, tally, false, 0, true);
  compare_rounds(1513, 150, 4, 20, 25, tally, true, 0, true);
  EXPECT_GT(tally.built, 150);
  EXPECT_GT(tally.starred, 50);
  EXPECT_GT(tally.suspect, 50);
}
