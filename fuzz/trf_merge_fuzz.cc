// Any bytes as the old .trf that a collector's run is merged into
// (update_trf, as em_collect calls it; the first byte picks the age limit).
// A merge either writes a sound .trf, or fails with the old file as it was
// and no temporary file left.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/trf_file.h"
#include "lib/trf_merge.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr TimeValue NOW = 1'800'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> old_bytes(data + 1, size - 1);
  const std::string dir = scratch_directory();
  TrfNames names;
  names.path = dir + "/area.trf";
  names.shown = "area.trf";
  if (write_scratch_file("area.trf", old_bytes).empty()) return 0;

  std::vector<TrafficRecord> records = {
      {{2, 5020, 52, 0}, NOW - 100, 1000},
      {{2, 5020, 52, 0}, NOW, 20},
      {{0, 0, 0, 0}, NOW - 86400 * 3, 5},
      {{65535, 65535, 65535, 65535}, NOW, 7},
  };
  sort_traffic_records(records);
  TrfMergeSettings settings;
  settings.now = NOW;
  if (data[0] & 1) settings.age_limit = data[0] >> 1;

  static QuietLog log;
  const int result = update_trf(names, records, {}, 0, settings, log);
  require(no_temporary_left(), "temporary file left");
  const std::vector<std::uint8_t> after = read_file(names.path);
  if (result == TRF_MERGE_OK) {
    TrfData merged;
    require(decode_trf(after, merged) == TRF_OK,
            "the merge wrote a damaged file");
    for (const TrfBlock& block : merged.blocks)
      require(!block.entries.empty(), "a block without entries written");
    return 0;
  }
  require(std::equal(after.begin(), after.end(), old_bytes.begin(),
                     old_bytes.end()),
          "a failed merge changed the old file");
  return 0;
}
