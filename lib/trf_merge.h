#pragma once
// Merging the TrafficRecords of a run into a .trf file (layout:
// docs/formats/trf.md). Stored blocks and new records are merged in
// compare_full_addr order; entries past the age limit are dropped, and a new
// record of an author is added only when it is later than the author's last
// stored entry, so that reading a message twice never counts it twice. The
// old file stays untouched until the new one is complete and replaces it in
// one step.
//
// em_collect: sort_traffic_records() then update_trf(names, records, {}, 0,
//   settings, log): every record belongs to the one area.
// em_inbound: sorts its list by author only (shell_sort of echo_sort.h with
//   fast_compare_full_addr), then per area k: update_trf(names, records,
//   keys, k, ...), where keys[i] is the area of records[i]; only the records
//   of key k are merged.

#include <cstdint>
#include <span>
#include <string>

#include "lib/echo_scan.h"

class CommitSet;

enum TrfMergeResult : int {
  TRF_MERGE_OK = 0,
  TRF_MERGE_NO_MEMORY = 5,
  TRF_MERGE_FILE_ERROR = 7,
};

struct TrfMergeSettings {
  std::int32_t age_limit = 2147483647;  // days; the maximum means none
  TimeValue now = 0;
};

struct TrfNames {
  std::string path;       // base as typed + ".trf"
  std::string shown;      // the name in messages
  // When set, the new file joins this commit (tagged commit_tag) instead of
  // replacing the old one at once.
  CommitSet* commit_set = nullptr;
  int commit_tag = 0;
};

// Ascending by author (compare_full_addr), then by date, with the package's
// sort (equal records keep the order that sort leaves them in).
void sort_traffic_records(std::span<TrafficRecord> records);

// The most entries one author block can hold; a merge that would exceed it
// drops that author's oldest entries and says so on the log.
constexpr std::uint32_t TRF_MAX_ENTRIES = 0xFFFF;

// records must be sorted by author. keys is empty (every record counts) or
// as long as records. Returns a TrfMergeResult; on failure a message naming
// the .trf file is on the log, the old file is unchanged and the temporary
// file is gone.
[[nodiscard]] int update_trf(const TrfNames& names,
                             std::span<const TrafficRecord> records,
                             std::span<const int> keys, int key,
                             const TrfMergeSettings& settings,
                             CollectorLog& log);
