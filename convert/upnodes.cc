// em_upnodes: converts the node tree of version 2.01 (.pts, with the SEEN-BY
// blocks of .xtr) into the link statistics file .isp. Every node with a
// SEEN-BY block becomes a record: its SEEN-BY (merged with the node list and
// sorted), and as PATH the chain of nodes towards this system, ended by the
// root. An old .isp is replaced only when the whole new file is written.

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "convert/legacy_nodes.h"
#include "core/le_bytes.h"
#include "core/time_util.h"
#include "lib/echo_sort.h"
#include "lib/isp_file.h"
#include "lib/node_addr.h"
#include "lib/record_list.h"
#include "lib/stats_file_io.h"
#include "lib/text_util.h"
#include "platform/base_lock.h"
#include "platform/bounded_file.h"
#include "platform/progress_line.h"
#include "platform/text_out.h"

namespace {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_FAILED = 2;

struct Settings {
  std::string base;
  NodeAddr root;
  RecordList<NodeAddr> nodes;  // node list + root, unique, sorted
};

// A .pts record that becomes an .isp record.
struct Entry {
  NodeAddr addr;          // first: list_sort_by_addr orders by it
  std::size_t index = 0;  // into the .pts records
};

void print_usage(TextOut& out) {
  draw_box(
      {" Программа конвертирования служебных файлов *.xtr и *.pts",
       " в формат *.isp", " Обращение:",
       "   em_upnodes [путь]<имя базы> [<список адресов>] [root:<адрес>]",
       " Здесь <имя базы> - название файла со сквиш-базой (без",
       " расширения). Например: em_upnodes d:\\message\\vororov", "",
       " Программа выполняет конвертирование файлов *.xtr и *.pts, созданных",
       " с помощью программы ECHOMAP v.2.01 в файл *.isp с сохранением",
       " всей ранее накопленной информации"},
      0, out);
}

bool root_ends_paths(const NodeAddr& root) {
  return root.net != 0 && root.node != 0;
}

bool block_holds(const XtrBlock& block, const NodeAddr& addr) {
  for (std::size_t i = 0; i < block.count(); ++i)
    if (block.entry(i) == addr) return true;
  return false;
}

// Appends addr unless the list has it; false when memory runs out.
bool add_unique(RecordList<NodeAddr>& list, const NodeAddr& addr) {
  if (list_find_addr(list, addr)) return true;
  return list_append_new(list, addr, 0) != nullptr;
}

int parse_arguments(int argc, char** argv, Settings& s, TextOut& out) {
  s.base = base_name_from_argument(argv[1]);
  NodeList given;
  for (int i = 2; i < argc; ++i) {
    const std::string word = lower_case(argv[i]);
    if (word.starts_with("root:")) {
      s.root = parse_address(std::string_view(word).substr(5));
      continue;
    }
    if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
      if (parse_node_list(word, given, /*keep_zone=*/false,
                          /*allow_wildcards=*/false, out,
                          /*dollar_prefix=*/false) != 0)
        return EXIT_FAILED;
      continue;
    }
    // Anything else is ignored, as every program of the package does.
  }
  for (const auto& e : given) {
    if (!add_unique(s.nodes, parse_address(e.payload.text))) {
      out.write("Недостаточно свободной памяти!\n");
      return EXIT_FAILED;
    }
  }
  if (root_ends_paths(s.root) && !add_unique(s.nodes, s.root)) {
    out.write("Недостаточно свободной памяти!\n");
    return EXIT_FAILED;
  }
  list_sort_by_addr(s.nodes);
  return 0;
}

enum OldFileResult : int {
  OF_OK = 0,
  OF_MISSING = 1,  // no such normal file
  OF_CANNOT_OPEN = 2,
  OF_READ_FAILED = 3,
  OF_NO_MEMORY = 4,
};

// A whole old file, looked up as a normal file in any case.
int read_old_file(const std::string& name, std::vector<std::uint8_t>& bytes) {
  const std::string found = find_existing_file(name);
  if (found.empty()) return OF_MISSING;
  BoundedFile file;
  const int opened = file.open(found);
  if (opened == BF_MISSING) return OF_MISSING;
  if (opened != BF_OK) return OF_CANNOT_OPEN;
  try {
    bytes.assign(file.size(), 0);
  } catch (const std::bad_alloc&) {
    return OF_NO_MEMORY;
  }
  return file.read_at(0, bytes) == BF_OK ? OF_OK : OF_READ_FAILED;
}

