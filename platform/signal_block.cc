/*
 * Blocks the thread's signals and restores the old mask only if that succeeded.
 */
#include "platform/signal_block.h"

#include <pthread.h>

SignalBlock::SignalBlock() {
  sigset_t all;
  sigfillset(&all);
  restore_ = pthread_sigmask(SIG_BLOCK, &all, &old_) == 0;
}

SignalBlock::~SignalBlock() {
  if (restore_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}
