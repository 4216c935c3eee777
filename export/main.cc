// em_export: the data of a conference for other programs. Writes the path
// tree, the merged SEEN-BY list and the traffic per author as one JSON
// document, the tree as a Graphviz digraph, or one of the three as CSV.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/export_text.h"
#include "lib/node_addr.h"
#include "lib/path_tree.h"
#include "lib/record_list.h"
#include "lib/report_common.h"
#include "lib/seenby_list.h"
#include "lib/text_util.h"
#include "lib/traffic_totals.h"
#include "platform/file_lookup.h"
#include "platform/text_out.h"

namespace {

// Each failure met here ends in this one code: a loader's or reader's own non-zero code is tested
// and then replaced by it.
constexpr int kExitFailure = 1;

constexpr std::string_view kBanner =
    "Пакет ECHOMAP v. 3.0, Программа выгрузки данных\n";

constexpr const char* kUsage[] = {
    " Программа выгружает данные эхо-конференции для других программ",
    " Обращение:",
    "   em_export [путь]<имя базы> json | dot | csv:tree | csv:seen |"
    " csv:traffic",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_export d:\\message\\vororov json",
    "",
    " Форматы:",
    "   json        - дерево, SEEN-BY и траффик одним документом,",
    "   dot         - дерево путей для Graphviz (dot -Tsvg),",
    "   csv:tree    - узлы дерева путей,",
    "   csv:seen    - список SEEN-BY,",
    "   csv:traffic - сообщения по авторам.",
    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
    " по указанному пути файлов с расширениями .ptr, .snl, .trf,",
    " построенных программами em_grow и em_collect",
};

// A new value also needs its word in parse_arguments and its case in export_data.
enum class Format { kJson, kDot, kCsvTree, kCsvSeen, kCsvTraffic };

struct Arguments {
  std::string base_name;
  Format format = Format::kJson;
};

// The format word is the one word after the base name; anything else is
// refused by name, since a misspelt format would otherwise give the wrong
// data without a word.
bool parse_arguments(std::span<char*> args, Arguments& arguments) {
  // args[1] and args[2] are read without a size check, so the span must hold at least three words,
  // the program name included. main asks report_start for that through min_argc before it calls
  // here.
  arguments.base_name = report_base_name(args[1]);
  // Only the copy used for matching is lowered, so JSON and Csv:Tree are accepted too, while the
  // error message shows args[2] as it was typed.
  const std::string word = lower_case(args[2]);
  if (word == "json") {
    arguments.format = Format::kJson;
  } else if (word == "dot") {
    arguments.format = Format::kDot;
  } else if (word == "csv:tree") {
    arguments.format = Format::kCsvTree;
  } else if (word == "csv:seen") {
    arguments.format = Format::kCsvSeen;
  } else if (word == "csv:traffic") {
    arguments.format = Format::kCsvTraffic;
  } else {
    text_stderr().write("Неизвестный формат выгрузки: ");
    text_stderr().write_bytes(args[2]);
    text_stderr().write("\n");
    return false;
  }
  // The first extra word already ends the call, so with two words after json only the first of
  // them is reported. The body runs only when there are more than three words.
  for (std::size_t i = 3; i < args.size(); ++i) {
    text_stderr().write("Лишнее слово в командной строке: ");
    text_stderr().write_bytes(args[i]);
    text_stderr().write("\n");
    return false;
  }
  return true;
}

// Both ends of a parent link go through this one function. The parent text of a row therefore
// equals the addr text of the parent's own row, which lets a reader of the JSON or CSV join them
// and lets the DOT edges find their nodes.
std::string addr_text(std::uint16_t net, std::uint16_t node) {
  return format_node_addr({net, node});
}

// The tree as loaded, in file order, with each node's parent by position.
struct TreeRows {
  std::vector<const PathNode*> nodes;
  std::vector<std::string> parent;  // "" for none
  std::string root;                 // "" unless exactly one node lacks a parent
};

// Walks the list from head() once, adding one element to both vectors for each node. A node
// without a parent gets an empty string, which keeps the positions aligned.
TreeRows tree_rows(const PathTree& tree) {
  TreeRows rows;
  std::size_t roots = 0;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next()) {
    rows.nodes.push_back(n);
    if (n->parent == nullptr) {
      rows.parent.emplace_back();
      ++roots;
      rows.root = addr_text(n->net, n->node);
    } else {
      rows.parent.push_back(addr_text(n->parent->net, n->parent->node));
    }
  }
  // root was overwritten at each parentless node, so it holds the last one seen. With two such
  // nodes roots is 2 and the address of the second is wiped here; an empty tree has 0 and stays
  // without a root.
  if (roots != 1) rows.root.clear();
  return rows;
}

