#pragma once
// The pass-wise form of the package's Shell sort now lives with the sort
// itself in lib/echo_sort.h; this header stays for the callers that still
// include it by this name.

#include "lib/echo_sort.h"
