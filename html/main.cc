// em_html: a web page per echo. Writes for every base a self-contained page
// with the distribution tree as a picture and as an outline, the subscribers
// per net, the traffic per author and per day and, given the links, the
// routing lines; and an index page that links them.

#include <cerrno>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "html/page.h"
#include "lib/drawn_tree.h"
#include "lib/record_list.h"
#include "lib/report_common.h"
#include "lib/route_plan.h"
#include "lib/seenby_list.h"
#include "lib/subscriber_counts.h"
#include "lib/text_util.h"
#include "core/time_util.h"
#include "lib/traffic_totals.h"
#include "platform/file_lookup.h"
#include "platform/pending_file.h"
#include "platform/text_out.h"

namespace {

constexpr int kExitFailure = 1;

constexpr std::string_view kBanner =
    "Пакет ECHOMAP v. 3.0, Программа построения веб-страниц\n";

constexpr const char* kUsage[] = {
    " Программа строит веб-страницу о каждой эхо-конференции",
    " Обращение:",
    "   em_html [путь]<имя базы> [[путь]<имя базы> ...] out:<каталог>",
    "           [link:<имя_файла>]",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_html d:\\message\\vororov out:d:\\www",
    "",
    " Опции:",
    "   out:<каталог>     - куда записать страницы и index.html,",
    "   link:<имя_файла>  - линки для строк роутинга, как у em_via.",
    " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
    " по указанному пути файла с расширением .ptr (и, по возможности,",
    " .snl и .trf), построенных программами em_grow и em_collect",
};

struct Arguments {
  std::vector<std::string> base_names;
  std::string out_dir;
  bool has_links = false;
  std::vector<Link> links;
};

// Words are folded for the comparison only: the directory and the link file
// keep the spelling typed, as em_via keeps its link file's.
bool parse_arguments(std::span<char*> args, Arguments& arguments) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string typed = args[i];
    const std::string word = lower_case(typed);
    if (word.starts_with("out:")) {
      arguments.out_dir = typed.substr(4);
      continue;
    }
    if (word.starts_with("link:")) {
      arguments.has_links = true;
      if (!read_link_file(existing_or_given(typed.substr(5)), arguments.links)) {
        text_stdout().write("Ошибка при чтении списка адресов!\n");
        return false;
      }
      continue;
    }
    arguments.base_names.push_back(report_base_name(typed));
  }
  if (arguments.out_dir.empty()) {
    text_stdout().write("Не указан каталог для страниц (out:<каталог>)!\n");
    return false;
  }
  if (arguments.base_names.empty()) {
    text_stdout().write("Не указано ни одной базы!\n");
    return false;
  }
  if (arguments.has_links && arguments.links.size() < 2) {
    text_stdout().write("Задано менее 2 линков!\n");
    return false;
  }
  return true;
}

bool file_exists(const std::string& name) {
  const auto found = find_existing(name);
  return found.has_value() && is_regular_file(*found);
}

std::string file_name_of(const std::string& base_name) {
  const std::size_t slash = base_name.find_last_of("/\\");
  return slash == std::string::npos ? base_name : base_name.substr(slash + 1);
}

// Reads what the page of one base shows. The tree is required; a missing
// .snl or .trf leaves its section saying so, a damaged one fails the page.
// Messages as the reports print them.
int read_page(const std::string& base_name, const Arguments& arguments,
              EchoPage& page) {
  page.name = file_name_of(base_name);
  // Held while this base's files are read, so that the page never shows the
  // tree of one em_grow run with the SEEN-BY list of another.
  BaseLock lock;
  if (!report_lock_base(base_name, lock)) return kExitFailure;
  const FilterSettings settings;
  if (load_drawn_tree(base_name, nullptr, {0, 0}, settings, page.tree,
                      &page.suspect_links) != 0)
    return kExitFailure;
  page.has_seenby = file_exists(base_name + ".snl");
  if (page.has_seenby) {
    if (load_seenby_list(base_name, page.seenby) != 0) return kExitFailure;
    page.groups = group_by_net(page.seenby);
  }
  page.has_traffic = file_exists(base_name + ".trf");
  if (page.has_traffic) {
    RecordList<AuthorTotals> totals;
    const int rc = read_traffic_totals(
        base_name, TrafficSelection{}, totals,
        [&](const FullAddr&, const TrfEntry& e) {
          ++page.messages_per_day[local_day(e.date)];
        });
    if (rc != 0) return kExitFailure;
    list_sort(totals, [](const AuthorTotals& a, const AuthorTotals& b) {
      return compare_full_addr(a.author, b.author);
    });
    for (const auto& element : totals) page.authors.push_back(element.payload);
  }
  page.has_routes = arguments.has_links;
  if (page.has_routes &&
      plan_routes(base_name, arguments.links, NodeList{}, settings,
                  page.routes) != 0) {
    // The cause, when there is one to tell, is already printed; this names
    // the base it belongs to.
    page.routes_failed = true;
    text_stdout().write("Роутинг для ");
    text_stdout().write_bytes(base_name);
    text_stdout().write(" не построен!\n");
  }
  return page.routes_failed ? kExitFailure : 0;
}

// Through a safe replacement: a page that cannot be written whole leaves the
// old one as it was.
int write_page(const std::string& path, const std::string& text) {
  const std::string target = path_for_create(path);
  PendingFile file(target);
  if (file.open() != 0 || file.write(std::string_view(text)) != 0 ||
      file.commit() != 0) {
    text_stdout().write("Ошибка при записи файла ");
    text_stdout().write_bytes(target);
    text_stdout().write("!\n");
    return kExitFailure;
  }
  text_stdout().write_bytes(target);
  text_stdout().write("\n");
  return 0;
}

int ensure_directory(const std::string& dir) {
  const std::string existing = existing_or_given(dir);
  struct stat st{};
  if (stat(existing.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  if (mkdir(existing.c_str(), 0777) == 0) return 0;
  text_stdout().write("Не удалось создать каталог ");
  text_stdout().write_bytes(dir);
  text_stdout().write("!\n");
  return kExitFailure;
}

// Every base gets its page when it can; a base that fails is reported and
// left out of the index, the others are written, and the run ends as a
// failure.
int write_pages(const Arguments& arguments) {
  if (ensure_directory(arguments.out_dir) != 0) return kExitFailure;
  const std::string dir = existing_or_given(arguments.out_dir);
  int code = 0;
  std::vector<IndexRow> rows;
  std::set<std::string> names;
  for (const std::string& base_name : arguments.base_names) {
    EchoPage page;
    const int rc = read_page(base_name, arguments, page);
    if (rc != 0 && !page.routes_failed) {
      code = kExitFailure;
      continue;
    }
    if (rc != 0) code = kExitFailure;
    const std::string file = page.name + ".html";
    if (!names.insert(file).second || file == "index.html") {
      text_stdout().write("Страница ");
      text_stdout().write_bytes(file);
      text_stdout().write(" уже записана для другой базы!\n");
      code = kExitFailure;
      continue;
    }
    if (write_page(join_path(dir, file), render_page(page)) != 0) {
      code = kExitFailure;
      continue;
    }
    rows.push_back({page.name, file, page_counts(page)});
  }
  if (write_page(join_path(dir, "index.html"), render_index(rows)) != 0)
    return kExitFailure;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (!report_start(kBanner, argc, /*min_argc=*/2, kUsage))
    return kExitFailure;
  Arguments arguments;
  if (!parse_arguments({argv, static_cast<std::size_t>(argc)}, arguments))
    return kExitFailure;
  return report_exit_code(write_pages(arguments));
}
