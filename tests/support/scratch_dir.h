#pragma once
// A temporary directory for one test, removed with everything in it when the
// guard goes, even after a failed assertion.

#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;

  void write(const std::string& name, const std::string& bytes) const;
  void write(const std::string& name, const std::vector<unsigned char>& bytes) const;
  // Whole file as bytes; "" if it does not exist.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of the entries of the directory, sorted, without the lock files of
  // the bases ("*.lock"): every writer creates one and never removes it, so
  // they belong to no particular run. lock_files() lists them.
  std::vector<std::string> list() const;
  std::vector<std::string> lock_files() const;

 private:
  std::string path_;
};