std::string mark_text(char mark) { return std::string(1, mark); }

// An empty text becomes the bare word null rather than an empty JSON string, so the tree's root,
// parent and own_date can be tested for absence.
std::string json_or_null(const std::string& text) {
  return text.empty() ? "null" : json_string(text);
}

// A zero own_date means there is none. The empty result turns into null in the JSON and into an
// empty field in the CSV, instead of a date made from zero.
std::string own_date_text(const PathNode& n) {
  return n.own_date == 0 ? "" : iso_local_time(n.own_date);
}

// One author of the traffic file with the entries that make its totals.
struct AuthorRows {
  AuthorTotals totals;
  std::uint64_t bytes = 0;  // exact, where the report's sum is 32-bit
  std::vector<TrfEntry> entries;
};

// The callback gathers the entries of all authors in one flat vector and ignores the author it is
// given. They are dealt out again by message_count, so this relies on the callback running author
// by author in the order of totals, once for each counted message. On failure out is left
// untouched.
int read_traffic(const std::string& base_name, std::vector<AuthorRows>& out) {
  RecordList<AuthorTotals> totals;
  std::vector<TrfEntry> entries;
  const int rc = read_traffic_totals(
      base_name, TrafficSelection{}, totals,
      [&](const FullAddr&, const TrfEntry& e) { entries.push_back(e); });
  if (rc != 0) return rc;
  std::size_t next = 0;
  for (const auto& element : totals) {
    AuthorRows rows;
    rows.totals = element.payload;
    // next is not reset between authors. With counts of 2 and 3 the first author takes entries 0
    // and 1, the second 2 to 4.
    for (std::size_t i = 0; i < element.payload.message_count; ++i) {
      rows.bytes += entries[next].size;
      rows.entries.push_back(entries[next++]);
    }
    out.push_back(std::move(rows));
  }
  return 0;
}

// Appends one member of the outer object, without a comma or line end after it; export_json puts
// the separators between the sections.
void append_json_tree(std::string& out, const PathTree& tree) {
  const TreeRows rows = tree_rows(tree);
  out += "  \"tree\": {\n    \"root\": " + json_or_null(rows.root) +
         ",\n    \"nodes\": [";
  for (std::size_t i = 0; i < rows.nodes.size(); ++i) {
    const PathNode& n = *rows.nodes[i];
    out += i == 0 ? "\n" : ",\n";
    out += "      {\"addr\": " + json_string(addr_text(n.net, n.node));
    out += ", \"parent\": " + json_or_null(rows.parent[i]);
    out += ", \"mark\": " + json_string(mark_text(n.mark));
    // The casts here and below make each argument the exact type its conversion names, because a
    // variadic call does not convert it to fit the format.
    append_format(out, ", \"index\": %zu, \"level\": %d", i,
                  static_cast<int>(n.level));
    out += ", \"path_date\": " + json_string(iso_local_time(n.path_date));
    append_format(out, ", \"isp_offset\": %ld, \"seenby_count\": %u",
                  static_cast<long>(n.isp_offset),
                  static_cast<unsigned>(n.seenby_count));
    out += ", \"own_date\": " + json_or_null(own_date_text(n)) + "}";
  }
  out += rows.nodes.empty() ? "]\n  }" : "\n    ]\n  }";
}

void append_json_seenby(std::string& out, const SeenByList& list) {
  out += "  \"seenby\": [";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const SeenByEntry& e = list[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"addr\": " + json_string(addr_text(e.net, e.node));
    out += ", \"mark\": " + json_string(mark_text(e.mark));
    out += ", \"date\": " + json_string(iso_local_time(e.date));
    out += ", \"via\": " + json_string(addr_text(e.via_net, e.via_node)) + "}";
  }
  out += list.empty() ? "]" : "\n  ]";
}

// Each author is an object with its totals and a nested array of single messages. The brace opened
// before the author's address is closed only after that array, and an author without entries still
// gets an empty one.
void append_json_traffic(std::string& out,
                         const std::vector<AuthorRows>& authors) {
  out += "  \"traffic\": [";
  for (std::size_t i = 0; i < authors.size(); ++i) {
    const AuthorRows& a = authors[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"author\": " + json_string(format_full_addr(a.totals.author));
    append_format(out, ", \"messages\": %u, \"bytes\": %llu",
                  static_cast<unsigned>(a.totals.message_count),
                  static_cast<unsigned long long>(a.bytes));
    out += ", \"first\": " + json_string(iso_local_time(a.totals.first_date));
    out += ", \"last\": " + json_string(iso_local_time(a.totals.last_date));
    out += ",\n     \"entries\": [";
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
      if (k != 0) out += ", ";
      out += "{\"date\": " + json_string(iso_local_time(a.entries[k].date));
      append_format(out, ", \"size\": %lu}",
                    static_cast<unsigned long>(a.entries[k].size));
    }
    out += "]}";
  }
  out += authors.empty() ? "]" : "\n  ]";
}

