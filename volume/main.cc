// em_volume: the traffic report. Reads the conference's .trf file and prints
// one line per author (first and last message, messages, bytes) and a summary
// with the period covered and the per-day figures.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_util.h"
#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "lib/record_list.h"
#include "lib/report_common.h"
#include "lib/text_util.h"
#include "lib/trf_file.h"
#include "platform/text_out.h"

namespace {

enum class SortKey { kAddress, kMessages, kSize };

struct Settings {
  std::string base_name;
  std::int32_t age_limit = std::numeric_limits<std::int32_t>::max();
  SortKey sort_key = SortKey::kAddress;
  std::vector<std::string> patterns;
  TimeValue now = 0;
};

struct AuthorTotals {
  FullAddr author{};
  TimeValue first_date = 0;
  TimeValue last_date = 0;
  std::int32_t byte_total = 0;
  std::uint16_t message_count = 0;
};

constexpr int kExitFailure = 1;
constexpr int kExitFileError = 7;

constexpr std::string_view kBanner =
    "Пакет ECHOMAP v. 2.16, Программа вывода информации о траффике\n";

constexpr const char* kUsage[] = {
    " Программа выводит о траффике эхо-конференции",
    " Обращение:",
    "   em_volume [путь]<имя базы> [<список узлов>] [age:<n>] [sort:<k>]",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_volume d:\\message\\vororov",
    "",
    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
    " по указанному пути файла с расширением .trf, построенного",
    " программой em_collect",
};

// Returns false after a node-list error (its message already printed).
bool parse_arguments(std::span<char*> args, Settings& settings) {
  settings.base_name = report_base_name(args[1]);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    if (take_age_word(word, settings.age_limit)) continue;
    if (word.starts_with("sort:")) {
      const char key = word.size() > 5 ? word[5] : '\0';
      if (key == 'a') settings.sort_key = SortKey::kAddress;
      if (key == 'm') settings.sort_key = SortKey::kMessages;
      if (key == 's') settings.sort_key = SortKey::kSize;
      continue;
    }
    if (starts_with_digit(word)) {
      NodeList list;
      if (parse_node_list(word, list, /*keep_zone=*/true,
                          /*allow_wildcards=*/true) != 0)
        return false;
      for (const auto& element : list)
        settings.patterns.push_back(element.payload.text);
      continue;
    }
    // Any other word is ignored without a message.
  }
  return true;
}

std::string author_text(const FullAddr& a) {
  return format_full_addr(a);
}

bool author_selected(const Settings& settings, const FullAddr& author) {
  if (settings.patterns.empty()) return true;
  const std::string text = author_text(author);
  for (const std::string& pattern : settings.patterns)
    if (node_pattern_matches(pattern, text)) return true;
  return false;
}

bool entry_counts(const Settings& settings, TimeValue date) {
  return age_in_days(settings.now, date) <= settings.age_limit;
}

