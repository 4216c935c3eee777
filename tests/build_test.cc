// The test tree builds and runs; real module tests sit beside this file.
#include <gtest/gtest.h>

TEST(Build, TestsRun) { SUCCEED(); }