// A directory with the name counts as absent. The order of the test matters, since found may be
// dereferenced only once it is known to hold a value.
bool file_exists(const std::string& name) {
  const auto found = find_existing(name);
  return found.has_value() && is_regular_file(*found);
}

// Whichever of the three files exist; none at all is a failure, with the
// message of each missing file.
int export_json(const std::string& base_name, std::string& out) {
  const bool has_tree = file_exists(base_name + ".ptr");
  const bool has_seenby = file_exists(base_name + ".snl");
  const bool has_traffic = file_exists(base_name + ".trf");
  if (!has_tree && !has_seenby && !has_traffic) {
    for (const char* ext : {".ptr", ".snl", ".trf"}) {
      text_stdout().write("Ошибка при открытии ");
      text_stdout().write_bytes(base_name + ext);
      text_stdout().write("\n");
    }
    return kExitFailure;
  }
  // No comma follows base: each section brings its own in front, so whichever subset is present
  // gives valid JSON. With only the .trf file the keys are format, base and traffic.
  out = "{\n  \"format\": \"echomap-export/1\",\n  \"base\": " +
        json_string(base_name);
  if (has_tree) {
    PathTree tree;
    if (load_path_tree(base_name, tree) != 0) return kExitFailure;
    out += ",\n";
    append_json_tree(out, tree);
  }
  if (has_seenby) {
    SeenByList list;
    if (load_seenby_list(base_name, list) != 0) return kExitFailure;
    out += ",\n";
    append_json_seenby(out, list);
  }
  if (has_traffic) {
    std::vector<AuthorRows> authors;
    if (read_traffic(base_name, authors) != 0) return kExitFailure;
    out += ",\n";
    append_json_traffic(out, authors);
  }
  out += "\n}\n";
  return 0;
}

// A DOT quoted string: quotes and backslashes escaped, line ends dropped.
std::string dot_string(std::string_view text) {
  std::string out = "\"";
  for (const char ch : valid_utf8(text)) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += (ch == '\n' || ch == '\r') ? ' ' : ch;
  }
  out += '"';
  return out;
}

// The address serves as both the node's identifier and its label. Graphviz matches nodes by
// identifier, so the edges and the root line must build theirs in the same way, through
// dot_string.
void append_dot_node(std::string& out, const PathNode& n,
                     std::string_view indent) {
  const std::string addr = addr_text(n.net, n.node);
  out += indent;
  out += dot_string(addr) + " [label=" + dot_string(addr);
  if (n.mark == '*') out += ", style=dashed";
  if (n.mark == '?') out += ", color=red, fontcolor=red";
  out += "];\n";
}

// Suspect links go into a cluster of their own, in red, and their edges do
// not shape the ranks, so the guessed parents do not bend the trusted tree.
int export_dot(const std::string& base_name, std::string& out) {
  PathTree tree;
  if (load_path_tree(base_name, tree) != 0) return kExitFailure;
  const TreeRows rows = tree_rows(tree);
  out = "digraph " + dot_string(base_name) + " {\n";
  out += "  rankdir=TB;\n  node [shape=box, fontname=\"Helvetica\"];\n";
  bool any_suspect = false;
  // The first pass writes the nodes outside the cluster and only notes whether a '?' node exists;
  // the second writes those inside it. Each node is thus declared once, and no empty cluster is
  // written.
  for (const PathNode* n : rows.nodes) {
    if (n->mark == '?') {
      any_suspect = true;
      continue;
    }
    append_dot_node(out, *n, "  ");
  }
  if (any_suspect) {
    // The name has to begin with cluster, or Graphviz treats the subgraph as a plain grouping and
    // draws no frame or label.
    out += "  subgraph cluster_suspect {\n    label=\"?\";\n    color=red;\n";
    for (const PathNode* n : rows.nodes)
      if (n->mark == '?') append_dot_node(out, *n, "    ");
    out += "  }\n";
  }
  if (!rows.root.empty())
    out += "  { rank=source; " + dot_string(rows.root) + "; }\n";
  // An edge takes its style from the mark of the child, the node at its lower end. Nodes without a
  // parent are skipped, having no edge to draw.
  for (std::size_t i = 0; i < rows.nodes.size(); ++i) {
    const PathNode& n = *rows.nodes[i];
    if (rows.parent[i].empty()) continue;
    out += "  " + dot_string(rows.parent[i]) + " -> " +
           dot_string(addr_text(n.net, n.node));
    if (n.mark == '*') out += " [style=dashed]";
    if (n.mark == '?') out += " [color=red, style=dashed, constraint=false]";
    out += ";\n";
  }
  out += "}\n";
  return 0;
}

