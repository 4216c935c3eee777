// Node addresses: the two orders, reading an address, reading node-list
// arguments with their messages.
#include "lib/node_addr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_out.h"

namespace {

// Reduces a result to -1, 0 or 1, since the compare functions may return a whole difference.
int sign(int v) { return (v > 0) - (v < 0); }

// Also checks that each element has key 0, the key parse_node_list is expected to give to what it
// adds.
std::vector<std::string> texts(const NodeList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) {
    EXPECT_EQ(e.key, 0);
    out.push_back(e.payload.text);
  }
  return out;
}

}  // namespace

TEST(CompareNodeAddr, NetsAsTextNodesAsSigned16Bit) {
  struct Case {
    NodeAddr a, b;
    int expected_sign;
  };
  // Nodes compare by their wrapped 16-bit difference, so the numeric order holds only while they
  // are less than 32768 apart. At exactly 32768 each one comes before the other.
  const Case cases[] = {
      {{100, 2}, {100, 10}, -1},  // nodes numerically
      {{1000, 5}, {200, 1}, -1},  // nets as text: "1000" < "200"
      {{200, 1}, {30, 1}, -1},    // "200" < "30"
      {{463, 68}, {463, 68}, 0},
      {{5020, 1}, {5020, 40000}, 1},  // 1 - 40000 wraps to +25537
      {{5020, 40000}, {5020, 1}, -1},
      {{5020, 0}, {5020, 32768}, -1},  // 0 - 32768 reads as -32768
      {{5020, 32768}, {5020, 0}, -1},  // ... and so does 32768 - 0
      {{65535, 1}, {7, 1}, -1},        // "65535" < "7"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_node_addr(c.a) + " vs " + format_node_addr(c.b));
    EXPECT_EQ(sign(compare_node_addr(c.a, c.b)), c.expected_sign);
  }
}

TEST(CompareFullAddr, ZoneNetNodePointInTurn) {
  struct Case {
    FullAddr a, b;
    int expected_sign;
  };
  // In each case the later fields point the other way or are equal, so a step taken out of turn
  // would change the sign.
  const Case cases[] = {
      {{1, 9999, 9, 9}, {2, 1, 1, 0}, -1},     // zone first
      {{2, 1000, 9, 0}, {2, 200, 1, 0}, -1},   // nets as text
      {{2, 5020, 1, 5}, {2, 5020, 2, 0}, -1},  // then nodes
      {{2, 5020, 1, 5}, {2, 5020, 1, 3}, 1},   // then points
      {{2, 5020, 1, 5}, {2, 5020, 1, 5}, 0},
      {{2, 5020, 1, 40000}, {2, 5020, 1, 1}, -1},  // 16-bit wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_full_addr(c.a) + " vs " + format_full_addr(c.b));
    EXPECT_EQ(sign(compare_full_addr(c.a, c.b)), c.expected_sign);
  }
}

TEST(CompareAddr, NumericStepsGiveTheSigned16BitDifferenceItself) {
  // Where the result is a difference of 16-bit numbers, it is that
  // difference modulo 65536 read as signed, not only its sign.
  struct NodeCase {
    NodeAddr a, b;
    int expected;
  };
  const NodeCase nodes[] = {
      {{100, 2}, {100, 10}, -8},
      {{5020, 1}, {5020, 40000}, 25537},    // 1 - 40000 + 65536
      {{5020, 40000}, {5020, 1}, -25537},   // 39999 - 65536
      {{5020, 0}, {5020, 32768}, -32768},
      {{5020, 32768}, {5020, 0}, -32768},
      {{5020, 65535}, {5020, 0}, -1},
  };
  for (const NodeCase& c : nodes) {
    SCOPED_TRACE(format_node_addr(c.a) + " vs " + format_node_addr(c.b));
    EXPECT_EQ(compare_node_addr(c.a, c.b), c.expected);
  }
  struct FullCase {
    FullAddr a, b;
    int expected;
  };
  // Zones wrap like nodes do: 65535 - 1 is 65534, and less 65536 that gives -2, so zone 65535
  // sorts before zone 1.
  const FullCase full[] = {
      {{1, 9999, 9, 9}, {2, 1, 1, 0}, -1},       // zones, whatever follows
      {{65535, 1, 1, 0}, {1, 1, 1, 0}, -2},      // 65534 read as signed
      {{2, 5020, 7, 0}, {2, 5020, 3, 9}, 4},     // nodes before points
      {{2, 5020, 1, 5}, {2, 5020, 1, 3}, 2},
      {{2, 5020, 1, 40000}, {2, 5020, 1, 1}, -25537},
      {{2, 5020, 1, 0}, {2, 5020, 1, 0}, 0},
  };
  for (const FullCase& c : full) {
    SCOPED_TRACE(format_full_addr(c.a) + " vs " + format_full_addr(c.b));
    EXPECT_EQ(compare_full_addr(c.a, c.b), c.expected);
  }
}

