#pragma once
// A file opened read-only whose length is taken once at open, so that every
// read can be checked against it: the readers of the package's binary files
// and of Squish bases never read a byte outside the file, whatever its counts
// and offsets claim.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum BoundedFileResult : int {
  BF_OK = 0,
  BF_MISSING = 1,      // no such file (or it is not a regular file)
  BF_CANNOT_OPEN = 2,  // exists, but cannot be opened or measured
  BF_OUT_OF_BOUNDS = 3,  // the range asked for reaches past the end
  BF_READ_FAILED = 4,  // the system reported an error or a short read
  BF_NO_MEMORY = 5,    // WindowedReader::view_at: no buffer for the piece
};

class BoundedFile;

// Serves reads of one BoundedFile from a window of it held in memory, so
// that walking a large file in small pieces, forwards or backwards, costs
// one system call per window rather than one per piece. Memory stays at the
// window's size. Same results and bounds as BoundedFile::read_at.
class WindowedReader {
 public:
  WindowedReader(const BoundedFile& file, std::size_t window_size)
      : file_(file), window_size_(window_size) {}
  [[nodiscard]] int read_at(std::uint64_t offset, std::span<std::uint8_t> out);
  // The bytes [offset, offset + length) in place, without a copy: view
  // points into the window (or, for a piece longer than half of it, into a
  // buffer of the reader's own) and stays valid until the next read or
  // view. Results as read_at, or BF_NO_MEMORY.
  [[nodiscard]] int view_at(std::uint64_t offset, std::size_t length,
                            std::span<const std::uint8_t>& view);
  // Forgets the window (after the file was reopened).
  void reset() {
    window_.clear();
    window_start_ = 0;
    std::vector<std::uint8_t>().swap(spare_);
    std::vector<std::uint8_t>().swap(back_);
  }

 private:
  // place(): the window could not be had; the caller reads directly.
  static constexpr int BF_NO_WINDOW = -1;
  bool covers(std::uint64_t offset, std::size_t length) const;
  // Moves the window so that it holds [offset, offset + length).
  [[nodiscard]] int place(std::uint64_t offset, std::size_t length);

  const BoundedFile& file_;
  std::size_t window_size_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;
  std::vector<std::uint8_t> spare_;  // view_at's long pieces
  std::vector<std::uint8_t> back_;   // the next window when moving backwards
};

class BoundedFile {
 public:
  BoundedFile() = default;
  ~BoundedFile();
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;
  BoundedFile(BoundedFile&& other) noexcept;
  BoundedFile& operator=(BoundedFile&& other) noexcept;

  // Opens path as it stands (no case folding). A directory, device or
  // dangling link gives BF_MISSING, as "normal files only" asks.
  [[nodiscard]] int open(const std::string& path);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // Length of the file at open.
  std::uint64_t size() const { return size_; }

  // Reads exactly out.size() bytes at offset. A range that reaches past
  // size() gives BF_OUT_OF_BOUNDS and reads nothing.
  [[nodiscard]] int read_at(std::uint64_t offset,
                            std::span<std::uint8_t> out) const;

  // Measures the file again (it may have grown since open()); false when it
  // cannot be measured.
  [[nodiscard]] bool refresh_size();

  // A shared lock on the file's first byte: the byte a Squish writer locks
  // while it changes the base header (a POSIX record lock). Tries for about
  // wait_ms milliseconds; true when held, and also when the file system
  // keeps no such locks. The lock goes with unlock_first_byte(), close(), or
  // the process.
  [[nodiscard]] bool lock_first_byte_shared(int wait_ms) const;
  void unlock_first_byte() const;

  // True when count bytes at offset lie inside the file (no overflow).
  bool holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};
