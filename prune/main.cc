// em_prune: removes from .isp every node that the current nodelist no longer
// lists. Every address that .isp mentions is looked up in the nodelist; the
// missing ones are listed, records whose PATH holds one are dropped, and the
// missing nodes are taken out of the SEEN-BY of the records that stay.

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "lib/echo_sort.h"
#include "lib/isp_file.h"
#include "lib/line_reader.h"
#include "lib/node_addr.h"
#include "lib/record_list.h"
#include "lib/text_util.h"
#include "platform/base_lock.h"
#include "platform/file_lookup.h"
#include "platform/progress_line.h"
#include "platform/text_out.h"
#include "prune/address_table.h"
#include "prune/nodelist_archive.h"
#include "prune/nodelist_line.h"
#include "prune/nodelist_search.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr std::uint16_t DEFAULT_ZONE = 2;

struct Settings {
  std::string base;
  std::string nodelist;  // as typed
  std::uint16_t zone = DEFAULT_ZONE;
  bool list = true;     // "nolist" clears it
  bool rewrite = true;  // "noserv" clears it
  bool down = false;    // "down": Down nodes count as gone
};

void print_usage() {
  draw_box(
      {" Программа удаляет из служебного файла *.isp все ссылки на узлы,",
       " которые отсутствуют в текущей версии nodelist'а", " Обращение:",
       "   em_prune [путь]<имя базы> <имя_nodelist> [zone:<n>] [noserv]",
       "            [nolist] [<список_узлов>] [down]", " Здесь:",
       "  <имя базы> - название файла со сквиш-базой (без расширения),",
       "  <имя_nodelist> - имя файла, содержащего текущую версию nodelist",
       " Опции:", "   zone:<n> - номер зоны по умолчанию",
       "   noserv   - отмена модификации файла *.isp,",
       "   nolist   - отмена вывода списка узлов, отсутствующих в nodelist",
       "   <список_узлов> - список узлов, которые следует сохранить в файле",
       "                    *.isp в любом случае,",
       "   down     - удалить также все узлы, обозначенные в nodelist, как "
       "Down",
       " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
       " по указанному пути файла с расширением .isp, построенного",
       " программами em_collect или em_inbound"},
      0, text_stderr());
}

// Reads the options; the keep list goes straight into the table, found,
// because those nodes stay in .isp whatever the nodelist says.
int parse_arguments(int argc, char** argv, Settings& s, AddressTable& table) {
  s.base = base_name_from_argument(argv[1]);
  s.nodelist = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string word = lower_case(argv[i]);
    if (word == "noserv") {
      s.rewrite = false;
      continue;
    }
    if (word == "nolist") {
      s.list = false;
      continue;
    }
    if (word == "down") {
      s.down = true;
      continue;
    }
    if (word.starts_with("zone:")) {
      const std::uint16_t zone = parse_u16(std::string_view(word).substr(5));
      if (zone != 0) s.zone = zone;
      continue;
    }
    if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
      NodeList keep;
      if (parse_node_list(word, keep, /*keep_zone=*/false,
                          /*allow_wildcards=*/false) != 0)
        return EXIT_FAILED;
      for (const auto& e : keep) {
        const NodeAddr a = parse_address(e.payload.text);
        table.add(a.net, a.node, /*found=*/true);
      }
      continue;
    }
    // Unknown words are ignored.
  }
  return 0;
}

// `name` as typed; `shown` lower-cased, as the messages print it.
int read_isp(const std::string& name, const std::string& shown, IspData& isp) {
  TextOut& out = text_stdout();
  switch (read_isp_file(name, isp)) {
    case ISP_OK:
      return 0;
    case ISP_NO_MEMORY:
      out.write("Недостаточно памяти!\n");
      return EXIT_FAILED;
    case ISP_DAMAGED:
      out.print("Ошибка при чтении файла %s!\n", shown.c_str());
      return EXIT_FAILED;
    default:
      out.print("Ошибка при открытии файла %s!\n", shown.c_str());
      return EXIT_FAILED;
  }
}

