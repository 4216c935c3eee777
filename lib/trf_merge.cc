/*
 * Does a two-way merge on author: one cursor walks the blocks of the old file, the other the new
 * records, and each pass of the loop in run() builds the entries of one author and hands them to
 * write_block(). The head of the next stored block is always read one step ahead, since the
 * comparison needs its author before its entries are touched. The number of blocks is known only
 * at the end, so a placeholder header goes out first and is overwritten before the commit. Every
 * failure after the early return goes through fail(), which discards the new file.
 */
#include "lib/trf_merge.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "lib/echo_sort.h"
#include "lib/merge_io.h"

namespace {

// A 16-bit block count, then the newest date in 32 bits: 2 + 4 bytes.
constexpr std::size_t TRF_HEADER_SIZE = 6;
// Four 16-bit address parts and a 16-bit entry count: 4 * 2 + 2 bytes.
constexpr std::size_t TRF_BLOCK_HEAD_SIZE = 10;
constexpr std::size_t TRF_ENTRY_SIZE = 8;
// The same value as the default of TrfMergeSettings::age_limit; run() compares against it to know
// that no stored entry can expire.
constexpr std::int32_t NO_AGE_LIMIT = 2147483647;

struct TrfEntry {
  TimeValue date;
  std::uint32_t size;
};

FullAddr decode_author(const std::uint8_t* p) {
  return FullAddr{load_u16le(p), load_u16le(p + 2), load_u16le(p + 4),
                  load_u16le(p + 6)};
}

// Good for one run(): the counters and newest_ are not reset. The names, settings, log and both
// spans are only referred to, so they must outlive the object.
class TrfMerge {
 public:
  TrfMerge(const TrfNames& names, std::span<const TrafficRecord> records,
           std::span<const int> keys, int key, const TrfMergeSettings& settings,
           CollectorLog& log)
      : names_(names),
        records_(records),
        keys_(keys),
        key_(key),
        settings_(settings),
        log_(log) {}
  int run();

 private:
  bool belongs(std::size_t i) const {
    return keys_.empty() || keys_[i] == key_;
  }
  // Gives records_.size() when no further record belongs to the key, which is what the loops in
  // run() test for.
  std::size_t next_record(std::size_t from) const {
    while (from < records_.size() && !belongs(from)) ++from;
    return from;
  }
  int fail(const char* format, int result);
  bool read_block_head();
  bool write_block(const FullAddr& author);

  const TrfNames& names_;
  const std::span<const TrafficRecord> records_;
  const std::span<const int> keys_;
  const int key_;
  const TrfMergeSettings& settings_;
  CollectorLog& log_;

