// em_probe: the node report. For every subscriber of the merged SEEN-BY list
// that passes the filters, prints when and through whose record it was last
// seen, when and from which origin a message last passed through it in the
// path tree, and its route to the root.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/time_util.h"
#include "lib/addr_index.h"
#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "lib/path_tree.h"
#include "lib/report_common.h"
#include "lib/seenby_list.h"
#include "lib/text_util.h"
#include "platform/text_out.h"

namespace {

constexpr int kExitFailure = 1;

constexpr std::string_view kBanner =
    "Пакет ECHOMAP v. 2.14, Программа вывода информации об узлах\n";

constexpr const char *kUsage[] = {
    " Программа информацию об узле(ах), подписанных на эхо-конференцию",
    " Обращение:",
    "   em_probe [путь]<имя базы> [<список>] [age:<n>] [noext] ",
    "                            [all | susp | nosusp]",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_probe d:\\message\\vororov",
    "",
    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
    " по указанному пути файлов с расширением .snl и .ptr, построенных",
    " программой em_grow",
};

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The pruned tree in arrays. `by_addr` gives the first node of an address in
// list order, as a walk from the head finds it; `origin` the origin of the
// last path of every node.
struct ProbeTree {
  struct Node {
    std::uint16_t net;
    std::uint16_t node;
    char mark;
    TimeValue path_date;
    std::uint32_t parent;
  };
  std::vector<Node> nodes;
  std::vector<std::uint32_t> origin;
  std::unordered_map<std::uint32_t, std::uint32_t> by_addr;
};

// The origin of the last path of every node at once: from a node, step to its
// first child (in list order) with the mark " " and the same path date while
// there is one;
// the node where the steps stop. Walked one node at a time, a chain of equal
// dates would be walked again from each of its nodes. In a damaged file the
// steps can run into a cycle: a walk stops before a node it has already
// passed, so the origin of a node on the cycle is the node before it there,
// and a node leading into the cycle shares the origin of the node where it
// enters.
std::vector<std::uint32_t>
last_path_origins(const std::vector<std::uint32_t> &step) {
  constexpr std::uint32_t kUnknown = kNone - 1;
  std::vector<std::uint32_t> origin(step.size(), kUnknown);
  std::vector<std::uint32_t> on_path(step.size(), kNone); // place in `path`
  std::vector<std::uint32_t> path;
  for (std::uint32_t start = 0; start < step.size(); ++start) {
    if (origin[start] != kUnknown)
      continue;
    path.clear();
    std::uint32_t n = start;
    while (n != kNone && origin[n] == kUnknown && on_path[n] == kNone) {
      on_path[n] = static_cast<std::uint32_t>(path.size());
      path.push_back(n);
      n = step[n];
    }
    std::size_t tail_end = path.size();
    std::uint32_t shared;
    if (n == kNone) {
      shared = path.back();
    } else if (origin[n] != kUnknown) {
      shared = origin[n];
    } else {
      // The walk met itself: path[on_path[n]] onwards is a cycle.
      tail_end = on_path[n];
      for (std::size_t i = tail_end; i < path.size(); ++i)
        origin[path[i]] = i == tail_end ? path.back() : path[i - 1];
      shared = origin[n];
    }
    for (std::size_t i = 0; i < tail_end; ++i)
      origin[path[i]] = shared;
    for (const std::uint32_t p : path)
      on_path[p] = kNone;
  }
  return origin;
}

ProbeTree index_tree(const PathTree &tree) {
  ProbeTree out;
  std::unordered_map<const PathNode *, std::uint32_t> index;
  for (const PathNode *n = tree.head(); n != nullptr; n = n->next()) {
    const auto i = static_cast<std::uint32_t>(out.nodes.size());
    index.emplace(n, i);
    out.by_addr.emplace(addr_key(n->net, n->node), i);
    out.nodes.push_back({n->net, n->node, n->mark, n->path_date, kNone});
  }
  std::vector<std::uint32_t> same_date_child(out.nodes.size(), kNone);
  std::uint32_t i = 0;
  for (const PathNode *n = tree.head(); n != nullptr; n = n->next(), ++i) {
    if (n->parent == nullptr)
      continue;
    const std::uint32_t p = index.at(n->parent);
    out.nodes[i].parent = p;
    // A "*" or "?" node carries its parent's date without ever having stood
    // in a PATH, so it never continues the last path.
    if (same_date_child[p] == kNone && n->mark == ' ' &&
        out.nodes[p].path_date == n->path_date)
      same_date_child[p] = i;
  }
  out.origin = last_path_origins(same_date_child);
  return out;
}

void append_stamp(std::string &out, TimeValue date) {
  const LocalTime t = time_to_local(date);
  append_format(out, "%02d %s %02d %02d:%02d", t.day, month_abbrev(t.month),
                t.year, t.hour, t.minute);
}

// Walks from `start` while a step is offered, and stops before a node it has
// already passed, so that a parent cycle in a damaged file ends the walk.
template <typename Step, typename Visit>
void walk_once(std::uint32_t start, Step step, Visit visit,
               std::vector<std::uint32_t> &passed_mark, std::uint32_t stamp) {
  for (std::uint32_t n = start; n != kNone && passed_mark[n] != stamp;
       n = step(n)) {
    passed_mark[n] = stamp;
    visit(n);
  }
}

std::string format_block(const SeenByEntry &e, const ProbeTree &tree,
                         std::vector<std::uint32_t> &passed_mark,
                         std::uint32_t &stamp) {
  std::string out;
  append_format(out, "Node         : %u/%u %c\n", static_cast<unsigned>(e.net),
                static_cast<unsigned>(e.node), e.mark);
  out += "Last SEEN-BY : ";
  append_stamp(out, e.date);
  append_format(out, " (Message from %5u/%-5u)\n",
                static_cast<unsigned>(e.via_net),
                static_cast<unsigned>(e.via_node));
  const auto found = tree.by_addr.find(addr_key(e.net, e.node));
  const std::uint32_t t = found == tree.by_addr.end() ? kNone : found->second;
  if (t != kNone && tree.nodes[t].mark == ' ') {
    const std::uint32_t origin = tree.origin[t];
    out += "Last    PATH : ";
    append_stamp(out, tree.nodes[t].path_date);
    append_format(out, " (Message from %5u/%-5u)\n",
                  static_cast<unsigned>(tree.nodes[origin].net),
                  static_cast<unsigned>(tree.nodes[origin].node));
  } else {
    out += "Last    PATH : Not founde!\n";
  }
  if (e.mark != ' ' || t == kNone) {
    out += "Route        : ....\n\n";
    return out;
  }
  out += "Route        : ";
  walk_once(
      t, [&](std::uint32_t n) { return tree.nodes[n].parent; },
      [&](std::uint32_t n) {
        const ProbeTree::Node &node = tree.nodes[n];
        append_format(out, "%u/%u ", static_cast<unsigned>(node.net),
                      static_cast<unsigned>(node.node));
        if (node.mark == '*')
          out += "* ";
        if (node.mark == '?')
          out += "???? ";
      },
      passed_mark, ++stamp);
  out += "\n\n";
  return out;
}

int probe_nodes(FilterArguments &arguments, const FilterSettings &settings) {
  SeenByList list;
  if (load_seenby_list(arguments.base_name, list) != 0)
    return kExitFailure;
  PathTree tree;
  if (load_path_tree(arguments.base_name, tree) != 0)
    return kExitFailure;
  arguments.lock.release(); // both files read: writers may go on
  filter_seenby_list(list, &arguments.nodes, settings);
  prune_path_tree(tree, nullptr, settings);
  const ProbeTree indexed = index_tree(tree);
  std::vector<std::uint32_t> passed_mark(indexed.nodes.size(), 0);
  std::uint32_t stamp = 0;
  std::string out;
  for (const SeenByEntry &e : list) {
    out += format_block(e, indexed, passed_mark, stamp);
    if (out.size() >= 1 << 16) {
      text_stdout().write(out);
      out.clear();
    }
  }
  text_stdout().write(out);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (!report_start(kBanner, argc, /*min_argc=*/2, kUsage))
    return kExitFailure;
  FilterSettings settings;
  FilterArguments arguments;
  if (!parse_filter_arguments({argv, static_cast<std::size_t>(argc)}, arguments,
                              settings,
                              /*accept_noext=*/true))
    return kExitFailure;
  settings.now = now_time();
  return report_exit_code(probe_nodes(arguments, settings));
}