// Enters every SEEN-BY and PATH address of .isp, in order of first
// occurrence, not yet found.
int collect_addresses(const IspData& isp, AddressTable& table) {
  ProgressLine progress(text_notes());
  try {
    for (const IspNode& n : isp.nodes) {
      for (const NodeAddr& a : n.seen) table.add(a.net, a.node, false);
      for (const NodeAddr& a : n.path) table.add(a.net, a.node, false);
      progress.updatef("Total nodes = %5d ", static_cast<int>(table.size()));
    }
  } catch (const std::bad_alloc&) {
    progress.break_line();
    text_stderr().write("Недостаточно памяти!\n");
    return EXIT_FAILED;
  }
  progress.finish("\n");
  return 0;
}

// Opens the chosen nodelist: a plain file, or an edition read from its
// archive into memory. Returns LR_OK or the reader's code.
int open_nodelist(const NodelistChoice& choice, LineReader& reader) {
  if (choice.member.empty()) {
    const int rc = reader_open(existing_or_given(choice.path), nullptr,
                               LR_AUTO_SIZE, reader);
    return rc != LR_OK ? rc : reader_rewind(reader);
  }
  ArchivedEdition edition;
  std::string directory, name, extension;
  split_path(choice.member, directory, name, extension);
  if (read_archived_edition(existing_or_given(choice.path), name,
                            /*want_text=*/true, edition) != NLA_OK)
    return LR_CANNOT_OPEN;
  return reader_open_bytes(choice.path + ":" + choice.member, edition.text,
                           reader);
}

// The nodelist as its messages name it: an archived edition as
// <archive>:<member>.
std::string shown_name(const NodelistChoice& choice) {
  return choice.member.empty() ? choice.path
                               : choice.path + ":" + choice.member;
}

// Marks every table address the nodelist lists in the chosen zone.
int scan_nodelist(const NodelistChoice& choice, const Settings& s,
                  AddressTable& table) {
  TextOut& err = text_stderr();
  LineReader reader;
  if (open_nodelist(choice, reader) != LR_OK) {
    err.write("Ошибка при открытии nodelist!\n");
    return EXIT_FAILED;
  }
  NodelistPosition pos;
  text_notes().print("Обработка файла %s\n", shown_name(choice).c_str());
  ProgressLine progress(text_notes());
  for (;;) {
    const char* line = reader_line(reader);
    if (line[0] != '\0' && line[0] != ';') {
      if (apply_nodelist_line(line, s.down, pos) != NL_OK) {
        progress.break_line();
        err.write("Ошибка при обработке nodelist!\n");
        return EXIT_FAILED;
      }
      if (pos.zone == s.zone) table.mark_found(pos.net, pos.node);
      progress.updatef("Current node: %u:%u/%u      ", pos.zone, pos.net,
                       pos.node);
    }
    const int rc = reader_next(reader);
    if (rc == LR_END_OF_FILE) break;
    if (rc != LR_OK) {
      progress.break_line();
      err.write(" Ошибка при чтении nodelist!\n");
      return EXIT_FAILED;
    }
  }
  reader_close(reader);
  progress.finish("\n");
  return 0;
}

struct Listed {
  NodeAddr addr;
  bool found = false;
};

// The missing nodes in address order, six to a line.
void print_missing(const AddressTable& table) {
  text_notes().write("Sorting...\n");
  RecordList<Listed> sorted;
  for (const TableEntry& e : table.entries())
    if (!list_append_new(sorted, Listed{{e.net, e.node}, e.found}, 0))
      throw std::bad_alloc();
  // The package's sort with compare_node_addr; the library takes the fast
  // road whenever the node order is consistent, so a table in the worst
  // order for the Shell sort's gaps stays fast too.
  list_sort_by_addr(sorted);
  TextOut& out = text_stdout();
  out.write("Список узлов, не найденных в nodelist:\n");
  int on_line = 0;
  for (const auto& e : sorted) {
    if (e.payload.found) continue;
    out.print("%5u/%-5u ", e.payload.addr.net, e.payload.addr.node);
    if (++on_line == 6) {
      out.write("\n");
      on_line = 0;
    }
  }
  if (on_line != 0) out.write("\n");
}

