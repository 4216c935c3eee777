// Any bytes as the .isp that em_grow builds its tree from (the first byte
// switches the tree check and the extension off), run through the whole of
// em_grow's work: reading, construction from the PATH lists (which may loop
// or name several roots), check, extension, SEEN-BY merge, writing .ptr and
// .snl. A run that succeeds leaves a pair of files the report programs can
// load; a failed one leaves none.

#include <cstdint>

#include "fuzz/grow_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  grow_and_check("area", {data + 1, size - 1}, data[0]);
  return 0;
}
