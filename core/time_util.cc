#include "core/time_util.h"

#include <cstdlib>
#include <ctime>
#include <limits>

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

TimeValue now_time() { return static_cast<TimeValue>(std::time(nullptr)); }

TimeValue local_to_time(const LocalTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  settle_local_zone();
  const std::time_t t = std::mktime(&tm);
  // A 64-bit time_t reaches past 2038; a TimeValue does not, and a wrapped
  // value would be some date in the past.
  if (t < std::numeric_limits<TimeValue>::min() ||
      t > std::numeric_limits<TimeValue>::max())
    return -1;
  return static_cast<TimeValue>(t);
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

std::int32_t age_in_days(TimeValue now, TimeValue t) {
  const auto difference = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(t));
  return difference / 86400;
}

const char* month_abbrev(int month) {
  static constexpr const char* NAMES[12] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "???";
  return NAMES[month - 1];
}
