// Any bytes as a text file (link file, nodelist, configuration file) read
// line by line twice: with a buffer sized from the file, which holds it
// whole, and with a small caller's buffer that slides over it. The sliding
// reader must hand out the same lines until it reports a line too long for
// its buffer, and a rewind must start again at the first line.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/line_reader.h"

namespace {

// Reads lines until the reader stops; the code it stopped with.
int read_lines(LineReader& reader, std::vector<std::string>& lines) {
  for (;;) {
    lines.emplace_back(reader_line(reader));
    const int result = reader_next(reader);
    if (result != LR_OK) return result;
  }
}

std::vector<std::string> read_whole(const std::string& path) {
  std::vector<std::string> lines;
  LineReader reader;
  const int opened = reader_open(path, nullptr, LR_AUTO_SIZE, reader);
  if (opened == LR_END_OF_FILE) return lines;  // an empty file
  require(opened == LR_OK, "a small file cannot be opened");
  require(read_lines(reader, lines) == LR_END_OF_FILE,
          "a file held whole ends other than at its end");
  require(reader_rewind(reader) == LR_OK, "rewind failed");
  require(lines.front() == reader_line(reader), "rewind lost the first line");
  reader_close(reader);
  return lines;
}

void read_sliding(const std::string& path, std::size_t buffer_size,
                  const std::vector<std::string>& whole) {
  std::vector<char> buffer(buffer_size);
  LineReader reader;
  const int opened = reader_open(path, buffer.data(),
                                 static_cast<std::int64_t>(buffer.size()),
                                 reader);
  if (opened == LR_END_OF_FILE) {
    require(whole.empty(), "sliding reader finds an empty file");
    return;
  }
  if (opened == LR_LINE_TOO_LONG) return;
  require(opened == LR_OK, "sliding reader cannot open");
  std::vector<std::string> lines;
  const int result = read_lines(reader, lines);
  require(result == LR_END_OF_FILE || result == LR_LINE_TOO_LONG,
          "sliding reader fails");
  require(lines.size() <= whole.size(), "sliding reader finds more lines");
  for (std::size_t i = 0; i < lines.size(); ++i)
    require(lines[i] == whole[i], "sliding reader hands out another line");
  if (result == LR_END_OF_FILE)
    require(lines.size() == whole.size(), "sliding reader stops early");
  if (reader_rewind(reader) == LR_OK)
    require(whole.front() == reader_line(reader), "rewind lost the first line");
  reader_close(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string path = write_scratch_file("fuzz.txt", {data, size});
  if (path.empty()) return 0;
  const std::vector<std::string> whole = read_whole(path);
  // The buffer size varies with the input so that windows end everywhere.
  read_sliding(path, LR_MIN_BUFFER + size % 61, whole);
  return 0;
}
