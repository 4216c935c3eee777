// Any bytes as a node-list argument and as addresses: the first byte picks
// the switches of parse_node_list, the rest is the argument. Each element is
// read with parse_address too and tried against the node filter.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "platform/text_out.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The switches are independent bits: a first byte of 5 keeps the zone and sets the dollar
  // prefix, with wildcards off.
  const bool keep_zone = data[0] & 1;
  const bool allow_wildcards = data[0] & 2;
  const bool dollar_prefix = data[0] & 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);

  std::string messages;
  TextOut out(messages, Charset::cp866);
  NodeList list;
  const int result = parse_node_list(text, list, keep_zone, allow_wildcards,
                                     out, dollar_prefix);
  require(result == 0 || result == 1, "unknown result");
  // Messages go to the string behind out, so it must be empty on success and hold text on failure.
  require((result == 0) == messages.empty(), "a message without failure");

  const NodeAddr whole = parse_address(text);
  // The cast compares bit patterns, so -1 from one and 65535 from the other agree.
  require(static_cast<std::uint16_t>(parse_i16(text)) == parse_u16(text),
          "parse_i16 and parse_u16 read differently");
  FilterSettings settings;
  settings.age_limit = 10;
  // The loop passes this same time as the node's date, giving it an age of zero, so the age limit
  // is no reason to reject it.
  settings.now = 86400 * 20;
  for (const auto& element : list) {
    const std::string& pattern = element.payload.text;
    require(pattern.size() <= 20, "element longer than 20 characters");
    const NodeAddr addr = parse_address(pattern);
    (void)node_selected(addr, settings.now, &list, settings);
    // Selection is required only of plain addresses that format back to exactly their own text.
    // Wildcards, zoned patterns and other spellings still go through the filter above, but its
    // answer is not judged.
    if (pattern.find('*') == std::string::npos &&
        pattern.find(':') == std::string::npos &&
        format_node_addr(addr) == pattern)
      require(node_selected(addr, settings.now, &list, settings),
              "an address of the list is not selected");
  }
  (void)node_selected(whole, 0, &list, settings);
  return 0;
}