TEST(ParseAddress, ReadsTheWrittenForms) {
  struct Case {
    std::string text;
    std::uint16_t net, node;
  };
  // Without a slash both parts are 0, even for "100". In the last case 10^5000 is a multiple of
  // 65536, so 5000 nines wrap to -1, which is 65535. The 3000 ones are a ninth of such a number:
  // 29127 * 9 = 262143 = 4 * 65536 - 1. Stopping at a largest value would give other results.
  const Case cases[] = {
      {"5020/52", 5020, 52},
      {"2:5020/52", 5020, 52},    // a NodeAddr holds no zone
      {"2:5020/52.3", 5020, 52},  // and no point
      {"100/12x", 100, 12},
      {"100/65535", 100, 65535},
      {"100/65536", 100, 0},  // 16-bit conversion wraps
      {"100/70000", 100, 4464},
      {"100/-1", 100, 65535},
      {" +7/ 9", 7, 9},  // blanks and a sign before a number
      {"100/abc", 100, 0},
      {"abc", 0, 0},
      {"100", 0, 0},
      {"", 0, 0},
      {"1:2:3/4", 2, 4},  // only the first colon goes: "2:3" -> 2
      // Any length is read without harm; the value is what the wrap makes.
      {std::string(5000, '9') + "/" + std::string(3000, '1'), 65535, 29127},
  };
  for (const Case& c : cases) {
    // Cuts the texts of thousands of digits down to a readable trace.
    SCOPED_TRACE(c.text.substr(0, 40));
    const NodeAddr addr = parse_address(c.text);
    EXPECT_EQ(addr.net, c.net);
    EXPECT_EQ(addr.node, c.node);
  }
}

TEST(ParseI16, KeepsTheSignOfA16BitValue) {
  EXPECT_EQ(parse_i16("30"), 30);
  EXPECT_EQ(parse_i16("-1"), -1);
  // 40000 - 65536 = -25536.
  EXPECT_EQ(parse_i16("40000"), -25536);
  EXPECT_EQ(parse_i16("days"), 0);
}

