#include "grow/grow_run.h"

#include <new>

#include "lib/grow_io.h"
#include "lib/isp_file.h"
#include "lib/text_util.h"
#include "platform/pending_file.h"
#include "platform/text_out.h"

namespace {

// Loads the .isp image; false after the message.
bool read_isp_image(const GrowSettings& settings,
                    std::vector<std::uint8_t>& image, GrowInput& input) {
  const std::string shown = settings.display_name + ".isp";
  const int read = read_whole_file(settings.base_name + ".isp", image);
  if (read == READ_CANNOT_OPEN) {
    print_with_name("Ошибка при открытии файла %s!\n", shown);
    return false;
  }
  // A file of length 0 fails here too: no block can be taken for it.
  if (read == READ_NO_MEMORY || (read == READ_OK && image.empty())) {
    print_text("Недостаточно памяти!\n");
    return false;
  }
  // Counts or offsets past the end are a damaged file, reported as a short
  // read: nothing outside the image is ever read.
  if (read != READ_OK || check_isp_image(image) != ISP_OK) {
    print_with_name("Ошибка при чтении файла %s!\n", shown);
    return false;
  }
  input.image = image;
  const std::uint16_t count = load_u16le(image.data());
  try {
    input.records.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const IspRecord r = isp_record_at(image, i);
      GrowRecord g;
      g.net = r.addr.net;
      g.node = r.addr.node;
      g.date = r.date;
      g.offset = r.offset;
      g.seen_count = r.seen_count;
      g.path_count = r.path_count;
      input.records.push_back(g);
    }
  } catch (const std::bad_alloc&) {
    print_text("Недостаточно памяти!\n");
    return false;
  }
  return true;
}

// Writes one output under its temporary name; false after the message.
bool write_pending(PendingFile& file, const std::vector<std::uint8_t>& bytes,
                   const GrowSettings& settings, const char* suffix) {
  if (file.open() == 0 && file.write(std::span<const std::uint8_t>(bytes)) == 0)
    return true;
  text_stdout().print("Ошибка при записи файла %s%s!\n",
                      settings.display_name.c_str(), suffix);
  return false;
}

}  // namespace

bool parse_grow_arguments(const std::vector<std::string>& args,
                          GrowSettings& settings) {
  if (args.empty()) return false;
  settings.base_name = base_name_from_argument(args[0]);
  settings.display_name = lower_case(settings.base_name);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    if (word == "nocheck") {
      settings.options.check = false;
      continue;
    }
    if (word == "noext") {
      settings.options.extended = false;
      continue;
    }
    // Any other word is ignored without a message.
  }
  return true;
}

void print_grow_usage() {
  draw_box(
      {" Программа строит дерево путей распространения эхо-конференции",
       " и объединенный список SEEN_BY и сохраняет их в файлах *.ptr и *.snl",
       " Обращение:", "   em_grow [путь]<имя базы> [nocheck] [noext]",
       " Здесь <имя базы> - название файла со сквиш-базой (без",
       " расширения). Например: em_grow d:\\message\\vororov", "",
       " Опции:", "   nocheck - отмена контроля дерева",
       "   noext   - отмена расширенного режима построения дерева", "",
       " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
       " по указанному пути файла с расширением .isp, построенного",
       " программами em_collect и em_inbound", ""},
      0, text_stderr());
}

int run_grow(const GrowSettings& settings) {
  // The stages and their progress; the messages of a failure go to standard
  // output whether or not the run is quiet.
  TextOut& out = notes_of(text_stdout());
  std::vector<std::uint8_t> image;
  GrowInput input;
  if (!read_isp_image(settings, image, input)) return 1;

  GrowTree tree;
  {
    ProgressLine line(out);
    if (!build_path_tree(tree, input, line)) return 1;
  }
  const std::int32_t root = find_root_and_levels(tree);
  if (root == NO_NODE) return 1;

  GrowIndex index;
  {
    ProgressLine line(out);
    // The indexes take memory; the main program reports running out, after
    // the state this line has reached.
    try {
      if (settings.options.check)
        check_tree(tree, root, input, index, line);
      else
        build_grow_index(tree, root, input, index);
    } catch (const std::bad_alloc&) {
      if (line.is_open()) line.finish("");
      throw;
    }
  }
  if (settings.options.extended) {
    ProgressLine line(out);
    if (extend_tree(tree, root, input, index, line) != 0) return 1;
  }

  SeenByList list;
  {
    PathTree view;
    if (!to_path_tree(tree, input, view)) {
      print_text("\nНедостаточно памяти!\n");
      return 1;
    }
    const std::vector<SightingRecord> records = sighting_records(input);
    ProgressLine line(out);
    const int built = build_seenby_list(
        list, view, records, settings.options.check,
        [&](int trusted, int suspect) {
          line.update_ints("SEEN-BY nodes = %5d + %5d ", trusted, suspect);
        });
    if (built != SB_OK) {
      line.finish("");
      print_text("\nНедостаточно памяти!\n");
      return 1;
    }
    line.finish("\n");
  }
  if (settings.options.check && settings.options.extended) {
    ProgressLine line(out);
    if (add_suspect_links(tree, list, index, line) != 0) return 1;
  }

  out.write("Sorting...\n");
  PathTree final_tree;
  if (!to_path_tree(tree, input, final_tree)) {
    print_text("Недостаточно памяти!\n");
    return 1;
  }
  sort_path_tree(final_tree);
  out.write("Save tree...\n");
  const std::string ptr_name = replacement_target(settings.base_name + ".ptr");
  PendingFile ptr_file(ptr_name);
  // Record numbers are 16-bit: a larger tree is refused, never wrapped.
  if (final_tree.size() > 65535) {
    print_with_name("В дереве больше 65535 узлов: файл %s.ptr не записан!\n",
                    settings.display_name);
    return 1;
  }
  if (!write_pending(ptr_file, encode_path_tree(final_tree), settings, ".ptr"))
    return 1;
  final_tree.clear();
  tree = GrowTree();
  image.clear();
  image.shrink_to_fit();

  out.write("Sorting...\n");
  sort_seenby_list(list);
  out.write("Save SEEN-BY...\n");
  const std::string snl_name = replacement_target(settings.base_name + ".snl");
  PendingFile snl_file(snl_name);
  if (!write_pending(snl_file, encode_seenby_list(list), settings, ".snl"))
    return 1;
  // The two renames cannot be one step: the old tree stays reachable until
  // the new list is in place, so that a failed second rename can undo the
  // first.
  // An interrupt waits until the pair is in place or undone: the cleanup
  // handler would otherwise take the kept tree with it.
  const CleanupSignalBlock hold_signals;
  KeptOriginal old_tree(ptr_name);
  if (ptr_file.commit() != 0) {
    print_with_name("Ошибка при записи файла %s.ptr!\n", settings.display_name);
    return 1;
  }
  if (snl_file.commit() != 0) {
    old_tree.restore();
    print_with_name("Ошибка при записи файла %s.snl!\n", settings.display_name);
    return 1;
  }
  return 0;
}
