// The scanner keeps only what the last message of each area and entry node
// needs and builds its lists after the last packet. Held here against the
// plain way, which builds and writes the lists of every message as it is
// read: the same records, the same lists, the same messages, on many
// generated runs (repeated entry nodes, lines with undefined nets, blank
// lines, nodes that compare cyclically, duplicates).
#include "inbound/inbound_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "tests/support/captured_log.h"
#include "tests/support/scratch_dir.h"

namespace {

// True for an empty string too, since find_first_not_of then finds nothing.
bool blank_only(std::string_view t) {
  return t.find_first_not_of(" \t") == std::string_view::npos;
}

// The plain way: every message's lists parsed, completed, sorted and
// written at once; the last message of an area and entry node wins.
int plain_way(std::string_view text, int area, SeenRecordList& records,
               ScanFileWriter& scan, NodeAddr root,
               std::span<const NodeAddr> node_list, CollectorLog& log) {
  AddrList seen, path;
  std::size_t start = 0;
  // The text must hold at least its closing NUL, because an empty view would wrap this
  // subtraction; message_text appends one to every message.
  const std::size_t end_of_text = text.size() - 1;  // the NUL
  while (start < end_of_text) {
    std::size_t end = text.find_first_of("\r\n", start);
    // A last line without a line end runs up to the NUL and leaves it out. A "\r\n" pair only
    // yields an extra empty line, which matches neither prefix.
    if (end == std::string_view::npos || end > end_of_text) end = end_of_text;
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    int r = SCAN_OK;
    if (line.starts_with("SEEN-BY: ")) {
      if (!blank_only(line.substr(9)))
        r = parse_entries(line.substr(9), seen, 0, SCAN_INBOUND, log);
    } else if (line.starts_with("\x01PATH: ")) {
      if (!blank_only(line.substr(7)))
        r = parse_entries(line.substr(7), path, 0, SCAN_INBOUND, log);
    }
    // An undefined net drops the whole message but is a normal outcome, so the caller sees
    // SCAN_OK. Nothing has reached records or scan yet, and an earlier record of the same entry
    // node stays valid.
    if (r == SCAN_NO_NET) return SCAN_OK;
    if (r != SCAN_OK) return r;
  }
  if (complete_lists(seen, path, root, node_list, SCAN_INBOUND, log) != SCAN_OK)
    return SCAN_NO_MEMORY;
  // The record is keyed by the first path address, so without a path there is nothing to store it
  // under.
  if (path.empty()) return SCAN_OK;
  // Must come before the counts are narrowed to 16 bits below, where a larger count would be cut
  // silently.
  if (!lists_fit_record(scan, seen, path)) {
    log.end_progress();
    log.log("$ Ошибка при разборке сообщения \n$ Слишком много адресов!\n");
    return SCAN_OK;
  }
  // Only the seen list is sorted. The path keeps its order, as its first address is the entry
  // node.
  seen.sort_by_addr();
  SeenRecord rec;
  rec.addr = path.items().front();
  // Taken before write_lists moves the position, so it points at the first seen entry of this
  // message.
  rec.offset = static_cast<std::uint32_t>(scan.position());
  rec.seen_count = static_cast<std::uint16_t>(seen.size());
  rec.path_count = static_cast<std::uint16_t>(path.size());
  // A repeated entry node is overwritten in place and keeps its position among the records. Its
  // older lists stay in the file with no record pointing at them.
  if (SeenElement* known = records.find(area, rec.addr))
    known->rec = rec;
  else if (records.append(area, rec) != SCAN_OK)
    return SCAN_NO_MEMORY;
  std::uint32_t offset = 0;
  return write_lists(scan, seen, path, SCAN_INBOUND, log, offset);
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int keeps the byte 0xFF apart from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

// Each record as "area net/node: seen... | path..." from the scratch file.
std::vector<std::string> described(const SeenRecordList& records,
                                   const std::vector<std::uint8_t>& scratch) {
  std::vector<std::string> out;
  for (const SeenElement& e : records.elements()) {
    std::string s = std::to_string(e.key) + " " + std::to_string(e.rec.addr.net) +
                    "/" + std::to_string(e.rec.addr.node) + ":";
    const std::size_t n = std::size_t{e.rec.seen_count} + e.rec.path_count;
    for (std::size_t i = 0; i < n; ++i) {
      // An entry takes four bytes, net then node, and the path follows the seen list directly.
      // With offset 100, two seen and one path entry, the seen entries are at 100 and 104 and the
      // path entry at 108.
      const std::size_t at = e.rec.offset + 4 * i;
      if (at + 4 > scratch.size()) return {"lists past the end of the file"};
      if (i == e.rec.seen_count) s += " |";
      s += " " + std::to_string(load_u16le(&scratch[at])) + "/" +
           std::to_string(load_u16le(&scratch[at + 2]));
    }
    out.push_back(s);
  }
  return out;
}

std::string entry_line(std::mt19937& rng, bool cyclic) {
  std::string line;
  const int entries = 1 + static_cast<int>(rng() % 14);
  for (int k = 0; k < entries; ++k) {
    if (k > 0) line += rng() % 9 ? " " : "  ";
    // The first entry always names its net, so later bare nodes have one to inherit, as in "5020/7
    // 12 5021/3".
    if (k == 0 || rng() % 3 == 0) line += std::to_string(5019 + rng() % 4) + "/";
    // The large nodes run from 30000 to 64999: they fit 16 bits and lie both less and more than
    // 32768 away from the small ones, 0 to 39.
    line += std::to_string(cyclic && rng() % 3 == 0 ? 30000 + rng() % 35000
                                                     : rng() % 40);
  }
  switch (rng() % 25) {
    case 0: return "0/" + line;  // an undefined net: the message is dropped
    case 1: return "   ";
    case 2: return line + "\t";
    default: return line;
  }
}

std::string message_text(std::mt19937& rng, bool cyclic) {
  std::string t = "AREA:X\rHello\r";
  if (rng() % 5) t += " * Origin: somewhere (2:5020/" + std::to_string(rng() % 9) + ")\r";
  const int seen_lines = static_cast<int>(rng() % 4);
  for (int i = 0; i < seen_lines; ++i) t += "SEEN-BY: " + entry_line(rng, cyclic) + "\r";
  if (rng() % 6) {
    // Ten possible first nodes in three areas make at most 30 pairs, so a round of up to 60
    // messages repeats many of them.
    t += "\x01PATH: " + std::to_string(5019 + rng() % 2) + "/" +
         std::to_string(rng() % 5) + " 5020/1\r";
  }
  // A SEEN-BY line after the path, ended by a newline instead of a carriage return, exercises both
  // separators and a late list.
  if (rng() % 7 == 0) t += "SEEN-BY: " + entry_line(rng, cyclic) + "\n";
  t.push_back('\0');
  return t;
}

TEST(InboundScan, KeptListsMatchTheListsOfEveryMessage) {
  ScratchDir dir;
  // The fixed seed repeats the same runs. The generator is shared by the rounds, so a round's
  // messages depend on all the draws before it.
  std::mt19937 rng(20261225);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    // The three settings repeat every 12 rounds. The empty root falls only on even rounds, so it
    // always goes with an empty node list.
    const bool cyclic = round % 3 == 0;
    const NodeAddr root = round % 4 == 0 ? NodeAddr{} : NodeAddr{5020, 52};
    const std::vector<NodeAddr> node_list =
        round % 2 ? std::vector<NodeAddr>{{5020, 52}, {5021, 7}} : std::vector<NodeAddr>{};
    const std::string plain_path = dir.path() + "/plain.$$$";
    const std::string kept_path = dir.path() + "/kept.$$$";
    std::remove(plain_path.c_str());
    std::remove(kept_path.c_str());

    SeenRecordList plain_records, kept_records;
    ScanFileWriter plain_scan, kept_scan;
    ASSERT_TRUE(plain_scan.open(plain_path));
    ASSERT_TRUE(kept_scan.open(kept_path));
    CapturedLog plain_log, kept_log;
    InboundScanner scanner;
    scanner.root = root;
    scanner.node_list = node_list;
    scanner.records = &kept_records;
    scanner.scan = &kept_scan;
    scanner.log = &kept_log;

    const int messages = 1 + static_cast<int>(rng() % 60);
    for (int m = 0; m < messages; ++m) {
      const std::string text = message_text(rng, cyclic);
      const int area = static_cast<int>(rng() % 3);
      ASSERT_EQ(plain_way(text, area, plain_records, plain_scan, root, node_list,
                           plain_log),
                SCAN_OK);
      FullAddr origin;
      ASSERT_EQ(scan_area_message(std::span<const char>(text.data(), text.size()),
                                  area, origin, scanner),
                SCAN_OK);
    }
    // Has to run before the file is closed and the logs are compared, since the kept lists are
    // built only here.
    ASSERT_EQ(finish_lists(scanner), SCAN_OK);
    ASSERT_TRUE(plain_scan.close());
    ASSERT_TRUE(kept_scan.close());
    EXPECT_EQ(kept_log.text, plain_log.text);
    // Compared through the records rather than byte by byte: the plain file also holds superseded
    // lists, so offsets may differ while the lists they lead to must not.
    ASSERT_EQ(described(kept_records, file_bytes(kept_path)),
              described(plain_records, file_bytes(plain_path)));
  }
}

}  // namespace
