#pragma once
// A reader of text files that hands out one line at a time as a NUL-terminated
// string inside its own buffer (link file, nodelist, configuration file).
//
// The file is read into one buffer (as a rule the whole file), and cooked in
// place: carriage returns vanish, line feeds and ^Z (0x1A) end lines, and
// blanks before a line end are cut (tabs stay). A file that does not fit is
// read through a sliding window refilled as the caller advances. A final
// line without a line feed still ends; a file ending in a line feed yields
// one more, empty, line. A line that cannot fit into the buffer is reported
// as LR_LINE_TOO_LONG, never handed out unterminated.
//
// Typical use: reader_open(name, nullptr, LR_AUTO_SIZE, r); then take
// reader_line(r), handle it, reader_next(r) until LR_END_OF_FILE (any other
// non-zero code is a read error); reader_close(r). reader_close() is due
// after a successful open and after an open that returned LR_END_OF_FILE for
// an empty file; it is harmless after any other result.
//
// The reader prints nothing; the caller reports the codes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum LineReaderResult : std::int16_t {
  LR_OK = 0,
  LR_CANNOT_OPEN = 100,       // the file cannot be opened
  LR_BUFFER_TOO_SMALL = 101,  // a buffer below 256 bytes was asked for
  LR_NO_MEMORY = 102,         // no buffer of 256 bytes or more could be had
  LR_BAD_ARGUMENTS = 103,     // a caller's buffer without a size
  LR_READ_ERROR = 104,        // a read returned fewer bytes than asked
  LR_LINE_TOO_LONG = 105,     // a line does not fit into the buffer
  LR_END_OF_FILE = 106        // no further line (also: the file is empty)
};

// The size argument of reader_open that sizes the buffer from the file.
constexpr std::int64_t LR_AUTO_SIZE = -1;
constexpr std::int64_t LR_MIN_BUFFER = 256;

// flags
constexpr std::uint16_t LR_OWNS_BUFFER = 1;
constexpr std::uint16_t LR_LARGE_BUFFER = 2;  // buffer larger than 65535
constexpr std::uint16_t LR_FILE_OPEN = 4;

// The caller owns the record (usually a local) and passes it to every
// operation; its fields are the reader's own.
struct LineReader {
  char* buffer = nullptr;  // the caller's or own_buffer
  std::string file_name;
  std::int64_t buffer_size = 0;  // at most file length + 1
  std::uint16_t flags = 0;
  int handle = -1;
  std::int64_t file_length = 0;
  std::int64_t line_offset = 0;  // current line within the buffer
  std::int64_t line_number = 0;  // the first line is 0
  std::int64_t first_line = 0;   // number of the first line in the buffer
  std::int64_t window_start = -1;
  std::int64_t window_end = 0;
  std::int64_t data_length = 0;  // cooked bytes in the buffer
  std::unique_ptr<char[]> own_buffer;

  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();  // closes like reader_close
};

// Opens the file and stands on line 0. buffer may be nullptr (the reader
// allocates its own: size bytes, or with LR_AUTO_SIZE the file length + 1,
// halved while allocation fails; an automatic size never exceeds 64 MiB, a
// larger file goes through the sliding window). A caller's buffer needs a
// size and must outlive the reader. Sizes below 256 are refused. Only
// regular files are opened (anything else gives LR_CANNOT_OPEN).
[[nodiscard]] int reader_open(std::string_view file_name, char* buffer,
                              std::int64_t size, LineReader& reader);
// Opens text held in memory (a member read from an archive) as if it were a
// file of that name holding these bytes; the reader keeps its own copy.
// LR_OK, LR_END_OF_FILE for no bytes, LR_NO_MEMORY.
[[nodiscard]] int reader_open_bytes(std::string_view name,
                                    std::string_view bytes, LineReader& reader);
// The current line, without line end, carriage returns or trailing blanks.
// Valid until the next call that moves the reader.
const char* reader_line(const LineReader& reader);
[[nodiscard]] int reader_next(LineReader& reader);
[[nodiscard]] int reader_rewind(LineReader& reader);
void reader_close(LineReader& reader);

// Test hook: the largest buffer an automatic size may allocate (the halving
// then starts below it). 0 restores the built-in limit.
void reader_set_allocation_limit(std::int64_t bytes);

// Splits a path at its last '/': directory before it ("/" when it is the
// first character, "" without one), then the file name: name up to its first
// dot, extension after that dot ("" without a dot). Leading blanks are
// skipped. Whole names are kept.
void split_path(std::string_view path, std::string& directory,
                std::string& name, std::string& extension);
// directory, a '/' when the directory is not empty, does not end in '/' and
// the name is not empty, the name, then "." + extension when not empty.
std::string merge_path(std::string_view directory, std::string_view name,
                       std::string_view extension);
