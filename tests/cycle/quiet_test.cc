// ECHOMAP_QUIET=1 on the whole nightly cycle: the banners and the notes that
// only report progress are gone, every report and every message of a failure
// stays as it was.

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Step {
  std::string program;
  std::vector<std::string> args;
  bool report;  // standard output is a report (else em_grow's progress)
};

RunResult run_in(const ScratchDir& dir, const Step& step, bool quiet) {
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"ECHOMAP_CHARSET", "utf-8"}};
  if (quiet) options.env.push_back({"ECHOMAP_QUIET", "1"});
  return run_program(step.program, step.args, options);
}

// The lines of `text` without those that start with one of the prefixes.
std::string without_lines(const std::string& text,
                          const std::vector<std::string>& prefixes) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    bool drop = false;
    for (const std::string& p : prefixes) drop = drop || line.starts_with(p);
    if (!drop) out += line;
    at = end;
  }
  return out;
}

TEST(QuietSwitch, LeavesOutBannersAndProgressOfAWholeCycle) {
  if (::access(program_path("echomap_sim").c_str(), X_OK) != 0)
    GTEST_SKIP() << "echomap_sim is not built";
  ScratchDir loud, quiet;
  for (const ScratchDir* dir : {&loud, &quiet}) {
    const RunResult sim = run_program(
        "echomap_sim", {"--seed=7", "--nodes=60", "--messages=80", "--weeks=3",
                        "--out=" + dir->path()});
    ASSERT_EQ(sim.exit_code, 0) << sim.err;
  }
  // truth.txt opens with a comment line, then "us", "link" and "area" lines.
  const std::string truth = loud.read("truth.txt");
  auto value = [&](const std::string& key) {
    const std::size_t at = truth.find("\n" + key + " ");
    const std::size_t from = at + key.size() + 2;
    return truth.substr(from, truth.find('\n', from) - from);
  };
  const std::string us = value("us");
  const std::string area = value("area");  // "<tag> <base>"
  const std::string base = area.substr(area.find(' ') + 1);
  const std::string link = value("link");

  const Step steps[] = {
      {"em_collect", {base, "root:" + us}, false},
      {"em_inbound", {"em_inbound.cfg", link, "root:" + us}, false},
      {"em_prune", {base, "nodelist/NODELIST"}, true},
      {"em_grow", {base}, false},
      {"em_draw", {base, "nodate"}, true},
      {"em_subs", {base}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.program);
    const RunResult a = run_in(loud, step, false);
    const RunResult b = run_in(quiet, step, true);
    EXPECT_EQ(a.exit_code, 0) << a.out << a.err;
    EXPECT_EQ(b.exit_code, a.exit_code);
    EXPECT_NE(a.err + (step.report ? "" : a.out), "");
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(b.out, step.report ? a.out : "");
  }
}

TEST(QuietSwitch, KeepsEveryMessageOfAFailure) {
  ScratchDir dir;
  const Step steps[] = {
      {"em_collect", {"nosuch", "root:1/1"}, false},
      {"em_inbound", {"nosuch.cfg"}, false},
      {"em_prune", {"nosuch", "NODELIST"}, false},
      {"em_grow", {"nosuch"}, false},
      {"em_draw", {"nosuch"}, true},
      {"em_draw", {}, true},  // the usage frame
      {"em_trfpack", {"nosuch"}, false},  // a note, yet exit code 0
  };
  // What the quiet run leaves out: the banner and the run header.
  const std::vector<std::string> notes = {"Пакет ECHOMAP", "= "};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.program + " " +
                 (step.args.empty() ? "" : step.args.front()));
    const RunResult a = run_in(dir, step, false);
    const RunResult b = run_in(dir, step, true);
    EXPECT_EQ(b.exit_code, a.exit_code);
    EXPECT_EQ(b.out, without_lines(a.out, notes));
    // The collector's header follows an empty line that goes with it.
    std::string expected = without_lines(a.err, notes);
    if (step.program == "em_collect" && expected.starts_with("\n"))
      expected.erase(0, 1);
    EXPECT_EQ(b.err, expected);
    EXPECT_NE(b.out + b.err, "");
  }
}

}  // namespace
