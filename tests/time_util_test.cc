// Time values: stamps of message headers, the local-time conversions (TZ
// decides them), the age rule and the month names.
#include "core/time_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "tests/support/scoped_time_zone.h"

namespace {

}  // namespace

TEST(StampToTime, UnpacksTheFieldsAsLocalTime) {
  const ScopedTimeZone utc("UTC0");
  // 2026-12-20 21:30:58: date (46 << 9) | (12 << 5) | 20, time
  // (21 << 11) | (30 << 5) | 29.
  const DosStamp stamp{static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 20),
                       static_cast<std::uint16_t>((21 << 11) | (30 << 5) | 29)};
  EXPECT_EQ(stamp_to_time(stamp), 1797802258);
  EXPECT_EQ(make_dos_stamp({2026, 12, 20, 21, 30, 58}), stamp);
  const LocalTime back = time_to_local(stamp_to_time(stamp));
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 20);
  EXPECT_EQ(back.hour, 21);
  EXPECT_EQ(back.minute, 30);
  EXPECT_EQ(back.second, 58);
}

TEST(StampToTime, AppliesTheZoneAndItsDaylightSavingRule) {
  const ScopedTimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(local_to_time({2026, 1, 1, 12, 0, 0}), 1767265200);  // UTC+1
  EXPECT_EQ(local_to_time({2026, 7, 1, 12, 0, 0}), 1782900000);  // UTC+2
  const LocalTime summer = time_to_local(1782900000);
  EXPECT_EQ(summer.hour, 12);
  // A round trip through a stamp gives the stamp's local time back.
  const DosStamp stamp = make_dos_stamp({2025, 6, 30, 23, 59, 58});
  const LocalTime back = time_to_local(stamp_to_time(stamp));
  EXPECT_EQ(make_dos_stamp(back), stamp);
}

TEST(StampToTime, UnvalidatedFieldsAreNormalised) {
  const ScopedTimeZone utc("UTC0");
  // Day 0 of month 3 is the last day of February.
  const DosStamp stamp{static_cast<std::uint16_t>((44 << 9) | (3 << 5) | 0), 0};
  const LocalTime t = time_to_local(stamp_to_time(stamp));
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);  // 2024 is a leap year
}

// Stored dates are unsigned 32-bit words: past 2038-01-19 03:14:07 UTC they
// go on to 2106-02-07 06:28:15; what no word can hold is "no date".
TEST(StampToTime, DatesRunPast2038To2106) {
  const ScopedTimeZone utc("UTC0");
  struct Case {
    LocalTime local;
    TimeValue expected;
  };
  const Case cases[] = {
      {{2038, 1, 19, 3, 14, 6}, 2147483646u},
      {{2038, 1, 19, 3, 14, 7}, 2147483647u},
      {{2038, 1, 19, 3, 14, 8}, 2147483648u},
      {{2040, 2, 29, 12, 0, 0}, 2214129600u},
      {{2106, 2, 7, 6, 28, 15}, 4294967295u},
      {{2106, 2, 7, 6, 28, 16}, 0},  // beyond every word: no date
      {{1969, 12, 31, 23, 59, 59}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(local_to_time(c.local), c.expected);
  }
  // Year field 127 is 2107: never a wrapped date in the past.
  EXPECT_EQ(stamp_to_time(make_dos_stamp({2107, 12, 31, 23, 59, 58})), 0u);
  const LocalTime back = time_to_local(2214129600u);
  EXPECT_EQ(make_dos_stamp(back), make_dos_stamp({2040, 2, 29, 12, 0, 0}));
  const ScopedTimeZone cet("Europe/Berlin");
  EXPECT_EQ(stamp_to_time(make_dos_stamp({2040, 7, 1, 12, 0, 0})),
            2224749600u);  // CEST, UTC+2
}

// The same wall-clock time converts to the same instant whatever was
// converted before it: a repeated hour is its first occurrence, a skipped
// hour takes the offset before the change. Two zones of opposite
// hemispheres, whose summers fall in different months.
TEST(LocalToTime, RepeatedAndSkippedHoursDependOnTheDateAlone) {
  struct Case {
    const char* zone;
    LocalTime local;
    TimeValue expected;  // as UTC fields, below
  };
  const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<TimeValue>(timegm(&tm));
  };
  const Case cases[] = {
      // Berlin: 03:00 CEST falls back to 02:00 CET; 02:20:54 CEST comes first.
      {"Europe/Berlin",
       {2026, 10, 25, 2, 20, 54},
       utc(2026, 10, 25, 0, 20, 54)},
      // Berlin: 02:00 CET jumps to 03:00 CEST; 02:30 is read as CET.
      {"Europe/Berlin", {2026, 3, 29, 2, 30, 0}, utc(2026, 3, 29, 1, 30, 0)},
      {"Europe/Berlin",
       {2026, 10, 25, 3, 20, 54},
       utc(2026, 10, 25, 2, 20, 54)},
      // Sydney: 03:00 AEDT falls back to 02:00 AEST in April.
      {"Australia/Sydney", {2026, 4, 5, 2, 30, 0}, utc(2026, 4, 4, 15, 30, 0)},
      // Sydney: 02:00 AEST jumps to 03:00 AEDT in October; read as AEST.
      {"Australia/Sydney",
       {2026, 10, 4, 2, 30, 0},
       utc(2026, 10, 3, 16, 30, 0)},
      // The same rules hold after 2038.
      {"Europe/Berlin", {2040, 10, 28, 2, 30, 0}, utc(2040, 10, 28, 0, 30, 0)},
  };
  // Winter and summer times of both zones, converted before each case so
  // that a conversion that remembers its last offset would go wrong.
  const LocalTime before[] = {{2026, 1, 15, 12, 0, 0}, {2026, 7, 15, 12, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.local.month) +
                 "-" + std::to_string(c.local.day));
    const ScopedTimeZone zone(c.zone);
    for (const LocalTime& b : before) {
      (void)local_to_time(b);
      EXPECT_EQ(local_to_time(c.local), c.expected);
      const DosStamp stamp = make_dos_stamp(c.local);
      EXPECT_EQ(stamp_to_time(stamp), c.expected);
    }
  }
}

