/*
 * Finds existing files whatever their case and replaces them through a scratch file. A
 * ReplacementWriter must go through begin(), then its writes, then commit(); before begin() there
 * is no State and the other calls return false.
 */
#include "lib/stats_file_io.h"

#include <cstdio>
#include <optional>

#include "platform/file_lookup.h"
#include "platform/pending_file.h"

std::string find_existing_file(const std::string& path) {
  const std::optional<std::string> found = find_base_file(path);
  if (!found || !is_regular_file(*found)) return "";
  return *found;
}

struct ReplacementWriter::State {
  explicit State(std::string target) : file(std::move(target)) {}
  PendingFile file;
};

ReplacementWriter::ReplacementWriter() = default;
// Defined here because the unique_ptr needs the complete State to delete it.
ReplacementWriter::~ReplacementWriter() = default;

bool ReplacementWriter::begin(const std::string& path) {
  // A rewrite keeps the name of the file it replaces; a new file and the
  // scratch file are named as the caller spelled them.
  const std::string existing = find_existing_file(path);
  state_ = std::make_unique<State>(existing.empty() ? path_for_create(path)
                                                    : existing);
  return state_->file.open() == 0;
}

bool ReplacementWriter::append(std::span<const std::uint8_t> bytes) {
  return state_ && state_->file.write(bytes) == 0;
}

bool ReplacementWriter::write_at(std::uint64_t offset,
                                 std::span<const std::uint8_t> bytes) {
  if (!state_ || state_->file.stream() == nullptr) return false;
  std::FILE* stream = state_->file.stream();
  // Earlier buffered bytes go out before the position moves, so their failure is noticed here.
  if (std::fflush(stream) != 0) return false;
  if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0)
    return false;
  const bool written = state_->file.write(bytes) == 0;
  // The position returns to the end even after a failed write, so that a later append() does not
  // land behind the patched bytes.
  return std::fseek(stream, 0, SEEK_END) == 0 && written;
}

bool ReplacementWriter::commit() {
  return state_ && state_->file.commit() == 0;
}

bool write_replacement(const std::string& path,
                       std::span<const std::uint8_t> bytes) {
  ReplacementWriter writer;
  // A failed step skips commit(), and the old file stays.
  return writer.begin(path) && writer.append(bytes) && writer.commit();
}
