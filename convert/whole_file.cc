/*
 * Reads a file in binary chunks appended to the caller's vector; the handle closes on every
 * return.
 */
#include "convert/whole_file.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

WholeFileResult read_whole_file(const std::string& path,
                                std::vector<std::uint8_t>& bytes) {
  const std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen(path.c_str(), "rb"));
  if (!file) return WF_CANNOT_OPEN;
  bytes.clear();
  std::uint8_t chunk[65000];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    try {
      bytes.insert(bytes.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
      return WF_NO_MEMORY;
    }
    // A short count means end of file or an error, told apart by ferror below; exactly 65000 bytes
    // take a second, empty read.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return WF_READ_ERROR;
  return WF_OK;
}
