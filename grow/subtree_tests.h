#pragma once
// subtree_confirms and outside_denies, answered together through the index.
// Both look only at nodes with an own record newer than a date `d`:
//   subtree_confirms(P, d, a): every such node inside P's subtree lists a;
//   outside_denies(root, P, a, d): no such node outside P's subtree lists a.
// Together: the newer nodes listing a all lie inside P's subtree, and they
// are as many as the newer nodes inside it. Nodes added by the extension own
// no record, so they never change an answer.

#include <algorithm>
#include <cstdint>

#include "grow/grow_tree.h"

class SubtreeTests {
 public:
  explicit SubtreeTests(const GrowIndex& index) : index_(index) {}

  // Live nodes with an own record newer than d inside top's subtree, counted
  // up to limit + 1 (enough to tell "more than limit").
  std::size_t newer_inside(std::int32_t top, TimeValue d,
                           std::size_t limit = SIZE_MAX) const {
    const auto begin = std::lower_bound(index_.own_tin.begin(),
                                        index_.own_tin.end(), index_.tin[top]);
    const auto end =
        std::upper_bound(begin, index_.own_tin.end(), index_.tout[top]);
    std::size_t count = 0;
    for (auto s = static_cast<std::size_t>(begin - index_.own_tin.begin()),
              e = static_cast<std::size_t>(end - index_.own_tin.begin());
         s < e; ++s) {
      if (index_.own_alive[s] && index_.own_date[s] > d && ++count > limit)
        break;
    }
    return count;
  }

  // Newer live listers of the address inside top's subtree, or -1 when one
  // lies outside it.
  long listers_inside(std::int32_t top, TimeValue d, std::uint32_t key) const {
    const std::uint32_t id = index_.seen_ids.find(key);
    if (id == AddrIndex::NONE) return 0;
    return listers_inside_at(top, d, id);
  }
  // The same by the address's dense number.
  long listers_inside_at(std::int32_t top, TimeValue d,
                         std::uint32_t id) const {
    long inside = 0;
    for (std::uint32_t j = index_.has_start[id]; j < index_.has_start[id + 1];
         ++j) {
      const std::int32_t s = index_.has_slots[j];
      if (index_.own_date[s] <= d) break;  // newest first: the rest are older
      if (!index_.own_alive[s]) continue;
      if (!index_.in_subtree(index_.own_node[s], top)) return -1;
      ++inside;
    }
    return inside;
  }

  // subtree_confirms(top, d, key) && outside_denies(root, top, key, d).
  bool link_confirmed(std::int32_t top, TimeValue d, std::uint32_t key) const {
    const std::uint32_t id = index_.seen_ids.find(key);
    return link_confirmed_at(top, d, id);
  }
  // The same by the address's dense number (AddrIndex::NONE: listed nowhere).
  bool link_confirmed_at(std::int32_t top, TimeValue d,
                         std::uint32_t id) const {
    const long inside =
        id == AddrIndex::NONE ? 0 : listers_inside_at(top, d, id);
    if (inside < 0) return false;
    return newer_inside(top, d, static_cast<std::size_t>(inside)) ==
           static_cast<std::size_t>(inside);
  }

  // The same when newer_inside(top, d) is already known.
  bool link_confirmed(std::int32_t top, TimeValue d, std::uint32_t key,
                      std::size_t newer) const {
    const long inside = listers_inside(top, d, key);
    return inside >= 0 && static_cast<std::size_t>(inside) == newer;
  }

 private:
  const GrowIndex& index_;
};
