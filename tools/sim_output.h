#pragma once
// Writes a simulated network out as the files of our node: the Squish base
// of each echo, the packets of the last mail exchange, the configuration of
// em_inbound, a link file for em_via, the weekly nodelists, and the truth of
// the simulation (truth.txt) that tests and the score hold results against.

#include <string>
#include <vector>

#include "tools/sim_network.h"

namespace sim {

// SEEN-BY or PATH lines as tossers write them: sorted (SEEN-BY only), the
// net left out while it repeats, wrapped before column 80. `prefix` is
// "SEEN-BY:" or "\x01PATH:"; every line ends with CR.
std::string control_lines(const std::string& prefix, std::vector<Addr> addrs, bool sort);

// Writes every file under net.options.out_dir; false with a message on
// stderr on the first failure.
bool write_network(const Network& net);

// A few lines on what was made, for the sysop running the tool.
std::string summary(const Network& net);

}  // namespace sim
