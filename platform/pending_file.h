#pragma once
// Safe replacement of files, and the scratch files of a run.
//
// A PendingFile is a new file written under a temporary name next to the
// file it will replace ("<base>.isp.###"-style names are the caller's
// choice). commit() flushes it to disk and renames it over the target in one
// step, so no moment exists in which neither file is there. If commit() is
// never reached or fails, the temporary file is removed and the old file
// stays as it was.
//
// Every temporary and scratch path of the run is kept in one process-wide
// registry. Paths still registered are removed by scratch_remove_all() (for
// failure exits), at exit(), and by the handlers of SIGINT, SIGTERM and
// SIGHUP, which are installed with the first registration; a handler
// removes the files and then ends the process by the same signal.
//
// Nothing here prints: the caller reports failures with its own messages
// (errno tells the cause).

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

class PendingFile {
 public:
  // Nothing is created yet; open() creates the temporary file.
  PendingFile(std::string temp_path, std::string target_path);
  ~PendingFile();  // not committed: closes and removes the temporary file
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates (or truncates) the temporary file for writing and registers it.
  // Returns 0, or RC_FILE_ERROR with errno set.
  [[nodiscard]] int open();
  // Appends bytes; returns 0 or RC_FILE_ERROR. Once a write fails, commit()
  // fails too.
  [[nodiscard]] int write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] int write(std::string_view bytes);
  // The stream, for callers that write with stdio; nullptr before open().
  std::FILE* stream() const { return stream_; }

  // Flushes, fsyncs and closes the file and renames it over the target.
  // Returns 0, or RC_FILE_ERROR (the temporary file is then removed, the
  // target untouched).
  [[nodiscard]] int commit();
  // Closes and removes the temporary file now.
  void discard();

  const std::string& temp_path() const { return temp_path_; }
  const std::string& target_path() const { return target_path_; }
  bool committed() const { return committed_; }

 private:
  std::string temp_path_;
  std::string target_path_;
  std::FILE* stream_ = nullptr;
  bool write_failed_ = false;
  bool committed_ = false;
};

// A scratch file of the run ("<base>.$$$"): the path is registered at
// construction and the file removed (if it exists) and unregistered when the
// guard goes.
class ScratchFile {
 public:
  explicit ScratchFile(std::string path);
  ~ScratchFile();
  // Creates the file afresh (see create_exclusive) and returns a stream the
  // caller closes; nullptr with errno set on failure.
  [[nodiscard]] std::FILE* create(const char* mode = "w+b");
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Removes a stale file or link of that name (anything else under it, such as
// a device or a pipe, is refused with EEXIST and left alone), then creates it
// new with O_EXCL and without following a symbolic link, and opens a stream on it (fdopen mode, e.g.
// "wb" or "w+b"); nullptr with errno set on failure.
[[nodiscard]] std::FILE* create_exclusive(const std::string& path,
                                          const char* mode);

// The registry itself, for callers that manage a path by hand.
void scratch_register(const std::string& path);
void scratch_unregister(const std::string& path);
// Removes every registered file and empties the registry.
void scratch_remove_all();
// Installs the signal handlers and the exit hook (idempotent; done
// automatically by the first registration).
void install_scratch_cleanup();
