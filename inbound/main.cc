// em_inbound: the packet collector. Reads every packet of the node's links
// in the packet directory named by its configuration file and merges what
// the echomail of each configured area shows (SEEN-BY, PATH, authors) into
// that area's .isp and .trf.

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inbound/inbound_run.h"
#include "lib/echo_sort.h"
#include "lib/node_addr.h"
#include "lib/text_util.h"
#include "lib/time_util.h"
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

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void add_unique_addr(std::vector<NodeAddr>& list, NodeAddr addr) {
  for (const NodeAddr known : list)
    if (known == addr) return;
  list.push_back(addr);
}

// Returns 0, or EXIT_USAGE after the message of the failure.
int parse_arguments(std::span<char*> args, InboundSettings& settings) {
  settings.config_file = args[0];
  NodeList patterns;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    if (starts_with(word, "root:")) {
      settings.root = parse_address(std::string_view(word).substr(5));
      continue;
    }
    if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
      if (parse_node_list(word, patterns, /*keep_zone=*/false,
                          /*allow_wildcards=*/false) != 0)
        return EXIT_USAGE;
      continue;
    }
    if (word == "notraff") {
      settings.collect_traffic = false;
      continue;
    }
    if (word == "noserv") {
      settings.collect_seen = false;
      continue;
    }
    if (starts_with(word, "age:")) {
      const auto days = static_cast<std::int16_t>(
          parse_u16(std::string_view(word).substr(4)));
      if (days != 0) settings.age_limit = days;
      continue;
    }
    // Anything else is ignored without a message.
  }
  try {
    for (const ListElement<NodePattern>* e = patterns.head.get(); e;
         e = e->next.get())
      add_unique_addr(settings.node_list, parse_address(e->payload.text));
    // A root of node 0 still ends every path, but is no SEEN-BY address.
    if (settings.root.net != 0 && settings.root.node != 0)
      add_unique_addr(settings.node_list, settings.root);
  } catch (const std::bad_alloc&) {
    text_stderr().write("$ Недостаточно свободной памяти!\n");
    return EXIT_USAGE;
  }
  shell_sort(
      std::span<NodeAddr>(settings.node_list),
      [](NodeAddr a, NodeAddr b) { return fast_compare_node_addr(a, b) > 0; });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  text_stderr().write(
      "Пакет ECHOMAP. Выборка служебной информации из pkt-файлов. v. 2.14,\n");
  if (argc < 2) {
    print_usage();
    return EXIT_USAGE;
  }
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
