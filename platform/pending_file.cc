#include "platform/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::FILE* create_exclusive(const std::string& path, const char* mode) {
  // A stale file of an earlier run goes first. Creating with O_EXCL and
  // O_NOFOLLOW then never writes through a link planted under the name (a
  // scratch file may live in a shared temporary directory).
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

void install_scratch_cleanup() {
  if (cleanup_installed) return;
  cleanup_installed = true;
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
  for (const std::string& p : registry())
    if (p == path) return;
  registry().push_back(path);
}

void scratch_unregister(const std::string& path) {
  const SignalBlock block;
  std::vector<std::string>& paths = registry();
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    if (*it == path) {
      paths.erase(it);
      return;
    }
  }
}

void scratch_remove_all() {
  const SignalBlock block;
  unlink_registered();
  registry().clear();
}

PendingFile::PendingFile(std::string temp_path, std::string target_path)
    : temp_path_(std::move(temp_path)), target_path_(std::move(target_path)) {}

PendingFile::~PendingFile() {
  if (!committed_) discard();
}

int PendingFile::open() {
  discard();
  scratch_register(temp_path_);
  stream_ = create_exclusive(temp_path_, "wb");
  if (!stream_) {
    const int saved = errno;
    scratch_unregister(temp_path_);
    errno = saved;
    return RC_FILE_ERROR;
  }
  write_failed_ = false;
  committed_ = false;
  return RC_OK;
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

int PendingFile::commit() {
  if (!stream_ || committed_) return RC_FILE_ERROR;
  // A rewrite keeps the permissions the sysop gave the old file; the new one
  // would otherwise get the umask's default.
  struct stat old_file;
  if (::stat(target_path_.c_str(), &old_file) == 0)
    (void)::fchmod(fileno(stream_), old_file.st_mode & 07777);
  bool ok = !write_failed_ && std::fflush(stream_) == 0 &&
            std::ferror(stream_) == 0 && fsync(fileno(stream_)) == 0;
  int saved = errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  stream_ = nullptr;
  if (ok && std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    discard();
    errno = saved;
    return RC_FILE_ERROR;
  }
  committed_ = true;
  scratch_unregister(temp_path_);
  return RC_OK;
}

void PendingFile::discard() {
  const int saved = errno;
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!committed_) {
    remove_scratch_path(temp_path_.c_str());
    scratch_unregister(temp_path_);
  }
  errno = saved;
}

ScratchFile::ScratchFile(std::string path) : path_(std::move(path)) {
  scratch_register(path_);
}

std::FILE* ScratchFile::create(const char* mode) {
  return create_exclusive(path_, mode);
}

ScratchFile::~ScratchFile() {
  const int saved = errno;
  remove_scratch_path(path_.c_str());
  scratch_unregister(path_);
  errno = saved;
}
