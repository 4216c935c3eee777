// Time values: stamps of message headers, the local-time conversions (TZ
// decides them), the age rule and the month names.
#include "core/time_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for the test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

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

TEST(StampToTime, DatesPastTheSigned32BitRangeGiveMinusOne) {
  const ScopedTimeZone utc("UTC0");
  // 2038-01-19 03:14:06 is the last even second a TimeValue holds.
  EXPECT_EQ(stamp_to_time(make_dos_stamp({2038, 1, 19, 3, 14, 6})),
            2147483646);
  // Year field 127: 2107, far past it; never a wrapped date in the past.
  EXPECT_EQ(stamp_to_time(make_dos_stamp({2107, 12, 31, 23, 59, 58})), -1);
  EXPECT_EQ(local_to_time({2038, 1, 19, 3, 14, 8}), -1);
}

TEST(AgeInDays, TruncatesTowardZero) {
  const TimeValue now = 1797802258;
  struct Case {
    TimeValue t;
    std::int32_t age;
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
  // The 32-bit difference wraps instead of overflowing.
  EXPECT_EQ(age_in_days(2147483647, -2147483647 - 1), -1 / 86400);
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
