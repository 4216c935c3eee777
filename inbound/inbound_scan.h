#pragma once
// The control lines of one echomail message of a configured area: SEEN-BY
// and PATH go to the temporary file through one SeenRecord per area and
// entry node (a later message refills the record), the Origin address goes
// to the caller for the message's TrafficRecord. The token and Origin
// readings are the shared scanner's (lib/echo_scan.h).

#include <cstdint>
#include <span>

#include "lib/echo_scan.h"

struct InboundScanner {
  bool collect_seen = true;
  bool collect_traffic = true;
  NodeAddr root{};                       // net 0: none
  std::span<const NodeAddr> node_list;   // sorted, unique
  SeenRecordList* records = nullptr;     // every area's, keyed by area
  ScanFileWriter* scan = nullptr;        // the temporary file
  CollectorLog* log = nullptr;
};

// text: the message text with every CR and LF already turned into a NUL
// (its terminating NUL included). origin receives the author's address,
// 0:0/0.0 without an Origin line. Returns SCAN_OK (also for a message
// dropped for an undefined net), SCAN_NO_MEMORY or SCAN_WRITE_FAILED.
[[nodiscard]] int scan_area_message(std::span<const char> text, int area,
                                    FullAddr& origin,
                                    const InboundScanner& scanner);
