// em_subs: the SEEN-BY report. Prints the subscribers of the conference from
// the merged SEEN-BY file, by net, ten nodes to a line, with the trusted and
// suspect counts of every net and of the whole list.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_util.h"
#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "lib/report_common.h"
#include "lib/seenby_list.h"
#include "lib/subscriber_counts.h"
#include "lib/text_util.h"
#include "platform/text_out.h"

namespace {

constexpr int kExitFailure = 1;

constexpr std::string_view kBanner =
    "Пакет ECHOMAP v. 2.14, Программа вывода списка SEEN-BY\n";

constexpr const char *kUsage[] = {
    " Программа выдает списки SEEN-BY распространения эхо-конференции",
    " Обращение:",
    "   em_subs [путь]<имя базы> [<cписок>] [age:<n>] [all | susp | nosusp]",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_subs d:\\message\\vororov",
    "",
    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
    " по указанному пути файла с расширением .snl, построенного",
    " программой em_grow",
};

// "U + S" in mode 0, "U " in mode 1, "S" in mode -1: the per-net form.
void append_counts(std::string &out, int mode, long trusted, long suspect) {
  // With 12 trusted and 3 suspect, mode 0 gives "12 + 3", mode 1 gives "12 " with its blank, and
  // mode -1 gives "3".
  if (mode == 0 || mode == 1)
    append_format(out, "%ld ", trusted);
  if (mode == 0)
    out += "+ ";
  if (mode == 0 || mode == -1)
    append_format(out, "%ld", suspect);
}

// Builds the whole report as one string. Each group is a half-open range of indexes into list, so
// the list must stay unchanged while the groups are in use. The totals are sums of the group
// counts and are not counted again from the nodes.
std::string format_report(const SeenByList &list, int mode) {
  std::string out;
  long total_trusted = 0;
  long total_suspect = 0;
  const std::vector<NetGroup> groups = group_by_net(list);
  for (const NetGroup &group : groups) {
    append_format(out, "\nNet %4u\n", static_cast<unsigned>(group.net));
    for (std::size_t i = group.begin; i < group.end; ++i) {
      append_format(out, " %5u%c", static_cast<unsigned>(list[i].node),
                    list[i].mark);
      // Counts from the start of the group, so each net begins a fresh row: 23 nodes break after
      // the 10th and the 20th.
      if ((i - group.begin + 1) % 10 == 0)
        out += "\n";
    }
    // Ends a partly filled last row. With 20 nodes the loop has already ended the row, and another
    // line end would leave an empty line.
    if ((group.end - group.begin) % 10 != 0)
      out += "\n";
    out += "Total ";
    append_counts(out, mode, group.trusted, group.suspect);
    out += " nodes\n";
    total_trusted += group.trusted;
    total_suspect += group.suspect;
  }
  out += "\n=====================================================\n";
  out += "Total ";
  append_counts(out, mode, total_trusted, total_suspect);
  // In mode 1 append_counts has already left a blank after the number; the other two modes end on
  // a digit and need one here.
  if (mode == 0 || mode == -1)
    out += " ";
  append_format(out, "nodes at %ld nets", static_cast<long>(groups.size()));
  return out;
}

} // namespace

int main(int argc, char **argv) {
  // argc counts the program name too, so 2 means that the base name is required.
  if (!report_start(kBanner, argc, /*min_argc=*/2, kUsage))
    return kExitFailure;
  FilterSettings settings;
  FilterArguments arguments;
  if (!parse_filter_arguments({argv, static_cast<std::size_t>(argc)}, arguments,
                              settings,
                              /*accept_noext=*/false))
    return kExitFailure;
  settings.now = now_time();
  SeenByList list;
  if (load_seenby_list(arguments.base_name, list) != 0)
    return kExitFailure;
  arguments.lock.release(); // the file is read: writers may go on
  filter_seenby_list(list, &arguments.nodes, settings);
  // Tested after the filter, so a list that loaded well but lost all its nodes to the filter also
  // ends here, with the message, no report and exit code 1.
  if (list.empty()) {
    text_stdout().write("Список пуст!\n");
    return kExitFailure;
  }
  text_stdout().write(format_report(list, settings.suspect_mode));
  return report_exit_code(0);
}
