// Any bytes as one file of a JAM base whose other files are well formed:
// built with JAM_FUZZ_JDX the input is the .jdx beside a fixed .jhr and
// .jdt, otherwise the .jhr beside a fixed .jdx and .jdt. The area is read
// the way em_collect reads it (every message newest first, dates and text).
// Nothing may crash, hang or read outside the files, and what the reader
// reports must hold together.

#include <cstdint>
#include <string>

#include "fuzz/area_walk.h"
#include "fuzz/fuzz_fixtures.h"
#include "fuzz/fuzz_support.h"
#include "platform/msgbase/jam.h"

namespace {

#ifdef JAM_FUZZ_JDX
constexpr const char* FUZZED_NAME = "area.jdx";
#else
constexpr const char* FUZZED_NAME = "area.jhr";
#endif

// Enough messages to walk every index record of a -max_len input.
constexpr std::uint32_t MAX_MESSAGES_READ = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const JamFixtureFiles files = jam_fixture_bytes(jam_seed_base());
  write_fixed_file("area.jdt", files.jdt, "cannot write a fixed JAM file");
#ifdef JAM_FUZZ_JDX
  write_fixed_file("area.jhr", files.jhr, "cannot write a fixed JAM file");
#else
  write_fixed_file("area.jdx", files.jdx, "cannot write a fixed JAM file");
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (write_scratch_file(FUZZED_NAME, {data, size}).empty()) return 0;
  JamArea area;
  (void)area_walk::read_newest_first<AreaMessage>(
      area, scratch_directory() + "/area", MAX_MESSAGES_READ);
  return 0;
}
