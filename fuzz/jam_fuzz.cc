// Any bytes as one file of a JAM base whose other files are well formed:
// built with JAM_FUZZ_JDX the input is the .jdx beside a fixed .jhr and
// .jdt, otherwise the .jhr beside a fixed .jdx and .jdt. The area is read
// the way em_collect reads it (every message newest first, dates and text).
// Nothing may crash, hang or read outside the files, and what the reader
// reports must hold together.

#include <cstdint>
#include <span>
#include <string>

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

void write_fixed(const char* name, const std::string& bytes) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (write_scratch_file(name, {begin, bytes.size()}).empty())
    broken_promise("cannot write a fixed JAM file");
}

void read_area(const std::string& base) {
  JamArea area;
  if (area.open(base) != MA_OK) {
    require(!area.is_open(), "a failed open leaves the area open");
    return;
  }
  AreaMessage message;
  require(area.open_message(0, message) == MA_NO_MESSAGE, "message 0 opened");
  if (area.count() < UINT32_MAX)
    require(area.open_message(area.count() + 1, message) == MA_NO_MESSAGE,
            "message past the count opened");
  std::string text;
  std::uint32_t read = 0;
  for (std::uint32_t n = area.count(); n >= 1 && read < MAX_MESSAGES_READ;
       --n, ++read) {
    if (area.open_message(n, message) != MA_OK) continue;
    require(message.number == n, "opened another message");
    if (area.read_text(message, text) != MA_OK) continue;
    require(text.size() == message.text_length, "text of another length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const JamFixtureFiles files = jam_fixture_bytes(jam_seed_base());
  write_fixed("area.jdt", files.jdt);
#ifdef JAM_FUZZ_JDX
  write_fixed("area.jhr", files.jhr);
#else
  write_fixed("area.jdx", files.jdx);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (write_scratch_file(FUZZED_NAME, {data, size}).empty()) return 0;
  read_area(scratch_directory() + "/area");
  return 0;
}
