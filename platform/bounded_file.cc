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
  const std::uint64_t end = offset + out.size();
  const std::uint64_t window_end = window_start_ + window_.size();
  if (offset >= window_start_ && end <= window_end) {
    std::memcpy(out.data(), window_.data() + (offset - window_start_),
                out.size());
    return BF_OK;
  }
  if (out.size() > window_size_ / 2) return file_.read_at(offset, out);
  // Move the window on in the direction the reads go: a reader walking
  // backwards gets mostly the bytes before this piece, one walking forwards
  // the bytes after it. A quarter of the window stays after the piece even
  // backwards, for the rest of the same record (a message's text after its
  // header).
  const bool backwards = !window_.empty() && offset < window_start_;
  std::uint64_t start = offset;
  if (backwards) {
    const std::uint64_t before = window_size_ - window_size_ / 4;
    start = end > before ? end - before : 0;
  }
  const std::uint64_t length =
      std::min<std::uint64_t>(window_size_, file_.size() - start);
  try {
    window_.resize(length);
  } catch (const std::bad_alloc&) {
    window_.clear();
    return file_.read_at(offset, out);
  }
  const int result = file_.read_at(start, window_);
  if (result != BF_OK) {
    window_.clear();
    window_start_ = 0;
    return result;
  }
  window_start_ = start;
  std::memcpy(out.data(), window_.data() + (offset - start), out.size());
  return BF_OK;
}
