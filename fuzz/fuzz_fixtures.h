#pragma once
// The well-formed inputs the seed generator writes and the message-base
// targets pair with their fuzzed file, built with the test fixture writers so that
// they follow the formats rather than the readers.

#include <string>

#include "tests/support/jam_writer.h"
#include "tests/support/msg_writer.h"
#include "tests/support/squish_writer.h"

// Three echomail messages (SEEN-BY, PATH, Origin), a deleted one's free
// frame, kludges in the control information.
SquishFixture squish_seed_base();

// The same messages as a JAM tosser stores them, with a deleted message and
// an index record without a header between them.
JamFixture jam_seed_base();

// The same messages as *.MSG files (numbers 2, 3, 4), the first with date
// stamps, the second with the FTS-0001 zones and points, the third without
// a final NUL.
std::vector<MsgFixtureMessage> msg_seed_messages();