// The .pts records, linked; an absent .pts gives none.
int read_pts(const std::string& name, std::vector<PtsNode>& nodes,
             TextOut& out) {
  std::vector<std::uint8_t> bytes;
  switch (read_old_file(name, bytes)) {
    case OF_OK:
      break;
    case OF_MISSING:
      return 0;
    case OF_CANNOT_OPEN:
      out.print("Ошибка при открытии %s\n", lower_case(name).c_str());
      return EXIT_FAILED;
    case OF_READ_FAILED:
      out.print("Ошибка при чтении %s\n", lower_case(name).c_str());
      return EXIT_FAILED;
    default:
      out.write("Недостаточно памяти!\n");
      return EXIT_FAILED;
  }
  try {
    nodes = decode_pts(bytes);
  } catch (const std::bad_alloc&) {
    out.write("Недостаточно памяти!\n");
    return EXIT_FAILED;
  }
  if (!link_pts_nodes(nodes)) {
    out.print("Ошибка при чтении %s\n", lower_case(name).c_str());
    return EXIT_FAILED;
  }
  return 0;
}

int read_xtr(const std::string& name, std::vector<std::uint8_t>& xtr,
             TextOut& out) {
  const int r = read_old_file(name, xtr);
  if (r == OF_MISSING) {
    out.write("Не найден файл *.xtr!\n");
    return EXIT_FAILED;
  }
  if (r == OF_NO_MEMORY || (r == OF_OK && xtr.empty())) {
    out.write("\nНедостаточно памяти для построения расширенного дерева!\n");
    return EXIT_FAILED;
  }
  if (r != OF_OK) {
    out.print("\nОшибка при чтении файла %s!\n", lower_case(name).c_str());
    return EXIT_FAILED;
  }
  return 0;
}

// The SEEN-BY of a block: its entries plus the node-list addresses it lacks,
// sorted with the package's sort. Throws std::bad_alloc.
std::vector<NodeAddr> merged_seen_by(const XtrBlock& block,
                                     const RecordList<NodeAddr>& nodes) {
  RecordList<NodeAddr> all;
  for (std::size_t i = 0; i < block.count(); ++i)
    if (!list_append_new(all, block.entry(i), 0)) throw std::bad_alloc();
  for (const auto& n : nodes)
    if (!block_holds(block, n.payload) && !list_append_new(all, n.payload, 0))
      throw std::bad_alloc();
  list_sort_by_addr(all);
  std::vector<NodeAddr> out;
  out.reserve(block.count() + list_count(nodes));
  for (const auto& e : all) out.push_back(e.payload);
  return out;
}

// The table part of one .isp record, worked out before anything is written.
struct IspRow {
  std::size_t index = 0;  // into the .pts records
  XtrBlock block;
  TimeValue date = 0;
  std::size_t seen_count = 0;
  std::size_t path_count = 0;
};

// Checks every block and works out the record table; prints the message of
// a damaged .xtr or an .isp too large for its 16-bit counts.
int plan_records(const std::vector<PtsNode>& nodes,
                 const RecordList<Entry>& order,
                 std::span<const std::uint8_t> xtr, const Settings& s,
                 std::vector<IspRow>& rows, TextOut& out) {
  const std::string xtr_name = s.base + ".xtr";
  const std::size_t node_count = list_count(s.nodes);
  // The 32-bit offsets of .isp must not wrap.
  std::uint64_t file_size = ISP_HEADER_SIZE;
  for (const auto& e : order) {
    const PtsNode& n = nodes[e.payload.index];
    if (n.xtr_offset == PTS_NONE) continue;
    IspRow row;
    row.index = e.payload.index;
    if (!read_xtr_block(xtr, n.xtr_offset, row.block)) {
      out.print("\nОшибка при чтении файла %s!\n",
                lower_case(xtr_name).c_str());
      return EXIT_FAILED;
    }
    row.date = stamp_to_time(row.block.stamp);
    row.seen_count = row.block.count() + node_count;
    for (const auto& m : s.nodes)
      if (block_holds(row.block, m.payload)) --row.seen_count;
    row.path_count = nodes[row.index].chain_length;
    if (root_ends_paths(s.root) &&
        !(nodes[nodes[row.index].chain_top].addr == s.root))
      ++row.path_count;
    file_size += ISP_RECORD_SIZE +
                 ISP_ADDR_SIZE * std::uint64_t{row.seen_count + row.path_count};
    if (row.seen_count > ISP_MAX_COUNT || row.path_count > ISP_MAX_COUNT ||
        rows.size() == ISP_MAX_COUNT || file_size > UINT32_MAX) {
      out.print("\nСлишком много узлов для файла %s!\n",
                lower_case(s.base + ".isp").c_str());
      return EXIT_FAILED;
    }
    rows.push_back(row);
  }
  return 0;
}

