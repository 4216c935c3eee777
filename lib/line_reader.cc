#include "lib/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// An automatic size never asks for more than this: a bigger file is read
// through the sliding window instead of being pulled into memory whole.
constexpr std::int64_t AUTO_SIZE_LIMIT = std::int64_t{64} << 20;
// The longest unfinished line carried from one window into the next.
constexpr std::int64_t CARRY_LIMIT = 65535;
constexpr char DOS_EOF = 0x1A;

std::int64_t auto_size_limit = AUTO_SIZE_LIMIT;  // lowered only by tests

// Reads exactly n bytes at the offset; false on a short read or an error.
bool read_at(int fd, char* into, std::int64_t n, std::int64_t offset) {
  while (n > 0) {
    const ssize_t got = pread(fd, into, static_cast<std::size_t>(n), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    n -= got;
    offset += got;
  }
  return true;
}

char* allocate(std::int64_t size, std::unique_ptr<char[]>& owner) {
  try {
    owner =
        std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    owner.reset();
  }
  return owner.get();
}

char* allocate_auto(std::int64_t size, std::unique_ptr<char[]>& owner,
                    std::int64_t& got) {
  for (bool first = true; first || size >= LR_MIN_BUFFER; first = false) {
    if (size <= auto_size_limit && allocate(size, owner)) {
      got = size;
      return owner.get();
    }
    size /= 2;
  }
  return nullptr;
}

// When the window reaches the end of the file, a ^Z after the last byte ends
// a final line that has no line feed. The buffer keeps a byte free for it.
void apply_end_mark(LineReader& r) {
  if (r.window_end < r.file_length) return;
  const std::int64_t last = r.window_end - r.window_start - 1;
  if (last >= 0 && r.buffer[last] == DOS_EOF) return;
  r.buffer[r.data_length++] = DOS_EOF;
}

// Carriage returns vanish; line feeds and ^Z become NULs, taking the blanks
// before them away. Text already cooked passes through unchanged.
void cook(LineReader& r) {
  char* const b = r.buffer;
  std::int64_t w = 0;
  for (std::int64_t i = 0; i < r.data_length; ++i) {
    const char c = b[i];
    if (c == '\r') continue;
    if (c == '\n' || c == DOS_EOF) {
      while (w > 0 && b[w - 1] == ' ') --w;
      b[w++] = '\0';
      continue;
    }
    b[w++] = c;
  }
  r.data_length = w;
}

bool line_complete(const LineReader& r, std::int64_t offset) {
  return offset < r.data_length &&
         std::memchr(r.buffer + offset, 0,
                     static_cast<std::size_t>(r.data_length - offset)) !=
             nullptr;
}

// After a failed read the buffer holds nothing usable; the next rewind reads
// again.
int fail_read(LineReader& r) {
  r.window_start = -1;
  r.line_offset = 0;
  r.data_length = 0;
  return LR_READ_ERROR;
}

void close_handle(LineReader& r) {
  if (r.flags & LR_FILE_OPEN) close(r.handle);
  r.handle = -1;
  r.flags &= static_cast<std::uint16_t>(~LR_FILE_OPEN);
}

bool can_carry(const LineReader& r, std::int64_t carried) {
  return carried <= CARRY_LIMIT && carried < r.buffer_size - 1;
}

// Moves the unfinished line that begins at `from` to the start of the buffer
// and reads the file on behind it, window after window, until the line has
// ended. More than one window is needed only when cooking shrinks the text
// read (carriage returns vanish): the cooked line may still fit.
int fill_line(LineReader& r, std::int64_t from) {
  for (;;) {
    const std::int64_t carried = r.data_length - from;
    if (!can_carry(r, carried)) return LR_LINE_TOO_LONG;
    std::memmove(r.buffer, r.buffer + from, static_cast<std::size_t>(carried));
    const std::int64_t n =
        std::min(r.buffer_size - 1 - carried, r.file_length - r.window_end);
    if (!read_at(r.handle, r.buffer + carried, n, r.window_end))
      return fail_read(r);
    r.line_offset = 0;
    r.data_length = carried + n;
    r.window_start = r.window_end - carried;
    r.window_end = r.window_start + r.data_length;
    r.first_line = r.line_number;
    apply_end_mark(r);
    cook(r);
    if (line_complete(r, 0)) return LR_OK;
    // The end mark ends the last line, so this is only a safeguard.
    if (r.window_end >= r.file_length) return LR_LINE_TOO_LONG;
    from = 0;
  }
}

}  // namespace

LineReader::~LineReader() { reader_close(*this); }

void reader_set_allocation_limit(std::int64_t bytes) {
  auto_size_limit = bytes > 0 ? bytes : AUTO_SIZE_LIMIT;
}

