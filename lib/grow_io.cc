/*
 * Prints through the shared text output, reads whole files and replaces files by way of a second
 * name. Reads and rewrites look a name up with find_base_file first, so an existing file keeps its
 * own spelling. A KeptOriginal must be built before the new file is put in place, since its
 * constructor links the old content.
 */
#include "lib/grow_io.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/file_lookup.h"
#include "platform/pending_file.h"
#include "platform/text_out.h"

void print_text(std::string_view text) { text_stdout().write(text); }

void print_with_name(const char* format, const std::string& raw) {
  text_stdout().print(format, raw.c_str());
}

int read_whole_file(const std::string& name, std::vector<std::uint8_t>& bytes) {
  const std::string path = find_base_file(name).value_or(name);
  if (!is_regular_file(path)) return READ_CANNOT_OPEN;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return READ_CANNOT_OPEN;
  int result = READ_OK;
  const std::optional<std::int64_t> length = file_length(path);
  if (!length) result = READ_FAILED;
  if (result == READ_OK) {
    // Both exceptions are turned into a result here so that fclose is still reached.
    try {
      bytes.resize(static_cast<std::size_t>(*length));
    } catch (const std::bad_alloc&) {
      result = READ_NO_MEMORY;
    } catch (const std::length_error&) {
      result = READ_NO_MEMORY;
    }
  }
  // An empty file skips fread, and a short read counts as a failure, after which bytes may hold
  // partial data.
  if (result == READ_OK && !bytes.empty() &&
      std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    result = READ_FAILED;
  std::fclose(file);
  return result;
}

std::string replacement_target(const std::string& name) {
  const std::optional<std::string> existing = find_base_file(name);
  return existing ? *existing : path_for_create(name);
}

bool write_replacing(const std::string& name,
                     const std::vector<std::uint8_t>& bytes) {
  const std::string target = replacement_target(name);
  PendingFile file(target);
  if (file.open() != 0) return false;
  if (file.write(std::span<const std::uint8_t>(bytes)) != 0) return false;
  return file.commit() == 0;
}

KeptOriginal::KeptOriginal(std::string path)
    : path_(follow_links(path)) {
  std::error_code error;
  had_original_ = std::filesystem::is_regular_file(path_, error);
  if (!had_original_) return;
  // A private second name: it fits wherever the file's own name fits, and
  // no other run holds it.
  for (int attempt = 0; attempt < 100 && !kept_ok_; ++attempt) {
    kept_ = private_name_beside(path_, ".old");
    // The block spans link and registration, as a signal between them could leave a link that the
    // scratch list does not know.
    const CleanupSignalBlock block;
    std::filesystem::create_hard_link(path_, kept_, error);
    kept_ok_ = !error;
    if (kept_ok_) scratch_register(kept_);
    // Only a name already taken is worth another attempt; success and other errors both end the
    // loop.
    if (error != std::errc::file_exists) break;
  }
}

KeptOriginal::~KeptOriginal() {
  if (kept_ok_) scratch_remove(kept_);
}

void KeptOriginal::restore() {
  std::error_code error;
  if (!had_original_) {
    std::filesystem::remove(path_, error);
    return;
  }
  if (!kept_ok_) return;
  std::filesystem::rename(kept_, path_, error);
  if (!error) {
    scratch_unregister(kept_);
    // With the flag cleared, the destructor does not try to remove the name that was just renamed
    // away.
    kept_ok_ = false;
  }
}
