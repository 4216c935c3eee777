// em_draw: the tree printer. Prints the path tree of a conference as an
// indented tree drawn with line characters: one line per node with its
// address, its mark and the date of the newest evidence for its link.

#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_util.h"
#include "lib/drawn_tree.h"
#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "lib/path_tree.h"
#include "lib/report_common.h"
#include "lib/text_util.h"
#include "platform/text_out.h"

namespace {

constexpr int kExitFailure = 1;

constexpr std::string_view kBanner =
    "Пакет ECHOMAP v. 2.14, Программа вывода дерева путей\n";

constexpr const char* kUsage[] = {
    " Программа выводит дерево путей распространения эхо-конференции",
    " Обращение:",
    "   em_draw [путь]<имя базы> [<список адресов>] [root:<адрес>]",
    "                            [age:<n>] [noext] [nodate] [step:<n>]",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_draw d:\\message\\vororov",
    "",
    " Опции:",
    "   root:<адрес> - вывести дерево от указанного корня,",
    "   age:<n>      - использовать информацию за последние n суток,",
    "   nodate       - отмена вывода даты,",
    "   noext        - отмена вывода расширенного дерева.",
    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
    " по указанному пути файла с расширением .ptr, построенного",
    " программой em_grow",
    "",
};

struct Arguments {
  std::string base_name;
  NodeList nodes;
  NodeAddr root{0, 0};
  bool print_dates = true;
  int step = 4;
};

// Returns false after a node-list error (its message already printed).
bool parse_arguments(std::span<char*> args, Arguments& arguments,
                     FilterSettings& settings) {
  arguments.base_name = report_base_name(args[1]);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    const std::string_view view(word);
    if (word == "noext") {
      settings.extended = false;
      continue;
    }
    if (word == "nodate") {
      arguments.print_dates = false;
      continue;
    }
    if (take_age_word(word, settings.age_limit)) continue;
    if (word.starts_with("step:")) {
      const std::int16_t step = parse_i16(view.substr(5));
      if (step >= 1 && step <= 8) arguments.step = step;
      continue;
    }
    if (word.starts_with("root:")) {
      arguments.root = parse_address(view.substr(5));
      continue;
    }
    const ReportWord list = take_node_list_word(word, arguments.nodes);
    if (list == REPORT_WORD_BAD) return false;
    if (list == REPORT_WORD_TAKEN) continue;
    // Any other word is ignored without a message.
  }
  return true;
}

struct PrintLayout {
  int step;
  int date_column;
  bool print_dates;
};

void append_line(std::string& out, const DrawTree::Node& n, bool last,
                 const std::vector<char>& level_flags,
                 const PrintLayout& layout) {
  std::string label;
  append_format(label, "%u/%u %c ", static_cast<unsigned>(n.net),
                static_cast<unsigned>(n.node), n.mark);
  int width = static_cast<int>(label.size());
  if (n.level > 0) {
    for (int i = 0; i + 1 < n.level; ++i) {
      out += level_flags[static_cast<std::size_t>(i)] ? "│" : " ";
      out.append(static_cast<std::size_t>(layout.step - 1), ' ');
    }
    out += last ? "└" : "├";
    for (int i = 1; i < layout.step; ++i) out += "─";
    width += n.level * layout.step;
  }
  out += label;
  if (!layout.print_dates) {
    out += "\n";
    return;
  }
  if (width < layout.date_column)
    out.append(static_cast<std::size_t>(layout.date_column - width), '.');
  const LocalTime t = time_to_local(n.path_date);
  append_format(out, " %2d-%s-%02d %02d:%02d\n", t.day, month_abbrev(t.month),
                t.year % 100, t.hour, t.minute);
}

// Text waiting for standard output is written once it passes this size: a
// deep tree prints lines as long as its depth, and the whole drawing of a
// deep chain would not fit in memory.
constexpr std::size_t kOutputChunk = 1 << 16;

// Depth-first in the order of the recursive printer, without its recursion:
// a chain of 65535 nodes must not exhaust the stack. Writes the lines to
// standard output as they are made.
void print_tree(const DrawTree& tree, std::vector<char>& level_flags,
                const PrintLayout& layout) {
  std::string out = "\n";
  append_line(out, tree.nodes[tree.root], false, level_flags, layout);
  struct Frame {
    std::uint32_t node;
    std::size_t next_child;
  };
  std::vector<Frame> stack;
  if (!tree.children[tree.root].empty()) stack.push_back({tree.root, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::vector<std::uint32_t>& kids = tree.children[frame.node];
    if (frame.next_child == kids.size()) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t child = kids[frame.next_child++];
    const bool last = frame.next_child == kids.size();
    level_flags[static_cast<std::size_t>(tree.nodes[frame.node].level)] =
        last ? 0 : 1;
    append_line(out, tree.nodes[child], last, level_flags, layout);
    if (out.size() >= kOutputChunk) {
      text_stdout().write(out);
      out.clear();
    }
    if (!tree.children[child].empty()) stack.push_back({child, 0});
  }
  text_stdout().write(out);
}

int draw_tree(const Arguments& arguments, const FilterSettings& settings,
              BaseLock& lock) {
  DrawTree indexed;
  if (load_drawn_tree(arguments.base_name, &arguments.nodes, arguments.root,
                      settings, indexed) != 0)
    return kExitFailure;
  lock.release();  // the file is read: writers may go on
  const int max_level = indexed.max_level;
  PrintLayout layout{arguments.step, 20, arguments.print_dates};
  if (max_level == 0) {
    std::string line;
    append_line(line, indexed.nodes[indexed.root], false, {}, layout);
    text_stdout().write(line);
    return 0;
  }
  std::vector<char> level_flags;
  try {
    level_flags.assign(static_cast<std::size_t>(max_level), 0);
  } catch (const std::bad_alloc&) {
    text_stdout().write("Недостаточно памяти для построения дерева\n");
    return kExitFailure;
  }
  layout.date_column = max_level * arguments.step + 12;
  print_tree(indexed, level_flags, layout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!report_start(kBanner, argc, /*min_argc=*/2, kUsage))
    return kExitFailure;
  FilterSettings settings;
  Arguments arguments;
  if (!parse_arguments({argv, static_cast<std::size_t>(argc)}, arguments,
                       settings))
    return kExitFailure;
  BaseLock lock;
  if (!report_lock_base(arguments.base_name, lock)) return kExitFailure;
  settings.now = now_time();
  return report_exit_code(draw_tree(arguments, settings, lock));
}
