#pragma once
// Writes archives for the tests of bundles and compressed nodelists with
// libarchive's writing side (the code under test only reads), and with the
// `zip` program where a test wants an archive made by a real archiver.

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveEntry {
  std::string name;
  std::string bytes;
  std::int64_t mtime = 1700000000;  // 2023-11-14, any fixed time
};

enum class ArchiveKind {
  ZIP,          // deflate
  ZIP_STORED,   // no compression
  TAR_GZ,
  SEVEN_ZIP,
};

// The archive's bytes, the entries in the order given.
std::string write_archive(const std::vector<ArchiveEntry>& entries,
                          ArchiveKind kind = ArchiveKind::ZIP);

// Runs `zip -q -X -j <archive> <files...>` in `dir`; the exit code of zip
// (127 when it cannot be started).
int run_zip(const std::string& dir, const std::string& archive,
            const std::vector<std::string>& files);
