/*
 * Builds the new .isp image from two sources: the run's records, whose address lists lie in the
 * scratch file, and the records of the old .isp that the run does not replace. Both kinds sit in
 * one SeenRecordList, told apart by key, and each element keeps the offset of its lists in its own
 * source file. IspMerge::run() loads and sorts the old records, then walks the list twice, writing
 * first the header and table with precomputed counts and offsets, then the lists themselves. The
 * two walks must visit the same elements in the same order, so the list must not change between
 * them.
 */
#include "lib/isp_merge.h"

#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "lib/echo_sort.h"
#include "lib/merge_io.h"

namespace {

// The same two sizes are defined in lib/isp_file.h and describe one layout, so they must change
// together.
constexpr std::uint64_t ISP_HEADER_SIZE = 6;
constexpr std::uint64_t ISP_RECORD_SIZE = 16;
// Must equal the default of IspMergeSettings::age_limit: run() compares for equality to learn that
// no limit was set.
constexpr std::int32_t NO_AGE_LIMIT = 2147483647;

// Little-endian fields at fixed offsets: net 0, node 2, date 4, list offset 8, SEEN-BY count 12,
// PATH count 14. encode_record() must stay its exact mirror.
SeenRecord decode_record(const std::uint8_t* p) {
  SeenRecord rec;
  rec.addr.net = load_u16le(p);
  rec.addr.node = load_u16le(p + 2);
  rec.date = static_cast<TimeValue>(load_u32le(p + 4));
  rec.offset = load_u32le(p + 8);
  rec.seen_count = load_u16le(p + 12);
  rec.path_count = load_u16le(p + 14);
  return rec;
}

void encode_record(const SeenRecord& rec, std::uint8_t* p) {
  store_u16le(p, rec.addr.net);
  store_u16le(p + 2, rec.addr.node);
  store_u32le(p + 4, static_cast<std::uint32_t>(rec.date));
  store_u32le(p + 8, rec.offset);
  store_u16le(p + 12, rec.seen_count);
  store_u16le(p + 14, rec.path_count);
}

// One merge: the files, the list and what a failure must undo.
class IspMerge {
 public:
  IspMerge(const IspNames& names, SeenRecordList& list, NodeAddr root,
           std::span<const NodeAddr> node_list,
           const IspMergeSettings& settings, CollectorLog& log)
      : names_(names),
        list_(list),
        root_(root),
        node_list_(node_list),
        settings_(settings),
        log_(log) {}

  int run();

 private:
  // The list may also hold records under other keys, such as those of other areas; every walk over
  // it has to skip them with this test.
  bool merged(const SeenElement& e) const {
    return e.key == settings_.run_key || e.key == settings_.carried_key;
  }
  // Tells which file a record's offset refers to: old_ for a carried record, scan_ for one of the
  // run.
  bool carried(const SeenElement& e) const {
    return e.key == settings_.carried_key;
  }
  int fail(const char* format);
  bool read_old_records();
  bool note_old_seen();
  int count_carried(const SeenRecord& rec, std::uint32_t& seen_count,
                    std::uint32_t& path_count);
  int write_lists(const SeenElement& e, std::uint32_t seen_count);
  void finish_list();

  const IspNames& names_;
  SeenRecordList& list_;
  const NodeAddr root_;
  const std::span<const NodeAddr> node_list_;
  const IspMergeSettings& settings_;
  CollectorLog& log_;

  // Stays open after the table is read, because both passes go back to it for the lists of carried
  // records.
  OldFileReader old_;
  OldFileReader scan_;
  NewFileWriter out_;
  // Starts from the old header's date and is raised by newer records, so dropping aged records
  // does not lower it.
  TimeValue newest_ = 0;
  std::vector<NodeAddr> seen_;  // one record's SEEN-BY at a time
  std::vector<NodeAddr> path_;
  AddrList old_seen_;  // the SEEN-BY of a carried-over record, as a set
};

// Common exit for failures once the old file is open or known to be absent. It drops the
// unfinished output, and the scratch file and list get the same cleanup as after success, so the
// caller cannot simply retry with them. Returns 1 so that callers can return its result directly.
int IspMerge::fail(const char* format) {
  log_.log(format_text(format, names_.shown.c_str()));
  old_.close();
  scan_.close();
  out_.discard();
  if (settings_.delete_scan_file) std::remove(names_.scan_path.c_str());
  finish_list();
  return 1;
}

void IspMerge::finish_list() {
  if (settings_.remove_merged)
    list_.remove_keys(settings_.run_key, settings_.carried_key);
}

// Appends the surviving records of the old table to the list under carried_key, with their offsets
// still pointing into the old file. The size check covers the header and table; each record's
// lists are read later, in count_carried().
bool IspMerge::read_old_records() {
  std::uint8_t header[ISP_HEADER_SIZE];
  if (!old_.read(header)) return false;
  const std::uint16_t count = load_u16le(header);
  newest_ = static_cast<TimeValue>(load_u32le(header + 2));
  // With 3 records the old file must hold at least 6 + 16 * 3 = 54 bytes.
  if (old_.size() < ISP_HEADER_SIZE + ISP_RECORD_SIZE * count) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t bytes[ISP_RECORD_SIZE];
    if (!old_.read(bytes)) return false;
    const SeenRecord rec = decode_record(bytes);
    // A record exactly age_limit days old is kept; one day more drops it.
    if (age_in_days(settings_.now, rec.date) > settings_.age_limit) continue;
    // The run's knowledge replaces the stored record; of two stored records
    // of one node (a damaged file) the first stays.
    if (list_.contains_addr_with_key(settings_.run_key, rec.addr) ||
        list_.contains_addr_with_key(settings_.carried_key, rec.addr))
      continue;
    if (list_.append(settings_.carried_key, rec) != SCAN_OK) {
      return false;
    }
  }
  return true;
}

