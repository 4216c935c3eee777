// em_via: the route generator. Assigns every trusted subscriber of the
// conference to the nearest of the node's links in the path tree and prints
// the assignment as "route-to" lines, one block per link, the first link
// taking everything else.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_util.h"
#include "lib/line_reader.h"
#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "lib/route_plan.h"
#include "lib/report_common.h"
#include "lib/text_util.h"
#include "platform/file_lookup.h"
#include "platform/text_out.h"

namespace {

constexpr int kExitFailure = 1;

constexpr std::string_view kBanner =
    "Пакет ECHOMAP v. 2.15, Программа построения роутинга\n";

constexpr const char* kUsage[] = {
    " Программа построения роутинга по информации об эхо-конференции",
    " Обращение:",
    "   em_via [путь]<имя базы> { <cписок1> | link:<имя_файла> }",
    "\t\t\t [<список2>] [age:<n>] [noext]",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_via d:\\message\\vororov 450/1,450/2",
    "",
    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
    " по указанному пути файлов с расширениями .ptr и .snl, построенных",
    " программой em_grow",
};

struct Arguments {
  std::string base_name;
  std::vector<Link> links;
  NodeList selection;
};

bool read_link_list(const std::string& word, std::vector<Link>& links) {
  NodeList list;
  if (parse_node_list(word, list, /*keep_zone=*/false,
                      /*allow_wildcards=*/false) != 0)
    return false;
  for (const auto& element : list)
    add_link(links, parse_address(element.payload.text), ROUTE_UNREACHABLE);
  return true;
}

enum class ParseResult { kOk, kFailed };

ParseResult parse_arguments(std::span<char*> args, Arguments& arguments,
                            FilterSettings& settings) {
  arguments.base_name = report_base_name(args[1]);
  const std::string second = lower_case(args[2]);
  if (starts_with_digit(second)) {
    if (!read_link_list(second, arguments.links)) return ParseResult::kFailed;
  } else if (second.starts_with("link:")) {
    // The name is folded for the comparison only: the file is opened under
    // its existing spelling, as typed first.
    const std::string typed = std::string(args[2]).substr(5);
    if (!read_link_file(existing_or_given(typed), arguments.links)) {
      text_stdout().write("Ошибка при чтении списка адресов!\n");
      return ParseResult::kFailed;
    }
  } else {
    text_stdout().write("Ошибка при указании адресов!\n");
    return ParseResult::kFailed;
  }
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    if (word == "noext") {
      settings.extended = false;
      continue;
    }
    if (take_age_word(word, settings.age_limit)) continue;
    const ReportWord list = take_node_list_word(word, arguments.selection);
    if (list == REPORT_WORD_BAD) return ParseResult::kFailed;
    if (list == REPORT_WORD_TAKEN) continue;
    // Any other word is ignored without a message.
  }
  return ParseResult::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (!report_start(kBanner, argc, /*min_argc=*/3, kUsage))
    return kExitFailure;
  FilterSettings settings;
  Arguments arguments;
  if (parse_arguments({argv, static_cast<std::size_t>(argc)}, arguments,
                      settings) != ParseResult::kOk)
    return kExitFailure;
  if (arguments.links.size() < 2) {
    text_stdout().write("Задано менее 2 линков!\n");
    return kExitFailure;
  }
  BaseLock lock;
  if (!report_lock_base(arguments.base_name, lock)) return kExitFailure;
  settings.now = now_time();
  std::string lines;
  if (plan_routes(arguments.base_name, arguments.links, arguments.selection,
                  settings, lines) != 0)
    return report_exit_code(kExitFailure);
  lock.release();  // both files read: writers may go on
  text_stdout().write(lines);
  return report_exit_code(0);
}
