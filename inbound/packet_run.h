#pragma once
// Walking the packets of the inbound: the list of packets, the reading of
// each packet of a link, the hand-over of every message of a configured
// area to the scanner and the traffic list, and the renaming of packets
// that cannot be read to their end.

#include <cstdint>
#include <string>
#include <vector>

#include "inbound/inbound_config.h"
#include "inbound/inbound_log.h"
#include "inbound/inbound_scan.h"
#include "lib/echo_scan.h"

// One counted message and its area.
struct TrafficItem {
  TrafficRecord rec;
  int area = 0;
};

// The names of the regular files matching "*.pkt" (any case) in the
// directory, in ascending byte order.
std::vector<std::string> packet_list(const std::string& directory);

enum PacketRunResult : int {
  PACKET_RUN_OK = 0,     // read, skipped or renamed: go on
  PACKET_RUN_FATAL = 3,  // memory, temporary file or I/O failure: end the
                         // run without saving
};

struct PacketRun {
  const InboundConfig* config = nullptr;
  std::string directory;  // where the packets are, as found on disk
  InboundScanner scanner;
  std::vector<TrafficItem>* traffic = nullptr;
  InboundLog* log = nullptr;
};

// Reads one packet. Whatever was gathered before a failure stays in the
// lists.
[[nodiscard]] int process_packet(const std::string& name, PacketRun& run);

// The name a damaged packet gets: what follows the last dot of the name
// replaced by "bad", or ".bad" appended when it has no dot.
std::string bad_packet_name(const std::string& name);
