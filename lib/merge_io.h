#pragma once
// File access shared by the .isp and .trf merges of both collectors: a
// bounded reader of an old statistics file (nothing is read past its end,
// whatever its counts say) and the writer of the new file, which replaces
// the old one only on commit (platform/pending_file.h) and is removed
// otherwise, also on an interrupt.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "lib/node_addr.h"

class CommitSet;

// The path under which an existing file is found (exact name first, then
// case-insensitively per component), or nothing when there is none.
std::optional<std::string> find_merge_input(const std::string& path);

// A whole-file reader with random access. Every read checks the length of
// the file first; a short read leaves the reader failed.
class OldFileReader {
 public:
  OldFileReader() = default;
  ~OldFileReader();
  OldFileReader(const OldFileReader&) = delete;
  OldFileReader& operator=(const OldFileReader&) = delete;

  [[nodiscard]] bool open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  std::uint64_t size() const { return size_; }
  std::uint64_t position() const { return position_; }
  // Reads exactly bytes.size() bytes at the current position.
  [[nodiscard]] bool read(std::span<std::uint8_t> bytes);
  [[nodiscard]] bool seek(std::uint64_t offset);
  [[nodiscard]] bool skip(std::uint64_t count) {
    return seek(position_ + count);
  }
  // count addresses at the current position.
  [[nodiscard]] bool read_addrs(std::size_t count, std::vector<NodeAddr>& out);
  void close();

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

// The new version of a statistics file, written under its temporary name.
// Writes are buffered; a failure sticks and is seen by the next check.
class NewFileWriter {
 public:
  NewFileWriter();
  ~NewFileWriter();  // removes the temporary file unless committed
  NewFileWriter(const NewFileWriter&) = delete;
  NewFileWriter& operator=(const NewFileWriter&) = delete;

  // Creates the new file (a private one, platform/pending_file.h), to
  // replace target on commit().
  [[nodiscard]] bool create(const std::string& target);
  [[nodiscard]] bool write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool write_addr(NodeAddr addr);
  // Overwrites bytes at offset (a header written last).
  [[nodiscard]] bool write_at(std::uint64_t offset,
                              std::span<const std::uint8_t> bytes);
  // Flushes the file to disk, closes it and renames it over the target in
  // one step; false when anything failed (the temporary file is then gone).
  // With a commit set, the complete file joins the set instead, which
  // renames it together with the others (message and tag: CommitSet::add).
  [[nodiscard]] bool commit(CommitSet* set = nullptr,
                            const std::string& message = "", int tag = 0);
  // Removes the temporary file now.
  void discard();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
