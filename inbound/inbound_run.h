#pragma once
// One run of em_inbound after its command line has been read: the
// configuration, the packets, then the traffic update of every area and the
// SEEN-BY update of every area. The exit code is built here.

#include <cstdint>
#include <string>
#include <vector>

#include "core/time_util.h"
#include "lib/node_addr.h"

constexpr std::int32_t NO_AGE_LIMIT = 2147483647;

// The bits of the exit code.
enum InboundExit : int {
  EXIT_OK = 0,
  EXIT_USAGE = 1,    // usage, command line or configuration refused
  EXIT_COLLECT = 3,  // memory or temporary file during collection
  EXIT_TRAFFIC = 4,  // a .trf update failed
  EXIT_SEEN_BY = 8,  // an .isp update failed
};

// The command line; `now` is taken at the start and again for every record
// (the merges count ages from the last of those times).
struct InboundSettings {
  std::string config_file;
  bool collect_seen = true;
  bool collect_traffic = true;
  std::int32_t age_limit = NO_AGE_LIMIT;
  NodeAddr root{};
  std::vector<NodeAddr> node_list;  // sorted, unique
  TimeValue now = 0;
};

// Runs everything after the command line. Returns the exit code: 0, 1 for a
// refused configuration, 3 for a failure while collecting, or 4 and 8 (and
// their sum) for failed traffic and SEEN-BY updates.
[[nodiscard]] int run_inbound(InboundSettings& settings);
