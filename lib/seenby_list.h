#pragma once
// The merged SEEN-BY list: every node that the collected messages show as
// having received the conference, once, with the date and the node ("via")
// of the newest record that mentioned it and whether the sighting is trusted.
// Built by em_grow, stored in <base>.snl (layout: docs/formats/snl.md), read
// by the report programs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lib/node_filter.h"
#include "lib/path_tree.h"

constexpr std::size_t SNL_RECORD_SIZE = 13;

struct SeenByEntry {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t via_net = 0;  // the node whose own record gave `date`
  std::uint16_t via_node = 0;
  char mark = ' ';  // ' ' trusted, '*' suspect
  TimeValue date = 0;
};

// The entries in list order (file order once loaded).
using SeenByList = std::vector<SeenByEntry>;

enum SeenByResult : int {
  SB_OK = 0,
  SB_FAILED = 1,
  SB_NO_MEMORY = 5,
  SB_READ_ERROR = 7,
};

// One .isp record as the list builder reads it.
struct SightingRecord {
  std::uint16_t net = 0;  // the record's addr: the via of its sightings
  std::uint16_t node = 0;
  TimeValue date = 0;
  // seen_count SEEN-BY addresses, then the PATH, 4 bytes each (net, node).
  std::span<const std::uint8_t> addresses;
  std::uint16_t seen_count = 0;
  std::uint16_t path_count = 0;
};

// Merges every address of every record, in file order, into an empty list.
// A record's sightings are trusted when the tree node of its first PATH
// address has an own record; a sighting of an address that is a tree node is
// trusted too. `check` off stores new suspect entries with mark ' '.
// `on_record(trusted, suspect)` runs after every record with the two counters.
// Returns SB_OK, or SB_FAILED when memory runs out (the list keeps what was
// built); prints nothing, the caller owns the progress line and the message.
[[nodiscard]] int build_seenby_list(
    SeenByList& list, const PathTree& tree,
    std::span<const SightingRecord> records, bool check,
    const std::function<void(int trusted, int suspect)>& on_record);

// Sorts the list in address order with the package's Shell sort.
void sort_seenby_list(SeenByList& list);

std::vector<std::uint8_t> encode_seenby_list(const SeenByList& list);

// Writes <base_name>.snl from a list already in address order through a safe
// replacement (the old file stays on failure). 0, or 1 on failure; prints
// nothing.
[[nodiscard]] int save_seenby_list(const std::string& base_name,
                                   const SeenByList& list);

// Appends the entries of <base_name>.snl to an empty list in file order;
// bytes after the last whole record are ignored. SB_OK; or prints
// "Ошибка при открытии %s\n" / "Ошибка при чтении %s\n" (SB_READ_ERROR) or
// "Недостаточно памяти!\n" (SB_NO_MEMORY).
[[nodiscard]] int load_seenby_list(const std::string& base_name,
                                   SeenByList& list);
[[nodiscard]] int decode_seenby_list(std::span<const std::uint8_t> bytes,
                                     SeenByList& list);

// Removes the entries that node_selected() rejects (address and date) and
// those the suspect mode excludes (1: mark not ' '; -1: mark ' '). The others
// keep their order.
void filter_seenby_list(SeenByList& list, const NodeList* patterns,
                        const FilterSettings& settings);
