#pragma once
// The dates of the generated bases of the collectors' benchmarks: message i
// is stamped minute i of a day-and-month cycle of 2026 (days 1 to 27, a new
// month every 40000 minutes), a spread of dates such as a real area has.
#include <cstddef>
#include <cstdint>

#include "tests/support/squish_writer.h"

namespace bench_stamps {

inline std::uint32_t minute_stamp(std::size_t i) {
  const std::uint32_t minute = static_cast<std::uint32_t>(i);
  return squish_stamp(2026, 1 + static_cast<int>(minute / 40000) % 12,
                      1 + static_cast<int>(minute / 1440) % 27,
                      static_cast<int>(minute / 60) % 24,
                      static_cast<int>(minute % 60), 0);
}

}  // namespace bench_stamps
