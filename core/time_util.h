#pragma once
// Time values of the package: every date in every file is a TimeValue, the
// packed date of a message header is a DosStamp, and ages are whole days
// before the run's `now`. Local time is the C library's, so TZ decides it;
// all programs use the same pair of conversions, so a value written by one
// prints as the same local time in another.

#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"

// Seconds since 1970-01-01 00:00:00 UTC, as the files store them: a 32-bit
// word read as unsigned, so that dates run to 2106-02-07 06:28:15 UTC. Up to
// 2038-01-19 every value is the one a signed reading gives. 0 means "no
// date"; ages and differences are taken in 64 bits.
using TimeValue = std::uint32_t;

// The largest signed 32-bit value, which the report and tree programs use as
// "no limit" or "no such date" where they start a minimum search or stand in
// for a missing sibling. Real dates may lie beyond it (after 2038-01-19), so
// code that must keep its sentinel above every date uses NO_DATE_ABOVE.
inline constexpr TimeValue SIGNED_TIME_MAX = 2147483647u;
// Above every TimeValue: the "none" of a minimum over dates.
inline constexpr std::int64_t NO_DATE_ABOVE = std::int64_t{1} << 32;

// Day (bits 0-4), month (5-8), year - 1980 (9-15) in `date`; seconds / 2
// (0-4), minutes (5-10), hours (11-15) in `time`. On disk: date, then time.
struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  friend bool operator==(const DosStamp&, const DosStamp&) = default;
};
constexpr std::size_t DOS_STAMP_SIZE = 4;

DosStamp read_dos_stamp(ByteReader& in);
void write_dos_stamp(ByteWriter& out, const DosStamp& stamp);

// A broken-down local date and time.
struct LocalTime {
  int year = 1970;  // e.g. 2026
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The current time. Each program takes it once, near its start, as its
// `now` (em_inbound again before each record). The environment variable
// ECHOMAP_NOW, when it holds a decimal number of seconds from 1 to
// 4294967295 and nothing else, stands in for the system clock, so that a
// run can be repeated as of a chosen moment (tests, a replay of old mail);
// any other value is ignored and the clock is read.
[[nodiscard]] TimeValue now_time();

// now_time() for a program that asks for the time once per record:
// ECHOMAP_NOW is read once, when the clock is made, not at every call.
class NowClock {
 public:
  NowClock();
  [[nodiscard]] TimeValue now() const;

 private:
  TimeValue fixed_;  // 0: the system clock
};

// The local date and time in the local zone (TZ) and its daylight-saving
// rule. Fields out of range are normalised as mktime does. The answer
// depends on the fields alone, never on earlier conversions: a wall-clock
// time that the zone passes twice (the hour repeated when summer time ends)
// is its first occurrence, and one that the zone skips (when summer time
// begins) is read with the UTC offset in force before the change. A time
// that a TimeValue cannot hold (before 1970, after 2106-02-07 06:28:15 UTC)
// gives 0, "no date": it compares as earlier than every real date, as the
// failure of mktime did, and is never a wrapped date.
TimeValue local_to_time(const LocalTime& local);
// The inverse: localtime_r of the value.
LocalTime time_to_local(TimeValue t);

// The stamp's fields unpacked (year + 1980, seconds * 2), unvalidated, then
// local_to_time.
TimeValue stamp_to_time(const DosStamp& stamp);
// The stamp of a local date and time (seconds halved); for fixture writers.
DosStamp make_dos_stamp(const LocalTime& local);

// The age rule: (now - t) / 86400, truncated toward zero, in 64-bit
// arithmetic so that no difference of two TimeValues wraps; a future date
// has age 0 or a negative age.
std::int64_t age_in_days(TimeValue now, TimeValue t);

// "Jan" ... "Dec" for 1 ... 12; "???" for any other number.
const char* month_abbrev(int month);
