#pragma once
// Walking the packets of the inbound: the list of packets, the reading of
// each packet of a link, the hand-over of every message of a configured
// area to the scanner and the traffic list, and the renaming of packets
// that cannot be read to their end.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inbound/inbound_config.h"
#include "inbound/inbound_log.h"
#include "inbound/inbound_scan.h"
#include "inbound/packet_parse.h"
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
  ParseSettings parse;  // of every reading: the config and scanner's choices
  std::vector<TrafficItem>* traffic = nullptr;
  InboundLog* log = nullptr;
  // Set by the last packet read: it was a packet of a link and its messages
  // were read (to its end or to its damage), so it has been counted.
  bool packet_read = false;
};

// Reads one packet of the directory. Whatever was gathered before a failure
// stays in the lists.
[[nodiscard]] int process_packet(const std::string& name, PacketRun& run);

// Writes and keeps what a reading of a packet gives, in the packet's turn:
// its progress line, its messages' records and traffic, the log at every
// point where the reading recorded it, the end of the packet or its damage.
// A reading not read to its end is read on in pieces here. `shown` names
// the packet in every message. A damaged packet is closed (`file` becomes
// null; null already for a packet in memory) and renamed when it is the
// file `file_name` of the directory; with an empty `file_name` (a member of
// a bundle) nothing is renamed.
[[nodiscard]] int apply_packet(PacketParse& parse, std::FILE*& file,
                               const std::string& shown,
                               const std::string& file_name, PacketRun& run);

// Reads one packet held in memory and applies it (a member of a bundle, or
// a packet of the directory read whole).
[[nodiscard]] int read_packet_bytes(std::span<const std::uint8_t> bytes,
                                    const std::string& shown,
                                    const std::string& file_name,
                                    PacketRun& run);

// The name a damaged packet gets: what follows the last dot of the name
// replaced by "bad", or ".bad" appended when it has no dot.
std::string bad_packet_name(const std::string& name);
