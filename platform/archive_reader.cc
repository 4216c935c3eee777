#include "platform/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

struct ArchiveReader::Handle {
  archive* a = nullptr;
  ~Handle() {
    if (a != nullptr) archive_read_free(a);
  }
};

namespace {

// Read in pieces of this size, so that the bounds are checked before memory
// for more is taken.
constexpr std::size_t CHUNK = 64 * 1024;
// Enough of a file's start for every signature below.
constexpr std::size_t HEAD_SIZE = 32;

bool begins_with(std::span<const std::uint8_t> head, std::size_t at,
                 std::string_view magic) {
  if (head.size() < at + magic.size()) return false;
  return std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

struct Signature {
  const char* name;
  bool readable;  // libarchive reads it
};

// The signature of the file's first bytes; name nullptr for none.
Signature find_signature(std::span<const std::uint8_t> h) {
  using namespace std::string_view_literals;
  if (begins_with(h, 0, "PK\x03\x04"sv) || begins_with(h, 0, "PK\x05\x06"sv) ||
      begins_with(h, 0, "PK\x07\x08"sv))
    return {"ZIP", true};
  if (begins_with(h, 0, "Rar!\x1a\x07"sv)) return {"RAR", true};
  if (begins_with(h, 0, "7z\xbc\xaf\x27\x1c"sv)) return {"7Z", true};
  if ((begins_with(h, 2, "-lh"sv) || begins_with(h, 2, "-lz"sv)) &&
      begins_with(h, 6, "-"sv))
    return {"LHA", true};
  if (begins_with(h, 0, "\x60\xea"sv)) return {"ARJ", false};
  if (begins_with(h, 0, "ZOO "sv) || begins_with(h, 20, "\xdc\xa7\xc4\xfd"sv))
    return {"ZOO", false};
  // SEA's ARC: a 0x1A mark and a method byte (1 to 20 in the known dialects).
  if (h.size() >= 2 && h[0] == 0x1a && h[1] >= 1 && h[1] <= 20)
    return {"ARC", false};
  if (begins_with(h, 0, "HA"sv) && h.size() >= 4) return {"HA", false};
  return {nullptr, false};
}

std::vector<std::uint8_t> file_head(const std::string& path) {
  std::vector<std::uint8_t> head(HEAD_SIZE);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fclose(f);
  return head;
}

}  // namespace

std::string_view archive_signature(std::span<const std::uint8_t> head) {
  const Signature s = find_signature(head);
  return s.name == nullptr ? std::string_view() : std::string_view(s.name);
}

ArchiveReader::ArchiveReader(ExpansionLimit limit) : limit_(limit) {}

ArchiveReader::~ArchiveReader() = default;

int ArchiveReader::start(std::uint64_t source_size) {
  try {
    handle_ = std::make_unique<Handle>();
  } catch (const std::bad_alloc&) {
    return AR_NO_MEMORY;
  }
  handle_->a = archive_read_new();
  if (handle_->a == nullptr) return AR_NO_MEMORY;
  archive_read_support_filter_all(handle_->a);
  archive_read_support_format_all(handle_->a);
  source_size_ = source_size;
  expanded_ = 0;
  headers_seen_ = false;
  foreign_format_.clear();
  return AR_OK;
}

int ArchiveReader::open_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return AR_CANNOT_OPEN;
  if (const int rc = start(static_cast<std::uint64_t>(st.st_size)); rc != AR_OK)
    return rc;
  path_ = path;
  memory_ = {};
  if (archive_read_open_filename(handle_->a, path.c_str(), CHUNK) ==
      ARCHIVE_OK)
    return AR_OK;
  // The open already recognises the format: a file that can be read failed
  // for what it holds.
  if (archive_errno(handle_->a) == ENOMEM) return AR_NO_MEMORY;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return AR_CANNOT_OPEN;
  std::fclose(f);
  return refuse_at_open();
}

int ArchiveReader::open_memory(std::span<const std::uint8_t> bytes) {
  if (const int rc = start(bytes.size()); rc != AR_OK) return rc;
  path_.clear();
  memory_ = bytes;
  // libarchive does not write through the pointer it is given.
  if (archive_read_open_memory(handle_->a,
                               const_cast<std::uint8_t*>(bytes.data()),
                               bytes.size()) == ARCHIVE_OK)
    return AR_OK;
  if (archive_errno(handle_->a) == ENOMEM) return AR_NO_MEMORY;
  return refuse_at_open();
}

