#pragma once
// Reading a whole input file of the converters into memory, telling apart the
// three ways it can fail, so that each converter prints its own message.

#include <cstdint>
#include <string>
#include <vector>

enum WholeFileResult : int {
  WF_OK = 0,
  WF_CANNOT_OPEN = 1,
  WF_READ_ERROR = 2,
  WF_NO_MEMORY = 3,
};

// Reads the file at `path` (as it exists on disk) into `bytes`.
[[nodiscard]] WholeFileResult read_whole_file(const std::string& path,
                                              std::vector<std::uint8_t>& bytes);
