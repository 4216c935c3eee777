// em_collect: the message-base collector of the package.
#include <string>
#include <vector>

#include "collect/collect_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_collect(args);
}
