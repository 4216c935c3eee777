#pragma once
// How one em_inbound run keeps off other runs and makes its updates one
// commit: the locks of all its areas' bases, taken before anything is read
// and held to the end; the settling of a commit that an earlier run left
// half done; and the commit of every area's new files at the end (all of
// them or none, platform/commit_set.h), journalled in
// "<configuration file>.journal".

#include <string>

#include "inbound/inbound_config.h"
#include "inbound/inbound_log.h"
#include "platform/base_lock.h"
#include "platform/commit_set.h"

// The journal of the run's commit.
std::string journal_path_for(const std::string& config_file);

// Locks every area's base exclusively, in the set's fixed order. Returns 0,
// or EXIT_COLLECT after the message.
[[nodiscard]] int lock_areas(const InboundConfig& config, BaseLockSet& locks);

// Undoes the commit that an interrupted run left in the journal, saying so
// on the log. Returns 0, or EXIT_COLLECT after the message (a damaged
// journal, or an undo that failed: the files are then left as they are for
// the sysop to look at).
[[nodiscard]] int settle_interrupted_commit(const std::string& journal,
                                            InboundLog& log);

// The end of the run: with no failure so far, commits every new file (a
// step that fails puts every old file back and adds its tag to the exit
// code, after the entry's message); after a failure, commits nothing, so
// that a retry on the same packets gives the files of one clean run.
// Returns the exit code.
[[nodiscard]] int finish_commit(CommitSet& commit, int exit_code,
                                const std::string& journal, InboundLog& log);
