// Any bytes as one file of a Squish base whose other file is well formed:
// built with SQUISH_FUZZ_SQI the input is the .sqi beside a fixed .sqd,
// otherwise the .sqd beside a fixed .sqi. The area is read the way
// em_collect reads it (every message newest first, header and text), and
// its frame chain is checked. Nothing may crash, hang or read outside the
// files, and what the reader reports must hold together.

#include <cstdint>
#include <string>

#include "fuzz/area_walk.h"
#include "fuzz/fuzz_fixtures.h"
#include "fuzz/fuzz_support.h"
#include "platform/msgbase/squish.h"

namespace {

#ifdef SQUISH_FUZZ_SQI
constexpr const char* FUZZED_NAME = "area.sqi";
constexpr const char* FIXED_NAME = "area.sqd";
#else
constexpr const char* FUZZED_NAME = "area.sqd";
constexpr const char* FIXED_NAME = "area.sqi";
#endif

// Enough messages to walk every index record of a -max_len input.
constexpr std::uint32_t MAX_MESSAGES_READ = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const SquishFixtureFiles files = squish_fixture_bytes(squish_seed_base());
#ifdef SQUISH_FUZZ_SQI
  const std::string& bytes = files.sqd;
#else
  const std::string& bytes = files.sqi;
#endif
  write_fixed_file(FIXED_NAME, bytes, "cannot write the fixed Squish file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (write_scratch_file(FUZZED_NAME, {data, size}).empty()) return 0;
  SquishArea area;
  if (area_walk::read_newest_first<SquishMessage>(
          area, scratch_directory() + "/area", MAX_MESSAGES_READ))
    (void)area.check_chain();
  return 0;
}
