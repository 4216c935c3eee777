#pragma once
// Safe replacement of files, and the scratch files of a run.
//
// A PendingFile is the new version of a file, written privately beside the
// file it will replace: as an unnamed file in the target's directory where
// the file system offers them, else under a name of its own that no other
// run can hold (the name of the target cut to fit, a random tag, ".###").
// Two runs never meet at a temporary name, and no run removes a file that it
// did not create. commit() syncs the file, gives it its temporary name,
// renames it over the target in one step and syncs the directory, so no
// moment exists in which neither file is there and a power cut cannot take
// the new name back. If commit() is never reached or fails, the new file is
// gone and the old one stays as it was.
//
// A target that is a symbolic link keeps its link: the file the link points
// to is the one replaced. The new file takes the mode of the old one, and its
// owner and group as far as the process may set them.
//
// Every named temporary and scratch path of the run is kept in one
// process-wide registry. Paths still registered are removed by
// scratch_remove_all() (for failure exits), at exit(), and by the handlers of
// SIGINT, SIGTERM and SIGHUP, which are installed with the first
// registration; a handler removes the files and then ends the process by the
// same signal. SIGXFSZ is ignored from then on, so that a file-size limit
// makes a write fail (and the run report it) instead of killing the run.
//
// Nothing here prints: the caller reports failures with its own messages
// (errno tells the cause).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class PendingFile {
 public:
  // Nothing is created yet; open() creates the new file.
  explicit PendingFile(std::string target_path);
  ~PendingFile();  // not committed or handed over: the new file is removed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the new file for writing. Returns 0, or RC_FILE_ERROR with errno
  // set.
  [[nodiscard]] int open();
  // Appends bytes; returns 0 or RC_FILE_ERROR. Once a write fails, commit()
  // fails too.
  [[nodiscard]] int write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] int write(std::string_view bytes);
  // The stream, for callers that write with stdio; nullptr before open().
  std::FILE* stream() const { return stream_; }

  // Flushes, fsyncs and closes the file and renames it over the target.
  // Returns 0, or RC_FILE_ERROR (the new file is then removed, the target
  // untouched).
  [[nodiscard]] int commit();
  // The first half of commit(), for a caller that renames several files as
  // one (platform/commit_set.h): the file is complete on disk under
  // temp_path(), still registered as a scratch path, and the target
  // untouched. Returns 0, or RC_FILE_ERROR (the new file is then gone).
  [[nodiscard]] int prepare();
  // After prepare(): the caller takes over temp_path() (and its registry
  // entry); this object no longer removes it.
  void hand_over();
  // Closes and removes the new file now.
  void discard();

  // The temporary name; empty while the file has none (before prepare() on
  // a file system with unnamed files).
  const std::string& temp_path() const { return temp_path_; }
  // The file that the rename replaces: the target with its symbolic links
  // followed (known after open()).
  const std::string& final_path() const { return final_path_; }
  const std::string& target_path() const { return target_path_; }
  bool committed() const { return committed_; }

 private:
  std::string target_path_;
  std::string final_path_;
  std::string temp_path_;
  std::FILE* stream_ = nullptr;
  bool write_failed_ = false;
  bool prepared_ = false;
  bool committed_ = false;  // renamed, or handed over
};

// A scratch file of the run (the collectors' ".$$$" file), in the hint's
// directory: an unnamed file where the system offers them, reached through
// a path of /proc while the guard lives, so that it vanishes with the run
// however the run ends; else a file under a private name made from the hint
// (its last component cut to fit, a random tag, then the hint's extension),
// registered and removed when the guard goes. Readable only by its owner.
class ScratchFile {
 public:
  explicit ScratchFile(std::string hint);
  ~ScratchFile();
  // Creates the file and returns a stream the caller closes (fdopen mode,
  // e.g. "wb"); nullptr with errno set on failure.
  [[nodiscard]] std::FILE* create(const char* mode = "w+b");
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  // The path under which the file can be opened again while the guard
  // lives; empty before create() succeeds.
  const std::string& path() const { return path_; }

 private:
  void release();

  std::string hint_;
  std::string path_;
  int unnamed_fd_ = -1;  // keeps an unnamed file alive
};

// A fresh name for a private file beside `path`: the directory of `path`,
// its last component cut so that the whole name fits the directory's limit
// on name length, "." and a random tag of letters and digits, then
// `suffix`. The name is only a proposal: create it with O_EXCL.
std::string private_name_beside(const std::string& path,
                                std::string_view suffix);

// Creates a new file under a private name beside `hint` (O_EXCL, never
// through a link), registers it as a scratch path and opens a stream on it
// (fdopen mode). Sets `created` to the name. nullptr with errno set on
// failure.
[[nodiscard]] std::FILE* create_private(const std::string& hint,
                                        std::string_view suffix,
                                        const char* mode, std::string& created);

// Removes a stale file or link of that name (anything else under it, such as
// a device or a pipe, is refused with EEXIST and left alone), then creates it
// new with O_EXCL and without following a symbolic link, and opens a stream
// on it (fdopen mode, e.g. "wb" or "w+b"); nullptr with errno set on failure.
// Only for names that are the caller's alone.
[[nodiscard]] std::FILE* create_exclusive(const std::string& path,
                                          const char* mode);

// The file that a write to `path` reaches: symbolic links followed (a
// dangling link gives the name it points to); `path` itself when it is no
// link.
std::string follow_links(const std::string& path);

// Makes a rename or a new name in the directory of `path` durable. Errors
// are ignored: the rename itself has happened.
void sync_directory_of(const std::string& path);

// Holds off SIGINT, SIGTERM and SIGHUP for its life (a signal that arrives
// meanwhile is delivered when it ends), for steps that must not be cut in
// two by the cleanup handler.
class CleanupSignalBlock {
 public:
  CleanupSignalBlock();
  ~CleanupSignalBlock();
  CleanupSignalBlock(const CleanupSignalBlock&) = delete;
  CleanupSignalBlock& operator=(const CleanupSignalBlock&) = delete;

 private:
  struct Mask;
  std::unique_ptr<Mask> saved_;
};

// The registry itself, for callers that manage a path by hand.
void scratch_register(const std::string& path);
void scratch_unregister(const std::string& path);
// Removes every registered file and empties the registry.
void scratch_remove_all();
// Removes one path if a file or a link stands there, and unregisters it.
void scratch_remove(const std::string& path);
// Installs the signal handlers and the exit hook and ignores SIGXFSZ
// (idempotent; done automatically by the first registration).
void install_scratch_cleanup();
