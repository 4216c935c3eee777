#include "platform/commit_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The journal's layout (docs/formats/journal.md): a signature line, one
// record per pair, and an end line, so that a journal cut short is known.
constexpr std::string_view JOURNAL_SIGNATURE = "ECHOMAP commit journal 1\n";
constexpr std::string_view JOURNAL_END = "END\n";
constexpr char RECORD_MARK = 'R';

struct JournalRecord {
  std::string final_path;
  std::string new_path;
  std::string kept_path;
  std::uint64_t new_inode = 0;
};

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> inode_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_ino);
}

void sync_directories(const std::vector<std::string>& paths) {
  std::vector<std::string> done;
  for (const std::string& path : paths) {
    const std::size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "" : path.substr(0, slash);
    bool seen = false;
    for (const std::string& d : done) seen = seen || d == directory;
    if (seen) continue;
    done.push_back(directory);
    sync_directory_of(path);
  }
}

std::string encode_journal(const std::vector<JournalRecord>& records) {
  std::string text(JOURNAL_SIGNATURE);
  for (const JournalRecord& r : records) {
    text += RECORD_MARK;
    for (const std::string* field : {&r.final_path, &r.new_path, &r.kept_path}) {
      text += *field;
      text += '\0';
    }
    text += std::to_string(r.new_inode);
    text += '\0';
  }
  text += JOURNAL_END;
  return text;
}

// Reads one NUL-ended field at pos; false when the text ends first.
bool take_field(std::string_view text, std::size_t& pos, std::string& field) {
  const std::size_t end = text.find('\0', pos);
  if (end == std::string_view::npos) return false;
  field.assign(text.substr(pos, end - pos));
  pos = end + 1;
  return true;
}

bool decode_journal(std::string_view text, std::vector<JournalRecord>& out) {
  if (text.substr(0, JOURNAL_SIGNATURE.size()) != JOURNAL_SIGNATURE)
    return false;
  std::size_t pos = JOURNAL_SIGNATURE.size();
  while (pos < text.size() && text[pos] == RECORD_MARK) {
    ++pos;
    JournalRecord r;
    std::string inode;
    if (!take_field(text, pos, r.final_path) ||
        !take_field(text, pos, r.new_path) ||
        !take_field(text, pos, r.kept_path) || !take_field(text, pos, inode))
      return false;
    if (r.final_path.empty() || r.new_path.empty() || inode.empty() ||
        inode.find_first_not_of("0123456789") != std::string::npos ||
        inode.size() > 20)
      return false;
    r.new_inode = std::stoull(inode);
    out.push_back(std::move(r));
  }
  return text.substr(pos) == JOURNAL_END;
}

// The whole journal, or nullopt when it cannot be read.
std::optional<std::string> read_journal(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  if (!ok) return std::nullopt;
  return text;
}

enum LinkResult { LINK_OK, LINK_FAILED, LINK_UNSUPPORTED };

// Writes text to an unnamed file in the directory of path, syncs it and
// links it in as path (which must not exist).
LinkResult write_unnamed_then_link(const std::string& path,
                                   const std::string& text) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return LINK_UNSUPPORTED;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == text.size() && fsync(fd) == 0;
  if (ok) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    int rc = ::linkat(AT_FDCWD, proc_path, AT_FDCWD, path.c_str(),
                      AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT)
      rc = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    if (rc != 0 && errno != EEXIST) {
      // No way to name an unnamed file here: the caller writes a named one.
      close(fd);
      return LINK_UNSUPPORTED;
    }
    ok = rc == 0;
  }
  close(fd);
  return ok ? LINK_OK : LINK_FAILED;
}

}  // namespace

CommitSet::CommitSet(std::string journal_path)
    : journal_path_(std::move(journal_path)) {}

CommitSet::~CommitSet() { discard(); }

int CommitSet::add(PendingFile& file, std::string message, int tag) {
  const std::optional<std::uint64_t> inode = inode_of(file.temp_path());
  if (!inode) {
    file.discard();
    return COMMIT_FAILED;
  }
  Entry entry;
  entry.new_path = file.temp_path();
  entry.final_path = file.final_path();
  entry.new_inode = *inode;
  entry.message = std::move(message);
  entry.tag = tag;
  try {
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    file.discard();
    return COMMIT_FAILED;
  }
  file.hand_over();
  return COMMIT_OK;
}

void CommitSet::discard() {
  for (const Entry& e : entries_) scratch_remove(e.new_path);
  entries_.clear();
}

void CommitSet::fail_at(const Entry& entry) {
  failed_message_ = entry.message;
  failed_tag_ = entry.tag;
}