// csv_field gets each field alone, and the separators are added outside it. Rows end in CR LF, the
// line end RFC 4180 gives for CSV.
void append_csv_row(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
}

int export_csv_tree(const std::string& base_name, std::string& out) {
  PathTree tree;
  if (load_path_tree(base_name, tree) != 0) return kExitFailure;
  const TreeRows rows = tree_rows(tree);
  // The header and the rows below are matched by position only, so a new column must go into both
  // lists at the same place. An empty tree gives the header alone.
  append_csv_row(out, {"addr", "parent", "mark", "index", "level", "path_date",
                       "isp_offset", "seenby_count", "own_date"});
  for (std::size_t i = 0; i < rows.nodes.size(); ++i) {
    const PathNode& n = *rows.nodes[i];
    append_csv_row(out, {addr_text(n.net, n.node), rows.parent[i],
                         mark_text(n.mark), std::to_string(i),
                         std::to_string(n.level), iso_local_time(n.path_date),
                         std::to_string(n.isp_offset),
                         std::to_string(n.seenby_count), own_date_text(n)});
  }
  return 0;
}

int export_csv_seen(const std::string& base_name, std::string& out) {
  SeenByList list;
  if (load_seenby_list(base_name, list) != 0) return kExitFailure;
  append_csv_row(out, {"addr", "mark", "date", "via"});
  for (const SeenByEntry& e : list)
    append_csv_row(out, {addr_text(e.net, e.node), mark_text(e.mark),
                         iso_local_time(e.date),
                         addr_text(e.via_net, e.via_node)});
  return 0;
}

// One row per counted message, the author's totals repeated on each, so that
// a spreadsheet can both sum the messages and read the totals.
int export_csv_traffic(const std::string& base_name, std::string& out) {
  std::vector<AuthorRows> authors;
  if (read_traffic(base_name, authors) != 0) return kExitFailure;
  append_csv_row(out, {"author", "messages", "bytes", "first", "last", "date",
                       "size"});
  for (const AuthorRows& a : authors) {
    // These five fields fill the columns author to last. Each message copies them and adds its
    // date and size, which makes the seven of the header.
    const std::vector<std::string> head = {
        format_full_addr(a.totals.author),
        std::to_string(a.totals.message_count), std::to_string(a.bytes),
        iso_local_time(a.totals.first_date),
        iso_local_time(a.totals.last_date)};
    for (const TrfEntry& e : a.entries) {
      std::vector<std::string> row = head;
      row.push_back(iso_local_time(e.date));
      row.push_back(std::to_string(e.size));
      append_csv_row(out, row);
    }
  }
  return 0;
}

// Takes the lock before a file is looked for or read, builds the whole output in memory through
// one export function, then releases the lock and writes.
int export_data(const Arguments& arguments) {
  BaseLock lock;
  if (!report_lock_base(arguments.base_name, lock)) return kExitFailure;
  std::string out;
  // Starting from failure means a format without a case below ends as an error, not as an empty
  // success.
  int rc = kExitFailure;
  switch (arguments.format) {
    case Format::kJson: rc = export_json(arguments.base_name, out); break;
    case Format::kDot: rc = export_dot(arguments.base_name, out); break;
    case Format::kCsvTree: rc = export_csv_tree(arguments.base_name, out); break;
    case Format::kCsvSeen: rc = export_csv_seen(arguments.base_name, out); break;
    case Format::kCsvTraffic:
      rc = export_csv_traffic(arguments.base_name, out);
      break;
  }
  // Nothing goes out before everything has been read: a damaged file gives
  // its message and no half document.
  if (rc != 0) return kExitFailure;
  // out owns its text and the loaded lists are already gone, so the output needs nothing from the
  // base. A slow reader of stdout then does not keep the base locked.
  lock.release();  // everything is read: writers may go on
  text_stdout().write_bytes(out);
  return 0;
}

}  // namespace

// report_start has to come first, because parse_arguments indexes the words whose number it is
// asked to check.
int main(int argc, char** argv) {
  if (!report_start(kBanner, argc, /*min_argc=*/3, kUsage))
    return kExitFailure;
  Arguments arguments;
  if (!parse_arguments({argv, static_cast<std::size_t>(argc)}, arguments))
    return kExitFailure;
  return report_exit_code(export_data(arguments));
}
