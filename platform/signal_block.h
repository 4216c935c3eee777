#pragma once
// Keeps signals off helper threads: a thread started while a SignalBlock
// lives in the starting thread inherits a mask that blocks every signal, so
// the run's signal handlers (the scratch-file cleanup among them) only ever
// run in the main thread, where the state they read is changed with them
// blocked.

#include <signal.h>

class SignalBlock {
 public:
  // Blocks every signal that can be blocked in the calling thread.
  SignalBlock();
  // Restores the calling thread's mask as it was.
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_{};
  bool restore_ = false;
};
