#include "platform/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/result_codes.h"

namespace {

// The scratch paths of the run. It is changed only with the cleanup signals
// blocked, so a handler always sees it whole; the handler itself only reads
// it and calls unlink().
// (A namespace-scope vector is constant-initialised, so the handler never
// meets it half-built.)
std::vector<std::string> scratch_paths;

std::vector<std::string>& registry() { return scratch_paths; }

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Random letters and digits in a private name: enough that two runs
// practically never propose the same name (O_EXCL settles the rest).
constexpr std::size_t TAG_LENGTH = 6;
// Proposals tried before giving up on a directory full of our names.
constexpr int NAME_ATTEMPTS = 100;
// How deep a chain of symbolic links is followed (the kernel's own limit).
constexpr int MAX_LINK_DEPTH = 40;

// Blocks the cleanup signals for the life of the guard.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

// Removes a scratch name only where a file or a link of ours can stand: the
// programs may run as root, and a device node or a pipe that happens to carry
// the name must survive. lstat() and unlink() are safe in a signal handler.
void remove_scratch_path(const char* path) {
  struct stat existing;
  if (::lstat(path, &existing) != 0) return;
  if (S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode)) unlink(path);
}

void unlink_registered() {
  for (const std::string& path : registry()) remove_scratch_path(path.c_str());
}

extern "C" void cleanup_on_signal(int sig) {
  const int saved = errno;
  unlink_registered();
  // End the process by the same signal, so the caller sees how it ended.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

extern "C" void cleanup_at_exit() { scratch_remove_all(); }

bool cleanup_installed = false;

// Registers without the guard, for callers that hold one already.
void register_unblocked(const std::string& path) {
  for (const std::string& p : registry())
    if (p == path) return;
  registry().push_back(path);
}

void unregister_unblocked(const std::string& path) {
  std::vector<std::string>& paths = registry();
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    if (*it == path) {
      paths.erase(it);
      return;
    }
  }
}

std::string random_tag() {
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[TAG_LENGTH];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the clock and the process still differ
    // between runs, and O_EXCL catches a clash.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(getpid()) << 32) ^
                        static_cast<std::uint64_t>(now.tv_sec);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string tag;
  for (unsigned char b : bytes) tag += LETTERS[b % (sizeof LETTERS - 1)];
  return tag;
}

// The directory part of a path including its final '/', "" for none.
std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::size_t name_limit(const std::string& directory) {
  const long limit =
      pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The owner, group and mode of the file being replaced go to the new one.
// Ownership first: a change of owner clears set-id bits, which the mode then
// puts back. A run that may not give the file away keeps what it can.
void copy_attributes(int fd, const std::string& old_path) {
  struct stat old_file;
  if (::stat(old_path.c_str(), &old_file) != 0) return;
  struct stat new_file;
  if (::fstat(fd, &new_file) == 0 &&
      (new_file.st_uid != old_file.st_uid ||
       new_file.st_gid != old_file.st_gid)) {
    if (::fchown(fd, old_file.st_uid, old_file.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), old_file.st_gid);
  }
  (void)::fchmod(fd, old_file.st_mode & 07777);
}

// Gives an unnamed file a private name beside `final_path`; the name is
// registered before the signals can see it. Returns the name, or "" with
// errno set.
std::string name_unnamed_file(int fd, const std::string& final_path) {
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const std::string name = private_name_beside(final_path, ".###");
    const SignalBlock block;
    int rc = ::linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(),
                      AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT)  // no /proc: the privileged way
      rc = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    if (rc == 0) {
      register_unblocked(name);
      return name;
    }
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

}  // namespace

std::string private_name_beside(const std::string& path,
                                std::string_view suffix) {
  const std::string directory = directory_part(path);
  std::string name = path.substr(directory.size());
  const std::size_t limit = name_limit(directory);
  const std::size_t added = 1 + TAG_LENGTH + suffix.size();
  name.resize(std::min(name.size(), limit > added ? limit - added : 0));
  name += '.';
  name += random_tag();
  name += suffix;
  return directory + name;
}

std::FILE* create_private(const std::string& hint, std::string_view suffix,
                          const char* mode, std::string& created) {
  install_scratch_cleanup();
  created.clear();
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const std::string name = private_name_beside(hint, suffix);
    const SignalBlock block;
    const int fd =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
      const int saved = errno;
      close(fd);
      unlink(name.c_str());
      errno = saved;
      return nullptr;
    }
    register_unblocked(name);
    created = name;
    return stream;
  }
  errno = EEXIST;
  return nullptr;
}

std::FILE* create_exclusive(const std::string& path, const char* mode) {
  // A stale file of an earlier run goes first. Creating with O_EXCL and
  // O_NOFOLLOW then never writes through a link planted under the name.
  // Anything else under the name (a device, a pipe, a directory) is refused
  // and left alone.
  struct stat existing;
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
      errno = EEXIST;
      return nullptr;
    }
    unlink(path.c_str());
  }
  const int fd = ::open(
      path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, mode);
  if (!stream) {
    const int saved = errno;
    close(fd);
    unlink(path.c_str());
    errno = saved;
  }
  return stream;
}

std::string follow_links(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return current;
    target.resize(static_cast<std::size_t>(n));
    current = target[0] == '/' ? target : directory_part(current) + target;
  }
  return current;  // a loop: the rename meets it and fails
}

