#pragma once
// How many processors this process may run on.

// The processors the process is allowed to use (a taskset or a cgroup's cpu
// set counts, not only the processors the machine has); at least 1.
unsigned usable_processors();
