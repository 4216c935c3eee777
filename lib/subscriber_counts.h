#pragma once
// Subscribers per net as em_subs counts them: the entries of a merged
// SEEN-BY list cut into runs of one net, each with its trusted (mark " ")
// and suspect (any other mark) entries counted.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/seenby_list.h"

struct NetGroup {
  std::uint16_t net = 0;
  std::size_t begin = 0;  // entries [begin, end) of the list
  std::size_t end = 0;
  long trusted = 0;
  long suspect = 0;
};

// The maximal runs of consecutive entries with the same net, in list order.
std::vector<NetGroup> group_by_net(const SeenByList& list);
