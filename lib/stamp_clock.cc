#include "lib/stamp_clock.h"

namespace {

constexpr std::uint32_t LAST_STAMP_SECOND = 23 * 3600 + 59 * 60 + 58;

}  // namespace

TimeValue StampClock::to_time(const DosStamp& stamp) {
  const unsigned hour = stamp.time >> 11;
  const unsigned minute = (stamp.time >> 5) & 0x3f;
  const unsigned second = (stamp.time & 0x1f) * 2u;
  // Fields past their range are normalised into another day.
  if (hour > 23 || minute > 59 || second > 59) return stamp_to_time(stamp);
  if (!have_day_ || day_ != stamp.date) {
    have_day_ = true;
    day_ = stamp.date;
    // A day whose first and last stamps lie exactly a day's stamps apart
    // has one offset all through: no zone changes its offset and back
    // within a day.
    midnight_ = stamp_to_time(DosStamp{stamp.date, 0});
    const TimeValue last = stamp_to_time(DosStamp{
        stamp.date, static_cast<std::uint16_t>((23u << 11) | (59u << 5) | 29u)});
    steady_ = midnight_ != 0 && last != 0 && last > midnight_ &&
              last - midnight_ == LAST_STAMP_SECOND;
  }
  if (!steady_) return stamp_to_time(stamp);
  return midnight_ + hour * 3600 + minute * 60 + second;
}
