#pragma once
// The well-formed inputs the seed generator writes and the Squish targets
// pair with their fuzzed file, built with the test fixture writers so that
// they follow the formats rather than the readers.

#include <string>

#include "tests/support/squish_writer.h"

// Three echomail messages (SEEN-BY, PATH, Origin), a deleted one's free
// frame, kludges in the control information.
SquishFixture squish_seed_base();
