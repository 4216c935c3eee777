/*
 * Builds archives in memory through libarchive, or on disk by running the zip program in a child
 * process. The two ways report failure differently: write_archive() throws through check(), while
 * run_zip() returns an exit code.
 */
#include "tests/support/bundle_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Anything but ARCHIVE_OK throws, warnings included.
void check(int rc, archive* a) {
  if (rc != ARCHIVE_OK)
    throw std::runtime_error(std::string("archive writer: ") +
                             archive_error_string(a));
}

}  // namespace

std::string write_archive(const std::vector<ArchiveEntry>& entries,
                          ArchiveKind kind) {
  archive* a = archive_write_new();
  switch (kind) {
    case ArchiveKind::ZIP:
      check(archive_write_set_format_zip(a), a);
      break;
    case ArchiveKind::ZIP_STORED:
      check(archive_write_set_format_zip(a), a);
      // The option is addressed to the zip writer, so the format has to be set first.
      check(archive_write_set_options(a, "zip:compression=store"), a);
      break;
    case ArchiveKind::TAR_GZ:
      check(archive_write_set_format_pax_restricted(a), a);
      check(archive_write_add_filter_gzip(a), a);
      break;
    case ArchiveKind::SEVEN_ZIP:
      check(archive_write_set_format_7zip(a), a);
      break;
  }
  // Generous: the tests' archives are small.
  std::string out(std::size_t{64} << 20, '\0');
  std::size_t used = 0;
  check(archive_write_open_memory(a, out.data(), out.size(), &used), a);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, e.mtime, 0);
    check(archive_write_header(a, entry), a);
    // A short write counts as failure too; check() is given a fatal code just to throw with the
    // archive's own message.
    if (!e.bytes.empty() &&
        archive_write_data(a, e.bytes.data(), e.bytes.size()) !=
            static_cast<la_ssize_t>(e.bytes.size()))
      check(ARCHIVE_FATAL, a);
    archive_entry_free(entry);
  }
  // Closing writes what ends the archive, such as a zip's central directory, so `used` is final
  // only after it.
  check(archive_write_close(a), a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

int run_zip(const std::string& dir, const std::string& archive,
            const std::vector<std::string>& files) {
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    // The child changes directory first, so relative names of the archive and the files are
    // resolved in `dir`.
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<const char*> argv{"zip", "-q", "-X", "-j", archive.c_str()};
    for (const std::string& f : files) argv.push_back(f.c_str());
    argv.push_back(nullptr);
    execvp("zip", const_cast<char* const*>(argv.data()));
    // Reached only if execvp() fails. _exit() keeps the child from flushing stdio buffers copied
    // from the parent or running its exit handlers.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 127;
  // A zip ended by a signal has no exit code and also gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
