/*
 * Prepares test data by running the real programs in a scratch directory, each through step(),
 * which adds the exit code and output to a log. For the sample network, truth.txt supplies our
 * address, the links and the area bases that become program arguments. Collecting comes before
 * em_grow in both functions.
 */
#include "tests/support/sample_net.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace {

bool step(const std::string& program, const std::vector<std::string>& args,
          const std::string& cwd, std::string& log) {
  RunOptions options;
  options.cwd = cwd;
  const RunResult r = run_program(program, args, options);
  log += program + " exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
  return r.exit_code == 0;
}

}  // namespace

SampleNet collect_sample_net(const ScratchDir& dir) {
  SampleNet net;
  const std::filesystem::path sample =
      std::filesystem::path(ECHOMAP_SOURCE_DIR) / "examples" / "sample-net";
  // Copies the contents of the sample directory, not the directory itself, and throws if that
  // fails.
  std::filesystem::copy(sample, dir.path(),
                        std::filesystem::copy_options::recursive);
  std::ifstream truth(dir.file("truth.txt"));
  std::string line;
  std::string us;
  std::string links;
  while (std::getline(truth, line)) {
    std::istringstream words(line);
    std::string key, a, b;
    // Words missing from a line leave their strings empty. The base name is the third word of an
    // "area" line, while "us" and "link" use the second.
    words >> key >> a >> b;
    if (key == "us") us = a;
    // Two links a and b become the single argument "a,b".
    if (key == "link") links += (links.empty() ? "" : ",") + a;
    if (key == "area") net.bases.push_back(b);
  }
  // A missing or empty truth.txt leaves no bases and so counts as a failure. Below, step() stands
  // before && so that later programs still run after a failure and the log shows them all.
  bool ok = !net.bases.empty();
  for (const std::string& base : net.bases)
    ok = step("em_collect", {base, "root:" + us}, dir.path(), net.log) && ok;
  ok = step("em_inbound", {"em_inbound.cfg", links, "root:" + us}, dir.path(),
            net.log) && ok;
  for (const std::string& base : net.bases)
    ok = step("em_grow", {base}, dir.path(), net.log) && ok;
  net.ok = ok;
  return net;
}

std::string collect_real_base(const ScratchDir& dir, std::string& log) {
  const std::string samples = shared_samples_dir();
  if (samples.empty()) return "";
  const std::string base = samples + "/bases/ru.linux.chainik/ru.linux.chainik";
  // Throws if the link already exists, so a scratch directory can serve only one call.
  std::filesystem::create_symlink(base + ".sqd", dir.file("chainik.sqd"));
  std::filesystem::create_symlink(base + ".sqi", dir.file("chainik.sqi"));
  // A failed program also gives "", so the log is what tells this from absent samples.
  if (!step("em_collect", {"chainik", "root:5020/12000"}, dir.path(), log))
    return "";
  if (!step("em_grow", {"chainik"}, dir.path(), log)) return "";
  return "chainik";
}
