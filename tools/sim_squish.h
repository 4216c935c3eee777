#pragma once
// The Squish bases of the simulated node: the messages as a tosser stores
// them, written through the fixture writer of the tests
// (tests/support/squish_writer.h): frames back to back in message order, no
// free frames, UMSGIDs 1..N.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/squish_writer.h"

namespace sim {

// The messages are those of the tests' writer; the writer adds the UID
// attribute that tells readers the UMSGIDs are valid.
bool write_squish_base(const std::string& base, std::vector<SquishFixtureMessage> messages);

// The DOS stamp of a UTC time, as the message header stores it.
std::uint32_t dos_stamp(std::int64_t t);
// "19 Dec 26  21:05:33", the FTS-0001 date text.
std::string fts_date(std::int64_t t);

}  // namespace sim
