// Any bytes as a .snl file, loaded the way the report programs load it,
// filtered by age and suspect mode, sorted, and written back: what is
// written must load back into the same list.

#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/seenby_list.h"

namespace {

bool same_entries(const SeenByList& a, const SeenByList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].net != b[i].net || a[i].node != b[i].node ||
        a[i].via_net != b[i].via_net || a[i].via_node != b[i].via_node ||
        a[i].mark != b[i].mark || a[i].date != b[i].date)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  FilterSettings settings;
  settings.suspect_mode = static_cast<signed char>(data[0] % 3) - 1;
  settings.age_limit = (data[0] & 4) ? (data[0] >> 3) : 2147483647;
  settings.now = 86400 * 40;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  SeenByList list;
  if (decode_seenby_list(bytes, list) != SB_OK) return 0;
  require(list.size() == bytes.size() / SNL_RECORD_SIZE, "records lost");
  filter_seenby_list(list, nullptr, settings);
  sort_seenby_list(list);

  const std::vector<std::uint8_t> encoded = encode_seenby_list(list);
  SeenByList again;
  require(decode_seenby_list(encoded, again) == SB_OK, "written list unreadable");
  require(same_entries(list, again), "round trip changes the list");
  return 0;
}
