#pragma once
// The Squish bases of the simulated node: the messages as a tosser stores
// them, written through the fixture writer of the tests
// (tests/support/squish_writer.h): frames back to back in message order, no
// free frames, UMSGIDs 1..N.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct SquishMessage {
  std::uint32_t attr = 0;
  std::string from, to, subject;
  std::uint16_t orig[4] = {0, 0, 0, 0};  // zone, net, node, point
  std::uint16_t dest[4] = {0, 0, 0, 0};
  std::int64_t written = 0;  // seconds; stored as DOS stamps of the UTC time
  std::int64_t arrived = 0;
  std::string control;  // ^A kludges, no CRs between them
  std::string text;     // CR-ended lines
};

// Writes base + ".sqd" and base + ".sqi"; false with a message on stderr when
// a file cannot be written.
bool write_squish_base(const std::string& base, const std::vector<SquishMessage>& messages);

// The packed DOS date and time of a UTC time: date word, time word.
std::uint16_t dos_date(std::int64_t t);
std::uint16_t dos_time(std::int64_t t);
// "19 Dec 26  21:05:33", the FTS-0001 date text.
std::string fts_date(std::int64_t t);

}  // namespace sim
