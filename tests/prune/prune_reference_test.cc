// em_prune against a plain, literal version of the cleaner (the address table
// searched element by element, the nodelist read line by line, the package's
// list sort with compare_node_addr) on many generated nodelists and .isp
// files. The program hashes its table and sorts by the library's fast road
// where the node order allows; the printed list and the new .isp must be the
// same.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lib/node_addr.h"
#include "lib/record_list.h"
#include "tests/support/end_to_end.h"
#include "tests/support/isp_writer.h"
#include "tests/support/nodelist_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// Feeds em_prune random nodelists and .isp files and checks that it prints the same list and
// leaves the same .isp bytes as a slow, simple model. generate() draws an Input, the test writes
// it to files and command line options, and reference() works out the Expected result from the
// same Input in memory. The model enters addresses in a table, marks those the nodelist names,
// then prints the rest and drops them from the records.
struct Input {
  std::string nodelist;
  std::vector<IspFixtureRecord> records;
  std::vector<NodeAddr> keep;
  bool down = false;
  std::uint16_t zone = 2;
};

// Both strings are empty when every address is found: nothing is printed and the file keeps its
// bytes.
struct Expected {
  std::string out;
  std::string isp;  // "" : left alone
};

// Carriage returns are dropped, and 0x1A ends a line just as a line feed does. The remainder after
// the last line end is kept as a line, so a text without a closing line feed loses nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n' || c == '\x1a') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      line.clear();
      continue;
    }
    line += c;
  }
  lines.push_back(line);
  return lines;
}

// The cleaner as plainly as it can be written.
Expected reference(const Input& in) {
  RecordList<NodeAddr> table;  // key 1: found
  auto enter = [&](const NodeAddr& a, std::uint16_t key) {
    if (!list_find_addr(table, a)) (void)list_append_new(table, a, key);
  };
  // Must run before the records are entered: enter() skips an address already present, so a kept
  // address also seen in a record would otherwise stay at key 0.
  for (const NodeAddr& a : in.keep) enter(a, 1);
  // Only seen and path addresses go in; the record's own address is never looked up.
  for (const IspFixtureRecord& r : in.records) {
    for (const NodeAddr& a : r.seen) enter(a, 0);
    for (const NodeAddr& a : r.path) enter(a, 0);
  }
  std::uint16_t zone = 0, net = 0, node = 0;
  for (std::string line : lines_of(in.nodelist)) {
    if (line.empty() || line[0] == ';') continue;
    // Keywords are compared in upper case, so "Down" and "DOWN" are the same.
    for (char& c : line)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t c1 = line.find(',');
    const std::size_t c2 = line.find(',', c1 + 1);
    const std::string keyword = line.substr(0, c1);
    const auto number = static_cast<std::uint16_t>(
        std::atoi(line.substr(c1 + 1, c2 - c1 - 1).c_str()));
    // Entries build on the ones before: a zone line resets net and node, a host or region line
    // sets the net with node 0. After "Host,5020" a line ",245" therefore means 5020/245.
    if (keyword == "ZONE") {
      zone = number;
      net = node = 0;
    } else if (keyword == "REGION" || keyword == "HOST") {
      net = number;
      node = 0;
    } else if (keyword == "DOWN") {
      // With the down option the node number stays as it was, so the check below marks the
      // previous address again and the down node stays not found.
      if (!in.down) node = number;
    } else {
      node = number;
    }
    // Table addresses carry no zone, so entries of other zones must not mark them.
    if (zone == in.zone)
      if (auto* e = list_find_addr(table, NodeAddr{net, node})) e->key = 1;
  }
  if (!list_find_key(table, 0)) return {"", ""};

  Expected ex;
  list_sort(table, [](const NodeAddr& a, const NodeAddr& b) {
    return compare_node_addr(a, b);
  });
  ex.out = "Список узлов, не найденных в nodelist:\n";
  int n = 0;
  for (const auto& e : table) {
    if (e.key) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5u/%-5u ", e.payload.net, e.payload.node);
    ex.out += buf;
    // Six addresses to a line: 8 give one full line and one of 2, which the check after the loop
    // closes; 12 need no extra line end.
    if (++n % 6 == 0) ex.out += "\n";
  }
  if (n % 6 != 0) ex.out += "\n";

  // The lookup result is used without a null test, which holds because every seen and path address
  // was entered above.
  auto found = [&](const NodeAddr& a) {
    return list_find_addr(table, a)->key == 1;
  };
  std::vector<IspFixtureRecord> kept;
  std::uint32_t newest = 0;
  for (const IspFixtureRecord& r : in.records) {
    // One missing address in the path drops the whole record, while a missing seen address is only
    // taken out of its list. A record with an empty path is always kept.
    bool drop = false;
    for (const NodeAddr& a : r.path) drop = drop || !found(a);
    if (drop) continue;
    IspFixtureRecord k = r;
    k.seen.clear();
    for (const NodeAddr& a : r.seen)
      if (found(a)) k.seen.push_back(a);
    if (k.date > newest) newest = k.date;
    kept.push_back(k);
  }
  // The file date is the newest among the kept records, or 0 if none is left, and replaces the 123
  // the test wrote.
  ex.isp = isp_fixture_bytes(newest, kept);
  return ex;
}