void sync_directory_of(const std::string& path) {
  const std::string directory = directory_part(path);
  const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

void install_scratch_cleanup() {
  if (cleanup_installed) return;
  cleanup_installed = true;
  // A file-size limit must end in a failed write and the run's own message,
  // never in a silent death that leaves the run half done.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = cleanup_on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : CLEANUP_SIGNALS) sigaddset(&action.sa_mask, sig);
  for (int sig : CLEANUP_SIGNALS) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  std::atexit(cleanup_at_exit);
}

void scratch_register(const std::string& path) {
  install_scratch_cleanup();
  const SignalBlock block;
  register_unblocked(path);
}

void scratch_unregister(const std::string& path) {
  const SignalBlock block;
  unregister_unblocked(path);
}

void scratch_remove(const std::string& path) {
  const SignalBlock block;
  remove_scratch_path(path.c_str());
  unregister_unblocked(path);
}

void scratch_remove_all() {
  const SignalBlock block;
  unlink_registered();
  registry().clear();
}

struct CleanupSignalBlock::Mask {
  SignalBlock block;
};

CleanupSignalBlock::CleanupSignalBlock() : saved_(std::make_unique<Mask>()) {}

CleanupSignalBlock::~CleanupSignalBlock() = default;

PendingFile::PendingFile(std::string target_path)
    : target_path_(std::move(target_path)) {}

PendingFile::~PendingFile() {
  if (!committed_) discard();
}

int PendingFile::open() {
  discard();
  install_scratch_cleanup();
  final_path_ = follow_links(target_path_);
  write_failed_ = false;
  prepared_ = false;
  committed_ = false;
  const std::string directory = directory_part(final_path_);
  // An unnamed file vanishes with the process however it ends; it gets a
  // name only for the moment before its rename (through /proc, which must
  // be there to give it one).
  int fd = ::access("/proc/self/fd", X_OK) == 0
               ? ::open(directory.empty() ? "." : directory.c_str(),
                        O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
               : -1;
  if (fd >= 0) {
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return RC_FILE_ERROR;
    }
    return RC_OK;
  }
  // No unnamed files on this file system: a name of our own.
  stream_ = create_private(final_path_, ".###", "wb", temp_path_);
  return stream_ != nullptr ? RC_OK : RC_FILE_ERROR;
}

int PendingFile::write(std::span<const std::uint8_t> bytes) {
  if (!stream_ || write_failed_) return RC_FILE_ERROR;
  if (!bytes.empty() &&
      std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    write_failed_ = true;
    return RC_FILE_ERROR;
  }
  return RC_OK;
}

int PendingFile::write(std::string_view bytes) {
  return write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int PendingFile::prepare() {
  if (!stream_ || prepared_ || committed_) return RC_FILE_ERROR;
  const int fd = fileno(stream_);
  bool ok = !write_failed_ && std::fflush(stream_) == 0 &&
            std::ferror(stream_) == 0;
  if (ok) copy_attributes(fd, final_path_);
  ok = ok && fsync(fd) == 0;
  int saved = errno;
  if (ok && temp_path_.empty()) {
    temp_path_ = name_unnamed_file(fd, final_path_);
    if (temp_path_.empty()) {
      ok = false;
      saved = errno;
    }
  }
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  stream_ = nullptr;
  if (!ok) {
    discard();
    errno = saved;
    return RC_FILE_ERROR;
  }
  prepared_ = true;
  return RC_OK;
}

int PendingFile::commit() {
  if (const int rc = prepare(); rc != RC_OK) return rc;
  if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    const int saved = errno;
    discard();
    errno = saved;
    return RC_FILE_ERROR;
  }
  committed_ = true;
  scratch_unregister(temp_path_);
  sync_directory_of(final_path_);
  return RC_OK;
}

void PendingFile::hand_over() {
  if (prepared_) committed_ = true;
}

void PendingFile::discard() {
  const int saved = errno;
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!committed_ && !temp_path_.empty()) scratch_remove(temp_path_);
  if (!committed_) temp_path_.clear();
  prepared_ = false;
  errno = saved;
}

ScratchFile::ScratchFile(std::string hint) : hint_(std::move(hint)) {}

void ScratchFile::release() {
  if (unnamed_fd_ >= 0) {
    close(unnamed_fd_);
    unnamed_fd_ = -1;
  } else if (!path_.empty()) {
    scratch_remove(path_);
  }
  path_.clear();
}

std::FILE* ScratchFile::create(const char* mode) {
  release();
  install_scratch_cleanup();
  const std::string directory = directory_part(hint_);
  const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                        O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::access(proc_path.c_str(), F_OK) == 0
                        ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0)
                        : -1;
    std::FILE* stream = own >= 0 ? fdopen(own, mode) : nullptr;
    if (stream != nullptr) {
      unnamed_fd_ = fd;
      path_ = proc_path;
      return stream;
    }
    if (own >= 0) close(own);
    close(fd);  // no /proc: a named file instead
  }
  const std::size_t slash = hint_.rfind('/');
  const std::size_t dot = hint_.rfind('.');
  const bool has_ext = dot != std::string::npos &&
                       (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? hint_.substr(0, dot) : hint_;
  const std::string suffix = has_ext ? hint_.substr(dot) : "";
  std::FILE* stream = create_private(stem, suffix, mode, path_);
  if (stream != nullptr) (void)::fchmod(fileno(stream), 0600);
  return stream;
}

ScratchFile::~ScratchFile() {
  const int saved = errno;
  release();
  errno = saved;
}