bool path_complete(const IspNode& n, const AddressTable& table) {
  for (const NodeAddr& a : n.path)
    if (!table.is_found(a.net, a.node)) return false;
  return true;
}

// The .isp without the records whose PATH lost a node, and without the lost
// nodes in the SEEN-BY of the rest; the header date is the newest kept.
IspData pruned(const IspData& isp, const AddressTable& table) {
  IspData out;
  for (const IspNode& n : isp.nodes) {
    if (!path_complete(n, table)) continue;
    IspNode kept{n.addr, n.date, {}, n.path};
    for (const NodeAddr& a : n.seen)
      if (table.is_found(a.net, a.node)) kept.seen.push_back(a);
    if (kept.date > out.newest_date) out.newest_date = kept.date;
    out.nodes.push_back(std::move(kept));
  }
  return out;
}

// The message of a failed nodelist search; 0 when it did not fail.
int report_search(int result, const NodelistChoice& choice) {
  TextOut& err = text_stderr();
  const char* archive = choice.archive.c_str();
  switch (result) {
    case NLS_OK:
      return 0;
    case NLS_NO_MATCH:
      err.write("Не найден файл nodelist'а!\n");
      break;
    case NLS_ARCHIVE_FOREIGN:
      if (choice.foreign.empty())
        err.print("Неизвестный формат архива %s!\n", archive);
      else
        err.print("Формат %s архива %s не поддерживается!\n",
                  choice.foreign.c_str(), archive);
      break;
    case NLS_ARCHIVE_NO_EDITION:
      err.print("В архиве %s нет nodelist'а!\n", archive);
      break;
    case NLS_NO_MEMORY:
      err.write("Недостаточно памяти!\n");
      break;
    default:
      err.print("Ошибка при чтении архива %s!\n", archive);
      break;
  }
  return EXIT_FAILED;
}

int prune(const Settings& s, AddressTable& table) {
  NodelistChoice nodelist;
  if (report_search(locate_nodelist(s.nodelist, nodelist), nodelist) != 0)
    return EXIT_FAILED;
  const std::string isp_name = s.base + ".isp";
  const std::string shown = lower_case(isp_name);
  IspData isp;
  if (const int rc = read_isp(isp_name, shown, isp); rc != 0) return rc;
  if (const int rc = collect_addresses(isp, table); rc != 0) return rc;
  if (const int rc = scan_nodelist(nodelist, s, table); rc != 0) return rc;
  if (table.all_found()) return EXIT_DONE;

  try {
    if (s.list) print_missing(table);
    if (!s.rewrite) return EXIT_DONE;
    if (write_isp_file(isp_name, pruned(isp, table)) == ISP_OK)
      return EXIT_DONE;
  } catch (const std::bad_alloc&) {
    text_stderr().write("Недостаточно памяти!\n");
    return EXIT_FAILED;
  }
  // The old .isp is untouched; the run still failed, and says so.
  text_stderr().print("Ошибка при модификации файла %s\n", shown.c_str());
  return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  text_notes().write(
      "Пакет ECHOMAP v. 2.14, Программа \"очистки\" файла .isp\n");
  if (argc < 3) {
    print_usage();
    return EXIT_FAILED;
  }
  Settings settings;
  AddressTable table;
  if (parse_arguments(argc, argv, settings, table) != 0) return EXIT_FAILED;
  // No other run of the package touches the base's files meanwhile.
  BaseLock lock;
  if (lock.acquire(settings.base, BASE_LOCK_EXCLUSIVE) != BASE_LOCK_OK)
    return EXIT_FAILED;
  return prune(settings, table);
}