// Puts the old SEEN-BY entries in seen_ into the set old_seen_; false when
// memory ran out.
bool IspMerge::note_old_seen() {
  old_seen_.clear();
  for (const NodeAddr a : seen_)
    if (!old_seen_.append_unique(a)) return false;
  return true;
}

// The counts a carried-over record gets once the node list and the root
// have been added; leaves its old SEEN-BY and PATH in seen_ and path_.
// 0, or 1 read failure, 5 no memory.
int IspMerge::count_carried(const SeenRecord& rec, std::uint32_t& seen_count,
                            std::uint32_t& path_count) {
  if (!old_.seek(rec.offset) || !old_.read_addrs(rec.seen_count, seen_) ||
      !old_.read_addrs(rec.path_count, path_))
    return 1;
  if (!note_old_seen()) return 5;
  // Starts from the stored count, not the size of the set, so duplicates in the old SEEN-BY are
  // counted as write_lists() will write them. With 10 stored entries and a node list of 3, one of
  // them already stored, the result is 12.
  seen_count = rec.seen_count;
  for (const NodeAddr a : node_list_)
    if (!old_seen_.contains(a)) ++seen_count;
  path_count = rec.path_count;
  // A root with net 0 means no root is added. A PATH already ending in the root is left alone, so
  // repeated merges do not lengthen it; a root found earlier in the PATH does not count.
  // write_lists() repeats this condition and must agree with it.
  if (root_.net != 0 && (path_.empty() || path_.back().net != root_.net ||
                         path_.back().node != root_.node))
    ++path_count;
  return 0;
}

