/*
 * Creates one directory per process on demand, writes the inputs into it and turns a failed check
 * into an abort. The functions that touch files get their path from scratch_directory(), so
 * whichever runs first creates the directory and registers its removal. An abort skips exit
 * handlers, so a crashed run leaves its directory behind.
 */
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void remove_scratch_directory() {
  // The error_code overload keeps a failed removal from throwing while the process exits.
  std::error_code ignored;
  std::filesystem::remove_all(scratch_directory(), ignored);
}

}  // namespace

const std::string& scratch_directory() {
  static const std::string directory = [] {
    // Memory-backed when the machine has it: every input goes through a
    // file. FUZZ_SCRATCH_DIR lets run.sh collect what crashed runs leave.
    std::error_code error;
    const char* chosen = std::getenv("FUZZ_SCRATCH_DIR");
    const std::filesystem::path base =
        chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen)
        : std::filesystem::is_directory("/dev/shm", error)
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    // Lower case throughout: the programs lower-case the base names they
    // are given, as a DOS system would not notice.
    for (unsigned attempt = 0;; ++attempt) {
      const std::string name =
          "em_fuzz_" + std::to_string(getpid()) + "_" + std::to_string(attempt);
      const std::filesystem::path path = base / name;
      // mkdir both tests and claims the name, so an existing directory is never adopted. If
      // em_fuzz_812_0 is left from an earlier process 812, EEXIST leads to em_fuzz_812_1; any
      // other error aborts at once.
      if (mkdir(path.c_str(), 0700) == 0) return path.string();
      if (errno != EEXIST || attempt > 1000) {
        std::perror(path.c_str());
        std::abort();
      }
    }
  }();
  // Registered after directory is constructed, so at exit the handler runs before that string is
  // destroyed.
  static const bool registered = (std::atexit(remove_scratch_directory), true);
  (void)registered;
  return directory;
}

std::string write_scratch_file(std::string_view name,
                               std::span<const std::uint8_t> bytes) {
  std::string path = scratch_directory() + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also catches a write that fails only now.
  out.close();
  if (!out) return "";
  return path;
}

void write_fixed_file(std::string_view name, const std::string& bytes,
                      const char* what) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (write_scratch_file(name, {begin, bytes.size()}).empty())
    broken_promise(what);
}

bool skip_known_findings() {
  // Read once per process; even an empty value counts as set.
  static const bool skip = std::getenv("FUZZ_SKIP_KNOWN") != nullptr;
  return skip;
}

void broken_promise(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

bool no_temporary_left() {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(scratch_directory(), error)) {
    const std::string name = entry.path().filename().string();
    // The length test comes first because size() - 4 would wrap on a shorter name.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".###") == 0)
      return false;
  }
  return true;
}
