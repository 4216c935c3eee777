#pragma once
// Traffic per author as em_volume counts it: the selected authors of a .trf
// file (docs/formats/trf.md) with the number, the first and last date and the
// byte total of their messages within the age limit. Shared by the traffic
// report and the programs that publish the same figures.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lib/node_addr.h"
#include "lib/record_list.h"
#include "core/time_util.h"
#include "lib/trf_file.h"

struct AuthorTotals {
  FullAddr author{};
  TimeValue first_date = 0;
  TimeValue last_date = 0;
  std::int32_t byte_total = 0;  // signed 32-bit, wrapping as the report's
  std::uint16_t message_count = 0;
};

struct TrafficSelection {
  std::int32_t age_limit = std::numeric_limits<std::int32_t>::max();
  std::vector<std::string> patterns;  // "zone:net/node.point" patterns
  TimeValue now = 0;
};

// Whether an author's "%u:%u/%u.%u" text is matched by some pattern (an
// empty list selects everyone).
bool author_selected(const TrafficSelection& selection, const FullAddr& author);

// The totals of one author's entries that count (not older than the age
// limit); message_count 0 when none counts.
AuthorTotals sum_entries(const TrafficSelection& selection,
                         const FullAddr& author,
                         const std::vector<TrfEntry>& entries);

// Called for every entry that counts, in file order.
using CountedEntry = std::function<void(const FullAddr&, const TrfEntry&)>;

// Reads <base_name>.trf block by block and appends the totals of every
// selected author with at least one counting message, in file order. On
// failure prints on standard output "Ошибка при открытии %s\n",
// "Ошибка при чтении %s\n" (returns 7) or "Недостаточно свободной памяти!\n"
// (returns 1); 0 on success.
[[nodiscard]] int read_traffic_totals(const std::string& base_name,
                                      const TrafficSelection& selection,
                                      RecordList<AuthorTotals>& totals,
                                      const CountedEntry& on_entry = {});
