/*
 * Counts trusted and suspect entries per run of one net in a single pass; a net with scattered
 * entries gives several groups, so order matters.
 */
#include "lib/subscriber_counts.h"

std::vector<NetGroup> group_by_net(const SeenByList& list) {
  std::vector<NetGroup> groups;
  for (std::size_t i = 0; i < list.size();) {
    NetGroup group;
    group.net = list[i].net;
    group.begin = i;
    for (; i < list.size() && list[i].net == group.net; ++i) {
      if (list[i].mark == ' ')
        ++group.trusted;
      else
        ++group.suspect;
    }
    group.end = i;
    groups.push_back(group);
  }
  return groups;
}
