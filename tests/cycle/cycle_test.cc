// The whole nightly cycle on freshly simulated networks, held against what
// the simulation knows: collect from the Squish bases and the packets, build
// the trees, print them, clean against the nodelist. Skipped while a program
// of the cycle is not built.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::uint64_t SEEDS[] = {1, 7, 2026};

struct Truth {
  std::string us;
  std::vector<std::string> links;
  std::vector<std::pair<std::string, std::string>> areas;  // tag, base
  std::map<std::string, std::map<std::string, std::string>> uplink;  // tag -> node -> parent
  std::map<std::string, std::set<std::string>> passed;               // tag -> nodes
  std::set<std::string> vanished;
};

Truth read_truth(const std::string& path) {
  Truth t;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, a, b, c;
    words >> kind >> a >> b >> c;
    if (kind == "us") t.us = a;
    if (kind == "link") t.links.push_back(a);
    if (kind == "area") t.areas.emplace_back(a, b);
    if (kind == "uplink") t.uplink[a][b] = c;
    if (kind == "passed") t.passed[a].insert(b);
    if (kind == "vanished") t.vanished.insert(a);
  }
  return t;
}

RunOptions in_dir(const std::string& dir,
                  std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.cwd = dir;
  options.env = std::move(env);
  return options;
}

bool built(const std::string& name) { return ::access(program_path(name).c_str(), X_OK) == 0; }

#define REQUIRE_PROGRAMS(...)                                                  \
  for (const char* name : {__VA_ARGS__})                                       \
    if (!built(name)) GTEST_SKIP() << name << " is not built yet";

std::string describe(const std::string& step, const RunResult& r) {
  return step + " exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// Our links as one node-list argument, as the sysop types them.
std::string node_list(const std::vector<std::string>& links) {
  std::string list;
  for (const std::string& link : links) list += (list.empty() ? "" : ",") + link;
  return list;
}

// Makes a network in the scratch directory and runs both collectors on it.
Truth simulate_and_collect(const ScratchDir& dir, std::uint64_t seed) {
  const RunResult sim = run_program(
      "echomap_sim", {"--seed=" + std::to_string(seed), "--nodes=160", "--messages=260",
                      "--weeks=5", "--out=" + dir.path()});
  EXPECT_EQ(sim.exit_code, 0) << describe("echomap_sim", sim);
  const Truth truth = read_truth(dir.file("truth.txt"));
  const RunOptions here = in_dir(dir.path());
  for (const auto& [tag, base] : truth.areas) {
    const RunResult r = run_program("em_collect", {base, "root:" + truth.us}, here);
    EXPECT_EQ(r.exit_code, 0) << describe("em_collect " + base, r);
  }
  // The packets of our links have not been through our tosser yet: their
  // SEEN-BY lacks the systems we forward to, which the node list adds.
  const RunResult r =
      run_program("em_inbound", {"em_inbound.cfg", node_list(truth.links), "root:" + truth.us}, here);
  EXPECT_EQ(r.exit_code, 0) << describe("em_inbound", r);
  return truth;
}

// Runs check on a freshly simulated and collected network of every seed. A
// failed assertion inside check ends that seed only.
template <typename Check>
void for_each_network(Check check) {
  for (const std::uint64_t seed : SEEDS) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchDir dir;
    const Truth truth = simulate_and_collect(dir, seed);
    check(dir, truth);
  }
}

// Child -> parent as em_draw prints the tree (nodate, UTF-8, step 4): the
// depth of a line is the number of characters before its address over 4.
std::map<std::string, std::string> drawn_parents(const std::string& out, std::string& root) {
  std::map<std::string, std::string> parents;
  std::vector<std::string> stack;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t chars = 0, at = 0;
    while (at < line.size() && !(line[at] >= '0' && line[at] <= '9')) {
      if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) ++chars;
      ++at;
    }
    if (at == line.size()) continue;
    const std::string addr = line.substr(at, line.find(' ', at) - at);
    const std::size_t level = chars / 4;
    stack.resize(level);
    if (level == 0)
      root = addr;
    else if (!stack.empty())
      parents[addr] = stack.back();
    stack.push_back(addr);
  }
  return parents;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[e.path().string()] = bytes.str();
  }
  return files;
}

