#pragma once
// Merging the SeenRecords of a run into an .isp file (layout:
// docs/formats/isp.md). A record of the run replaces the stored record of
// the same entry node; stored records past the age limit are dropped; the
// stored records get the current node list in their SEEN-BY and the root at
// the end of their PATH. The old file stays untouched until the new one is
// complete and replaces it in one step.
//
// em_collect: update_isp(names, collected, collect_isp_settings(...), ...)
//   with run_key 0, carried_key 1; the update deletes the scratch file.
// em_inbound: once per area k, with run_key k, carried_key -1,
//   delete_scan_file false and remove_merged true: on return (success or
//   failure, except when the old .isp cannot be opened) the records of key
//   k and the carried-over ones are gone from the list.

#include <cstdint>
#include <span>
#include <string>

#include "lib/echo_scan.h"

class CommitSet;

struct IspMergeSettings {
  int run_key = 0;               // key of this run's records in the list
  int carried_key = 1;           // key given to records carried over
  bool delete_scan_file = true;  // remove the scratch file at the end
  bool remove_merged = false;    // take the merged records out of the list
  std::int32_t age_limit = 2147483647;  // days; the maximum means none
  TimeValue now = 0;
};

struct IspNames {
  std::string path;       // base as typed + ".isp"
  std::string shown;      // the name in messages
  // When set, the new file joins this commit (tagged commit_tag) instead of
  // replacing the old one at once.
  CommitSet* commit_set = nullptr;
  int commit_tag = 0;
  std::string scan_path;  // the scratch file holding the run's lists
};

// Returns 0, or 1 after a message naming the .isp file on the log. The list
// must hold unique addresses per key (as the scanner leaves it) and come
// sorted by address; when records of an old file join it, it is sorted
// again with them.
[[nodiscard]] int update_isp(const IspNames& names, SeenRecordList& list,
                             NodeAddr root, std::span<const NodeAddr> node_list,
                             const IspMergeSettings& settings,
                             CollectorLog& log);
