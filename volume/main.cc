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
#include "lib/traffic_totals.h"
#include "lib/trf_file.h"
#include "platform/text_out.h"

namespace {

enum class SortKey { kAddress, kMessages, kSize };

struct Settings {
  std::string base_name;
  // Stays in force when no sort word with a known letter is given.
  SortKey sort_key = SortKey::kAddress;
  TrafficSelection selection;
};

constexpr int kExitFailure = 1;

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
  // args[1] is read unchecked: main has report_start ask for at least 2 arguments first.
  settings.base_name = report_base_name(args[1]);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    if (take_age_word(word, settings.selection.age_limit)) continue;
    // Only the first letter after the colon decides, so "sort:size" equals "sort:s". A bare
    // "sort:" or an unknown letter keeps the key set so far, and of several valid words the last
    // one wins.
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
      // Patterns are appended, so several lists on the command line add up.
      for (const auto& element : list)
        settings.selection.patterns.push_back(element.payload.text);
      continue;
    }
    // Any other word is ignored without a message.
  }
  return true;
}

std::string author_text(const FullAddr& a) {
  return format_full_addr(a);
}

// Totals compare with the sign reversed, 1 when a has the smaller one, so they run from large to
// small where addresses run upwards. The address settles what the totals leave equal, and is the
// whole comparison for kAddress.
int compare_totals(SortKey key, const AuthorTotals& a, const AuthorTotals& b) {
  if (key == SortKey::kMessages || key == SortKey::kSize) {
    bool by_messages = key == SortKey::kMessages;
    // The first round compares the chosen total, the second the other one. With kMessages, 5
    // messages and 900 bytes against 5 messages and 1200 bytes tie in round one, then 900 < 1200
    // returns 1.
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
  // Scaling by 100 first keeps two decimals in whole numbers: 10 messages in 3 days give 1000 / 3
  // = 333, printed as 3.33. Zero days give 0.00 instead of a division by zero.
  const std::int64_t q = days == 0 ? 0 : total * 100 / days;
  append_format(out, format, static_cast<long long>(q / 100),
                static_cast<long long>(q % 100));
}

// One pass over the sorted list prints the author lines and gathers the sums, so the summary
// covers exactly the authors listed above it.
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
    // Dots fill the address to 25 columns, 13 of them after 12 characters; a longer address is
    // printed whole and pushes its line to the right.
    if (field.size() < 25) field.append(25 - field.size(), '.');
    out += field;
    append_stamp(out, t.first_date);
    out += "  ";
    append_stamp(out, t.last_date);
    append_format(out, "  %4u %8lu\n", static_cast<unsigned>(t.message_count),
                  static_cast<unsigned long>(
                      static_cast<std::uint32_t>(t.byte_total)));
    // The list is in the order of the sort key, not of dates, so the period has to be searched for
    // over all authors.
    if (t.first_date < first) first = t.first_date;
    if (t.last_date > last) last = t.last_date;
    messages += t.message_count;
    bytes += t.byte_total;
  }
  out += "\n=========================================\n";
  // Must come before both uses of first below, the stamp and the day count; the marker itself is
  // no date to print.
  if (first == NO_DATE_ABOVE) first = SIGNED_TIME_MAX;
  out += "Statistic from ";
  append_stamp(out, static_cast<TimeValue>(first));
  out += " to ";
  append_stamp(out, last);
  out += "\n";
  append_format(out, "  Number of writers : %10u\n",
                static_cast<unsigned>(list_count(totals)));
  // Begun days count, so the result is 1 for a span under 24 hours and 2 for 36 hours (129600 /
  // 86400 = 1, plus 1). With no author listed, last is 0 and the count turns negative, but the
  // sums are 0 too and the averages still print as 0.00.
  const std::int64_t days =
      (static_cast<std::int64_t>(last) - first) / 86400 + 1;
  append_format(out, "  Number of messages: %10lld", static_cast<long long>(messages));
  append_per_day(out, " (%8lld.%02lld message per day)\n", messages, days);
  append_format(out, "  Summary traffic   : %10lld", static_cast<long long>(bytes));
  append_per_day(out, " (%8lld.%02lld bytes   per day)\n", bytes, days);
  return out;
}

}  // namespace

// The arguments come first because the lock needs the base name. The lock is held just for the
// reading; sorting and printing work on totals in memory.
int main(int argc, char** argv) {
  if (!report_start(kBanner, argc, /*min_argc=*/2, kUsage))
    return kExitFailure;
  Settings settings;
  if (!parse_arguments({argv, static_cast<std::size_t>(argc)}, settings))
    return kExitFailure;
  BaseLock lock;
  if (!report_lock_base(settings.base_name, lock)) return kExitFailure;
  // Has to be set before the totals are read, since the selection carries it to the reader along
  // with the age limit and the patterns.
  settings.selection.now = now_time();
  RecordList<AuthorTotals> totals;
  // A nonzero code from the reader becomes the exit code unchanged, and no report is printed.
  if (const int code =
          read_traffic_totals(settings.base_name, settings.selection, totals);
      code != 0)
    return code;
  lock.release();  // the file is read: writers may go on
  list_sort(totals, [&](const AuthorTotals& a, const AuthorTotals& b) {
    return compare_totals(settings.sort_key, a, b);
  });
  // The report is built as one string and written in a single call, after all the figures are
  // known.
  text_stdout().write(format_report(totals));
  return report_exit_code(0);
}
