// em_trfpack: cleans the traffic file .trf. Entries of more than 32000 bytes
// (the sizes a broken message base or packet reports) are dropped, authors
// left without entries go with them, and the header is brought up to date.
// Block and entry order stay as they were; the old file is replaced only
// when the new one is complete.

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "lib/text_util.h"
#include "lib/trf_file.h"
#include "platform/base_lock.h"
#include "platform/file_lookup.h"
#include "platform/text_out.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_NO_MEMORY = 5;
constexpr int EXIT_FILE_ERROR = 7;
constexpr std::uint32_t MAX_SIZE = 32000;
// The Latin "o" in this message is the package's own spelling of it.
constexpr const char* WRITE_FAILED = "Ошибка при oбновлении %s\n";

int report(const char* format, const std::string& name, int code) {
  text_stderr().print(format, name.c_str());
  return code;
}

int no_memory() {
  text_stderr().write("Недостаточно памяти!\n");
  return EXIT_NO_MEMORY;
}

// The entries of at most MAX_SIZE bytes, in order; newest grows to the
// newest of them. Throws std::bad_alloc.
void keep_small_entries(const std::vector<TrfEntry>& entries,
                        std::vector<TrfEntry>& kept, TimeValue& newest) {
  kept.clear();
  for (const TrfEntry& e : entries) {
    if (e.size > MAX_SIZE) continue;  // unsigned: sizes of 2^31 up go too
    kept.push_back(e);
    if (e.date > newest) newest = e.date;
  }
}

// `trf_name` is the name as typed (a new file would take it), `shown` the
// lower-cased one that the messages print.
int pack(const std::string& trf_name, const std::string& shown) {
  TrfReader in;
  switch (in.open(trf_name)) {
    case TRF_OK:
      break;
    case TRF_NO_MEMORY:
      return no_memory();
    case TRF_DAMAGED:
      return report("Ошибка при чтении %s\n", shown, EXIT_FILE_ERROR);
    default:
      return report("Ошибка при открытии %s\n", shown, EXIT_FILE_ERROR);
  }
  TrfWriter out;
  if (const int rc = out.begin(trf_name); rc != TRF_OK) {
    if (rc == TRF_NO_MEMORY) return no_memory();
    return report("Ошибка при обновлении %s\n", shown, EXIT_FILE_ERROR);
  }
  if (out.write_header(in.header()) != TRF_OK)
    return report(WRITE_FAILED, shown, EXIT_FILE_ERROR);
  TimeValue newest = in.header().newest_date;
  TrfBlock block;
  std::vector<TrfEntry> kept;
  for (;;) {
    const int rc = in.next_block(block);
    if (rc == TRF_END) break;
    if (rc == TRF_NO_MEMORY) return no_memory();
    if (rc != TRF_OK)
      return report("Ошибка при чтении %s\n", shown, EXIT_FILE_ERROR);
    try {
      keep_small_entries(block.entries, kept, newest);
    } catch (const std::bad_alloc&) {
      return no_memory();
    }
    if (kept.empty()) continue;
    if (out.write_block(block.author, kept) != TRF_OK)
      return report(WRITE_FAILED, shown, EXIT_FILE_ERROR);
  }
  if (out.finish(newest) != TRF_OK)
    return report(WRITE_FAILED, shown, EXIT_FILE_ERROR);
  return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    text_stderr().write("Не задано имя базы!\n");
    return EXIT_DONE;
  }
  const std::string trf_name = base_name_from_argument(argv[1]) + ".trf";
  const std::string shown = lower_case(trf_name);
  const std::optional<std::string> found = find_base_file(trf_name);
  if (!found || !is_regular_file(*found))
    return report("Не найден указанный файл %s\n", shown, EXIT_DONE);
  // No other run of the package touches the base's files meanwhile.
  BaseLock lock;
  if (lock.acquire(base_name_from_argument(argv[1]), BASE_LOCK_EXCLUSIVE) !=
      BASE_LOCK_OK)
    return EXIT_FILE_ERROR;
  return pack(trf_name, shown);
}
