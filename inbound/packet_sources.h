#pragma once
// Where em_inbound's packets come from: the bare packets of the packet
// directory, then (with BUNDLES) the packets inside its mail bundles, each
// looked up in the ledger first so that no packet is counted twice.

#include <cstddef>
#include <string>
#include <vector>

#include "core/time_util.h"
#include "inbound/packet_ledger.h"
#include "inbound/packet_run.h"

struct PacketSources {
  std::vector<std::string> packets;  // bare packets, in name order
  std::vector<std::string> bundles;  // bundles, in name order
  PacketLedger* ledger = nullptr;    // null with "LEDGER off"
  unsigned parts = 0;                // LedgerParts this run collects
  TimeValue now = 0;                 // the run's start, for the ledger
};

// How many threads read the bare packets: ECHOMAP_THREADS when it is a
// number from 1 (everything in one thread; at most 8), else as many as the processors
// this process may use, at most 4; never more than the packets, never
// fewer than 1.
std::size_t reading_threads(std::size_t packets);

// Reads every packet in order: the bare ones, then each bundle's members.
// PACKET_RUN_OK, or PACKET_RUN_FATAL when the run must end (exit code 3).
[[nodiscard]] int collect_packets(const PacketSources& sources,
                                  PacketRun& run);
