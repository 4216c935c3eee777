/*
 * Orders addresses, turns them into text and back, and reads comma-separated lists of address
 * patterns. Both comparisons rank nets as decimal text through compare_nets and the other numbers
 * by a wrapped difference through signed_difference; node_order_is_consistent tells whether that
 * wrap can spoil the order for a given set. Numbers are read by parse_u16, while parse_node_list
 * keeps its elements as text for later matching.
 */
#include "lib/node_addr.h"

#include <algorithm>
#include <cstdio>

#include "lib/text_util.h"
#include "platform/text_out.h"

namespace {

// The longest node-list argument: a text of this many characters or more is
// refused, as is an element longer than the pattern limit.
constexpr std::size_t NODE_LIST_LIMIT = 80;
// An element of exactly 20 characters still passes.
constexpr std::size_t PATTERN_LIMIT = 20;

// The subtraction wraps modulo 65536 before it is read as signed: 5 and 3 give 2, but 40000 and 1
// give 39999, read as -25537, so 40000 comes first.
std::int16_t signed_difference(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

int decimal_digits(std::uint32_t v) {
  // Starting at 1 makes zero count as one digit, as it prints.
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// The nets compared as their "%u" texts, character by character, without
// printing them: both numbers are scaled to the same count of digits, which
// compares the common leading digits; when those agree, the shorter text is a
// prefix of the longer and comes first.
int compare_nets(std::uint16_t a, std::uint16_t b) {
  if (a == b) return 0;
  const int da = decimal_digits(a);
  const int db = decimal_digits(b);
  // Scaled values outgrow 16 bits: 9 against a five-digit net becomes 90000. For 30 and 200 the
  // comparison is 300 against 200, so 30 comes later.
  std::uint32_t sa = a;
  std::uint32_t sb = b;
  for (int i = da; i < db; ++i) sa *= 10;
  for (int i = db; i < da; ++i) sb *= 10;
  if (sa != sb) return sa < sb ? -1 : 1;
  // Equal scaled values mean one text is a prefix of the other: 20 and 200 both give 200, and 20
  // comes first.
  return da < db ? -1 : 1;
}

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

void report(TextOut& messages, bool dollar_prefix, const char* text) {
  if (dollar_prefix) messages.write("$ ");
  messages.write(text);
}

}  // namespace

int compare_node_addr(const NodeAddr& a, const NodeAddr& b) {
  if (a.net == b.net) return signed_difference(a.node, b.node);
  return compare_nets(a.net, b.net);
}

int compare_full_addr(const FullAddr& a, const FullAddr& b) {
  if (a.zone != b.zone) return signed_difference(a.zone, b.zone);
  const int nets = compare_nets(a.net, b.net);
  if (nets != 0) return nets;
  if (a.node != b.node) return signed_difference(a.node, b.node);
  return signed_difference(a.point, b.point);
}

std::string format_node_addr(const NodeAddr& addr) {
  char text[16];
  std::snprintf(text, sizeof text, "%u/%u", static_cast<unsigned>(addr.net),
                static_cast<unsigned>(addr.node));
  return text;
}

std::string format_full_addr(const FullAddr& addr) {
  char text[32];
  std::snprintf(
      text, sizeof text, "%u:%u/%u.%u", static_cast<unsigned>(addr.zone),
      static_cast<unsigned>(addr.net), static_cast<unsigned>(addr.node),
      static_cast<unsigned>(addr.point));
  return text;
}

// Wraps at each digit, so "70000" gives 4464, and a minus sign negates modulo 65536, so "-1" gives
// 65535.
std::uint16_t parse_u16(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps like the 16-bit conversion it stands for.
  std::uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = static_cast<std::uint16_t>(value * 10u + (text[i] - '0'));
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

std::int16_t parse_i16(std::string_view text) {
  return static_cast<std::int16_t>(parse_u16(text));
}

NodeAddr parse_address(std::string_view text) {
  const std::size_t colon = text.find(':');
  // The zone goes before the slash is sought: "2:5020/35.1" becomes "5020/35.1", which yields net
  // 5020 and node 35, the second number ending at the dot.
  if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return NodeAddr{};
  return NodeAddr{parse_u16(text.substr(0, slash)),
                  parse_u16(text.substr(slash + 1))};
}

int parse_node_list(std::string_view text, NodeList& list, bool keep_zone,
                    bool allow_wildcards, TextOut& messages,
                    bool dollar_prefix) {
  if (text.empty()) return 0;
  if (text.size() >= NODE_LIST_LIMIT) {
    report(messages, dollar_prefix, "Список узлов > 80 символов!\n");
    return 1;
  }
  if (!allow_wildcards && text.find('*') != std::string_view::npos) {
    report(messages, dollar_prefix,
           "Узлы в списке должны быть указаны явно!\n");
    return 1;
  }
  std::string rest(text);
  for (;;) {
    std::string element;
    std::string next_rest;
    split_at(rest, ',', element, next_rest);
    std::unique_ptr<ListElement<NodePattern>> item =
        list_new_element<NodePattern>();
    if (!item) {
      // This also drops elements the list held before the call; the unfinished item is freed by
      // its own pointer on the error returns below.
      list_free(list);
      report(messages, dollar_prefix, "Недостаточно свободной памяти!\n");
      return 1;
    }
    // A view into element, valid for this round only. Cutting the zone moves just the view, and it
    // happens before the length check, so a dropped zone does not count towards the limit.
    std::string_view pattern = element;
    const std::size_t colon = pattern.find(':');
    if (colon != std::string_view::npos && !keep_zone)
      pattern.remove_prefix(colon + 1);
    // Without a slash, "5020" is accepted only where wildcards are allowed.
    const bool bad_form =
        !allow_wildcards && pattern.find('/') == std::string_view::npos;
    if (bad_form || pattern.size() > PATTERN_LIMIT) {
      list_free(list);
      report(messages, dollar_prefix, "Ошибка в списке узлов!\n");
      return 1;
    }
    try {
      item->payload.text.assign(pattern);
    } catch (const std::bad_alloc&) {
      list_free(list);
      report(messages, dollar_prefix, "Недостаточно свободной памяти!\n");
      return 1;
    }
    list_append(list, std::move(item), 0);
    if (next_rest.empty()) return 0;
    rest = std::move(next_rest);
  }
}

int parse_node_list(std::string_view text, NodeList& list, bool keep_zone,
                    bool allow_wildcards) {
  return parse_node_list(text, list, keep_zone, allow_wildcards, text_stderr());
}

bool node_order_is_consistent(std::vector<NodeAddr>& addrs) {
  // Plain numeric order is a strict weak ordering, which std::sort requires and compare_node_addr
  // cannot promise.
  std::sort(addrs.begin(), addrs.end(),
            [](const NodeAddr& a, const NodeAddr& b) {
              return a.net != b.net ? a.net < b.net : a.node < b.node;
            });
  // Within a net the nodes now run from the smallest to the largest; the
  // signed 16-bit difference orders them numerically only if they span less
  // than 32768.
  for (std::size_t first = 0; first < addrs.size();) {
    std::size_t last = first;
    while (last + 1 < addrs.size() && addrs[last + 1].net == addrs[first].net)
      ++last;
    // The operands are promoted to int, so the span does not wrap: nodes 1 and 32768 lie 32767
    // apart and pass, 0 and 32768 fail.
    if (addrs[last].node - addrs[first].node >= 32768) return false;
    first = last + 1;
  }
  return true;
}
