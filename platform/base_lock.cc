/*
 * Guards a base with an advisory flock() on a lock file beside it, or on its directory when the
 * lock file's name would be too long. A BaseLock owns one descriptor: open() finds and opens the
 * file without locking, lock() polls until the lock is granted or the wait runs out, and release()
 * closes it. BaseLockSet opens all its files first, removes duplicates, sorts them and only then
 * locks, so that runs sharing several bases cannot block each other in a circle.
 */
#include "platform/base_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/file_lookup.h"
#include "platform/text_out.h"

namespace {

constexpr const char* LOCK_SUFFIX = ".lock";
// How often a waiting run tries again: often enough that the next run
// starts soon after the last, rarely enough to cost nothing.
constexpr long RETRY_NANOSECONDS = 50 * 1000 * 1000;
// One day. The cap also keeps the value within int when lock_wait_seconds() narrows it.
constexpr long MAX_LOCK_WAIT_SECONDS = 24 * 60 * 60;

// Keeps the slash: "a/b" gives "a/", and a bare name gives "".
std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Only the last component counts against the limit. With a limit of 255 bytes, a base name of 251
// no longer fits once ".lock" makes it 256. pathconf() gives -1 for an error or no limit, and
// NAME_MAX stands in.
bool name_fits(const std::string& path) {
  const std::string directory = directory_part(path);
  const long limit =
      pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  const std::size_t max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  return path.size() - directory.size() <= max;
}

// Not the wall clock, so setting the system time neither shortens nor stretches a wait.
double monotonic_seconds() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void report_cannot_open(const std::string& path) {
  text_stderr().print("$ Ошибка при открытии файла блокировки %s\n",
                      path.c_str());
  text_stderr().flush();
}

// A report may read a base in a directory it cannot write: where no lock
// file exists and none can be made, no writer of the package has locked the
// base either, and the report reads unlocked.
bool reader_may_go_unlocked(BaseLockMode mode, int error) {
  return mode == BASE_LOCK_SHARED && (error == EACCES || error == EROFS);
}

}  // namespace

int lock_wait_seconds() {
  const char* value = std::getenv(LOCK_WAIT_VARIABLE);
  if (value == nullptr || *value == '\0') return DEFAULT_LOCK_WAIT_SECONDS;
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(value, &end, 10);
  // The whole text must be a number: "30s", "-1" and a value too large for long all give the
  // default, while 100000 is cut to 86400. 0 is valid and means a single try.
  if (errno != 0 || *end != '\0' || seconds < 0) return DEFAULT_LOCK_WAIT_SECONDS;
  return static_cast<int>(std::min(seconds, MAX_LOCK_WAIT_SECONDS));
}

std::string lock_path_for(const std::string& base) {
  const std::string name = base + LOCK_SUFFIX;
  // A lock file that already exists wins over the name that would be created, so later runs lock
  // the same file.
  if (const std::optional<std::string> found = find_existing(name)) return *found;
  const std::string created = path_for_create(name);
  if (name_fits(created)) return created;
  // Bases whose lock names are too long share the lock of their directory and so wait for each
  // other too.
  const std::string directory = directory_part(created);
  return directory.empty() ? "." : directory;
}

BaseLock::~BaseLock() { release(); }

// The assignment starts with release(), so fd_ must already be negative here, or a descriptor this
// object does not own would be closed.
BaseLock::BaseLock(BaseLock&& other) noexcept { *this = std::move(other); }

BaseLock& BaseLock::operator=(BaseLock&& other) noexcept {
  if (this == &other) return *this;
  release();
  fd_ = other.fd_;
  held_ = other.held_;
  path_ = std::move(other.path_);
  device_ = other.device_;
  inode_ = other.inode_;
  // Ownership has moved; otherwise the destructor of other would close the descriptor and drop the
  // lock.
  other.fd_ = -1;
  other.held_ = false;
  return *this;
}

void BaseLock::release() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
  fd_ = -1;
  held_ = false;
}

