/*
 * Carries a report program from its arguments to its exit code. report_start checks the argument
 * count, then parse_filter_arguments turns the words into a base name, filter settings and a node
 * list, and finally takes a shared lock on the base. The take_ helpers try one word and tell
 * whether they consumed it, so a caller can chain them. report_exit_code comes last, once the
 * output is written.
 */
#include "lib/report_common.h"

#include <cstdarg>
#include <cstdio>

#include "lib/text_util.h"
#include "platform/text_out.h"

bool report_start(std::string_view banner, int argc, int min_argc,
                  std::span<const char *const> usage) {
  text_notes().write(banner);
  if (argc >= min_argc)
    return true;
  draw_box(usage, 0, text_stderr());
  return false;
}

std::string report_base_name(std::string_view argument) {
  return lower_case(base_name_from_argument(argument));
}

bool starts_with_digit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

bool take_age_word(std::string_view word, std::int32_t &age_limit) {
  if (!word.starts_with("age:"))
    return false;
  // "age:30" leaves "30" here; a parsed 0 keeps the earlier limit, yet the word still counts as
  // taken.
  const std::int16_t days = parse_i16(word.substr(4));
  if (days != 0)
    age_limit = days;
  return true;
}

bool take_suspect_word(std::string_view word, signed char &suspect_mode) {
  if (word == "all") {
    suspect_mode = 0;
    return true;
  }
  if (word == "susp") {
    suspect_mode = -1;
    return true;
  }
  if (word == "nosusp") {
    suspect_mode = 1;
    return true;
  }
  return false;
}

ReportWord take_node_list_word(std::string_view word, NodeList &nodes) {
  if (!starts_with_digit(word))
    return REPORT_WORD_OTHER;
  if (parse_node_list(word, nodes, /*keep_zone=*/false,
                      /*allow_wildcards=*/true) != 0)
    return REPORT_WORD_BAD;
  return REPORT_WORD_TAKEN;
}

void append_format(std::string &out, const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0)
    return;
  // n leaves out the terminator: 511 bytes still fit, 512 need the larger buffer.
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  // The first vsnprintf used up args, so the list must be started again.
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out.append(big.data(), static_cast<std::size_t>(n));
}

int report_exit_code(int code) {
  TextOut &out = text_stdout();
  // Without the flush, an error on text still buffered would go unnoticed by failed().
  out.flush();
  if (!out.failed())
    return code;
  text_stderr().write("Ошибка при записи в стандартный вывод!\n");
  return code == 0 ? 1 : code;
}

bool report_lock_base(const std::string &base_name, BaseLock &lock) {
  return lock.acquire(base_name, BASE_LOCK_SHARED) == BASE_LOCK_OK;
}

// REQUIRES: args holds at least two entries, as args[1] is read unchecked. False means either a
// bad node list, found before any lock is tried, or a lock not obtained.
bool parse_filter_arguments(std::span<char *> args, FilterArguments &arguments,
                            FilterSettings &settings, bool accept_noext) {
  arguments.base_name = report_base_name(args[1]);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    if (accept_noext && word == "noext") {
      settings.extended = false;
      continue;
    }
    if (take_suspect_word(word, settings.suspect_mode))
      continue;
    if (take_age_word(word, settings.age_limit))
      continue;
    const ReportWord list = take_node_list_word(word, arguments.nodes);
    if (list == REPORT_WORD_BAD)
      return false;
    // Any other word is ignored without a message.
  }
  return report_lock_base(arguments.base_name, arguments.lock);
}
