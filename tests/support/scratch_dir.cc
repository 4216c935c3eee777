/*
 * Creates a uniquely named directory and works on files in it by names relative to that directory.
 * Bytes pass through in binary mode, so line ends and NULs survive a write and a read. The
 * destructor removes the whole tree.
 */
#include "tests/support/scratch_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would land in the root. mkdtemp
  // replaces the six X in this string itself, so it must be writable.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/echomap-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error code does not report a failed removal by throwing, which would end
  // the process when leaving a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return path_ + "/" + name; }

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path target(file(name));
  // Lets a name such as "a/b.txt" work without creating "a" first. An existing file is replaced.
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ScratchDir::write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  write(name, std::string(bytes.begin(), bytes.end()));
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  // A missing file and an empty one look the same here; exists() tells them apart.
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const {
  std::error_code ignored;
  return std::filesystem::exists(file(name), ignored);
}

namespace {

bool is_lock_file(const std::string& name) { return name.ends_with(".lock"); }

}  // namespace

std::vector<std::string> ScratchDir::list() const {
  std::vector<std::string> names;
  // Looks at the top level only, so a subdirectory appears as one name. The iteration order is
  // unspecified, hence the sort before returning.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    if (!is_lock_file(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ScratchDir::lock_files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    if (is_lock_file(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}