// The first header failed: an archive that bears the mark of a kind
// libarchive reads is damaged; any other file is of a format this build
// cannot read, named when its mark is known. Nothing is guessed beyond the
// marks.
int ArchiveReader::classify_first_failure() {
  const std::vector<std::uint8_t> head =
      path_.empty()
          ? std::vector<std::uint8_t>(
                memory_.begin(),
                memory_.begin() + std::min(memory_.size(), HEAD_SIZE))
          : file_head(path_);
  const Signature s = find_signature(head);
  if (s.name != nullptr && s.readable) return AR_DAMAGED;
  if (s.name != nullptr) {
    foreign_format_ = s.name;
    return AR_UNKNOWN_FORMAT;
  }
  return AR_UNKNOWN_FORMAT;
}

// The open failed on what the source holds: an empty source is damaged,
// anything else is classified by its mark.
int ArchiveReader::refuse_at_open() {
  headers_seen_ = true;
  const int result = source_size_ == 0 ? AR_DAMAGED : classify_first_failure();
  handle_.reset();
  return result;
}

int ArchiveReader::next_member(ArchiveMember& member) {
  if (!handle_ || handle_->a == nullptr) return AR_DAMAGED;
  archive_entry* entry = nullptr;
  const int rc = archive_read_next_header(handle_->a, &entry);
  const bool first = !headers_seen_;
  headers_seen_ = true;
  if (rc == ARCHIVE_EOF) {
    // An empty file reads as an empty archive: it is no archive at all.
    if (first && source_size_ == 0) return AR_DAMAGED;
    if (first && archive_format(handle_->a) == ARCHIVE_FORMAT_EMPTY)
      return AR_DAMAGED;
    return AR_END;
  }
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
    if (archive_errno(handle_->a) == ENOMEM) return AR_NO_MEMORY;
    return first ? classify_first_failure() : AR_DAMAGED;
  }
  try {
    const char* name = archive_entry_pathname(entry);
    member.name = name != nullptr ? name : "";
  } catch (const std::bad_alloc&) {
    return AR_NO_MEMORY;
  }
  member.size =
      archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  member.mtime = archive_entry_mtime_is_set(entry)
                     ? static_cast<std::int64_t>(archive_entry_mtime(entry))
                     : 0;
  member.regular = archive_entry_filetype(entry) == AE_IFREG;
  declared_size_ = member.size;
  return AR_OK;
}

int ArchiveReader::read_member(std::vector<std::uint8_t>& data) {
  data.clear();
  if (!handle_ || handle_->a == nullptr) return AR_DAMAGED;
  const std::uint64_t bomb_bound =
      std::max(limit_.ratio_floor, limit_.ratio * source_size_);
  try {
    // The size the header states, when it is within the bounds, spares the
    // copies of a growing buffer; the bounds are checked on what arrives.
    if (declared_size_ > 0 &&
        static_cast<std::uint64_t>(declared_size_) <= limit_.member_max)
      data.reserve(static_cast<std::size_t>(declared_size_) + CHUNK);
    for (;;) {
      const std::size_t at = data.size();
      if (at + CHUNK > data.capacity())
        data.reserve(std::max(data.capacity() * 2, at + CHUNK));
      data.resize(at + CHUNK);
      const la_ssize_t got = archive_read_data(handle_->a, data.data() + at, CHUNK);
      if (got < 0) {
        data.clear();
        if (archive_errno(handle_->a) == ENOMEM) return AR_NO_MEMORY;
        return got == ARCHIVE_FATAL ? AR_DAMAGED : AR_MEMBER_DAMAGED;
      }
      data.resize(at + static_cast<std::size_t>(got));
      expanded_ += static_cast<std::uint64_t>(got);
      if (data.size() > limit_.member_max || expanded_ > bomb_bound) {
        // Skipping the rest would mean expanding it: the archive ends here.
        handle_.reset();
        data.clear();
        return AR_TOO_LARGE;
      }
      if (got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    data.clear();
    return AR_NO_MEMORY;
  }
  return AR_OK;
}
