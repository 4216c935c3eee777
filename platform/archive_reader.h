#pragma once
// Reads archives (ZIP, and whatever else libarchive reads: LHA, RAR, 7z,
// tar...) member by member into memory. Nothing is ever unpacked to disk and
// the archive itself is only read. What one member, and the whole archive,
// may expand to is bounded, so that a small hostile file cannot fill memory.
//
// Typical use: open_file(); next_member() until AR_END; read_member() for
// the members wanted (a member not read is skipped by the next
// next_member()). After any result other than AR_OK the archive must not be
// read further, except that a member refused by read_member() with
// AR_MEMBER_DAMAGED may be followed by next_member(). AR_TOO_LARGE ends the
// archive: skipping the rest of a bomb would mean expanding it.
//
// Nothing here prints: the caller reports the codes with its own messages.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The values are part of the interface.
enum ArchiveResult : int {
  AR_OK = 0,
  AR_END = 1,             // no further member
  AR_CANNOT_OPEN = 2,     // the file cannot be opened or read
  AR_UNKNOWN_FORMAT = 3,  // not an archive of a format this build reads
  AR_DAMAGED = 4,         // the archive's structure does not hold together
  AR_MEMBER_DAMAGED = 5,  // one member's data is bad (checksum, method)
  AR_TOO_LARGE = 6,       // a member expands beyond the bounds
  AR_NO_MEMORY = 7,
};

struct ArchiveMember {
  std::string name;         // as stored in the archive
  std::int64_t size = -1;   // as its header says; -1 when it says nothing
  std::int64_t mtime = 0;   // seconds since 1970, 0 when unknown
  bool regular = false;     // a plain file (not a directory or a link)
};

// What a member may expand to. A packet is never larger than
// member_max; a member (or the sum of the members read) beyond
// ratio x the archive's own size is a compression bomb, unless it stays
// below ratio_floor, which no honest small archive needs to pass.
struct ExpansionLimit {
  std::uint64_t member_max = std::uint64_t{256} << 20;
  std::uint64_t ratio = 100;
  std::uint64_t ratio_floor = std::uint64_t{16} << 20;
};

class ArchiveReader {
 public:
  explicit ArchiveReader(ExpansionLimit limit = {});
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // AR_OK, AR_CANNOT_OPEN, AR_NO_MEMORY, or AR_UNKNOWN_FORMAT and
  // AR_DAMAGED for a file whose start shows no archive libarchive reads
  // (the format is recognised here or at the first next_member()).
  [[nodiscard]] int open_file(const std::string& path);
  // The bytes must outlive the reader.
  [[nodiscard]] int open_memory(std::span<const std::uint8_t> bytes);

  // AR_OK with the next member's header, AR_END, AR_UNKNOWN_FORMAT (first
  // call only), AR_DAMAGED or AR_NO_MEMORY.
  [[nodiscard]] int next_member(ArchiveMember& member);
  // The data of the member last returned, whole. AR_OK, AR_MEMBER_DAMAGED,
  // AR_TOO_LARGE, AR_DAMAGED or AR_NO_MEMORY; `data` is empty after a
  // failure.
  [[nodiscard]] int read_member(std::vector<std::uint8_t>& data);

  // After AR_UNKNOWN_FORMAT: the name of the archiver whose signature the
  // file bears when it is one this build cannot read ("ARC", "ARJ", "ZOO",
  // "HA"), or "" when the file bears no known signature.
  const std::string& foreign_format() const { return foreign_format_; }

 private:
  int start(std::uint64_t source_size);
  int classify_first_failure();
  int refuse_at_open();

  struct Handle;
  std::unique_ptr<Handle> handle_;
  ExpansionLimit limit_;
  std::uint64_t source_size_ = 0;
  std::uint64_t expanded_ = 0;  // bytes of all members read so far
  std::int64_t declared_size_ = -1;
  bool headers_seen_ = false;
  std::string path_;
  std::span<const std::uint8_t> memory_;
  std::string foreign_format_;
};

// The archiver whose signature begins these bytes (the first bytes of a
// file): a format libarchive reads gives "" through foreign_format(); this
// names both kinds ("ZIP", "LHA", "RAR", "7Z", "ARC", "ARJ", "ZOO", "HA"),
// or "" for none.
std::string_view archive_signature(std::span<const std::uint8_t> head);
