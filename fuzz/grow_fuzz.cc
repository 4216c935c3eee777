// Any bytes as the .isp that em_grow builds its tree from (the first byte
// switches the tree check and the extension off), run through the whole of
// em_grow's work: reading, construction from the PATH lists (which may loop
// or name several roots), check, extension, SEEN-BY merge, writing .ptr and
// .snl. A run that succeeds leaves a pair of files the report programs can
// load; a failed one leaves none.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>

#include "fuzz/fuzz_support.h"
#include "grow/grow_run.h"
#include "lib/path_tree.h"
#include "lib/seenby_list.h"

namespace {

// Every node once in the tree, every address once in the SEEN-BY list.
void check_unique(const PathTree& tree, const SeenByList& list) {
  std::unordered_set<std::uint32_t> seen;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next())
    require(seen.insert(std::uint32_t{n->net} << 16 | n->node).second,
            "a node twice in the written tree");
  seen.clear();
  for (const SeenByEntry& e : list)
    require(seen.insert(std::uint32_t{e.net} << 16 | e.node).second,
            "an address twice in the written SEEN-BY list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string base = scratch_directory() + "/area";
  std::error_code ignored;
  std::filesystem::remove(base + ".ptr", ignored);
  std::filesystem::remove(base + ".snl", ignored);
  if (write_scratch_file("area.isp", {data + 1, size - 1}).empty()) return 0;

  GrowSettings settings;
  settings.base_name = base;
  settings.display_name = "area";
  settings.options.check = !(data[0] & 1);
  settings.options.extended = !(data[0] & 2);
  if (run_grow(settings) != 0) {
    require(!std::filesystem::exists(base + ".ptr") &&
                !std::filesystem::exists(base + ".snl"),
            "a failed run left its files");
    return 0;
  }
  PathTree tree;
  require(load_path_tree(base, tree) == PT_OK, "written .ptr does not load");
  require(tree.empty() || find_tree_root(tree) != nullptr,
          "written tree has no single root");
  if (!tree.empty())
    require(compute_levels(tree) >= 0, "written tree has no levels");
  SeenByList list;
  require(load_seenby_list(base, list) == SB_OK, "written .snl does not load");
  check_unique(tree, list);
  return 0;
}
