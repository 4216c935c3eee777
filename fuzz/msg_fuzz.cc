// Any bytes as the message files of a *.MSG area: the input is written as
// 1.msg (where the tosser's high-water placeholder lies) and as 3.msg, beside
// a fixed well-formed 2.msg. The area is read the way em_collect reads it.
// Nothing may crash, hang or read outside the files, and what the reader
// reports must hold together.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "fuzz/fuzz_fixtures.h"
#include "fuzz/fuzz_support.h"
#include "platform/msgbase/msg_dir.h"

namespace {

void read_area(const std::string& directory) {
  MsgDirArea area;
  if (area.open(directory) != MA_OK) {
    require(!area.is_open(), "a failed open leaves the area open");
    return;
  }
  require(area.count() >= 1 && area.count() <= 3, "files miscounted");
  AreaMessage message;
  require(area.open_message(0, message) == MA_NO_MESSAGE, "message 0 opened");
  std::string text;
  for (std::uint32_t n = area.count(); n >= 1; --n) {
    if (area.open_message(n, message) != MA_OK) continue;
    require(message.number == n, "opened another message");
    if (area.read_text(message, text) != MA_OK) continue;
    require(text.size() == message.text_length, "text of another length");
    require(text.find('\0') == std::string::npos, "text past its NUL");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code error;
  std::filesystem::create_directories(scratch_directory() + "/area", error);
  const std::string bytes = msg_fixture_bytes(msg_seed_messages()[0]);
  write_fixed_file("area/2.msg", bytes,
                   "cannot write the fixed message file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (write_scratch_file("area/1.msg", {data, size}).empty()) return 0;
  if (write_scratch_file("area/3.msg", {data, size}).empty()) return 0;
  read_area(scratch_directory() + "/area");
  return 0;
}
