#pragma once
// Several file replacements made as one commit (em_inbound replaces the .trf
// and .isp of every area of a run): either every new file takes the place of
// its old one, or every old file stays, also when the run dies half-way.
//
// Before the first rename a journal (docs/formats/journal.md) is written
// beside the caller's own file and synced. It names each pair (new file,
// final name) and a second name under which the old file is kept until the
// commit is complete. The journal is removed at the end of the commit; a
// journal found later means that a run died inside its commit, and
// settle_journal() undoes that commit: every old file comes back, the new
// ones go. The caller settles under the same locks that guard its commits,
// before it reads any of the files concerned.
//
// Nothing here prints; a failure says which entry it met (the caller's
// message of that entry) or which problem the journal has.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pending_file.h"

enum CommitResult : int {
  COMMIT_OK = 0,
  COMMIT_FAILED = 7,  // a step failed: every old file is still in place
};

class CommitSet {
 public:
  explicit CommitSet(std::string journal_path);
  ~CommitSet();  // not committed: the new files are removed
  CommitSet(const CommitSet&) = delete;
  CommitSet& operator=(const CommitSet&) = delete;

  // Takes over a file that prepare() has completed. `message` and `tag` are
  // the caller's, given back by failed_message()/failed_tag() when this
  // entry's step fails. Returns COMMIT_OK or COMMIT_FAILED (the file is
  // then removed).
  [[nodiscard]] int add(PendingFile& file, std::string message, int tag);
  bool empty() const { return entries_.empty(); }

  // Journal, renames, journal removal. On failure every old file is back,
  // the new files are gone and failed_message()/failed_tag() tell the entry
  // (an empty message and tag -1 when the journal itself failed).
  [[nodiscard]] int commit();
  // Removes every new file now; nothing is replaced.
  void discard();

  const std::string& failed_message() const { return failed_message_; }
  int failed_tag() const { return failed_tag_; }

 private:
  struct Entry {
    std::string new_path;    // the prepared file, registered as scratch
    std::string final_path;  // what it replaces
    std::string kept_path;   // the old file's second name; "" when none
    std::uint64_t new_inode = 0;
    std::string message;
    int tag = 0;
  };
  [[nodiscard]] bool write_journal();
  void fail_at(const Entry& entry);
  void undo_renames(std::size_t renamed);
  void drop_kept();

  std::string journal_path_;
  std::vector<Entry> entries_;
  std::string failed_message_;
  int failed_tag_ = -1;
};

enum SettleResult : int {
  SETTLE_NOTHING = 0,  // no journal: no commit was interrupted
  SETTLE_UNDONE = 1,   // an interrupted commit was undone
  SETTLE_DAMAGED = 2,  // the journal cannot be read: nothing was touched
  SETTLE_FAILED = 3,   // a step of the undo failed: the journal stays
};

// Undoes the commit that the journal describes, if there is one, and
// removes the journal. A final name that no longer holds the commit's new
// file (another run has replaced it since) is left alone.
[[nodiscard]] int settle_journal(const std::string& journal_path);
