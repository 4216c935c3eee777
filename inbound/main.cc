// em_inbound: the packet collector. Reads every packet of the node's links
// in the packet directory named by its configuration file and merges what
// the echomail of each configured area shows (SEEN-BY, PATH, authors) into
// that area's .isp and .trf.

#include <new>
#include <span>

#include "core/time_util.h"
#include "inbound/inbound_run.h"
#include "lib/collector_args.h"
#include "lib/text_util.h"
#include "platform/file_lookup.h"
#include "platform/text_out.h"

namespace {

void print_usage() {
  draw_box(
      {" Программа накапливает информацию о полях SEEN-BY, PATH и Origin",
       " Обращение:",
       "   em_inbound  <файл конфигурации> [<список_адресов>] [root:<адрес>]",
       "           [age:<n>] [notraff | noserv]", "",
       " В процессе своей работы программа создает файлы, в которых ",
       " сохраняется информация об этих полях",
       "     *.isp - информация об узлах, встреченных в SEEN-BY и PATH,",
       "     *.trf - информация о траффике ",
       " При последующих запусках программы эта информация считывается из",
       " указанных файлов и дополняется информацией из текущих пакетов.", "",
       " Описание опций см. в файле em_collect.doc"},
      0, text_stderr());
}

// Returns 0, or EXIT_USAGE after the message of the failure.
int parse_arguments(std::span<char*> args, InboundSettings& settings) {
  settings.config_file = args[0];
  CollectorOptions options;
  options.age_limit = settings.age_limit;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Words other than the shared ones are ignored without a message.
    if (read_collector_word(lower_case(args[i]), options) == WORD_BAD_LIST)
      return EXIT_USAGE;
  }
  settings.root = options.root;
  settings.collect_seen = options.collect_seen;
  settings.collect_traffic = options.collect_traffic;
  settings.age_limit = options.age_limit;
  try {
    settings.node_list = complete_node_list(options.patterns, settings.root);
  } catch (const std::bad_alloc&) {
    text_stderr().write("$ Недостаточно свободной памяти!\n");
    return EXIT_USAGE;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  text_notes().write(
      "Пакет ECHOMAP. Выборка служебной информации из pkt-файлов. v. 2.14,\n");
  if (argc < 2) {
    print_usage();
    return EXIT_USAGE;
  }
  // The areas' files are found by the base names as configured.
  keep_base_names_as_written();
  InboundSettings settings;
  settings.now = now_time();
  if (parse_arguments({argv + 1, static_cast<std::size_t>(argc - 1)},
                      settings) != 0)
    return EXIT_USAGE;
  if (!settings.collect_seen && !settings.collect_traffic) return EXIT_USAGE;
  const int code = run_inbound(settings);
  text_stderr().flush();
  text_stdout().flush();
  return code;
}
