#pragma once
// Time values of the package: every date in every file is a TimeValue, the
// packed date of a message header is a DosStamp, and ages are whole days
// before the run's `now`. Local time is the C library's, so TZ decides it;
// all programs use the same pair of conversions, so a value written by one
// prints as the same local time in another.

#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"

// Signed 32-bit seconds since 1970-01-01 00:00:00 UTC.
using TimeValue = std::int32_t;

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

// The current system time. Each program takes it once, near its start, as
// its `now` (em_inbound again before each record).
[[nodiscard]] TimeValue now_time();

// The local date and time converted by mktime with tm_isdst = -1 (the local
// zone and its daylight-saving rule). Fields out of range are normalised as
// mktime does; a time that mktime or a signed 32-bit TimeValue cannot
// represent (after 2038-01-19 03:14:07 UTC) gives -1.
TimeValue local_to_time(const LocalTime& local);
// The inverse: localtime_r of the value.
LocalTime time_to_local(TimeValue t);

// The stamp's fields unpacked (year + 1980, seconds * 2), unvalidated, then
// local_to_time.
TimeValue stamp_to_time(const DosStamp& stamp);
// The stamp of a local date and time (seconds halved); for fixture writers.
DosStamp make_dos_stamp(const LocalTime& local);

// The age rule: (now - t) / 86400 in signed 32-bit arithmetic, truncated
// toward zero; a future date has age 0 or a negative age. The difference
// wraps like the 32-bit subtraction of the files' own arithmetic.
std::int32_t age_in_days(TimeValue now, TimeValue t);

// "Jan" ... "Dec" for 1 ... 12; "???" for any other number.
const char* month_abbrev(int month);
