#pragma once
// stamp_to_time() for a run of message dates: the messages of a base fall
// on few days, and the local time of a day on which the zone keeps one
// offset is that day's midnight plus the time of day, so only the first
// stamp of each such day goes through the C library. The results are those
// of stamp_to_time() (tests/stamp_clock_test.cc holds them to it on many
// zones and stamps); a day whose offset changes, and a stamp whose time
// fields are out of range, take stamp_to_time() itself.
//
// One clock per thread. Valid while TZ stays as it was at the first call.

#include <cstdint>

#include "core/time_util.h"

class StampClock {
 public:
  TimeValue to_time(const DosStamp& stamp);

 private:
  bool have_day_ = false;
  std::uint16_t day_ = 0;     // the date word of the remembered day
  bool steady_ = false;       // the day's times lie at their plain distance
  TimeValue midnight_ = 0;    // 00:00:00 of the day, when steady
};
