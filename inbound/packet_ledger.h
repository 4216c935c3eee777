#pragma once
// The ledger of the packets em_inbound has counted, so that a packet left in
// the inbound (refused by the tosser, or left by a crash) is never counted
// again by a later run. It lives in "<configuration file>.ledger"; its
// layout is described in docs/formats/ledger.md.
//
// A packet is known by its name (for a member of a bundle, the member's
// name), its size, its modification time and a checksum of its contents:
// a packet changed in place is a new packet. Each entry also says what the
// run collected from it (SEEN-BY, traffic), so that a run with "notraff" or
// "noserv" does not hide a packet from a later run that collects the rest,
// and when the packet was last seen: an entry not seen for 30 days is
// forgotten.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/time_util.h"

// What a run collected from a packet; an entry holds the union.
enum LedgerParts : unsigned {
  LEDGER_SEEN_BY = 1,
  LEDGER_TRAFFIC = 2,
};

struct PacketIdentity {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::uint64_t checksum = 0;
};

enum LedgerResult : int {
  LEDGER_OK = 0,
  LEDGER_MISSING = 1,      // no ledger yet: it starts empty
  LEDGER_DAMAGED = 2,      // the entries that still read well were kept
  LEDGER_CANNOT_READ = 3,  // exists but cannot be read: it starts empty
  LEDGER_WRITE_FAILED = 4,
};

// Days after which an entry not seen again is forgotten.
constexpr std::int32_t LEDGER_KEEP_DAYS = 30;

// The checksum of a packet's contents (64-bit, the XXH64 function with seed
// 0, chosen for its speed: every packet is checksummed before it is read).
std::uint64_t packet_checksum(std::span<const std::uint8_t> bytes);

// The identity of a packet file: size and time from the file system,
// checksum of its bytes. False when the file cannot be read. With `bytes`,
// a file of at most `keep_limit` bytes is kept there whole, so that the
// caller can read the packet from memory instead of from the file again;
// a larger one leaves `bytes` empty, a failure leaves it undefined. The
// bytes are summed as they are read, piece by piece.
[[nodiscard]] bool identify_packet_file(
    const std::string& path, const std::string& name, PacketIdentity& out,
    std::vector<std::uint8_t>* bytes = nullptr, std::size_t keep_limit = 0);

class PacketLedger {
 public:
  // Reads the ledger file; see LedgerResult. Whatever the result, the
  // ledger is usable afterwards.
  [[nodiscard]] int load(const std::string& path);
  // Reads the text of a ledger file (load() without the file).
  [[nodiscard]] int decode(std::string_view text);

  // Whether every part in `parts` was collected from this packet before.
  bool counted(const PacketIdentity& id, unsigned parts) const;
  // Notes that the run has collected `parts` from the packet at `now`.
  void record(const PacketIdentity& id, unsigned parts, TimeValue now);
  // Notes that the run has seen a packet it skipped, so that the packet is
  // not forgotten while it stays in the inbound.
  void touch(const PacketIdentity& id, TimeValue now);

  // The file's text, without the entries last seen more than
  // LEDGER_KEEP_DAYS days before `now`, in name order.
  std::string encode(TimeValue now) const;

  std::size_t size() const { return entries_.size(); }
  // The text load() read, for telling whether the ledger has changed.
  const std::string& loaded_text() const { return loaded_; }

 private:
  struct Entry {
    PacketIdentity id;
    unsigned parts = 0;
    std::int64_t seen = 0;  // seconds since 1970
  };
  Entry* find(const PacketIdentity& id);
  const Entry* find(const PacketIdentity& id) const;
  std::vector<Entry> entries_;
  std::string loaded_;
  std::unordered_multimap<std::uint64_t, std::size_t> by_checksum_;
};
