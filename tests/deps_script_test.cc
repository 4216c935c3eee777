// tools/deps.sh, the check of what the build needs, on a machine whose PATH
// lacks every tool: it names the missing packages in the one apt-get line to
// run and fails, instead of letting make stop at "cmake: not found".
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace {

RunResult deps(const std::string& set, const std::string& path) {
  // /bin/sh is given by its full path: the PATH under test holds nothing.
  const std::string command = "cd '" ECHOMAP_SOURCE_DIR "' && env -i PATH='" +
                              path + "' /bin/sh tools/deps.sh " + set +
                              " 2>&1; echo \"rc=$?\"";
  RunResult result;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      result.out.append(buffer, n);
    pclose(pipe);
  }
  return result;
}

TEST(DepsScript, NamesTheMissingToolsInOneAptGetLine) {
  struct Case {
    const char* set;
    const char* packages;  // the start of the list, in the script's order
  };
  const Case cases[] = {
      {"demo", "g++ cmake ninja-build make"},
      {"test", "g++ cmake ninja-build make"},
      {"deb", "g++ cmake ninja-build make"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    const RunResult r = deps(c.set, "/nonexistent");
    EXPECT_NE(r.out.find(std::string("missing for \"make ") + c.set + "\": " +
                         c.packages),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string("\n  sudo apt-get install -y ") +
                         c.packages),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("rc=1\n"), std::string::npos) << r.out;
  }
  // The deb set adds the packaging tools; the demo set does not.
  EXPECT_NE(deps("deb", "/nonexistent").out.find("dpkg-dev"), std::string::npos);
  EXPECT_EQ(deps("demo", "/nonexistent").out.find("dpkg-dev"), std::string::npos);
}

TEST(DepsScript, RefusesAnUnknownSet) {
  const RunResult r = deps("everything", "/nonexistent");
  EXPECT_EQ(r.out,
            "deps.sh: unknown set \"everything\" (demo, test, deb or ci)\n"
            "rc=2\n");
}

}  // namespace
