#include "core/time_util.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// With TZ unset, the C library reads /etc/localtime again on every mktime()
// (one stat and more per message of a large base). Naming that same default
// zone in TZ once lets it keep what it has read; the local time is the same.
void settle_local_zone() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace

DosStamp read_dos_stamp(ByteReader& in) {
  DosStamp stamp;
  stamp.date = in.read_u16();
  stamp.time = in.read_u16();
  return stamp;
}

void write_dos_stamp(ByteWriter& out, const DosStamp& stamp) {
  out.write_u16(stamp.date);
  out.write_u16(stamp.time);
}

namespace {

// The value of ECHOMAP_NOW, or 0 when it is unset or not a valid time.
TimeValue fixed_now() {
  if (const char* fixed = std::getenv("ECHOMAP_NOW")) {
    std::uint64_t value = 0;
    const char* p = fixed;
    while (*p >= '0' && *p <= '9' && value <= 0xFFFFFFFFu)
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
    if (p != fixed && *p == '\0' && value >= 1 && value <= 0xFFFFFFFFu)
      return static_cast<TimeValue>(value);
  }
  return 0;
}

}  // namespace

TimeValue now_time() {
  if (const TimeValue fixed = fixed_now(); fixed != 0) return fixed;
  return static_cast<TimeValue>(std::time(nullptr));
}

NowClock::NowClock() : fixed_(fixed_now()) {}

TimeValue NowClock::now() const {
  if (fixed_ != 0) return fixed_;
  return static_cast<TimeValue>(std::time(nullptr));
}

namespace {

// The UTC offset in seconds that the local zone has at the instant t.
std::int64_t offset_at(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

// The offset of the local zone over the whole of the day of wall (a
// wall-clock time read as UTC) and the days on either side, when it stays
// the same there: then every time of the day is wall minus it, as the full
// reading below finds (the offsets a day before and after agree, and the
// instant they give lies inside the three days). The zone is looked at every
// six hours of the three days, once per day and zone (TZ) asked for; no zone
// changes its offset and back within six hours.
std::optional<std::int64_t> steady_offset_of_day(std::time_t wall) {
  struct Day {
    std::string zone;
    bool set = false;
    std::time_t start = 0;
    std::optional<std::int64_t> offset;
  };
  // One per thread: the collectors convert dates on several threads.
  thread_local Day cached;
  const char* zone = std::getenv("TZ");
  const std::time_t start = wall - ((wall % 86400) + 86400) % 86400;
  if (!cached.set || cached.start != start || zone == nullptr ||
      cached.zone != zone) {
    cached.set = zone != nullptr;
    if (zone != nullptr) cached.zone = zone;
    cached.start = start;
    const std::int64_t first = offset_at(start - 86400);
    cached.offset = first;
    for (std::time_t t = start - 86400; t <= start + 2 * 86400; t += 6 * 3600)
      if (offset_at(t) != first) {
        cached.offset.reset();
        break;
      }
  }
  return cached.offset;
}

}  // namespace

TimeValue local_to_time(const LocalTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  settle_local_zone();
  // The wall-clock fields as if they were UTC (timegm normalises them); the
  // instant is that minus the zone's offset. No zone changes its offset twice
  // within two days, so the offsets in force a day before and a day after are
  // the only candidates; mktime would instead guess from its previous call.
  const std::time_t wall = timegm(&tm);
  // A base's dates fall on few days: a day whose zone offset stays the
  // same from the day before to the day after has the plain answer below
  // for every time of it, found once.
  if (const std::optional<std::int64_t> offset = steady_offset_of_day(wall)) {
    const std::int64_t t = static_cast<std::int64_t>(wall) - *offset;
    if (t < 0 || t > 0xFFFFFFFFll) return 0;
    return static_cast<TimeValue>(t);
  }
  const std::int64_t before = offset_at(wall - 86400);
  const std::int64_t after = offset_at(wall + 86400);
  std::int64_t best = 0;
  bool found = false;
  for (const std::int64_t offset : {before, after}) {
    const std::int64_t t = static_cast<std::int64_t>(wall) - offset;
    if (t + offset_at(static_cast<std::time_t>(t)) != wall) continue;
    if (!found || t < best) best = t;
    found = true;
  }
  // A skipped time is read with the offset before the change.
  if (!found) best = static_cast<std::int64_t>(wall) - before;
  if (best < 0 || best > 0xFFFFFFFFll) return 0;
  return static_cast<TimeValue>(best);
}

LocalTime time_to_local(TimeValue t) {
  const std::time_t value = t;
  std::tm tm{};
  settle_local_zone();
  localtime_r(&value, &tm);
  LocalTime local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  return local;
}

TimeValue stamp_to_time(const DosStamp& stamp) {
  LocalTime local;
  local.day = stamp.date & 0x1f;
  local.month = (stamp.date >> 5) & 0x0f;
  local.year = (stamp.date >> 9) + 1980;
  local.second = (stamp.time & 0x1f) * 2;
  local.minute = (stamp.time >> 5) & 0x3f;
  local.hour = stamp.time >> 11;
  return local_to_time(local);
}

DosStamp make_dos_stamp(const LocalTime& local) {
  DosStamp stamp;
  stamp.date = static_cast<std::uint16_t>(((local.year - 1980) << 9) |
                                          (local.month << 5) | local.day);
  stamp.time = static_cast<std::uint16_t>(
      (local.hour << 11) | (local.minute << 5) | (local.second / 2));
  return stamp;
}

std::int64_t age_in_days(TimeValue now, TimeValue t) {
  return (static_cast<std::int64_t>(now) - static_cast<std::int64_t>(t)) /
         86400;
}

const char* month_abbrev(int month) {
  static constexpr const char* NAMES[12] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "???";
  return NAMES[month - 1];
}
