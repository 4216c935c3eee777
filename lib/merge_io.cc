/*
 * Reads an old file through a bounds-checked position and writes its successor through a
 * PendingFile that takes the target's place on commit. On the reading side, size_ is taken once at
 * open and position_ follows the stdio offset, so a request is checked by arithmetic before stdio
 * is touched. On the writing side create must come first; after it, a failed write sets a flag
 * that refuses further writes and the commit until create or discard starts afresh.
 */
#include "lib/merge_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/commit_set.h"
#include "platform/file_lookup.h"
#include "platform/pending_file.h"

OldFileReader::~OldFileReader() { close(); }

bool OldFileReader::open(const std::string& path) {
  close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  struct stat st {};
  // fopen can succeed on a directory, so the type is checked on the open handle, and the size
  // comes from the same call.
  if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  position_ = 0;
  return true;
}

void OldFileReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  position_ = 0;
}

bool OldFileReader::read(std::span<std::uint8_t> bytes) {
  if (file_ == nullptr || size_ - position_ < bytes.size() || position_ > size_)
    return false;
  if (std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return false;
  position_ += bytes.size();
  return true;
}

bool OldFileReader::seek(std::uint64_t offset) {
  if (file_ == nullptr || offset > size_) return false;
  if (offset == position_) return true;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  position_ = offset;
  return true;
}

bool OldFileReader::read_addrs(std::size_t count, std::vector<NodeAddr>& out) {
  out.clear();
  // Dividing the remaining bytes avoids an overflow of count * 4 and refuses an impossible count
  // before the vector is allocated: with 10 bytes left, at most 2 addresses pass.
  if (file_ == nullptr || (size_ - position_) / 4 < count) return false;
  std::vector<std::uint8_t> bytes(count * 4);
  if (!read(bytes)) return false;
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = NodeAddr{load_u16le(&bytes[4 * i]), load_u16le(&bytes[4 * i + 2])};
  return true;
}

struct NewFileWriter::Impl {
  std::unique_ptr<PendingFile> file;
  bool failed = false;
};

NewFileWriter::NewFileWriter() : impl_(std::make_unique<Impl>()) {}

NewFileWriter::~NewFileWriter() = default;

bool NewFileWriter::create(const std::string& target) {
  discard();
  impl_->file = std::make_unique<PendingFile>(target);
  impl_->failed = impl_->file->open() != 0;
  return !impl_->failed;
}

bool NewFileWriter::write(std::span<const std::uint8_t> bytes) {
  if (!impl_->file || impl_->failed) return false;
  if (impl_->file->write(bytes) != 0) impl_->failed = true;
  return !impl_->failed;
}

bool NewFileWriter::write_addr(NodeAddr addr) {
  std::uint8_t bytes[4];
  store_u16le(bytes, addr.net);
  store_u16le(bytes + 2, addr.node);
  return write(bytes);
}

bool NewFileWriter::write_at(std::uint64_t offset,
                             std::span<const std::uint8_t> bytes) {
  if (!impl_->file || impl_->failed || impl_->file->stream() == nullptr)
    return false;
  std::FILE* const stream = impl_->file->stream();
  // The stream goes back to the end of the file after the overwrite, so its position no longer
  // points behind the patched bytes.
  if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() ||
      fseeko(stream, 0, SEEK_END) != 0)
    impl_->failed = true;
  return !impl_->failed;
}

bool NewFileWriter::commit(CommitSet* set, const std::string& message,
                           int tag) {
  if (!impl_->file || impl_->failed) return false;
  if (set == nullptr) return impl_->file->commit() == 0;
  // A file whose prepare fails is not added to the set.
  return impl_->file->prepare() == 0 &&
         set->add(*impl_->file, message, tag) == COMMIT_OK;
}

void NewFileWriter::discard() {
  if (impl_->file) impl_->file->discard();
  impl_->file.reset();
  impl_->failed = false;
}

std::optional<std::string> find_merge_input(const std::string& path) {
  // The lookup alone is not enough: a name that leads to something other than a regular file
  // counts as not found.
  const std::optional<std::string> found = find_base_file(path);
  if (found && is_regular_file(*found)) return found;
  return std::nullopt;
}