int reader_open(std::string_view file_name, char* buffer, std::int64_t size,
                LineReader& r) {
  if (buffer && size == LR_AUTO_SIZE) return LR_BAD_ARGUMENTS;
  reader_close(r);
  r.flags = 0;
  r.window_start = -1;
  r.file_name.assign(file_name);

  // Without O_NONBLOCK, opening a named pipe would wait for a writer before
  // the check below could refuse it. Reads of a regular file never block.
  r.handle = ::open(r.file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (r.handle < 0) return LR_CANNOT_OPEN;
  r.flags |= LR_FILE_OPEN;
  struct stat st;
  if (fstat(r.handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    close_handle(r);
    return LR_CANNOT_OPEN;
  }
  if (size != LR_AUTO_SIZE && size < LR_MIN_BUFFER) {
    close_handle(r);
    return LR_BUFFER_TOO_SMALL;
  }
  r.file_length = static_cast<std::int64_t>(st.st_size);
  if (r.file_length == 0) return LR_END_OF_FILE;

  const std::int64_t whole = r.file_length + 1;
  if (buffer) {
    r.buffer = buffer;
    r.buffer_size = std::min(size, whole);
  } else {
    if (size == LR_AUTO_SIZE)
      r.buffer = allocate_auto(whole, r.own_buffer, r.buffer_size);
    else if (allocate(std::min(size, whole), r.own_buffer))
      r.buffer = r.own_buffer.get(), r.buffer_size = std::min(size, whole);
    if (!r.buffer) {
      close_handle(r);
      return LR_NO_MEMORY;
    }
    r.flags |= LR_OWNS_BUFFER;
  }
  if (r.buffer_size > 65535) r.flags |= LR_LARGE_BUFFER;

  const int result = reader_rewind(r);
  if (result != LR_OK) {
    reader_close(r);
    return result;
  }
  if (r.buffer_size >= whole) close_handle(r);  // every line is in memory
  return LR_OK;
}

int reader_open_bytes(std::string_view name, std::string_view bytes,
                      LineReader& r) {
  reader_close(r);
  r.flags = 0;
  r.window_start = -1;
  r.file_name.assign(name);
  r.file_length = static_cast<std::int64_t>(bytes.size());
  if (bytes.empty()) return LR_END_OF_FILE;
  const std::int64_t whole = r.file_length + 1;
  if (!allocate(whole, r.own_buffer)) return LR_NO_MEMORY;
  r.buffer = r.own_buffer.get();
  r.buffer_size = whole;
  r.flags |= LR_OWNS_BUFFER;
  if (r.buffer_size > 65535) r.flags |= LR_LARGE_BUFFER;
  std::memcpy(r.buffer, bytes.data(), bytes.size());
  // Cooked once, as a file read whole would be; the rewind finds it in place.
  r.data_length = r.file_length;
  r.window_start = 0;
  r.window_end = r.file_length;
  apply_end_mark(r);
  cook(r);
  const int result = reader_rewind(r);
  if (result != LR_OK) reader_close(r);
  return result;
}

const char* reader_line(const LineReader& r) {
  if (!r.buffer || !line_complete(r, r.line_offset)) return "";
  return r.buffer + r.line_offset;
}

int reader_rewind(LineReader& r) {
  if (!r.buffer) return LR_END_OF_FILE;
  if ((r.flags & LR_FILE_OPEN) && r.window_start != 0) {
    const std::int64_t n = r.buffer_size - 1;
    if (!read_at(r.handle, r.buffer, n, 0)) return fail_read(r);
    r.data_length = n;
    r.window_start = 0;
    r.window_end = n;
    apply_end_mark(r);
    cook(r);
  }
  r.line_offset = 0;
  r.line_number = 0;
  r.first_line = 0;
  r.window_start = 0;
  r.window_end = r.buffer_size - 1;
  if (line_complete(r, 0)) return LR_OK;
  // Cooking may have shrunk the first window (carriage returns vanish) so
  // that line 0 fits yet has not ended in it.
  if (!(r.flags & LR_FILE_OPEN) || r.window_end >= r.file_length)
    return LR_LINE_TOO_LONG;
  return fill_line(r, 0);
}

int reader_next(LineReader& r) {
  if (!r.buffer) return LR_END_OF_FILE;
  if (!line_complete(r, r.line_offset)) return LR_LINE_TOO_LONG;
  const std::int64_t next =
      r.line_offset +
      static_cast<std::int64_t>(std::strlen(r.buffer + r.line_offset)) + 1;
  if (line_complete(r, next)) {
    r.line_offset = next;
    ++r.line_number;
    return LR_OK;
  }
  // Refill: what is left of the window is the start of an unfinished line.
  if (!(r.flags & LR_FILE_OPEN) || r.window_end >= r.file_length)
    return LR_END_OF_FILE;
  // Refused before anything moves, so that the refusal sticks.
  if (!can_carry(r, r.data_length - next)) return LR_LINE_TOO_LONG;
  ++r.line_number;
  return fill_line(r, next);
}

void reader_close(LineReader& r) {
  close_handle(r);
  r.own_buffer.reset();
  r.buffer = nullptr;
  r.flags = 0;
  r.buffer_size = 0;
  r.data_length = 0;
  r.line_offset = 0;
}

void split_path(std::string_view path, std::string& directory,
                std::string& name, std::string& extension) {
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t'))
    path.remove_prefix(1);
  directory.clear();
  const std::size_t slash = path.rfind('/');
  std::string_view file = path;
  if (slash != std::string_view::npos) {
    directory.assign(slash == 0 ? std::string_view("/")
                                : path.substr(0, slash));
    file = path.substr(slash + 1);
  }
  const std::size_t dot = file.find('.');
  if (dot == std::string_view::npos) {
    name.assign(file);
    extension.clear();
    return;
  }
  name.assign(file.substr(0, dot));
  extension.assign(file.substr(dot + 1));
}

std::string merge_path(std::string_view directory, std::string_view name,
                       std::string_view extension) {
  std::string out(directory);
  if (!directory.empty() && directory.back() != '/' && !name.empty())
    out += '/';
  out += name;
  if (!extension.empty()) {
    out += '.';
    out += extension;
  }
  return out;
}
