/*
 * Hands the packets inside a mail bundle to a visitor in byte order of their names, whatever order
 * the archive stores them in. The archive is opened and walked twice: the first pass reads headers
 * and ranks the packet members, the second expands them and visits each in its turn. A member met
 * too early is kept in memory until those ranked before it are done. A non-zero answer from the
 * visitor ends the walk.
 */
#include "lib/bundle_reader.h"

#include <algorithm>
#include <map>
#include <new>
#include <utility>

#include "platform/file_lookup.h"

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Members waiting for their turn may hold no more than this in all: a
// bundle that needs more is refused as too large rather than fill memory.
constexpr std::uint64_t WAITING_MAX = std::uint64_t{256} << 20;

struct Wanted {
  std::string name;
  std::size_t index;  // position in the archive
};

// Codes without a case of their own, AR_DAMAGED among them, count as damage to the whole bundle.
int bundle_code(int archive_result) {
  switch (archive_result) {
    case AR_CANNOT_OPEN:
      return BUNDLE_CANNOT_OPEN;
    case AR_UNKNOWN_FORMAT:
      return BUNDLE_UNKNOWN_FORMAT;
    case AR_TOO_LARGE:
      return BUNDLE_TOO_LARGE;
    case AR_NO_MEMORY:
      return BUNDLE_NO_MEMORY;
    default:
      return BUNDLE_DAMAGED;
  }
}

// First pass: the packet members in the order they are to be read.
int list_wanted(const ArchiveOpener& open, std::vector<Wanted>& wanted,
                std::string& foreign_format) {
  ArchiveReader reader;
  if (const int rc = open(reader); rc != AR_OK) {
    foreign_format = reader.foreign_format();
    return bundle_code(rc);
  }
  ArchiveMember member;
  // Counts every member, packet or not, so that the second pass can find the same positions again.
  for (std::size_t index = 0;; ++index) {
    const int rc = reader.next_member(member);
    if (rc == AR_END) break;
    if (rc != AR_OK) {
      foreign_format = reader.foreign_format();
      return bundle_code(rc);
    }
    if (is_packet_member(member)) wanted.push_back({member.name, index});
  }
  // Members of equal name keep their archive order; the position, not the name, tells them apart.
  std::stable_sort(wanted.begin(), wanted.end(),
                   [](const Wanted& a, const Wanted& b) { return a.name < b.name; });
  return BUNDLE_OK;
}

struct Waiting {
  BundleMember member;
  std::vector<std::uint8_t> data;
};

// Second pass: the data, each member visited in its turn.
int visit_in_order(const ArchiveOpener& open, const std::vector<Wanted>& wanted,
                   const BundleVisitor& visit, ExpansionLimit limit) {
  // 0 marks a member that is not wanted. With b.pkt, x.txt, a.pkt in the archive this becomes {2,
  // 0, 1}.
  std::vector<std::size_t> rank_of_index;  // archive index -> rank + 1
  for (std::size_t rank = 0; rank < wanted.size(); ++rank) {
    const std::size_t index = wanted[rank].index;
    if (rank_of_index.size() <= index) rank_of_index.resize(index + 1, 0);
    rank_of_index[index] = rank + 1;
  }
  ArchiveReader reader(limit);
  if (const int rc = open(reader); rc != AR_OK) return bundle_code(rc);

  std::map<std::size_t, Waiting> waiting;  // by rank
  std::uint64_t waiting_bytes = 0;
  std::size_t next = 0;  // rank of the member whose turn it is
  ArchiveMember header;
  std::vector<std::uint8_t> data;
  // Ends with the last wanted member visited; what follows it in the archive is not read.
  for (std::size_t index = 0; next < wanted.size(); ++index) {
    const int rc = reader.next_member(header);
    // An end here means that members listed by the first pass did not turn up again.
    if (rc != AR_OK) return rc == AR_END ? BUNDLE_DAMAGED : bundle_code(rc);
    if (index >= rank_of_index.size() || rank_of_index[index] == 0) continue;
    const std::size_t rank = rank_of_index[index] - 1;
    BundleMember member;
    member.name = header.name;
    member.mtime = header.mtime;
    member.status = reader.read_member(data);
    // These end the bundle without a visit. AR_MEMBER_DAMAGED passes on, and the visitor gets it
    // in its turn.
    if (member.status == AR_DAMAGED || member.status == AR_NO_MEMORY)
      return bundle_code(member.status);
    // A member too large ends the archive (skipping it would mean expanding
    // it), in its turn or not.
    if (member.status == AR_TOO_LARGE) {
      if (visit(member) != 0) return BUNDLE_STOPPED;
      return BUNDLE_TOO_LARGE;
    }
    if (rank != next) {
      waiting_bytes += data.size();
      if (waiting_bytes > WAITING_MAX) return BUNDLE_TOO_LARGE;
      waiting.emplace(rank, Waiting{std::move(member), std::move(data)});
      // A moved-from vector has no specified content, so the next read starts from an empty one.
      data = {};
      continue;
    }
    member.bytes = data;
    if (visit(member) != 0) return BUNDLE_STOPPED;
    // The map's first key is the lowest waiting rank. If ranks arrive as 2, 0, 1, then 2 waits, 0
    // is visited alone, and 1 releases 2.
    for (++next; !waiting.empty() && waiting.begin()->first == next; ++next) {
      Waiting& w = waiting.begin()->second;
      w.member.bytes = w.data;
      if (visit(w.member) != 0) return BUNDLE_STOPPED;
      // Must come before the erase, which destroys what w refers to.
      waiting_bytes -= w.data.size();
      waiting.erase(waiting.begin());
    }
  }
  return BUNDLE_OK;
}

}  // namespace

// Eight hex digits, a dot, two letters of a weekday and one digit or letter, in any case:
// "0012ab9f.MO3" passes. The length test comes first and makes the fixed indexes valid.
bool is_bundle_name(std::string_view name) {
  static constexpr std::string_view DAYS[] = {"su", "mo", "tu", "we",
                                              "th", "fr", "sa"};
  if (name.size() != 12 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (!is_hex_digit(name[i])) return false;
  const std::string day{lower(name[9]), lower(name[10])};
  if (std::find(std::begin(DAYS), std::end(DAYS), day) == std::end(DAYS))
    return false;
  const char last = lower(name[11]);
  return (last >= '0' && last <= '9') || (last >= 'a' && last <= 'z');
}

std::vector<std::string> bundle_list(const std::string& directory) {
  std::vector<std::string> names = find_matching_files(directory, "*.*");
  std::erase_if(names, [](const std::string& n) { return !is_bundle_name(n); });
  return names;
}

bool is_packet_member(const ArchiveMember& member) {
  return member.regular && wildcard_match("*.pkt", member.name);
}

// `open` is called once per pass and must start the archive from its beginning each time. `limit`
// governs only the second pass. A std::bad_alloc thrown by the visitor also ends as
// BUNDLE_NO_MEMORY.
int read_bundle_packets(const ArchiveOpener& open, const BundleVisitor& visit,
                        std::string& foreign_format, ExpansionLimit limit) {
  foreign_format.clear();
  try {
    std::vector<Wanted> wanted;
    if (const int rc = list_wanted(open, wanted, foreign_format);
        rc != BUNDLE_OK)
      return rc;
    if (wanted.empty()) return BUNDLE_OK;
    return visit_in_order(open, wanted, visit, limit);
  } catch (const std::bad_alloc&) {
    return BUNDLE_NO_MEMORY;
  }
}

std::string printable_name(std::string_view name) {
  std::string shown(name);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}
