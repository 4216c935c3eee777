// Packets written hop by hop by a real tosser in a small network: the
// observer's inbound, collected with its own configuration, must give
// paths that follow the links of the network's topology and end at the
// observer through one of its links.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/inbound/inbound_fixture.h"
#include "tests/support/end_to_end.h"

namespace inbound_test {
namespace {

namespace fs = std::filesystem;

Entry parse_entry(const std::string& text) {  // "2:463/68"
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  return {static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1, slash))),
          static_cast<std::uint16_t>(std::stoi(text.substr(slash + 1)))};
}

// node -> its links, from the "node<TAB>links" lines of topology.txt.
std::map<Entry, std::set<Entry>> read_topology(const std::string& path) {
  std::map<Entry, std::set<Entry>> links;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    const Entry node = parse_entry(line.substr(0, tab));
    std::istringstream words(line.substr(tab + 1));
    std::string word;
    while (words >> word)
      if (word[0] != '+') links[node].insert(parse_entry(word));
  }
  return links;
}

std::uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::vector<IspRecord> read_isp(const std::string& b) {
  std::vector<IspRecord> records;
  if (b.size() < 6) {
    ADD_FAILURE() << "short .isp";
    return records;
  }
  const std::size_t count = u16(b, 0);
  std::size_t expected_offset = 6 + 16 * count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    IspRecord r;
    r.addr = {static_cast<std::uint16_t>(u16(b, at)),
              static_cast<std::uint16_t>(u16(b, at + 2))};
    const std::size_t offset = u16(b, at + 8) | (u16(b, at + 10) << 16);
    const std::size_t seen = u16(b, at + 12), path = u16(b, at + 14);
    EXPECT_EQ(offset, expected_offset);
    expected_offset += 4 * (seen + path);
    if (b.size() < offset + 4 * (seen + path)) {
      ADD_FAILURE() << "lists beyond the end";
      return records;
    }
    for (std::size_t k = 0; k < seen + path; ++k) {
      const Entry e{static_cast<std::uint16_t>(u16(b, offset + 4 * k)),
                    static_cast<std::uint16_t>(u16(b, offset + 4 * k + 2))};
      (k < seen ? r.seen : r.path).push_back(e);
    }
    records.push_back(r);
  }
  EXPECT_EQ(b.size(), expected_offset);
  return records;
}

// Collects the inbound of one node with its configuration (on a copy: the
// run renames bad packets) and holds the .isp files against the topology:
// every path starts at its entry node, follows links of the network and
// ends at the node (the root) through one of its links. Returns the last
// hops before the node.
std::set<Entry> collect_node(const std::string& config,
                             const std::string& folder, Entry node) {
  const fs::path simnet = fs::path(shared_samples_dir()) / "packets/simnet";
  ScratchDir dir;
  fs::copy(simnet / config, fs::path(dir.path()) / config);
  fs::create_directories(fs::path(dir.path()) / "inbound");
  fs::copy(simnet / "inbound" / folder,
           fs::path(dir.path()) / "inbound" / folder);
  // The samples may be read-only; the copy must not be.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    fs::permissions(
        entry.path(),
        fs::perms::owner_read | fs::perms::owner_write |
            (entry.is_directory() ? fs::perms::owner_exec : fs::perms::none),
        fs::perm_options::add);
  auto count_files = [](const fs::path& d) {
    return std::distance(fs::directory_iterator(d), fs::directory_iterator());
  };
  const auto packets = count_files(simnet / "inbound" / folder);

  const RunOptions options = utf8_run(dir.path());
  const std::string root =
      "root:" + std::to_string(node.first) + "/" + std::to_string(node.second);
  const RunResult r = run_program("em_inbound", {config, root}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("переименован"), std::string::npos) << r.err;
  EXPECT_EQ(count_files(fs::path(dir.path()) / "inbound" / folder), packets);

  const auto topology = read_topology((simnet / "topology.txt").string());
  const std::set<Entry>& own_links = topology.at(node);
  std::set<Entry> last_hops;
  for (const char* base : {"su.general", "r50.sysop"}) {
    SCOPED_TRACE(base);
    EXPECT_TRUE(dir.exists(std::string(base) + ".trf"));
    const std::vector<IspRecord> records =
        read_isp(dir.read(std::string(base) + ".isp"));
    EXPECT_FALSE(records.empty());
    for (const IspRecord& rec : records) {
      if (rec.path.empty()) {
        ADD_FAILURE() << "empty path";
        continue;
      }
      EXPECT_EQ(rec.path.front(), rec.addr);
      EXPECT_EQ(rec.path.back(), node);  // the root ends every path
      EXPECT_TRUE(std::find(rec.seen.begin(), rec.seen.end(), node) !=
                  rec.seen.end());
      for (std::size_t k = 0; k + 1 < rec.path.size(); ++k) {
        const Entry from = rec.path[k], to = rec.path[k + 1];
        const bool linked =
            (topology.count(from) && topology.at(from).count(to)) ||
            (topology.count(to) && topology.at(to).count(from));
        EXPECT_TRUE(linked) << from.first << "/" << from.second << " -> "
                            << to.first << "/" << to.second;
      }
      if (rec.path.size() < 2) continue;
      const Entry last_hop = rec.path[rec.path.size() - 2];
      EXPECT_TRUE(own_links.count(last_hop))
          << last_hop.first << "/" << last_hop.second;
      last_hops.insert(last_hop);
    }
  }
  return last_hops;
}

bool have_simnet() {
  const std::string samples = shared_samples_dir();
  return !samples.empty() &&
         fs::exists(fs::path(samples) / "packets/simnet/topology.txt");
}

TEST(InboundSimnet, ObserverPathsFollowTheTopology) {
  if (!have_simnet()) GTEST_SKIP() << NO_SAMPLES;
  const Entry observer{463, 68};
  const std::set<Entry> last_hops =
      collect_node("em_inbound-2-463-68.cfg", "2-463-68", observer);
  // Messages reached the observer through each of its three links.
  const std::set<Entry> links{{5020, 1042}, {5030, 115}, {463, 7777}};
  EXPECT_EQ(last_hops, links);
}

TEST(InboundSimnet, HubPathsFollowTheTopology) {
  if (!have_simnet()) GTEST_SKIP() << NO_SAMPLES;
  const std::set<Entry> last_hops =
      collect_node("em_inbound-2-5020-1042.cfg", "2-5020-1042", {5020, 1042});
  EXPECT_GE(last_hops.size(), 3u);
}

}  // namespace
}  // namespace inbound_test
