// The order of a block's new entries is the order in which the package's
// Shell sort leaves equal authors (the traffic is sorted by author only).
// The program sorts by precomputed keys, pass by pass; here its .trf is held
// against the plain sort with the literal comparison, on generated runs.

#include <gtest/gtest.h>

#include <random>
#include <span>

#include "lib/echo_sort.h"
#include "lib/node_addr.h"
#include "tests/inbound/inbound_fixture.h"

namespace inbound_test {
namespace {

struct Counted {
  FullAddr author;
  std::uint32_t size;
};

TEST(InboundTrafficOrder, EqualAuthorsKeepTheOrderOfTheLiteralSort) {
  const FullAddr authors[] = {{2, 5020, 10, 0}, {2, 5020, 10, 1},
                              {2, 463, 1, 0},   {2, 1000, 7, 0},
                              {1, 50, 3, 0},    {2, 5020, 9, 0}};
  std::mt19937 random(20261220);
  for (const int count : {7, 300, 2500}) {
    SCOPED_TRACE(count);
    PacketWriter packet(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0},
                        {2, 100, 1, 0});
    std::vector<Counted> counted;
    for (int i = 0; i < count; ++i) {
      const FullAddr& a = authors[random() % std::size(authors)];
      char address[40];
      std::snprintf(address, sizeof address, "%u:%u/%u.%u", a.zone, a.net,
                    a.node, a.point);
      // The body's length tells the messages apart in the file.
      const std::vector<std::string> lines{std::string(i, 'x'),
                                           origin_line("x", address)};
      packet.add_echo("A", lines);
      std::uint32_t size = 7 + 1;  // "AREA:A\r" and the NUL
      for (const std::string& l : lines) size += l.size() + 1;
      counted.push_back({a, size});
    }
    Node node;
    node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
    node.packet("1.pkt", packet.finish());
    const RunResult r = node.run({"noserv"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // The plain sort with the literal address comparison.
    shell_sort(std::span<Counted>(counted),
               [](const Counted& a, const Counted& b) {
                 return compare_full_addr(a.author, b.author) > 0;
               });
    std::vector<TrfBlock> blocks;
    for (const Counted& c : counted) {
      const PacketAddr author{c.author.zone, c.author.net, c.author.node,
                              c.author.point};
      const bool same = !blocks.empty() &&
                        blocks.back().author.zone == author.zone &&
                        blocks.back().author.net == author.net &&
                        blocks.back().author.node == author.node &&
                        blocks.back().author.point == author.point;
      if (!same) blocks.push_back({author, {}});
      blocks.back().entries.push_back({NOW, c.size});
    }
    EXPECT_EQ(node.trf("a"), trf_bytes(NOW, blocks));
  }
}

}  // namespace
}  // namespace inbound_test