// Every address of an .isp: the SEEN-BY and PATH lists of all records.
std::set<std::string> isp_addresses(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string b = s.str();
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at]) |
                                 (static_cast<unsigned char>(b[at + 1]) << 8));
  };
  std::set<std::string> addrs;
  if (b.size() < 6) return addrs;
  const unsigned count = u16(0);
  for (unsigned r = 0; r < count && 6 + 16 * (r + 1) <= b.size(); ++r) {
    const std::size_t rec = 6 + 16 * r;
    const std::size_t offset = u16(rec + 8) | (static_cast<std::size_t>(u16(rec + 10)) << 16);
    const unsigned entries = u16(rec + 12) + u16(rec + 14);
    for (unsigned e = 0; e < entries && offset + 4 * (e + 1) <= b.size(); ++e)
      addrs.insert(std::to_string(u16(offset + 4 * e)) + "/" + std::to_string(u16(offset + 4 * e + 2)));
  }
  return addrs;
}

TEST(Cycle, DrawShowsRecentNodesUnderTheirRealUplinks) {
  REQUIRE_PROGRAMS("echomap_sim", "em_collect", "em_inbound", "em_grow", "em_draw");
  for_each_network([](const ScratchDir& dir, const Truth& truth) {
    for (const auto& [tag, base] : truth.areas) {
      SCOPED_TRACE(tag);
      const RunOptions here = in_dir(dir.path(), {{"ECHOMAP_CHARSET", "utf-8"}});
      const RunResult grow = run_program("em_grow", {base}, here);
      ASSERT_EQ(grow.exit_code, 0) << describe("em_grow", grow);
      const RunResult draw = run_program("em_draw", {base, "nodate"}, here);
      ASSERT_EQ(draw.exit_code, 0) << describe("em_draw", draw);
      std::string root;
      const auto parents = drawn_parents(draw.out, root);
      EXPECT_EQ(root, truth.us);
      for (const std::string& link : truth.links) {
        const auto p = parents.find(link);
        EXPECT_TRUE(p != parents.end() && p->second == truth.us) << "link " << link;
      }
      for (const std::string& node : truth.passed.at(tag)) {
        const auto real = truth.uplink.at(tag).find(node);
        ASSERT_NE(real, truth.uplink.at(tag).end()) << node;
        const auto drawn = parents.find(node);
        ASSERT_NE(drawn, parents.end()) << node << " is not in the tree";
        EXPECT_EQ(drawn->second, real->second) << node;
      }
    }
  });
}

TEST(Cycle, PruneLeavesNoVanishedNodeInAnyIsp) {
  REQUIRE_PROGRAMS("echomap_sim", "em_collect", "em_inbound", "em_prune");
  for_each_network([](const ScratchDir& dir, const Truth& truth) {
    ASSERT_FALSE(truth.vanished.empty());
    bool any_vanished_before = false;
    for (const auto& [tag, base] : truth.areas) {
      for (const std::string& a : isp_addresses(dir.file(base + ".isp")))
        any_vanished_before |= truth.vanished.count(a) > 0;
      const RunResult r = run_program("em_prune", {base, "nodelist/NODELIST"}, in_dir(dir.path()));
      ASSERT_EQ(r.exit_code, 0) << describe("em_prune " + base, r);
      for (const std::string& a : isp_addresses(dir.file(base + ".isp")))
        EXPECT_EQ(truth.vanished.count(a), 0u) << tag << ": " << a << " left the nodelist";
    }
    // Otherwise the check above would prove nothing.
    EXPECT_TRUE(any_vanished_before);
  });
}

TEST(Cycle, SecondCollectionWithoutNewMailChangesNoFile) {
  REQUIRE_PROGRAMS("echomap_sim", "em_collect", "em_inbound");
  for_each_network([](const ScratchDir& dir, const Truth& truth) {
    const auto before = snapshot(dir.path());
    for (const auto& [tag, base] : truth.areas) {
      const RunResult r = run_program("em_collect", {base, "root:" + truth.us}, in_dir(dir.path()));
      EXPECT_EQ(r.exit_code, 0) << describe("em_collect " + base, r);
    }
    EXPECT_TRUE(snapshot(dir.path()) == before);
  });
}

}  // namespace
