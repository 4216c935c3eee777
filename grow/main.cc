// em_grow: builds the path tree and the merged SEEN-BY list of one echo from
// its .isp file and writes them to .ptr and .snl for the report programs.

#include <new>
#include <string>
#include <vector>

#include "grow/grow_run.h"
#include "platform/base_lock.h"
#include "platform/text_out.h"

int main(int argc, char** argv) {
  notes_of(text_stdout()).write(
      "Пакет ECHOMAP v. 2.14, Программа построения дерева путей\n");
  GrowSettings settings;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!parse_grow_arguments(args, settings)) {
    text_stdout().flush();
    print_grow_usage();
    return 1;
  }
  // No other run of the package touches the base's files meanwhile.
  BaseLock lock;
  if (lock.acquire(settings.base_name, BASE_LOCK_EXCLUSIVE) != BASE_LOCK_OK) {
    text_stdout().flush();
    return 1;
  }
  int result = 1;
  // The indexes of the check and the working copies of the tree take memory
  // at more places than the stages that report it themselves; running out
  // anywhere else still ends with a message and exit code 1, the new files
  // removed and the old pair untouched.
  try {
    result = run_grow(settings);
  } catch (const std::bad_alloc&) {
    text_stdout().write("\nНедостаточно памяти!\n");
    result = 1;
  }
  text_stdout().flush();
  return result;
}
