/*
 * Reads the shared command-line words one per call, gathering their effects in CollectorOptions,
 * then flattens the gathered address patterns and the root into one sorted list without
 * duplicates.
 */
#include "lib/collector_args.h"

#include "lib/echo_sort.h"

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

void add_once(std::vector<NodeAddr>& list, NodeAddr addr) {
  for (const NodeAddr known : list)
    if (known == addr) return;
  list.push_back(addr);
}

}  // namespace

int read_collector_word(std::string_view word, CollectorOptions& options) {
  if (starts_with(word, "root:")) {
    options.root = parse_address(word.substr(5));
    return WORD_TAKEN;
  }
  // The empty test must come first, since word[0] of an empty view is undefined.
  if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
    if (parse_node_list(word, options.patterns, /*keep_zone=*/false,
                        /*allow_wildcards=*/false) != 0)
      return WORD_BAD_LIST;
    return WORD_TAKEN;
  }
  if (word == "notraff") {
    options.collect_traffic = false;
    return WORD_TAKEN;
  }
  if (word == "noserv") {
    options.collect_seen = false;
    return WORD_TAKEN;
  }
  if (starts_with(word, "age:")) {
    // The days are read as a 16-bit count; 0 and what wraps to 0 set none.
    const auto days = static_cast<std::int16_t>(parse_u16(word.substr(4)));
    // Zero keeps the limit already set: "age:30" followed by "age:0" still gives 30.
    if (days != 0) options.age_limit = days;
    return WORD_TAKEN;
  }
  return WORD_OTHER;
}

std::vector<NodeAddr> complete_node_list(const NodeList& patterns,
                                         NodeAddr root) {
  std::vector<NodeAddr> list;
  for (const ListElement<NodePattern>* e = patterns.head.get(); e;
       e = e->next.get())
    add_once(list, parse_address(e->payload.text));
  if (root.net != 0 && root.node != 0) add_once(list, root);
  // Sorting comes last because the root was appended at the end.
  sort_node_addrs(list);
  return list;
}