Input generate(std::mt19937& random) {
  // Nets whose text order differs from their numeric order, and nodes on
  // both sides of 32768, where the node order wraps.
  const std::uint16_t nets[] = {2, 5, 20, 50, 463, 1000, 5020, 65535};
  const std::uint16_t nodes[] = {0, 1, 2, 7, 100, 32767, 32768, 40000, 65535};
  auto pick = [&](auto& array) {
    return array[std::uniform_int_distribution<std::size_t>(
        0, std::size(array) - 1)(random)];
  };
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  // Some rounds make tables of a few hundred addresses with consistent node
  // numbers, where the program's sort takes its fast road.
  const bool wide = chance(30);
  auto addr = [&] {
    if (!wide) return NodeAddr{pick(nets), pick(nodes)};
    return NodeAddr{pick(nets),
                    static_cast<std::uint16_t>(
                        std::uniform_int_distribution<int>(0, 300)(random))};
  };

  Input in;
  NodelistWriter nl;
  const int lines = std::uniform_int_distribution<int>(5, 60)(random);
  const char* node_keywords[] = {"",     "Hub", "Pvt", "Hold",
                                 "Down", "hub", "DOWN"};
  for (int i = 0; i < lines; ++i) {
    // Of ten kinds, one is a zone, one a host or region, one a comment and seven are node lines.
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind == 0)
      nl.entry("Zone",
               1 + std::uniform_int_distribution<unsigned>(0, 2)(random));
    else if (kind == 1)
      nl.entry(chance(50) ? "Host" : "Region", pick(nets));
    else if (kind == 2)
      nl.comment("S comment");
    else
      nl.entry(pick(node_keywords), pick(nodes));
  }
  in.nodelist = nl.text(chance(70), chance(70));

  const int records =
      std::uniform_int_distribution<int>(1, wide ? 40 : 25)(random);
  for (int i = 0; i < records; ++i) {
    IspFixtureRecord r;
    r.addr = addr();
    r.date = std::uniform_int_distribution<std::int32_t>(-100, 100000)(random);
    const int seen =
        std::uniform_int_distribution<int>(0, wide ? 40 : 8)(random);
    for (int s = 0; s < seen; ++s) r.seen.push_back(addr());
    const int path = std::uniform_int_distribution<int>(0, 3)(random);
    for (int p = 0; p < path; ++p) r.path.push_back(addr());
    in.records.push_back(r);
  }
  if (chance(30))
    for (int k = std::uniform_int_distribution<int>(1, 4)(random); k > 0; --k)
      in.keep.push_back(addr());
  in.down = chance(50);
  if (chance(20)) in.zone = 1;
  return in;
}

TEST(PruneReference, SameListAndIspAsThePlainCleaner) {
  // The seed repeats the same inputs with the same standard library; another library may draw
  // different numbers from the distributions.
  std::mt19937 random(7);
  const RunOptions utf8 = utf8_run();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const Input in = generate(random);
    ScratchDir dir;
    dir.write("nl.txt", in.nodelist);
    const std::string isp = isp_fixture_bytes(123, in.records);
    dir.write("a.isp", isp);
    std::vector<std::string> args = {dir.file("a"), dir.file("nl.txt")};
    if (in.down) args.push_back("down");
    // Zone 2 is passed without an option, so those rounds also check the program's default.
    if (in.zone != 2) args.push_back("zone:" + std::to_string(in.zone));
    if (!in.keep.empty()) {
      std::string list;
      for (const NodeAddr& a : in.keep)
        list += (list.empty() ? "" : ",") + format_node_addr(a);
      args.push_back(list);
    }
    const Expected ex = reference(in);
    const RunResult r = run_program("em_prune", args, utf8);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ex.out);
    EXPECT_EQ(dir.read("a.isp"), ex.isp.empty() ? isp : ex.isp);
  }
}

}  // namespace