namespace {

// The full reading of a wall-clock time, written out plainly: the offsets a
// day before and a day after are the candidates, the earliest that reads
// back wins, a skipped time takes the offset before the change.
TimeValue plain_local_to_time(const LocalTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  const std::time_t wall = timegm(&tm);
  const auto offset_at = [](std::time_t t) -> std::int64_t {
    std::tm out{};
    return localtime_r(&t, &out) == nullptr ? 0 : out.tm_gmtoff;
  };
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
  if (!found) best = static_cast<std::int64_t>(wall) - before;
  if (best < 0 || best > 0xFFFFFFFFll) return 0;
  return static_cast<TimeValue>(best);
}

}  // namespace

// Dates of a base fall on few days, and the conversion remembers the zone's
// offset of a day without a change: against the full reading on every kind
// of zone (daylight saving by an hour and by half an hour, a skipped day, a
// changed standard offset), stamps with fields out of range, in runs over
// one day and in random order.
TEST(LocalToTime, RememberedDaysGiveTheFullReading) {
  std::mt19937 rng(20261226);
  for (const char* name : {"UTC", "Europe/Berlin", "Europe/Moscow",
                           "America/New_York", "Australia/Lord_Howe",
                           "Pacific/Apia", "Asia/Kathmandu", "America/Santiago"}) {
    const ScopedTimeZone zone(name);
    SCOPED_TRACE(name);
    for (int i = 0; i < 8000; ++i) {
      DosStamp stamp;
      // Runs of stamps of one day, around the changes of 2011 and 2026.
      const int year = i % 3 == 0 ? 2011 : i % 3 == 1 ? 2026 : 1980 + static_cast<int>(rng() % 128);
      stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) |
                                              ((rng() % 16) << 5) | (rng() % 32));
      stamp.time = static_cast<std::uint16_t>(rng());
      for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k) {
        LocalTime local;
        local.day = stamp.date & 0x1f;
        local.month = (stamp.date >> 5) & 0x0f;
        local.year = (stamp.date >> 9) + 1980;
        local.second = (stamp.time & 0x1f) * 2;
        local.minute = (stamp.time >> 5) & 0x3f;
        local.hour = stamp.time >> 11;
        ASSERT_EQ(stamp_to_time(stamp), plain_local_to_time(local))
            << local.year << "-" << local.month << "-" << local.day << " "
            << local.hour << ":" << local.minute << ":" << local.second;
        stamp.time = static_cast<std::uint16_t>(rng());  // same day
      }
    }
  }
}

TEST(AgeInDays, TruncatesTowardZero) {
  const TimeValue now = 1797802258;
  struct Case {
    TimeValue t;
    std::int64_t age;
  };
  const Case cases[] = {
      {now, 0},          {now + 1, 0},           {now - 86399, 0},
      {now - 86400, 1},  {now - 86400 * 30, 30}, {now + 86399, 0},
      {now + 86400, -1}, {now + 86401, -1},      {0, 20807},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(age_in_days(now, c.t), c.age);
  }
  // Across 2038 the difference is taken in 64 bits: no wrap either way.
  EXPECT_EQ(age_in_days(2147483647u + 86400u * 3, 2147483647u), 3);
  EXPECT_EQ(age_in_days(4294967295u, 0), 4294967295 / 86400);
  EXPECT_EQ(age_in_days(0, 4294967295u), -(4294967295 / 86400));
  EXPECT_EQ(age_in_days(2147483647u, 2147483648u), 0);
}

TEST(NowTime, AFixedClockComesFromTheEnvironment) {
  const char* saved = std::getenv("ECHOMAP_NOW");
  const std::string old = saved ? saved : "";
  setenv("ECHOMAP_NOW", "3000000000", 1);
  EXPECT_EQ(now_time(), 3000000000u);
  // Anything but a plain number from 1 to 4294967295 is ignored.
  for (const char* ignored : {"", "0", "4294967296", "12x", "-5", " 7"}) {
    SCOPED_TRACE(ignored);
    setenv("ECHOMAP_NOW", ignored, 1);
    const auto clock = static_cast<TimeValue>(std::time(nullptr));
    EXPECT_GE(now_time(), clock);
    EXPECT_LE(now_time(), clock + 5);
  }
  if (saved)
    setenv("ECHOMAP_NOW", old.c_str(), 1);
  else
    unsetenv("ECHOMAP_NOW");
}

TEST(MonthAbbrev, EnglishThreeLetterNames) {
  const char* expected[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_STREQ(month_abbrev(m), expected[m - 1]);
  EXPECT_STREQ(month_abbrev(0), "???");
  EXPECT_STREQ(month_abbrev(13), "???");
}

TEST(NowTime, ReadsTheSystemClock) {
  const auto before = static_cast<TimeValue>(std::time(nullptr));
  const TimeValue now = now_time();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
}

TEST(DosStampCodec, DateWordThenTimeWord) {
  std::vector<std::uint8_t> bytes;
  ByteWriter out(bytes);
  write_dos_stamp(out, {0x5D94, 0xABDD});
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x94, 0x5D, 0xDD, 0xAB}));
  ByteReader in(bytes);
  EXPECT_EQ(read_dos_stamp(in), (DosStamp{0x5D94, 0xABDD}));
}
