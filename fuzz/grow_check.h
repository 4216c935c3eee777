#pragma once
// The whole of em_grow's work on one .isp, and what its result must hold,
// shared by the targets that feed em_grow: a run that succeeds leaves a pair
// of files the report programs can load, each node and address once; a
// failed one leaves none.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>

#include "fuzz/fuzz_support.h"
#include "grow/grow_run.h"
#include "lib/path_tree.h"
#include "lib/seenby_list.h"

// Runs em_grow on `isp` as scratch_directory()/<name>.isp; bit 0 of
// `switches` turns the check off, bit 1 the extension.
inline void grow_and_check(const std::string& name,
                           std::span<const std::uint8_t> isp,
                           std::uint8_t switches) {
  const std::string base = scratch_directory() + "/" + name;
  std::error_code ignored;
  std::filesystem::remove(base + ".ptr", ignored);
  std::filesystem::remove(base + ".snl", ignored);
  if (write_scratch_file(name + ".isp", isp).empty()) return;

  GrowSettings settings;
  settings.base_name = base;
  settings.display_name = name;
  settings.options.check = !(switches & 1);
  settings.options.extended = !(switches & 2);
  if (run_grow(settings) != 0) {
    require(!std::filesystem::exists(base + ".ptr") &&
                !std::filesystem::exists(base + ".snl"),
            "a failed run left its files");
    return;
  }
  PathTree tree;
  require(load_path_tree(base, tree) == PT_OK, "written .ptr does not load");
  require(tree.size() <= 65535, "a .ptr with more nodes than it can number");
  require(tree.empty() || find_tree_root(tree) != nullptr,
          "written tree has no single root");
  if (!tree.empty())
    require(compute_levels(tree) >= 0, "written tree has no levels");
  SeenByList list;
  require(load_seenby_list(base, list) == SB_OK, "written .snl does not load");

  std::unordered_set<std::uint32_t> seen;
  for (const PathNode* n = tree.head(); n != nullptr; n = n->next())
    require(seen.insert(std::uint32_t{n->net} << 16 | n->node).second,
            "a node twice in the written tree");
  seen.clear();
  for (const SeenByEntry& e : list)
    require(seen.insert(std::uint32_t{e.net} << 16 | e.node).second,
            "an address twice in the written SEEN-BY list");
}
