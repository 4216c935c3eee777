#pragma once
// Result codes shared by the whole library. Operations return 0 for success
// and one of these small numbers for a failure, after printing their own
// message; callers pass the code up and only main() turns it into an exit
// code. The values are part of the interface: never renumber them.

enum ResultCode : int {
  RC_OK = 0,
  RC_FAILED = 1,         // any failure without a more specific code
  RC_NO_MEMORY = 5,      // an allocation failed
  RC_FILE_ERROR = 7,     // a file cannot be opened or read
  RC_SCRATCH_WRITE = 11  // a write to a scratch file failed
};