bool CommitSet::write_journal() {
  std::vector<JournalRecord> records;
  for (const Entry& e : entries_)
    records.push_back({e.final_path, e.new_path, e.kept_path, e.new_inode});
  const std::string text = encode_journal(records);
  // Written unnamed and linked in under its name when complete: the journal
  // appears whole or not at all, and a run killed meanwhile leaves nothing.
  if (const int written = write_unnamed_then_link(journal_path_, text);
      written != LINK_UNSUPPORTED) {
    if (written != LINK_OK) return false;
    sync_directory_of(journal_path_);
    return true;
  }
  std::string temp;
  std::FILE* file = create_private(journal_path_, ".###", "wb", temp);
  if (file == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
            std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  ok = std::fclose(file) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), journal_path_.c_str()) == 0;
  if (!ok) {
    scratch_remove(temp);
    return false;
  }
  scratch_unregister(temp);
  sync_directory_of(journal_path_);
  return true;
}

void CommitSet::undo_renames(std::size_t renamed) {
  for (std::size_t i = 0; i < renamed; ++i) {
    const Entry& e = entries_[i];
    if (e.kept_path.empty())
      (void)::unlink(e.final_path.c_str());
    else
      (void)std::rename(e.kept_path.c_str(), e.final_path.c_str());
  }
}

void CommitSet::drop_kept() {
  for (const Entry& e : entries_)
    if (!e.kept_path.empty()) (void)::unlink(e.kept_path.c_str());
}

int CommitSet::commit() {
  failed_message_.clear();
  failed_tag_ = -1;
  if (entries_.empty()) return COMMIT_OK;
  // The cleanup handler would take the kept old files with it; a signal
  // waits until the commit is whole or undone.
  const CleanupSignalBlock block;
  std::vector<std::string> finals;
  for (Entry& e : entries_) {
    finals.push_back(e.final_path);
    e.kept_path = exists(e.final_path) ? private_name_beside(e.final_path, ".old")
                                       : "";
  }
  // The old files stay reachable under their second names until the end.
  // Named before the journal: a run that dies here leaves at most a second
  // name too many, never a journal that points at a file not its own.
  for (Entry& e : entries_) {
    if (e.kept_path.empty()) continue;
    int rc = ::link(e.final_path.c_str(), e.kept_path.c_str());
    for (int attempt = 0; rc != 0 && errno == EEXIST && attempt < 100;
         ++attempt) {
      e.kept_path = private_name_beside(e.final_path, ".old");
      rc = ::link(e.final_path.c_str(), e.kept_path.c_str());
    }
    if (rc != 0) {
      fail_at(e);
      e.kept_path.clear();
      drop_kept();
      discard();
      return COMMIT_FAILED;
    }
  }
  sync_directories(finals);
  if (!write_journal()) {
    drop_kept();
    discard();
    return COMMIT_FAILED;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (std::rename(e.new_path.c_str(), e.final_path.c_str()) != 0) {
      fail_at(e);
      undo_renames(i);
      drop_kept();
      sync_directories(finals);
      (void)::unlink(journal_path_.c_str());
      discard();
      return COMMIT_FAILED;
    }
    scratch_unregister(e.new_path);
  }
  sync_directories(finals);
  // From here the commit stands.
  (void)::unlink(journal_path_.c_str());
  sync_directory_of(journal_path_);
  drop_kept();
  entries_.clear();
  return COMMIT_OK;
}

int settle_journal(const std::string& journal_path) {
  if (!exists(journal_path)) return SETTLE_NOTHING;
  const std::optional<std::string> text = read_journal(journal_path);
  std::vector<JournalRecord> records;
  if (!text || !decode_journal(*text, records)) return SETTLE_DAMAGED;
  const CleanupSignalBlock block;
  std::vector<std::string> finals;
  for (const JournalRecord& r : records) {
    finals.push_back(r.final_path);
    if (exists(r.new_path)) {
      // Not renamed yet: the final name still holds the old file.
      if (::unlink(r.new_path.c_str()) != 0) return SETTLE_FAILED;
      if (!r.kept_path.empty()) (void)::unlink(r.kept_path.c_str());
      continue;
    }
    const std::optional<std::uint64_t> now = inode_of(r.final_path);
    if (now && *now == r.new_inode) {
      const int rc = r.kept_path.empty()
                         ? ::unlink(r.final_path.c_str())
                         : std::rename(r.kept_path.c_str(),
                                       r.final_path.c_str());
      if (rc != 0) return SETTLE_FAILED;
      continue;
    }
    // Put back already, or replaced by a later run: not ours to touch.
    if (!r.kept_path.empty()) (void)::unlink(r.kept_path.c_str());
  }
  sync_directories(finals);
  if (::unlink(journal_path.c_str()) != 0) return SETTLE_FAILED;
  sync_directory_of(journal_path);
  return SETTLE_UNDONE;
}
