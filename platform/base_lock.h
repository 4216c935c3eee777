#pragma once
// Locks that keep the runs of the package off each other's files. Each base
// has one lock file, "<base>.lock" beside its files: an empty file, created
// when missing and never removed, locked with flock(). A program that
// rewrites a base's files holds the lock exclusively for its whole run; a
// report holds it shared while it reads, so it never sees the files of two
// different runs. When the name "<base>.lock" would be longer than the
// directory takes (a base name of 251 bytes and more), the directory of the
// base is locked in its place.
//
// A run that finds the lock taken waits for it, says so once on standard
// error, and after the longest wait (lock_wait_seconds()) gives up with a
// message on standard error; the caller then ends the run as a failure.
// Locks go with the process, however it ends.

#include <cstdint>
#include <string>
#include <vector>

enum BaseLockMode : int {
  BASE_LOCK_SHARED = 0,     // readers
  BASE_LOCK_EXCLUSIVE = 1,  // writers
};

enum BaseLockResult : int {
  BASE_LOCK_OK = 0,
  BASE_LOCK_TIMED_OUT = 1,    // another run held it for the whole wait
  BASE_LOCK_CANNOT_OPEN = 2,  // the lock file cannot be made or opened
};

// The environment variable that sets the longest wait in seconds (0: do not
// wait at all), and the wait when it is unset or not a number.
constexpr const char* LOCK_WAIT_VARIABLE = "ECHOMAP_LOCK_WAIT";
constexpr int DEFAULT_LOCK_WAIT_SECONDS = 600;
int lock_wait_seconds();

// The file locked for a base (as typed, without extension): "<base>.lock"
// under its existing spelling, else as it will be created.
std::string lock_path_for(const std::string& base);

class BaseLock {
 public:
  BaseLock() = default;
  ~BaseLock();
  BaseLock(BaseLock&& other) noexcept;
  BaseLock& operator=(BaseLock&& other) noexcept;
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;

  // Opens the lock file of the base, without locking it yet; silent, errno
  // tells the cause of a failure.
  [[nodiscard]] int open(const std::string& base);
  // Locks it, waiting as described above (messages on standard error).
  [[nodiscard]] int lock(BaseLockMode mode);
  // open() then lock(); a failure has its message on standard error. A
  // shared lock whose file cannot be made for want of rights (a report run
  // by a user who may only read the base) is done without: no writer of the
  // package can have locked that base.
  [[nodiscard]] int acquire(const std::string& base, BaseLockMode mode);
  void release();

  bool held() const { return held_; }
  const std::string& path() const { return path_; }
  // The identity of the lock file, which orders locks (see BaseLockSet).
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string path_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// The locks of several bases, taken in one fixed order (that of the lock
// files' identities), so that two runs locking overlapping sets of bases
// cannot deadlock. Bases that share one lock file hold it once.
class BaseLockSet {
 public:
  [[nodiscard]] int acquire(const std::vector<std::string>& bases,
                            BaseLockMode mode);

 private:
  std::vector<BaseLock> locks_;
};
