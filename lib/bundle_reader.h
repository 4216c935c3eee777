#pragma once
// Mail bundles: the ARCmail archives in which links send their packets
// ("<8 hex digits>.<su|mo|tu|we|th|fr|sa><0-9 or a-z>", any case). A bundle
// is only read, never unpacked, changed or renamed: it belongs to the
// tosser. Its ".pkt" members are handed out in memory, in ascending byte
// order of their names, whatever order the archive keeps them in.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive_reader.h"

// Whether a file name is that of a mail bundle.
bool is_bundle_name(std::string_view name);

// The names of the regular files of the directory ("" the current one) that
// are bundles, in ascending byte order.
std::vector<std::string> bundle_list(const std::string& directory);

// One member handed to the visitor: its name as stored, its time, and its
// bytes (valid only during the call) when `status` is AR_OK; AR_MEMBER_DAMAGED
// or AR_TOO_LARGE give no bytes.
struct BundleMember {
  std::string name;
  std::int64_t mtime = 0;
  int status = AR_OK;
  std::span<const std::uint8_t> bytes;
};

// Returns 0 to go on, anything else to end the reading at once
// (read_bundle_packets then returns BUNDLE_STOPPED).
using BundleVisitor = std::function<int(const BundleMember&)>;

// Opens the archive afresh for each pass over it (a file or memory).
using ArchiveOpener = std::function<int(ArchiveReader&)>;

enum BundleResult : int {
  BUNDLE_OK = 0,
  BUNDLE_CANNOT_OPEN = 1,
  BUNDLE_UNKNOWN_FORMAT = 2,  // foreign_format says which, when known
  BUNDLE_DAMAGED = 3,         // members before the damage were visited
  BUNDLE_TOO_LARGE = 4,       // a member beyond the bounds ended the bundle
  BUNDLE_NO_MEMORY = 5,
  BUNDLE_STOPPED = 6,  // the visitor asked to stop
};

// Whether an archive member is a packet: a plain file named "*.pkt".
bool is_packet_member(const ArchiveMember& member);

// Visits the packet members in name order (equal names in archive order).
// The archive is read twice: its headers first, for the order, then its
// data; members that come before their turn wait in memory. `foreign_format` receives the name
// of an archiver this build cannot read, when the bundle bears its mark.
[[nodiscard]] int read_bundle_packets(const ArchiveOpener& open,
                                      const BundleVisitor& visit,
                                      std::string& foreign_format,
                                      ExpansionLimit limit = {});

// `name` with every control character shown as "?", for the log: a member
// name is whatever the archive says.
std::string printable_name(std::string_view name);
