#pragma once
// File names and safe replacement shared by the .isp and .trf modules: where
// an existing file lies, and how a new one takes its place.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The name under which a normal file for path exists (exact name first, then
// each component case-insensitively), or "" when there is none.
std::string find_existing_file(const std::string& path);

// A replacement of one statistics file under construction. begin() creates
// the scratch file; commit() flushes it and renames it over the file it
// replaces (an existing file keeps its name, whatever its case). Until
// commit() succeeds the old file is untouched, and a writer destroyed
// earlier, or a run interrupted by a signal, leaves no scratch file behind.
class ReplacementWriter {
 public:
  ReplacementWriter();
  ~ReplacementWriter();
  ReplacementWriter(const ReplacementWriter&) = delete;
  ReplacementWriter& operator=(const ReplacementWriter&) = delete;

  [[nodiscard]] bool begin(const std::string& path);
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);
  // Overwrites bytes already written (the final header of a .trf).
  [[nodiscard]] bool write_at(std::uint64_t offset,
                              std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// begin, append, commit in one step.
[[nodiscard]] bool write_replacement(const std::string& path,
                                     std::span<const std::uint8_t> bytes);
