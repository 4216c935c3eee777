#include "tools/sim_squish.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "tests/support/squish_writer.h"
#include "tools/sim_network.h"

namespace sim {

namespace {

constexpr std::uint32_t ATTR_UID = 0x00020000u;

}  // namespace

std::uint16_t dos_date(std::int64_t t) {
  const std::tm tm = utc_time(t);
  return static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

std::uint16_t dos_time(std::int64_t t) {
  const std::tm tm = utc_time(t);
  return static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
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

bool write_squish_base(const std::string& base, const std::vector<SquishMessage>& messages) {
  SquishFixture fixture;
  for (const SquishMessage& m : messages) {
    SquishFixtureMessage f;
    f.from = m.from;
    f.to = m.to;
    f.subject = m.subject;
    std::copy(std::begin(m.orig), std::end(m.orig), std::begin(f.orig));
    std::copy(std::begin(m.dest), std::end(m.dest), std::begin(f.dest));
    f.date_written = static_cast<std::uint32_t>(dos_date(m.written)) |
                     (static_cast<std::uint32_t>(dos_time(m.written)) << 16);
    f.date_arrived = static_cast<std::uint32_t>(dos_date(m.arrived)) |
                     (static_cast<std::uint32_t>(dos_time(m.arrived)) << 16);
    f.attr = m.attr | ATTR_UID;
    f.control = m.control;
    f.text = m.text;
    fixture.messages.push_back(std::move(f));
  }
  write_squish_fixture(base, fixture);
  // The fixture writer reports nothing; check that both files are whole.
  const SquishFixtureFiles expected = squish_fixture_bytes(fixture);
  std::error_code ec;
  if (std::filesystem::file_size(base + ".sqd", ec) != expected.sqd.size() || ec ||
      std::filesystem::file_size(base + ".sqi", ec) != expected.sqi.size() || ec) {
    std::fprintf(stderr, "echomap_sim: cannot write %s.sqd and %s.sqi\n", base.c_str(), base.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