TimeValue newest_stamp(const std::vector<PtsNode>& nodes) {
  TimeValue newest = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const TimeValue t = stamp_to_time(nodes[i].stamp);
    if (i == 0 || t > newest) newest = t;
  }
  return newest;
}

void encode_table(const std::vector<IspRow>& rows, TimeValue newest,
                  const std::vector<PtsNode>& nodes,
                  std::vector<std::uint8_t>& bytes) {
  encode_isp_header({static_cast<std::uint16_t>(rows.size()), newest}, bytes);
  std::uint32_t offset = static_cast<std::uint32_t>(
      ISP_HEADER_SIZE + ISP_RECORD_SIZE * rows.size());
  for (const IspRow& r : rows) {
    encode_isp_record({nodes[r.index].addr, r.date, offset,
                       static_cast<std::uint16_t>(r.seen_count),
                       static_cast<std::uint16_t>(r.path_count)},
                      bytes);
    offset += static_cast<std::uint32_t>(ISP_ADDR_SIZE *
                                         (r.seen_count + r.path_count));
  }
}

// The address lists, record by record, with the progress line.
int write_lists(const std::vector<IspRow>& rows,
                const std::vector<PtsNode>& nodes, const Settings& s,
                ReplacementWriter& isp, TextOut& out) {
  ProgressLine progress(notes_of(out));
  std::vector<std::uint8_t> bytes;
  for (const IspRow& r : rows) {
    const NodeAddr& addr = nodes[r.index].addr;
    progress.updatef("Node %u/%u           ", addr.net, addr.node);
    bytes.clear();
    try {
      encode_isp_addrs(merged_seen_by(r.block, s.nodes), bytes);
      std::vector<NodeAddr> path = pts_chain(nodes, r.index);
      if (r.path_count > path.size()) path.push_back(s.root);
      encode_isp_addrs(path, bytes);
    } catch (const std::bad_alloc&) {
      progress.finish("");
      out.write("\nНедостаточно памяти!\n");
      return EXIT_FAILED;
    }
    if (!isp.append(bytes)) break;  // reported by the failed commit
  }
  progress.finish("");
  return 0;
}

int convert(const Settings& s, TextOut& out) {
  const std::string isp_name = s.base + ".isp";

  std::vector<PtsNode> nodes;
  if (const int rc = read_pts(s.base + ".pts", nodes, out); rc != 0) return rc;
  RecordList<Entry> order;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!list_append_new(order, Entry{nodes[i].addr, i}, 0)) {
      out.write("Недостаточно памяти!\n");
      return EXIT_FAILED;
    }
  }
  list_sort_by_addr(order);
  std::vector<std::uint8_t> xtr;
  if (const int rc = read_xtr(s.base + ".xtr", xtr, out); rc != 0) return rc;

  // An old .isp is replaced only by a successful commit().
  ReplacementWriter isp;
  if (!isp.begin(isp_name)) {
    out.print("\nОшибка при создании файла %s!\n",
              lower_case(isp_name).c_str());
    return EXIT_FAILED;
  }
  std::vector<IspRow> rows;
  std::vector<std::uint8_t> table;
  try {
    if (const int rc = plan_records(nodes, order, xtr, s, rows, out); rc != 0)
      return rc;
    encode_table(rows, newest_stamp(nodes), nodes, table);
  } catch (const std::bad_alloc&) {
    out.write("\nНедостаточно памяти!\n");
    return EXIT_FAILED;
  }
  if (isp.append(table)) {
    if (const int rc = write_lists(rows, nodes, s, isp, out); rc != 0)
      return rc;
  }
  if (!isp.commit()) {
    out.print("\nОшибка при записи файла %s!\n", lower_case(isp_name).c_str());
    return EXIT_FAILED;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TextOut& out = text_stdout();
  notes_of(out).write(
      "Пакет ECHOMAP v. 2.10, Конвертирование служебных файлов\n");
  if (argc < 2) {
    print_usage(out);
    return EXIT_USAGE;
  }
  Settings settings;
  if (const int rc = parse_arguments(argc, argv, settings, out); rc != 0)
    return rc;
  // No other run of the package touches the base's files meanwhile.
  BaseLock lock;
  if (lock.acquire(settings.base, BASE_LOCK_EXCLUSIVE) != BASE_LOCK_OK) {
    out.flush();
    return 1;
  }
  return convert(settings, out);
}
