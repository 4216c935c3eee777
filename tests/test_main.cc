// The main of every test binary. The programs read the charset, the quiet
// switch and the time zone from the environment, and so do the tests that
// call the output layer in-process; each test binary therefore starts from
// the same values whatever the shell that runs it has set: UTC, no locale
// (code page 866 unless a test asks for another charset), not quiet. Tests
// that need other values set them for the run they make.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  for (const char* name :
       {"LC_ALL", "LC_CTYPE", "LANG", "ECHOMAP_CHARSET", "ECHOMAP_QUIET"})
    unsetenv(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