TEST(ParseNodeList, AcceptsTheWrittenForms) {
  struct Case {
    std::string text;
    bool keep_zone, allow_wildcards;
    std::vector<std::string> expected;
  };
  // Allowing wildcards also admits elements that are not full addresses: a bare node such as "23",
  // or an empty element before a comma. The zone is stripped unless keep_zone is set.
  const Case cases[] = {
      {"100/1,100/23", false, false, {"100/1", "100/23"}},
      {"2:100/1", false, false, {"100/1"}},
      {"2:100/1", true, false, {"2:100/1"}},
      {"100/1,23", false, true, {"100/1", "23"}},
      {"100/1,", false, false, {"100/1"}},  // a trailing comma ends the list
      {",100/1", false, true, {"", "100/1"}},
      {"100/1,100/1", false, false, {"100/1", "100/1"}},  // duplicates stay
      {"2:5020/*", false, true, {"5020/*"}},
      {"2:5020/*.*", true, true, {"2:5020/*.*"}},
      {"", false, false, {}},
      {"12345678901234567890", false, true, {"12345678901234567890"}},
      // 79 characters in all: within the limit.
      {"1000/100,1000/101,1000/102,1000/103,1000/104,1000/105,1000/106,"
       "1000/107,1000/10",
       false,
       false,
       {"1000/100", "1000/101", "1000/102", "1000/103", "1000/104", "1000/105",
        "1000/106", "1000/107", "1000/10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NodeList list;
    std::string messages;
    TextOut out(messages, Charset::utf8);
    const int result =
        parse_node_list(c.text, list, c.keep_zone, c.allow_wildcards, out);
    EXPECT_EQ(result, 0);
    // Success must be silent: nothing may be written to the output.
    EXPECT_EQ(messages, "");
    EXPECT_EQ(texts(list), c.expected);
  }
}

TEST(ParseNodeList, RefusesWithTheMessageAndLeavesTheListAsDocumented) {
  // 18 digits, the slash and two more digits: 21 characters without the zone, one over the limit
  // for an element.
  const std::string long_element = "2:" + std::string(18, '1') + "/12";  // 21
  struct Case {
    std::string text;
    bool keep_zone, allow_wildcards;
    std::string message;
    bool list_untouched;
  };
  // The whole text is checked first, for length and for wildcards that are not allowed, and a
  // refusal there leaves the list alone. A bad element is found only while the list is being
  // built, and then the list is emptied, along with what it held before.
  const Case cases[] = {
      {"100/1,23", false, false, "$ Ошибка в списке узлов!\n", false},
      {",100/1", false, false, "$ Ошибка в списке узлов!\n", false},
      {"100/*", false, false, "$ Узлы в списке должны быть указаны явно!\n",
       true},
      {"100/1," + long_element, true, true, "$ Ошибка в списке узлов!\n",
       false},
      {std::string(39, '1') + "/" + std::string(40, '2'), false, true,
       "$ Список узлов > 80 символов!\n", true},  // exactly 80
      {std::string(4000, '7'), false, true, "$ Список узлов > 80 символов!\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    NodeList list;
    // An element from before the call, with a text and key of its own, shows whether the refusal
    // kept the old list or freed it.
    ASSERT_NE(list_append_new(list, NodePattern{"1/1"}, 7), nullptr);
    std::string messages;
    TextOut out(messages, Charset::utf8);
    EXPECT_EQ(
        parse_node_list(c.text, list, c.keep_zone, c.allow_wildcards, out), 1);
    EXPECT_EQ(messages, c.message);
    if (c.list_untouched) {
      ASSERT_EQ(list_count(list), 1u);
      EXPECT_EQ(list.head->payload.text, "1/1");
    } else {
      EXPECT_TRUE(list.empty());
      // The tail must be cleared along with the head, or a later append would go through a pointer
      // to a freed element.
      EXPECT_EQ(list.tail, nullptr);
    }
  }
}

TEST(ParseNodeList, ElementLimitIsTwentyCharactersAfterTheZone) {
  NodeList list;
  std::string messages;
  TextOut out(messages, Charset::utf8);
  // 17 digits, the slash and two digits: exactly 20.
  const std::string twenty = std::string(17, '1') + "/12";
  EXPECT_EQ(parse_node_list("2:" + twenty, list, false, false, out), 0);
  ASSERT_EQ(texts(list), std::vector<std::string>{twenty});
  // Empties the list before it is used for the second call.
  list_free(list);
  // The same text with one more digit and no zone has 21 characters and is refused.
  EXPECT_EQ(parse_node_list("1" + twenty, list, false, false, out), 1);
}

TEST(ParseNodeList, MessagesGoOutInTheChosenCharsetAndPrefix) {
  NodeList list;
  std::string messages;
  TextOut out(messages, Charset::cp866);
  // With the prefix switched off, the "$ " seen in the other tests is missing from the message.
  EXPECT_EQ(parse_node_list("100/1,23", list, false, false, out,
                            /*dollar_prefix=*/false),
            1);
  // "Ошибка в списке узлов!\n" in code page 866.
  EXPECT_EQ(messages,
            "\x8E\xE8\xA8\xA1\xAA\xA0 \xA2 \xE1\xAF\xA8\xE1\xAA\xA5 "
            "\xE3\xA7\xAB\xAE\xA2!\n");
}

TEST(NodeAddrCodec, RoundTripsFieldByField) {
  std::vector<std::uint8_t> bytes;
  ByteWriter out(bytes);
  write_node_addr(out, {5020, 40001});
  write_full_addr(out, {2, 463, 68, 3});
  // Each field takes two bytes, low byte first: 5020 is 0x139C, 40001 is 0x9C41 and 463 is 0x01CF.
  // The full address is laid out as zone, net, node, point.
  const std::vector<std::uint8_t> expected = {0x9C, 0x13, 0x41, 0x9C, 2, 0,
                                              0xCF, 0x01, 68,   0,    3, 0};
  EXPECT_EQ(bytes, expected);
  ByteReader in(bytes);
  EXPECT_EQ(read_node_addr(in), (NodeAddr{5020, 40001}));
  EXPECT_EQ(read_full_addr(in), (FullAddr{2, 463, 68, 3}));
  EXPECT_FALSE(in.failed());
}

TEST(CompareNodeAddr, NetOrderIsTheOrderOfTheDecimalTexts) {
  // Every pair of a spread of nets, against strcmp of the printed numbers.
  std::vector<std::uint16_t> nets;
  // Steps of 97 give 676 nets of all lengths. The ones added below include numbers that begin
  // another, such as 655, 6553 and 65535, where the shorter text must come first.
  for (unsigned v = 0; v < 65536; v += 97)
    nets.push_back(static_cast<std::uint16_t>(v));
  for (unsigned v :
       {1u, 9u, 10u, 99u, 100u, 1000u, 10000u, 65535u, 6553u, 655u})
    nets.push_back(static_cast<std::uint16_t>(v));
  for (std::uint16_t a : nets) {
    // Goes through both orders of each pair, so a comparison that is right in one direction only
    // is noticed.
    for (std::uint16_t b : nets) {
      if (a == b) continue;  // equal nets compare the nodes
      const int expected = sign(std::to_string(a).compare(std::to_string(b)));
      // The nodes differ as well, with 7 after 3, so a result taken from the nodes would be wrong
      // for the pairs where a's net comes first.
      if (sign(compare_node_addr({a, 7}, {b, 3})) != expected) {
        ADD_FAILURE() << a << " vs " << b;
        // Stops at the first wrong pair; with some 470000 pairs, one broken rule would otherwise
        // flood the output.
        return;
      }
    }
  }
}
