/*
 * Stores messages as a .sqd and .sqi pair and turns UTC times into the two date forms that go with
 * them. Both date functions split the time through utc_time, so the local zone has no effect.
 */
#include "tools/sim_squish.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "tests/support/squish_writer.h"
#include "tools/sim_network.h"

namespace sim {

namespace {

constexpr std::uint32_t ATTR_UID = 0x00020000u;

}  // namespace

std::uint32_t dos_stamp(std::int64_t t) {
  const std::tm tm = utc_time(t);
  // struct tm counts years from 1900 and months from 0, hence the two corrections; fts_date needs
  // none for its month, which indexes the table directly.
  return squish_stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string fts_date(std::int64_t t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = utc_time(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, months[tm.tm_mon],
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

bool write_squish_base(const std::string& base, std::vector<SquishFixtureMessage> messages) {
  SquishFixture fixture;
  for (SquishFixtureMessage& m : messages) m.attr |= ATTR_UID;
  fixture.messages = std::move(messages);
  write_squish_fixture(base, fixture);
  // The fixture writer reports nothing; check that both files are whole.
  const SquishFixtureFiles expected = squish_fixture_bytes(fixture);
  std::error_code ec;
  // Each file_size call sets ec anew, so ec is tested before the next call can clear the first
  // one's error.
  if (std::filesystem::file_size(base + ".sqd", ec) != expected.sqd.size() || ec ||
      std::filesystem::file_size(base + ".sqi", ec) != expected.sqi.size() || ec) {
    std::fprintf(stderr, "echomap_sim: cannot write %s.sqd and %s.sqi\n", base.c_str(), base.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
