// em_grow: builds the path tree and the merged SEEN-BY list of one echo from
// its .isp file and writes them to .ptr and .snl for the report programs.

#include <string>
#include <vector>

#include "grow/grow_run.h"
#include "platform/text_out.h"

int main(int argc, char** argv) {
  text_stdout().write(
      "Пакет ECHOMAP v. 2.14, Программа построения дерева путей\n");
  GrowSettings settings;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!parse_grow_arguments(args, settings)) {
    text_stdout().flush();
    print_grow_usage();
    return 1;
  }
  const int result = run_grow(settings);
  text_stdout().flush();
  return result;
}
