#pragma once
// The configuration file of em_inbound: which packets count (those of the
// links), where they lie, which echo areas are collected into which
// statistics files, where the temporary file and the log go.
//
// Syntax, one setting a line, keywords in any case and matched at the start
// of the line (LINKS counts as LINK):
//   ; comment                       any length
//   LINK     [zone:]net/node[.point]
//   NETFILE  directory              packets are looked for here
//   TEMPFILE directory              the temporary file goes here
//   LOGFILE  file                   appended to; standard error without it
//   ECHOAREA tag base               base + ".isp" / ".trf" are the statistics
//   BUNDLES  [on|off]               also read the mail bundles of NETFILE
//   LEDGER   [on|off]               "off": no ledger of counted packets
// Any other line longer than 79 characters is refused.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/node_addr.h"

struct EchoArea {
  std::string tag;        // upper case, compared with the AREA: line
  std::string base;       // upper case, for the duplicate check
  std::string base_path;  // as written, for naming the files
};

struct InboundConfig {
  std::vector<FullAddr> links;  // in the order of their first LINK line
  std::vector<EchoArea> areas;  // the position is the area number
  std::string packet_dir;       // "" or a directory ending in "/"
  std::string temp_dir;         // same form
  std::string log_path;         // "" for none
  bool bundles = false;         // read the mail bundles too
  bool ledger = true;           // skip the packets counted before
};

// Results of the configuration reader; each has its own message.
enum ConfigResult : int {
  CFG_OK = 0,
  CFG_CANNOT_OPEN = 1,  // missing, unreadable or empty file
  CFG_LONG_LINE = 2,    // non-comment line over 79 characters
  CFG_BAD_ADDRESS = 3,  // LINK value without "/"
  CFG_NO_MEMORY = 4,
  CFG_BAD_AREA = 5,  // ECHOAREA without a tag or a base
  CFG_DUPLICATE_TAG = 6,
  CFG_DUPLICATE_BASE = 7,
  CFG_LOG_NOT_OPENED = 8,
  CFG_NO_LINKS = 9,
  CFG_NO_AREAS = 10,
  CFG_READ_ERROR = 11,  // a read error or a line the reader cannot hold
};

// Longest non-comment line the file may hold.
constexpr std::size_t CONFIG_LINE_MAX = 79;

// Applies one line as the line reader delivers it. On an error, `detail`
// holds what the message names (the line, the tag or the base).
[[nodiscard]] int apply_config_line(std::string_view line,
                                    InboundConfig& config, std::string& detail);

// Reads the whole file with the line reader. On success the log file, when
// one is named, is open in `log` (appending, text mode; the caller owns it),
// else `log` is null. On failure the message has been written to standard
// error, nothing stays open and the result says which check failed.
[[nodiscard]] int read_config(const std::string& file_name,
                              InboundConfig& config, std::FILE*& log);
