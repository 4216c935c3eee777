#pragma once
// A limit on the size of the files that programs started by run_program()
// may write, so that the tests can make a write fail half-way on purpose.
// While a FileSizeLimit lives, a write that would make a file longer than
// the limit fails with EFBIG (SIGXFSZ is ignored, and children inherit both
// the limit and the ignored signal). Pipes and terminals are not limited, so
// the captured output is whole.

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  struct sigaction old_action_ {};
};