// On failure errno tells the reason, which the callers pass to reader_may_go_unlocked(). path_ is
// set first so that they can name the file.
int BaseLock::open(const std::string& base) {
  release();
  path_ = lock_path_for(base);
  // Read-only is enough for flock(), so a lock file made by root serves a
  // run of the node's own user too. O_NONBLOCK: a pipe planted under the
  // name must not stop the run.
  fd_ = ::open(path_.c_str(),
               O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  // Opening a directory with O_CREAT fails with EISDIR; this is the way lock_path_for()'s
  // directory fallback gets opened.
  if (fd_ < 0 && errno == EISDIR)
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    // Saved because close() may change errno. A file of the wrong kind becomes EINVAL, which never
    // lets a reader go on unlocked.
    const int saved = fd_ < 0 ? errno : EINVAL;
    release();
    errno = saved;
    return BASE_LOCK_CANNOT_OPEN;
  }
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  return BASE_LOCK_OK;
}

int BaseLock::lock(BaseLockMode mode) {
  if (fd_ < 0) return BASE_LOCK_CANNOT_OPEN;
  const int operation = mode == BASE_LOCK_EXCLUSIVE ? LOCK_EX : LOCK_SH;
  const int wait = lock_wait_seconds();
  // The time is checked only after a failed try, so even a wait of 0 tries once.
  const double deadline = monotonic_seconds() + wait;
  bool told = false;
  for (;;) {
    if (flock(fd_, operation | LOCK_NB) == 0) {
      held_ = true;
      return BASE_LOCK_OK;
    }
    // A signal is no answer about the lock: try again at once, without the pause.
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;
    if (monotonic_seconds() >= deadline) {
      text_stderr().print(
          "$ Файлы базы заняты другой программой дольше %d с (%s), работа "
          "не выполнена!\n",
          wait, path_.c_str());
      text_stderr().flush();
      return BASE_LOCK_TIMED_OUT;
    }
    if (!told) {
      text_stderr().print(
          "Файлы базы заняты другой программой (%s), ожидание...\n",
          path_.c_str());
      text_stderr().flush();
      told = true;
    }
    const timespec pause{0, RETRY_NANOSECONDS};
    nanosleep(&pause, nullptr);
  }
  report_cannot_open(path_);
  return BASE_LOCK_CANNOT_OPEN;
}

int BaseLock::acquire(const std::string& base, BaseLockMode mode) {
  if (open(base) != BASE_LOCK_OK) {
    // errno must still be the one open() left, so nothing may come between. The result is OK here
    // although no lock is held.
    if (reader_may_go_unlocked(mode, errno)) return BASE_LOCK_OK;
    report_cannot_open(path_);
    return BASE_LOCK_CANNOT_OPEN;
  }
  return lock(mode);
}

int BaseLockSet::acquire(const std::vector<std::string>& bases,
                         BaseLockMode mode) {
  // Drops the locks of an earlier call before new ones are sought.
  locks_.clear();
  for (const std::string& base : bases) {
    BaseLock lock;
    if (lock.open(base) != BASE_LOCK_OK) {
      if (reader_may_go_unlocked(mode, errno)) continue;
      report_cannot_open(lock.path());
      return BASE_LOCK_CANNOT_OPEN;
    }
    // flock() treats each open of a file as a separate owner, so a second exclusive lock on the
    // same file would wait for the first, held by this very run. Device and inode also match when
    // the paths differ.
    const bool shared_file = std::any_of(
        locks_.begin(), locks_.end(), [&](const BaseLock& held) {
          return held.device() == lock.device() && held.inode() == lock.inode();
        });
    // A duplicate is closed at the end of this pass, before any lock is taken.
    if (!shared_file) locks_.push_back(std::move(lock));
  }
  // One order for every run: if one names A and B and another B and A, both lock the same file
  // first, and neither holds what the other waits for.
  std::sort(locks_.begin(), locks_.end(),
            [](const BaseLock& a, const BaseLock& b) {
              return a.device() != b.device() ? a.device() < b.device()
                                              : a.inode() < b.inode();
            });
  // The wait is counted afresh for each file, so three busy files can take up to three times the
  // limit.
  for (BaseLock& lock : locks_)
    if (const int rc = lock.lock(mode); rc != BASE_LOCK_OK) return rc;
  return BASE_LOCK_OK;
}
