#pragma once
// Node addresses and node-list arguments: the two orders every sorted list
// and file follows, the reading of one address from text and of a
// comma-separated node-list argument. The two address types themselves and
// their on-disk codecs are in core/ftn_addr.h.
//
// Beware: both orders take 16-bit differences read as signed, so numbers
// from 32768 upward compare cyclically against small ones. They are no
// strict weak ordering: never use them with std::sort, std::set or std::map;
// list_sort (lib/record_list.h) is the sort that defines "sorted" here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/ftn_addr.h"
#include "core/le_bytes.h"
#include "lib/record_list.h"

class TextOut;

// Nets compared as decimal text ("1000" < "200" < "30"); within a net the
// 16-bit difference of the nodes read as signed. Negative, 0 or positive.
int compare_node_addr(const NodeAddr& a, const NodeAddr& b);
// Zones (signed 16-bit difference), nets as text, nodes, points.
int compare_full_addr(const FullAddr& a, const FullAddr& b);

// "%u/%u" and "%u:%u/%u.%u".
std::string format_node_addr(const NodeAddr& addr);
std::string format_full_addr(const FullAddr& addr);

// Reads [zone:]net/node[.point]: the zone is dropped, anything after the node
// number ignored; no slash gives 0/0. Each number is read like a 16-bit
// atoi: leading white space skipped, a sign accepted, digits up to the first
// other character, wrapping modulo 65536; no digits give 0. Any length.
NodeAddr parse_address(std::string_view text);

// The decimal conversion parse_address uses, exposed for option values
// ("age:", "zone:"...) that the Parts read the same way.
std::uint16_t parse_u16(std::string_view text);
// The same read as a signed 16-bit value ("-1" gives -1, "40000" -25536).
std::int16_t parse_i16(std::string_view text);

// One element of a node-list argument: at most 20 characters, an address
// net/node ([zone:] kept with keep_zone) or, with wildcards, a pattern.
struct NodePattern {
  std::string text;
};
using NodeList = RecordList<NodePattern>;

// Reads one command-line argument, a comma-separated node list, appending
// each element to the list with key 0. Returns 0 on success, 1 on failure
// after writing the message to `messages` (with the leading "$ " unless
// dollar_prefix is false, as em_upnodes prints them). After a length or "*"
// failure the list is untouched; after any other failure it has been emptied.
[[nodiscard]] int parse_node_list(std::string_view text, NodeList& list,
                                  bool keep_zone, bool allow_wildcards,
                                  TextOut& messages, bool dollar_prefix = true);
// The same, writing to standard error.
[[nodiscard]] int parse_node_list(std::string_view text, NodeList& list,
                                  bool keep_zone, bool allow_wildcards);

// The address a list payload begins with: the payload itself when it is a
// NodeAddr, else its member `addr`.
template <typename T>
const NodeAddr& payload_addr(const T& payload) {
  if constexpr (std::is_same_v<T, NodeAddr>)
    return payload;
  else
    return payload.addr;
}

// Searching from the head: the first element whose payload begins with addr.
template <typename T>
ListElement<T>* list_find_addr(const RecordList<T>& list,
                               const NodeAddr& addr) {
  for (ListElement<T>* e = list.head.get(); e; e = e->next.get())
    if (payload_addr(e->payload) == addr) return e;
  return nullptr;
}

// Whether compare_node_addr is a strict weak ordering over these addresses:
// it is unless two nodes of one net lie 32768 or more apart. (Reorders the
// vector.)
bool node_order_is_consistent(std::vector<NodeAddr>& addrs);