  OldFileReader old_;
  NewFileWriter out_;
  std::uint16_t stored_count_ = 0;  // blocks in the old file
  // Starts from the old header and only rises, so it keeps its value even when the entry it came
  // from is dropped for age.
  TimeValue newest_ = 0;
  // This and stored_entries_ describe the block whose entries are next in old_; they mean
  // something only while stored blocks remain.
  FullAddr stored_author_{};
  std::uint16_t stored_entries_ = 0;
  std::vector<TrfEntry> entries_;  // the block being built
  std::vector<std::uint8_t> entry_bytes_;  // its entries as written
  std::uint32_t blocks_written_ = 0;
};

// The format takes at most the shown name. Returning the result lets run() report, clean up and
// leave in one statement.
int TrfMerge::fail(const char* format, int result) {
  log_.log(format_text(format, names_.shown.c_str()));
  old_.close();
  out_.discard();
  return result;
}

bool TrfMerge::read_block_head() {
  std::uint8_t head[TRF_BLOCK_HEAD_SIZE];
  if (!old_.read(head)) return false;
  stored_author_ = decode_author(head);
  stored_entries_ = load_u16le(head + 8);
  return true;
}

bool TrfMerge::write_block(const FullAddr& author) {
  // The count field has 16 bits. The surplus goes from the front, where the stored entries stand
  // before the new ones: with 65537 entries, dropped is 2 and 65535 remain.
  if (entries_.size() > TRF_MAX_ENTRIES) {
    const std::size_t dropped = entries_.size() - TRF_MAX_ENTRIES;
    entries_.erase(entries_.begin(),
                   entries_.begin() + static_cast<std::ptrdiff_t>(dropped));
    log_.log(format_text(
        "$ %s: у автора %u:%u/%u.%u больше %u записей, отброшено старых: %zu\n",
        names_.shown.c_str(), author.zone, author.net, author.node,
        author.point, TRF_MAX_ENTRIES, dropped));
  }
  std::uint8_t head[TRF_BLOCK_HEAD_SIZE];
  store_u16le(head, author.zone);
  store_u16le(head + 2, author.net);
  store_u16le(head + 4, author.node);
  store_u16le(head + 6, author.point);
  store_u16le(head + 8, static_cast<std::uint16_t>(entries_.size()));
  if (!out_.write(head)) return false;
  // The entries in one write: a large run has hundreds of thousands.
  try {
    entry_bytes_.resize(TRF_ENTRY_SIZE * entries_.size());
  } catch (const std::bad_alloc&) {
    // Size 0 cannot match the size needed, since run() passes no empty block; the test below then
    // picks the slower loop, which needs no memory.
    entry_bytes_.clear();
  }
  if (entry_bytes_.size() == TRF_ENTRY_SIZE * entries_.size()) {
    std::uint8_t* bytes = entry_bytes_.data();
    for (const TrfEntry& e : entries_) {
      store_u32le(bytes, static_cast<std::uint32_t>(e.date));
      store_u32le(bytes + 4, e.size);
      bytes += TRF_ENTRY_SIZE;
    }
    if (!out_.write(entry_bytes_)) return false;
  } else {
    for (const TrfEntry& e : entries_) {
      std::uint8_t bytes[TRF_ENTRY_SIZE];
      store_u32le(bytes, static_cast<std::uint32_t>(e.date));
      store_u32le(bytes + 4, e.size);
      if (!out_.write(bytes)) return false;
    }
  }
  ++blocks_written_;
  return true;
}

int TrfMerge::run() {
  // From here on j rests either on a record of this key or at the end, so records of other keys
  // never reach the comparison.
  std::size_t j = next_record(0);
  // Nothing to add and nothing that can expire: the old file is not even opened, and none is
  // created when there is none.
  if (j == records_.size() && settings_.age_limit == NO_AGE_LIMIT) return 0;

  std::uint8_t header[TRF_HEADER_SIZE] = {};
  const std::optional<std::string> existing = find_merge_input(names_.path);
  if (existing) {
    if (!old_.open(*existing))
      return fail("$ Ошибка при открытии %s\n", TRF_MERGE_FILE_ERROR);
    if (!old_.read(header))
      return fail("$ Ошибка при чтении %s\n", TRF_MERGE_FILE_ERROR);
    stored_count_ = load_u16le(header);
    newest_ = static_cast<TimeValue>(load_u32le(header + 2));
  }
  // An existing file is replaced under the name it was found by, which need not be spelled like
  // names_.path.
  if (!out_.create(existing ? *existing : names_.path))
    return fail("$ Ошибка при обновлении %s\n", TRF_MERGE_FILE_ERROR);
  // The write failures below spell the word with a Latin "o".
  if (!out_.write(header))
    return fail("$ Ошибка при oбновлении %s\n", TRF_MERGE_FILE_ERROR);

  std::uint32_t i = 0;
  if (i < stored_count_ && !read_block_head())
    return fail("$ Ошибка при чтении %s\n", TRF_MERGE_FILE_ERROR);
  while (i < stored_count_ || j < records_.size()) {
    const bool stored_left = i < stored_count_;
    const bool records_left = j < records_.size();
    // With one side used up r is 0, and the two flags below are then decided by which side is
    // left. With both left, a negative r takes the stored block alone, a positive r the records
    // alone, and 0 joins them into one block.
    const int r =
        stored_left && records_left
            ? fast_compare_full_addr(stored_author_, records_[j].author)
            : 0;
    const bool take_stored = stored_left && (!records_left || r <= 0);
    const bool take_records = records_left && (!stored_left || r >= 0);
    entries_.clear();
    bool stored_kept = false;
    TimeValue last_stored = 0;
    FullAddr author{};
    try {
      if (take_stored) {
        // Copied now, because read_block_head() below overwrites stored_author_ before the block
        // is written.
        author = stored_author_;
        // Checks the whole block against the rest of the file before any entry is read: a count of
        // 1000 needs 8000 bytes.
        if (old_.size() - old_.position() <
            static_cast<std::uint64_t>(stored_entries_) * TRF_ENTRY_SIZE)
          return fail("$ Ошибка при чтении %s\n", TRF_MERGE_FILE_ERROR);
        for (std::uint32_t k = 0; k < stored_entries_; ++k) {
          std::uint8_t bytes[TRF_ENTRY_SIZE];
          if (!old_.read(bytes))
            return fail("$ Ошибка при чтении %s\n", TRF_MERGE_FILE_ERROR);
          const TrfEntry e{static_cast<TimeValue>(load_u32le(bytes)),
                           load_u32le(bytes + 4)};
          // An entry exactly age_limit days old stays: with a limit of 30, day 30 is kept and day
          // 31 dropped. Its bytes are already read, so the position stays right.
          if (age_in_days(settings_.now, e.date) > settings_.age_limit)
            continue;
          entries_.push_back(e);
          if (e.date > newest_) newest_ = e.date;
          // The date of the last kept entry in file order, not the highest one.
          last_stored = e.date;
          stored_kept = true;
        }
        ++i;
        if (i < stored_count_ && !read_block_head())
          return fail("$ Ошибка при чтении %s\n", TRF_MERGE_FILE_ERROR);
      }
      if (take_records) {
        author = records_[j].author;
        // Takes all adjacent records of this author. Records of one author that did not stand
        // together would end up in separate blocks.
        for (; j < records_.size() &&
               fast_compare_full_addr(records_[j].author, author) == 0;
             j = next_record(j + 1)) {
          const TrafficRecord& rec = records_[j];
          if (age_in_days(settings_.now, rec.date) > settings_.age_limit)
            continue;
          // With a last stored date of 1000, a record of 1000 is skipped and one of 1001 added.
          // last_stored does not move here, so two new records of the same date both go in.
          if (stored_kept && rec.date <= last_stored) continue;
          entries_.push_back({rec.date, rec.size});
          if (rec.date > newest_) newest_ = rec.date;
        }
      }
    } catch (const std::bad_alloc&) {
      return fail("$ Недостаточно памяти!\n", TRF_MERGE_NO_MEMORY);
    }
    // An author whose entries all expired gets no block. The cursors have already advanced, so the
    // loop still ends.
    if (entries_.empty()) continue;
    // Checked before the write, so the count always fits the 16 bits of the header.
    if (blocks_written_ == 0xFFFF)
      return fail("$ Слишком много авторов для файла %s!\n",
                  TRF_MERGE_FILE_ERROR);
    if (!write_block(author))
      return fail("$ Ошибка при oбновлении %s\n", TRF_MERGE_FILE_ERROR);
  }

  store_u16le(header, static_cast<std::uint16_t>(blocks_written_));
  store_u32le(header + 2, static_cast<std::uint32_t>(newest_));
  if (!out_.write_at(0, header))
    return fail("$ Ошибка при oбновлении %s\n", TRF_MERGE_FILE_ERROR);
  // Nothing more is read from the old file, and it is closed before the commit puts the new one in
  // its place.
  old_.close();
  if (!out_.commit(names_.commit_set,
                   "$ Ошибка при oбновлении " + names_.shown + "\n",
                   names_.commit_tag))
    return fail("$ Ошибка при oбновлении %s\n", TRF_MERGE_FILE_ERROR);
  return TRF_MERGE_OK;
}

}  // namespace

// The grouping by author is what run() depends on; the order by date puts an author's later
// records at the end of the block.
void sort_traffic_records(std::span<TrafficRecord> records) {
  sort_by_full_addr(
      records, [](const TrafficRecord& r) -> const FullAddr& { return r.author; },
      [](const TrafficRecord& r) { return r.date; },
      // Records of one author and date differ only in their sizes.
      [](const TrafficRecord& a, const TrafficRecord& b) {
        return a.size == b.size;
      });
}

int update_trf(const TrfNames& names, std::span<const TrafficRecord> records,
               std::span<const int> keys, int key,
               const TrfMergeSettings& settings, CollectorLog& log) {
  TrfMerge merge(names, records, keys, key, settings, log);
  return merge.run();
}
