/*
 * Walks a .trf file block by block and condenses each selected author's entries into one
 * AuthorTotals record. An author is tested on the block head alone, so the entries of the others
 * are skipped without being decoded. sum_entries applies the age limit, and authors left with a
 * count of 0 produce neither a record nor a callback. Errors of the reader are turned into a
 * printed message and an exit code in one place.
 */
#include "lib/traffic_totals.h"

#include "lib/node_filter.h"
#include "platform/text_out.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitFileError = 7;

}  // namespace

bool author_selected(const TrafficSelection& selection,
                     const FullAddr& author) {
  if (selection.patterns.empty()) return true;
  const std::string text = format_full_addr(author);
  for (const std::string& pattern : selection.patterns)
    if (node_pattern_matches(pattern, text)) return true;
  return false;
}

AuthorTotals sum_entries(const TrafficSelection& selection,
                         const FullAddr& author,
                         const std::vector<TrfEntry>& entries) {
  AuthorTotals sum;
  sum.author = author;
  for (const TrfEntry& entry : entries) {
    if (age_in_days(selection.now, entry.date) > selection.age_limit) continue;
    // The count, not the date, marks the first counted entry, since first_date starts at 0 and no
    // later date would be less.
    if (sum.message_count == 0 || entry.date < sum.first_date)
      sum.first_date = entry.date;
    if (entry.date > sum.last_date) sum.last_date = entry.date;
    ++sum.message_count;
    // A signed 32-bit sum of unsigned sizes: wrap, do not trap.
    sum.byte_total = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(sum.byte_total) + entry.size);
  }
  return sum;
}

// A count that reaches past the end of the file is a damaged file, whether
// the block is read or skipped.
int read_traffic_totals(const std::string& base_name,
                        const TrafficSelection& selection,
                        RecordList<AuthorTotals>& totals,
                        const CountedEntry& on_entry) {
  const std::string file_name = base_name + ".trf";
  // Damage and read failures share the second message; the code 7 covers these and the open
  // failures alike.
  const auto fail = [&](int rc) {
    if (rc == TRF_NO_MEMORY) {
      text_stdout().write("Недостаточно свободной памяти!\n");
      return kExitFailure;
    }
    text_stdout().write(rc == TRF_MISSING || rc == TRF_CANNOT_OPEN
                            ? "Ошибка при открытии "
                            : "Ошибка при чтении ");
    text_stdout().write_bytes(file_name);
    text_stdout().write("\n");
    return kExitFileError;
  };
  TrfReader reader;
  if (const int rc = reader.open(file_name); rc != TRF_OK) return fail(rc);
  TrfBlockHead head;
  std::vector<TrfEntry> entries;
  int rc = TRF_OK;
  while ((rc = reader.next_block_head(head)) == TRF_OK) {
    if (!author_selected(selection, head.author)) {
      if ((rc = reader.skip_entries()) != TRF_OK) return fail(rc);
      continue;
    }
    if ((rc = reader.read_entries(entries)) != TRF_OK) return fail(rc);
    const AuthorTotals sum = sum_entries(selection, head.author, entries);
    if (sum.message_count == 0) continue;
    // Repeats the age test of sum_entries; the two must stay the same, or the callbacks would not
    // add up to the record.
    if (on_entry)
      for (const TrfEntry& entry : entries)
        if (age_in_days(selection.now, entry.date) <= selection.age_limit)
          on_entry(head.author, entry);
    // Records appended before a failure stay in totals, so a caller that gets a nonzero result may
    // hold part of the file.
    if (list_append_new(totals, sum, 0) == nullptr) return fail(TRF_NO_MEMORY);
  }
  // The loop ends on any result but TRF_OK, and TRF_END is the one that means success.
  return rc == TRF_END ? 0 : fail(rc);
}
