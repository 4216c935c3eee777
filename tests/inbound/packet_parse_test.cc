// A packet read whole from memory gives what the same packet gives read from
// its file in pieces of any size: the same messages with the same readings
// and log calls, the same end, the same error offset. The run reads small
// packets the first way in its threads and large ones the second way.
#include "inbound/packet_parse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/captured_log.h"
#include "tests/support/packet_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string entries(std::mt19937& rng) {
  std::string line = rng() % 20 == 0 ? "9" : "5020/" + std::to_string(rng() % 9);
  for (unsigned i = rng() % 6; i > 0; --i) line += " " + std::to_string(rng() % 50);
  return line;
}

std::string random_packet(std::mt19937& rng) {
  PacketWriter w(PacketKind::TYPE_2_PLUS,
                 rng() % 8 == 0 ? PacketAddr{2, 463, 1, 0} : PacketAddr{2, 5020, 1, 0},
                 {2, 5020, 99, 0});
  static const char* const areas[] = {"A.ONE", "A.TWO", "OTHER"};
  for (unsigned m = rng() % 30; m > 0; --m)
    w.add_echo(areas[rng() % 3],
               {seen_by_line(entries(rng)), seen_by_line(entries(rng)),
                path_line(entries(rng)), origin_line("N", "2:5020/3")});
  if (rng() % 10 == 0) {
    // A text longer than the stream reader's direct read, then the end.
    PacketMessage big;
    big.text = "AREA:A.ONE\r" + std::string(1100000, 'x') + "\r" +
               seen_by_line("5020/1") + "\r" + path_line("5020/1");
    w.add(big);
  }
  std::string bytes = w.finish();
  switch (rng() % 4) {
    case 0:  // cut anywhere
      return bytes.substr(0, rng() % (bytes.size() + 1));
    case 1:  // a text without its NUL to the end of the file
      return w.unfinished() + std::string("\x02\x00", 2) + std::string(32, '\0') +
             std::string("a\0b\0c\0", 6) + std::string(rng() % 3000, 'y');
    default:
      return bytes;
  }
}

// One message as read, with its SEEN-BY lines apart: a reading of bytes in
// memory copies them only for the last message of each area and entry node
// (the others' records are refilled later in the same reading).
struct Described {
  std::string head, tail;
  std::uint64_t key = 0;  // area and entry + 1 of a message that makes a record
  std::string seen;
};

void describe(PacketParse& parse, std::size_t& events,
              std::vector<Described>& out) {
  for (const ParsedMessage& m : parse.messages()) {
    CapturedLog log("[log]", "[note]");
    parse.log().replay(events, m.events_end, log);
    events = m.events_end;
    Described d;
    d.head = "area " + std::to_string(m.area) + " size " +
             std::to_string(m.size) + " scan " + std::to_string(m.scan_result) +
             " log " + log.text;
    if (m.area >= 0) {
      const ScannedMessage& s = m.scanned;
      d.head += " origin " + std::to_string(s.origin.net) + "/" +
                std::to_string(s.origin.node) + " record " +
                std::to_string(s.makes_record);
      if (s.makes_record) {
        d.head += " entry " + std::to_string(s.entry.net) + "/" +
                  std::to_string(s.entry.node) + " seen [";
        d.seen = s.seen_lines;
        d.tail = "] path";
        for (const NodeAddr a : s.path)
          d.tail += " " + std::to_string(a.net) + "/" + std::to_string(a.node);
        if (m.scan_result == SCAN_OK)
          d.key = ((static_cast<std::uint64_t>(m.area) + 1) << 32) |
                  (std::uint64_t{s.entry.net} << 16) | s.entry.node;
      }
    }
    d.tail += "\n";
    out.push_back(std::move(d));
  }
  parse.clear_messages();
}

std::string joined(const std::vector<Described>& all) {
  std::set<std::uint64_t> later;
  std::vector<std::string> parts(all.size());
  for (std::size_t k = all.size(); k > 0; --k) {
    const Described& d = all[k - 1];
    const bool refilled = d.key != 0 && !later.insert(d.key).second;
    parts[k - 1] = d.head + (refilled ? "(refilled later)" : d.seen) + d.tail;
  }
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

std::string ending(const PacketParse& parse) {
  return "header " + std::to_string(parse.header()) + " link " +
         std::to_string(parse.from_link()) + " end " +
         std::to_string(parse.end()) + " at " +
         std::to_string(parse.error_offset()) + " system " +
         std::to_string(parse.system_failed()) + "\n";
}

TEST(PacketParse, InMemoryWholeEqualsFromTheFileInPieces) {
  InboundConfig config;
  config.links = {FullAddr{2, 5020, 1, 0}};
  config.areas = {{"A.ONE", "ONE", "one"}, {"A.TWO", "TWO", "two"}};
  const NodeAddr node_list[] = {{5020, 52}};
  ParseSettings settings;
  settings.config = &config;
  settings.choices.root = {5020, 52};
  settings.choices.node_list = node_list;
  ScratchDir dir;
  std::mt19937 rng(151221);
  std::string all;  // every round's reading, for what the rounds reached
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::string bytes = random_packet(rng);
    dir.write("p.pkt", bytes);

    PacketParse whole(std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size()),
                      settings);
    whole.read(SIZE_MAX);
    ASSERT_TRUE(whole.ended());
    std::size_t events = 0;
    std::vector<Described> whole_messages;
    describe(whole, events, whole_messages);
    const std::string expected = joined(whole_messages) + ending(whole);
    all += expected;

    std::FILE* file = std::fopen(dir.file("p.pkt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string got;
    {
      PacketParse pieces(file, settings);
      std::size_t piece_events = 0;
      const std::size_t piece = 1 + rng() % 7;
      std::vector<Described> piece_messages;
      for (int guard = 0; guard < 100000 && !pieces.ended(); ++guard) {
        pieces.read(piece);
        describe(pieces, piece_events, piece_messages);
      }
      got = joined(piece_messages) + ending(pieces);
    }
    std::fclose(file);
    EXPECT_EQ(got, expected);
  }
  for (const char* reached :
       {"end 1 ", "end 2 ", "end 3 ", "header 2 ", "link 0", "Неопределен",
        "size 11000"})
    EXPECT_NE(all.find(reached), std::string::npos) << reached;
}

}  // namespace
