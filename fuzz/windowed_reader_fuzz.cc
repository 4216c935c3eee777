// The windowed reads under the Squish reader, held against plain reads of
// the same file. The Squish targets' inputs are far smaller than the
// reader's windows, so the window edges are fuzzed here with small windows:
//   byte 0: window size 1..64; bytes 1-2: u16 length of the file part;
//   then the file, then reads of 3 bytes each: offset (u16), length (u8).
// Every windowed read must give the result and the bytes of a plain read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "fuzz/fuzz_support.h"
#include "platform/bounded_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3) return 0;
  const std::size_t window = 1 + data[0] % 64;
  const std::size_t file_length =
      std::min<std::size_t>(load_u16le(data + 1), size - 3);
  const std::span<const std::uint8_t> file_bytes(data + 3, file_length);
  const std::string path = write_scratch_file("window.bin", file_bytes);
  if (path.empty()) return 0;

  BoundedFile file;
  require(file.open(path) == BF_OK, "the file cannot be opened");
  require(file.size() == file_length, "the file has another length");
  WindowedReader windowed(file, window);
  std::vector<std::uint8_t> plain_bytes;
  std::vector<std::uint8_t> window_bytes;
  for (std::size_t at = 3 + file_length; at + 3 <= size; at += 3) {
    // Offsets reach a little past the end; lengths may be 0.
    const std::uint64_t offset = load_u16le(data + at) % (file_length + 8);
    const std::size_t length = data[at + 2] % 80;
    plain_bytes.assign(length, 0);
    window_bytes.assign(length, 0xA5);
    const int plain = file.read_at(offset, plain_bytes);
    const int windowed_result = windowed.read_at(offset, window_bytes);
    require(plain == windowed_result, "windowed read gives another result");
    if (plain == BF_OK)
      require(plain_bytes == window_bytes, "windowed read gives other bytes");
    require(file.holds(offset, length) == (plain == BF_OK),
            "holds() and read_at() disagree");
  }
  return 0;
}
