#include "platform/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

BoundedFile::~BoundedFile() { close(); }

BoundedFile::BoundedFile(BoundedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

BoundedFile& BoundedFile::operator=(BoundedFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

int BoundedFile::open(const std::string& path) {
  close();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? BF_MISSING : BF_CANNOT_OPEN;
  if (!S_ISREG(info.st_mode)) return BF_MISSING;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return BF_CANNOT_OPEN;
  // Measure the opened file, not the name: it may have been replaced between
  // the two calls.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return BF_CANNOT_OPEN;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return BF_OK;
}

bool BoundedFile::refresh_size() {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size < 0) return false;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

namespace {

constexpr long LOCK_RETRY_NANOSECONDS = 20 * 1000 * 1000;

bool set_first_byte_lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

bool BoundedFile::lock_first_byte_shared(int wait_ms) const {
  if (fd_ < 0) return false;
  for (long waited = 0;; waited += LOCK_RETRY_NANOSECONDS / 1000000) {
    if (set_first_byte_lock(fd_, F_RDLCK)) return true;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR)
      return true;  // no record locks here (ENOLCK and the like)
    if (waited >= wait_ms) return false;
    const timespec pause{0, LOCK_RETRY_NANOSECONDS};
    nanosleep(&pause, nullptr);
  }
}

void BoundedFile::unlock_first_byte() const {
  if (fd_ >= 0) (void)set_first_byte_lock(fd_, F_UNLCK);
}

void BoundedFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

int BoundedFile::read_at(std::uint64_t offset,
                         std::span<std::uint8_t> out) const {
  if (fd_ < 0) return BF_READ_FAILED;
  if (!holds(offset, out.size())) return BF_OUT_OF_BOUNDS;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // The file shrank under us, or the disk failed: either way the bytes the
    // caller relies on are not there.
    if (got <= 0) return BF_READ_FAILED;
    done += static_cast<std::size_t>(got);
  }
  return BF_OK;
}

int WindowedReader::read_at(std::uint64_t offset,
                            std::span<std::uint8_t> out) {
  if (!file_.holds(offset, out.size())) return BF_OUT_OF_BOUNDS;
  if (out.empty()) return BF_OK;
  if (out.size() > window_size_ / 2 && !covers(offset, out.size()))
    return file_.read_at(offset, out);
  const int placed = place(offset, out.size());
  if (placed == BF_NO_WINDOW) return file_.read_at(offset, out);
  if (placed != BF_OK) return placed;
  std::memcpy(out.data(), window_.data() + (offset - window_start_),
              out.size());
  return BF_OK;
}

int WindowedReader::view_at(std::uint64_t offset, std::size_t length,
                            std::span<const std::uint8_t>& view) {
  view = {};
  if (!file_.holds(offset, length)) return BF_OUT_OF_BOUNDS;
  if (length == 0) return BF_OK;
  if (length > window_size_ / 2 && !covers(offset, length)) {
    // A piece this long would push most of the window out: it gets a buffer
    // of its own.
    try {
      spare_.resize(length);
    } catch (const std::bad_alloc&) {
      return BF_NO_MEMORY;
    }
    const int read = file_.read_at(offset, spare_);
    if (read == BF_OK) view = spare_;
    return read;
  }
  int placed = place(offset, length);
  if (placed == BF_NO_WINDOW) placed = BF_NO_MEMORY;
  if (placed != BF_OK) return placed;
  view = std::span<const std::uint8_t>(
      window_.data() + (offset - window_start_), length);
  return BF_OK;
}

bool WindowedReader::covers(std::uint64_t offset, std::size_t length) const {
  return offset >= window_start_ &&
         offset + length <= window_start_ + window_.size();
}

int WindowedReader::place(std::uint64_t offset, std::size_t length) {
  if (covers(offset, length)) return BF_OK;
  const std::uint64_t end = offset + length;
  // Move the window on in the direction the reads go: a reader walking
  // backwards gets mostly the bytes before this piece, one walking forwards
  // the bytes after it. A sixteenth of the window stays after the piece
  // even backwards, for the rest of the same record (a message's text after
  // its header: nearly all are shorter, and a longer one only moves the
  // window on once more). The kept bytes are copied, so a larger share
  // would copy that share of the whole file once more.
  const bool backwards = !window_.empty() && offset < window_start_;
  std::uint64_t start = offset;
  if (backwards) {
    const std::uint64_t before = window_size_ - window_size_ / 16;
    start = end > before ? end - before : 0;
  }
  const std::uint64_t new_length =
      std::min<std::uint64_t>(window_size_, file_.size() - start);
  const std::uint64_t new_end = start + new_length;
  const std::uint64_t old_start = window_start_;
  const std::uint64_t old_end = window_start_ + window_.size();
  // Bytes of the old window that the new one keeps are moved, not read
  // again: each byte of the file then crosses from the system once.
  std::uint64_t keep_from = 0, keep_to = 0;
  if (!window_.empty() && start < old_end && old_start < new_end) {
    keep_from = std::max(start, old_start);
    keep_to = std::min(new_end, old_end);
  }
  const std::size_t keep = static_cast<std::size_t>(keep_to - keep_from);
  if (keep != 0 && start <= old_start) {
    // Backwards: the kept bytes go to the end of the new window, copied
    // into the second buffer (a copy towards higher addresses within one
    // buffer would run backwards, byte by byte).
    try {
      back_.resize(new_length);
    } catch (const std::bad_alloc&) {
      window_.clear();
      window_start_ = 0;
      return BF_NO_WINDOW;
    }
    std::memcpy(back_.data() + (keep_from - start), window_.data(), keep);
    window_.swap(back_);
  } else if (keep != 0) {
    // Forwards: the kept bytes move down.
    std::memmove(window_.data(), window_.data() + (keep_from - old_start),
                 keep);
    try {
      window_.resize(new_length);
    } catch (const std::bad_alloc&) {
      window_.clear();
      window_start_ = 0;
      return BF_NO_WINDOW;
    }
  } else {
    try {
      window_.resize(new_length);
    } catch (const std::bad_alloc&) {
      window_.clear();
      window_start_ = 0;
      return BF_NO_WINDOW;
    }
  }
  window_start_ = start;
  const auto read_part = [&](std::uint64_t from, std::uint64_t to) {
    if (from >= to) return static_cast<int>(BF_OK);
    return file_.read_at(from, std::span<std::uint8_t>(
                                   window_.data() + (from - start),
                                   static_cast<std::size_t>(to - from)));
  };
  int result = BF_OK;
  if (keep == 0) {
    result = read_part(start, new_end);
  } else {
    result = read_part(start, keep_from);
    if (result == BF_OK) result = read_part(keep_to, new_end);
  }
  if (result != BF_OK) {
    window_.clear();
    window_start_ = 0;
  }
  return result;
}
