// The lists of the records built by several threads are the lists one
// thread builds: the same temporary file, byte for byte, the same offsets
// and counts and the same messages, over several batches of records and
// with a message whose lists are too long for a record among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "inbound/inbound_scan.h"
#include "tests/support/captured_log.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string message(std::mt19937& rng) {
  std::string t = "AREA:X\rHi\r";
  for (unsigned lines = rng() % 4; lines > 0; --lines) {
    t += "SEEN-BY: " + std::to_string(5000 + rng() % 30) + "/" +
         std::to_string(rng() % 50);
    for (unsigned n = rng() % 20; n > 0; --n) t += " " + std::to_string(rng() % 900);
    t += rng() % 5 == 0 ? "\n" : "\r";
    if (rng() % 6 == 0) t += "text between\r";
  }
  t += "\x01PATH: " + std::to_string(5000 + rng() % 40) + "/" +
       std::to_string(rng() % 60) + " 5020/1\r";
  t.push_back('\0');
  return t;
}

struct Finished {
  std::string log;
  std::string file;
  std::string records;
  int result = 0;
};

Finished finish(const std::vector<std::string>& texts, std::size_t threads,
                const ScratchDir& dir) {
  const std::string path = dir.file("lists.$$$");
  std::remove(path.c_str());
  SeenRecordList records;
  ScanFileWriter scan;
  EXPECT_TRUE(scan.open(path));
  CapturedLog log;
  const NodeAddr node_list[] = {{5020, 52}};
  InboundScanner scanner;
  scanner.root = {5020, 52};
  scanner.node_list = node_list;
  scanner.records = &records;
  scanner.scan = &scan;
  scanner.log = &log;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    FullAddr origin;
    EXPECT_EQ(scan_area_message(texts[i], static_cast<int>(i % 3), origin,
                                scanner),
              SCAN_OK);
  }
  Finished f;
  f.result = finish_lists(scanner, threads);
  EXPECT_TRUE(scan.close());
  f.log = log.text;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  f.file = bytes.str();
  for (const SeenElement& e : records.elements())
    f.records += std::to_string(e.key) + " " + std::to_string(e.rec.addr.net) +
                 "/" + std::to_string(e.rec.addr.node) + " " +
                 std::to_string(e.rec.offset) + " " +
                 std::to_string(e.rec.seen_count) + " " +
                 std::to_string(e.rec.path_count) + "\n";
  return f;
}

TEST(InboundLists, ThreadsBuildTheListsOneThreadBuilds) {
  ScratchDir dir;
  std::mt19937 rng(2026);
  for (const std::size_t messages : {1u, 7u, 400u, 6000u}) {
    SCOPED_TRACE(testing::Message() << messages << " messages");
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < messages; ++i) texts.push_back(message(rng));
    if (messages == 400) {
      // One record whose SEEN-BY holds more than a record counts: it is
      // dropped when read, the others stay.
      std::string crowded = "AREA:X\rSEEN-BY:";
      for (int net = 1; net <= 700; ++net)
        for (int node = 1; node <= 100; ++node)
          crowded += " " + std::to_string(net) + "/" + std::to_string(node);
      texts.insert(texts.begin() + 200, crowded + "\r\x01PATH: 1/1\r" + '\0');
    }
    const Finished one = finish(texts, 1, dir);
    ASSERT_EQ(one.result, SCAN_OK);
    for (const std::size_t threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const Finished many = finish(texts, threads, dir);
      EXPECT_EQ(many.result, one.result);
      EXPECT_EQ(many.log, one.log);
      EXPECT_EQ(many.records, one.records);
      EXPECT_EQ(many.file, one.file);
    }
  }
}

}  // namespace
