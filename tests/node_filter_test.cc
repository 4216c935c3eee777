/*
 * Runs node_selected over tables of cases, first for the age limit with no pattern list, then for
 * patterns with default settings. Each row runs under a SCOPED_TRACE, so a failure names its
 * inputs. A null list and an empty list both let a node pass.
 */
#include "lib/node_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

NodeList make_list(const std::vector<std::string>& texts) {
  NodeList list;
  for (const std::string& t : texts)
    (void)list_append_new(list, NodePattern{t}, 0);
  return list;
}

}  // namespace

TEST(NodeSelected, AppliesTheAgeLimitInWholeDays) {
  const std::int32_t now = 100 * 86400;
  struct Case {
    std::int32_t limit;
    std::int32_t date;
    bool selected;
  };
  const Case cases[] = {
      {2147483647, 0, true},             // default: everything passes
      {2147483647, now + 999999, true},  // even the future
      {7, now - 7 * 86400, true},
      {7, now - 8 * 86400, false},
      {7, now - 7 * 86400 - 23 * 3600, true},  // 7 days 23 hours: age 7
      {0, now + 86400 * 3, true},              // future: age <= 0
      {-1, now + 3600, false},  // negative limit as written: age 0 > -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.date);
    FilterSettings s;
    s.now = now;
    s.age_limit = c.limit;
    EXPECT_EQ(node_selected({450, 1}, c.date, nullptr, s), c.selected);
  }
}

TEST(NodeSelected, MatchesPatternsByTextPrefixOrWholeText) {
  const FilterSettings s;
  struct Case {
    const char* pattern;
    std::uint16_t net, node;
    bool selected;
  };
  // A trailing star makes the text before it a prefix of "net/node": "45*" takes 459/3 but not
  // 4/5, which differs at the second character. Without a star the whole text must be equal, so
  // "450/1" refuses 450/10.
  const Case cases[] = {
      {"450/1", 450, 1, true},    {"450/1", 450, 10, false},
      {"450/1", 450, 100, false}, {"450/1*", 450, 1, true},
      {"450/1*", 450, 10, true},  {"450/1*", 450, 199, true},
      {"450/1*", 450, 2, false},  {"45*", 459, 3, true},
      {"45*", 4, 5, false},       {"450/*", 450, 65535, true},
      {"*", 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const NodeList patterns = make_list({c.pattern});
    EXPECT_EQ(node_selected({c.net, c.node}, 0, &patterns, s), c.selected);
  }
  const NodeList two = make_list({"1/1", "2/*"});
  EXPECT_TRUE(node_selected({2, 7}, 0, &two, s));
  EXPECT_FALSE(node_selected({3, 7}, 0, &two, s));
  const NodeList empty;
  EXPECT_TRUE(node_selected({3, 7}, 0, &empty, s));
}