int IspMerge::run() {
  bool has_run_records = false;
  for (const SeenElement& e : list_.elements())
    if (e.key == settings_.run_key) has_run_records = true;
  // With no new records and no age limit the old file is left as it is, even if the node list has
  // changed.
  if (!has_run_records && settings_.age_limit == NO_AGE_LIMIT) return 0;
  // Records carried over by an earlier merge point into a file that is gone.
  list_.remove_keys(settings_.carried_key, settings_.carried_key);

  const std::optional<std::string> existing = find_merge_input(names_.path);
  if (existing && !old_.open(*existing)) {
    log_.log(
        format_text("$ Ошибка при чтении файла %s!\n", names_.shown.c_str()));
    // Returns without fail(), so the scratch file and the run's records in the list survive this
    // one error.
    return 1;
  }
  // With no run records every merged element is a carried one, and the scratch file is not needed.
  if (has_run_records && !scan_.open(names_.scan_path))
    return fail("$ Ошибка при чтении файла %s!\n");
  if (old_.is_open()) {
    try {
      if (!read_old_records()) return fail("$ Ошибка при чтении файла %s!\n");
    } catch (const std::bad_alloc&) {
      return fail("$ Недостаточно свободной памяти!\n");
    }
    // Only when records joined: the list came sorted, and a second run of
    // the sort can move records whose nodes compare cyclically.
    list_.sort_by_addr();
  }

  std::uint32_t record_count = 0;
  for (const SeenElement& e : list_.elements()) {
    if (!merged(e)) continue;
    ++record_count;
    // An old header date of 100 with records dated 90 and 120 gives 120.
    if (e.rec.date > newest_) newest_ = e.rec.date;
  }
  if (record_count > 0xFFFF)
    return fail("$ Слишком много записей для файла %s!\n");

  // Writes to the name that was found, so that file is replaced instead of a second one appearing
  // under names_.path.
  if (!out_.create(existing ? *existing : names_.path))
    return fail("$ Ошибка при записи файла %s!\n");
  std::uint8_t header[ISP_HEADER_SIZE];
  store_u16le(header, static_cast<std::uint16_t>(record_count));
  store_u32le(header + 2, static_cast<std::uint32_t>(newest_));
  if (!out_.write(header)) return fail("$ Ошибка при записи файла %s!\n");

  // First pass: the records, with the counts their lists will have.
  std::vector<std::uint32_t> seen_counts;
  try {
    // Reserving the full size here keeps the push_back() in the loop below, which is outside any
    // try block, from having to allocate.
    seen_counts.reserve(record_count);
  } catch (const std::bad_alloc&) {
    return fail("$ Недостаточно свободной памяти!\n");
  }
  // The lists begin right after the table: for 2 records at 6 + 32 = 38. If the first has 3
  // SEEN-BY and 2 PATH entries, its lists take 20 bytes and the second record's offset is 58.
  std::uint64_t data_offset = ISP_HEADER_SIZE + ISP_RECORD_SIZE * record_count;
  for (const SeenElement& e : list_.elements()) {
    if (!merged(e)) continue;
    std::uint32_t seen_count = e.rec.seen_count;
    std::uint32_t path_count = e.rec.path_count;
    int counted = 0;
    try {
      if (carried(e)) counted = count_carried(e.rec, seen_count, path_count);
    } catch (const std::bad_alloc&) {
      counted = 5;
    }
    if (counted == 1) return fail("$ Ошибка при чтении файла %s!\n");
    if (counted == 5) return fail("$ Недостаточно свободной памяти!\n");
    if (seen_count > 0xFFFF || path_count > 0xFFFF || data_offset > 0xFFFFFFFFu)
      return fail("$ Слишком много записей для файла %s!\n");
    // A copy, because the list element must keep its source offset and counts: write_lists() still
    // reads with them in the second pass.
    SeenRecord rec = e.rec;
    rec.offset = static_cast<std::uint32_t>(data_offset);
    rec.seen_count = static_cast<std::uint16_t>(seen_count);
    rec.path_count = static_cast<std::uint16_t>(path_count);
    std::uint8_t bytes[ISP_RECORD_SIZE];
    encode_record(rec, bytes);
    if (!out_.write(bytes)) return fail("$ Ошибка при записи файла %s!\n");
    seen_counts.push_back(seen_count);
    data_offset += 4ull * (seen_count + path_count);
  }
  // The loop checks where each record's lists start; this checks where the last ones end.
  if (data_offset > 0xFFFFFFFFu)
    return fail("$ Слишком много записей для файла %s!\n");

  // Second pass: the lists, record by record.
  std::size_t index = 0;
  for (const SeenElement& e : list_.elements()) {
    if (!merged(e)) continue;
    // seen_counts has one entry per merged element, so index may advance only past the merged()
    // test.
    const int result = write_lists(e, seen_counts[index++]);
    if (result == 1) return fail("$ Ошибка при чтении файла %s!\n");
    if (result == 2) return fail("$ Ошибка при записи файла %s!\n");
    if (result == 5) return fail("$ Недостаточно свободной памяти!\n");
  }
  old_.close();
  scan_.close();
  if (!out_.commit(names_.commit_set,
                   "$ Ошибка при записи файла " + names_.shown + "!\n",
                   names_.commit_tag))
    return fail("$ Ошибка при записи файла %s!\n");
  if (settings_.delete_scan_file) std::remove(names_.scan_path.c_str());
  finish_list();
  return 0;
}

// 0, or 1 read failure, 2 write failure, 5 no memory.
int IspMerge::write_lists(const SeenElement& e, std::uint32_t seen_count) {
  // Run records are copied unchanged from the scratch file; the node list and the root are added
  // to carried ones alone.
  try {
    OldFileReader& from = carried(e) ? old_ : scan_;
    if (!from.seek(e.rec.offset) || !from.read_addrs(e.rec.seen_count, seen_) ||
        !from.read_addrs(e.rec.path_count, path_))
      return 1;
    if (carried(e)) {
      if (!note_old_seen()) return 5;
      const std::size_t old_count = seen_.size();
      for (const NodeAddr a : node_list_)
        if (!old_seen_.contains(a)) seen_.push_back(a);
      // Sorted only when nodes were added; otherwise the stored order is kept.
      if (seen_.size() != old_count)
        sort_node_addrs(seen_);
      if (root_.net != 0 && (path_.empty() || path_.back().net != root_.net ||
                             path_.back().node != root_.node))
        path_.push_back(root_);
    }
  } catch (const std::bad_alloc&) {
    return 5;
  }
  // The table is already written with seen_count, so a different length here would shift every
  // later list away from its recorded offset.
  if (seen_.size() != seen_count) return 1;
  for (const NodeAddr a : seen_)
    if (!out_.write_addr(a)) return 2;
  for (const NodeAddr a : path_)
    if (!out_.write_addr(a)) return 2;
  return 0;
}

}  // namespace

int update_isp(const IspNames& names, SeenRecordList& list, NodeAddr root,
               std::span<const NodeAddr> node_list,
               const IspMergeSettings& settings, CollectorLog& log) {
  IspMerge merge(names, list, root, node_list, settings, log);
  return merge.run();
}
