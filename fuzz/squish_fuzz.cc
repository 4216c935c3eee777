// Any bytes as one file of a Squish base whose other file is well formed:
// built with SQUISH_FUZZ_SQI the input is the .sqi beside a fixed .sqd,
// otherwise the .sqd beside a fixed .sqi. The area is read the way
// em_collect reads it (every message newest first, header and text), and
// its frame chain is checked. Nothing may crash, hang or read outside the
// files, and what the reader reports must hold together.

#include <cstdint>
#include <span>
#include <string>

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

void write_fixed_file() {
  const SquishFixtureFiles files = squish_fixture_bytes(squish_seed_base());
#ifdef SQUISH_FUZZ_SQI
  const std::string& bytes = files.sqd;
#else
  const std::string& bytes = files.sqi;
#endif
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (write_scratch_file(FIXED_NAME, {begin, bytes.size()}).empty())
    broken_promise("cannot write the fixed Squish file");
}

void read_area(const std::string& base) {
  SquishArea area;
  if (area.open(base) != SQ_OK) {
    require(!area.is_open(), "a failed open leaves the area open");
    return;
  }
  SquishMessage message;
  require(area.open_message(0, message) == SQ_NO_MESSAGE, "message 0 opened");
  if (area.count() < UINT32_MAX)
    require(area.open_message(area.count() + 1, message) == SQ_NO_MESSAGE,
            "message past the count opened");

  std::string text;
  std::uint32_t read = 0;
  for (std::uint32_t n = area.count(); n >= 1 && read < MAX_MESSAGES_READ;
       --n, ++read) {
    if (area.open_message(n, message) != SQ_OK) continue;
    require(message.number() == n, "opened another message");
    if (area.read_text(message, text) != SQ_OK) continue;
    require(text.size() == message.text_length(), "text of another length");
  }
  (void)area.check_chain();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_fixed_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (write_scratch_file(FUZZED_NAME, {data, size}).empty()) return 0;
  read_area(scratch_directory() + "/area");
  return 0;
}
