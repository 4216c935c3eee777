#pragma once
// The few file and console services that the tree and SEEN-BY modules need:
// one message stream (standard output through the output layer), reading a
// whole file, and writing a file that replaces another safely.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes a text of the system (UTF-8 in the source) to standard output
// through the output layer, which picks the character set.
void print_text(std::string_view text);
// A system text with one %s that takes `raw` (a file name) unconverted.
void print_with_name(const char* format, const std::string& raw);

enum ReadResult : int {
  READ_OK = 0,
  READ_CANNOT_OPEN = 1,
  READ_FAILED = 7,
  READ_NO_MEMORY = 5,
};

// Reads the whole file named `name` (looked up as the platform layer looks up
// existing files) into `bytes`.
[[nodiscard]] int read_whole_file(const std::string& name,
                                  std::vector<std::uint8_t>& bytes);

// The name a rewrite of `name` writes to: the existing file's spelling when
// there is one (looked up without case), else the name as typed.
std::string replacement_target(const std::string& name);

// The old file of a pair that is replaced in two steps, kept under a second
// name (a hard link, registered as a scratch file) until both new files are
// in place. restore() puts it back over the new file, or removes the new file
// when there was no old one; the destructor drops the kept name.
class KeptOriginal {
 public:
  explicit KeptOriginal(std::string path);
  ~KeptOriginal();
  KeptOriginal(const KeptOriginal&) = delete;
  KeptOriginal& operator=(const KeptOriginal&) = delete;
  void restore();

 private:
  std::string path_;
  std::string kept_;
  bool had_original_ = false;
  bool kept_ok_ = false;
};

// Writes `bytes` under a temporary name next to `name` and renames it over
// `name` in one step; on any failure the old file stays as it was and the
// temporary file is gone. True on success.
[[nodiscard]] bool write_replacing(const std::string& name,
                                   const std::vector<std::uint8_t>& bytes);
