// The night batch shipped in examples/night, run on a copy of the sample
// network with the programs of this build: quiet when all is well, and a
// failed report leaves yesterday's file in place.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The script with its settings pointed into the scratch copy.
std::string configured_script(const std::string& dir) {
  std::istringstream lines(read_file(fs::path(ECHOMAP_SOURCE_DIR) /
                                     "examples/night/night-at-the-node.sh"));
  const std::pair<const char*, std::string> settings[] = {
      {"ME=", "4536/68"},
      {"ECHO=", dir + "/echo"},
      {"REPORTS=", dir + "/reports"},
      {"NODELIST=", dir + "/nodelist/NODELIST"},
      {"LINKS_LST=", dir + "/links.lst"},
      {"LOG=", dir + "/echomap.log"},
      {"AREAS=", "\"sim.general sim.tech\""},
  };
  std::string out, line;
  while (std::getline(lines, line)) {
    for (const auto& [name, value] : settings)
      if (line.starts_with(name)) line = name + value;
    out += line + "\n";
  }
  return out;
}

struct Night {
  ScratchDir dir;
  Night() {
    fs::copy(fs::path(ECHOMAP_SOURCE_DIR) / "examples/sample-net", dir.path(),
             fs::copy_options::recursive);
    fs::create_directory(dir.file("reports"));
    dir.write("night.sh", configured_script(dir.path()));
  }
  RunResult run() const {
    // The batch finds the programs on PATH, as an installed package would.
    const std::string command =
        "cd '" + dir.path() + "' && env -i PATH='" ECHOMAP_BIN_DIR
        ":/usr/bin:/bin' TZ=UTC /bin/sh night.sh >out 2>err; echo $?";
    RunResult result;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
      char status[16] = {};
      if (std::fgets(status, sizeof status, pipe)) result.exit_code = std::atoi(status);
      pclose(pipe);
    }
    result.out = dir.read("out");
    result.err = dir.read("err");
    return result;
  }
};

TEST(NightScript, RunsQuietlyAndWritesEveryReport) {
  Night night;
  const RunResult r = night.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* area : {"sim.general", "sim.tech"}) {
    for (const char* kind : {".tree", ".subs", ".traffic", ".route"}) {
      SCOPED_TRACE(std::string(area) + kind);
      EXPECT_NE(night.dir.read(std::string("reports/") + area + kind), "");
      EXPECT_FALSE(night.dir.exists(std::string("reports/") + area + kind + ".new"));
    }
  }
  // The tree report is what em_draw prints, in code page 866 (no locale).
  RunOptions options;
  options.cwd = night.dir.path();
  const RunResult draw = run_program("em_draw", {"echo/sim.general"}, options);
  EXPECT_EQ(night.dir.read("reports/sim.general.tree"), draw.out);
}

TEST(NightScript, AFailedReportKeepsYesterdaysFile) {
  Night night;
  night.dir.write("reports/sim.tech.route", "yesterday\n");
  night.dir.write("links.lst", "4536/4\n9999/9\n");  // not in the tree
  const RunResult r = night.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(night.dir.read("reports/sim.tech.route"), "yesterday\n");
  EXPECT_FALSE(night.dir.exists("reports/sim.tech.route.new"));
  // The failure and em_via's own message reach the mail of the batch.
  EXPECT_NE(r.err.find("sim.tech.route kept\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("9999/9"), std::string::npos) << r.err;
  // The other reports were written all the same.
  EXPECT_NE(night.dir.read("reports/sim.tech.tree"), "");
}

}  // namespace
