// StampClock gives stamp_to_time()'s values: runs of stamps of one day and
// jumps between days, on zones that change their offset at night, at
// midnight, by half an hour or by a whole day, and stamps whose fields are
// out of range.
#include "lib/stamp_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "tests/support/scoped_time_zone.h"

namespace {

DosStamp stamp_of(int year, int month, int day, unsigned time) {
  return DosStamp{static_cast<std::uint16_t>(((year - 1980) << 9) |
                                             (month << 5) | day),
                  static_cast<std::uint16_t>(time)};
}

std::string shown(const DosStamp& s) {
  return std::to_string((s.date >> 9) + 1980) + "-" +
         std::to_string((s.date >> 5) & 15) + "-" + std::to_string(s.date & 31) +
         " " + std::to_string(s.time >> 11) + ":" +
         std::to_string((s.time >> 5) & 63) + ":" +
         std::to_string((s.time & 31) * 2);
}

TEST(StampClock, GivesStampToTimesValues) {
  std::mt19937 rng(20261221);
  for (const char* name :
       {"UTC", "Europe/Berlin", "Europe/Moscow", "America/New_York",
        "America/Sao_Paulo", "America/Havana", "America/Santiago",
        "America/Asuncion", "Asia/Beirut", "Asia/Tehran", "Africa/Casablanca",
        "Australia/Lord_Howe", "Pacific/Apia", "Asia/Kathmandu"}) {
    SCOPED_TRACE(name);
    const ScopedTimeZone zone(name);
    StampClock clock;
    // Every day of years with changes of every kind, a run of stamps of
    // each day (as a base's messages come), then random stamps and days.
    for (const int year : {1995, 2011, 2016, 2026, 2040}) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= 31; ++day) {
          for (int k = 0; k < 6; ++k) {
            const unsigned time = k == 0   ? 0
                                  : k == 1 ? (23u << 11) | (59u << 5) | 29u
                                           : (rng() % 24) << 11 |
                                                 (rng() % 60) << 5 | rng() % 30;
            const DosStamp s = stamp_of(year, month, day, time);
            ASSERT_EQ(clock.to_time(s), stamp_to_time(s)) << shown(s);
          }
        }
      }
    }
    for (int i = 0; i < 20000; ++i) {
      DosStamp s;
      s.date = static_cast<std::uint16_t>(rng());
      s.time = static_cast<std::uint16_t>(rng());
      for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) {
        ASSERT_EQ(clock.to_time(s), stamp_to_time(s)) << shown(s);
        s.time = static_cast<std::uint16_t>(rng());  // same day
      }
    }
  }
}

}  // namespace