// The totals of one selected author's entries; message_count 0 when none
// counts.
AuthorTotals sum_entries(const Settings& settings, const FullAddr& author,
                         const std::vector<TrfEntry>& entries) {
  AuthorTotals sum;
  sum.author = author;
  for (const TrfEntry& entry : entries) {
    if (!entry_counts(settings, entry.date)) continue;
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

// Reads the traffic file block by block, keeping the totals of the selected
// authors. Prints its own message and returns the exit code on failure. A
// count that reaches past the end of the file is a damaged file, whether the
// block is read or skipped.
int read_traffic(const Settings& settings, RecordList<AuthorTotals>& totals) {
  const std::string file_name = settings.base_name + ".trf";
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
    if (!author_selected(settings, head.author)) {
      if ((rc = reader.skip_entries()) != TRF_OK) return fail(rc);
      continue;
    }
    if ((rc = reader.read_entries(entries)) != TRF_OK) return fail(rc);
    const AuthorTotals sum = sum_entries(settings, head.author, entries);
    if (sum.message_count == 0) continue;
    if (list_append_new(totals, sum, 0) == nullptr) return fail(TRF_NO_MEMORY);
  }
  return rc == TRF_END ? 0 : fail(rc);
}

int compare_totals(SortKey key, const AuthorTotals& a, const AuthorTotals& b) {
  if (key == SortKey::kMessages || key == SortKey::kSize) {
    bool by_messages = key == SortKey::kMessages;
    for (int round = 0; round < 2; ++round) {
      if (by_messages) {
        if (a.message_count != b.message_count)
          return a.message_count < b.message_count ? 1 : -1;
      } else if (a.byte_total != b.byte_total) {
        return a.byte_total < b.byte_total ? 1 : -1;
      }
      by_messages = !by_messages;
    }
  }
  return compare_full_addr(a.author, b.author);
}

void append_stamp(std::string& out, TimeValue date) {
  const LocalTime t = time_to_local(date);
  append_format(out, "%02d-%s-%02d %02d:%02d", t.day, month_abbrev(t.month),
                t.year % 100, t.hour, t.minute);
}

// Two decimals of value / days, truncated as integer division does.
void append_per_day(std::string& out, const char* format, std::int64_t total,
                    std::int64_t days) {
  const std::int64_t q = days == 0 ? 0 : total * 100 / days;
  append_format(out, format, static_cast<long long>(q / 100),
                static_cast<long long>(q % 100));
}

std::string format_report(const RecordList<AuthorTotals>& totals) {
  std::string out;
  // Dates after 2038 lie above the largest signed 32-bit value, so the
  // minimum starts above every date and falls back to that value only when
  // no author is listed.
  std::int64_t first = NO_DATE_ABOVE;
  TimeValue last = 0;
  std::int64_t messages = 0;
  std::int64_t bytes = 0;
  for (const auto& element : totals) {
    const AuthorTotals& t = element.payload;
    std::string field = author_text(t.author);
    if (field.size() < 25) field.append(25 - field.size(), '.');
    out += field;
    append_stamp(out, t.first_date);
    out += "  ";
    append_stamp(out, t.last_date);
    append_format(out, "  %4u %8lu\n", static_cast<unsigned>(t.message_count),
                  static_cast<unsigned long>(
                      static_cast<std::uint32_t>(t.byte_total)));
    if (t.first_date < first) first = t.first_date;
    if (t.last_date > last) last = t.last_date;
    messages += t.message_count;
    bytes += t.byte_total;
  }
  out += "\n=========================================\n";
  if (first == NO_DATE_ABOVE) first = SIGNED_TIME_MAX;
  out += "Statistic from ";
  append_stamp(out, static_cast<TimeValue>(first));
  out += " to ";
  append_stamp(out, last);
  out += "\n";
  append_format(out, "  Number of writers : %10u\n",
                static_cast<unsigned>(list_count(totals)));
  const std::int64_t days =
      (static_cast<std::int64_t>(last) - first) / 86400 + 1;
  append_format(out, "  Number of messages: %10lld", static_cast<long long>(messages));
  append_per_day(out, " (%8lld.%02lld message per day)\n", messages, days);
  append_format(out, "  Summary traffic   : %10lld", static_cast<long long>(bytes));
  append_per_day(out, " (%8lld.%02lld bytes   per day)\n", bytes, days);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!report_start(kBanner, argc, /*min_argc=*/2, kUsage))
    return kExitFailure;
  Settings settings;
  if (!parse_arguments({argv, static_cast<std::size_t>(argc)}, settings))
    return kExitFailure;
  BaseLock lock;
  if (!report_lock_base(settings.base_name, lock)) return kExitFailure;
  settings.now = now_time();
  RecordList<AuthorTotals> totals;
  if (const int code = read_traffic(settings, totals); code != 0) return code;
  lock.release();  // the file is read: writers may go on
  list_sort(totals, [&](const AuthorTotals& a, const AuthorTotals& b) {
    return compare_totals(settings.sort_key, a, b);
  });
  text_stdout().write(format_report(totals));
  return report_exit_code(0);
}
