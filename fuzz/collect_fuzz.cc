// Any bytes as the .sqd of the area em_collect reads, beside a fixed
// well-formed .sqi, run through the whole of em_collect's work: the base,
// the scan of every message text, the merges into new .isp and .trf files.
// Whatever the base holds, the run ends with one of its exit codes, and a
// run that succeeds leaves statistics files that read back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "collect/collect_run.h"
#include "fuzz/fuzz_fixtures.h"
#include "fuzz/fuzz_support.h"
#include "lib/isp_file.h"
#include "lib/trf_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const SquishFixtureFiles files = squish_fixture_bytes(squish_seed_base());
  write_fixed_file("area.sqi", files.sqi,
                   "cannot write the fixed Squish index");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string base = scratch_directory() + "/area";
  std::error_code ignored;
  // Every run starts without statistics, so that it reads every message.
  std::filesystem::remove(base + ".isp", ignored);
  std::filesystem::remove(base + ".trf", ignored);
  if (write_scratch_file("area.sqd", {data, size}).empty()) return 0;

  const int exit_code =
      run_collect({base, "log:" + scratch_directory() + "/collect.log"});
  require(exit_code == COLLECT_OK || exit_code == COLLECT_BAD_HEADER ||
              exit_code == COLLECT_BASE_FAILED ||
              exit_code == COLLECT_TRF_FAILED ||
              exit_code == COLLECT_ISP_FAILED ||
              exit_code == (COLLECT_TRF_FAILED | COLLECT_ISP_FAILED),
          "an exit code em_collect does not have");
  require(!std::filesystem::exists(base + ".$$$") &&
              !std::filesystem::exists(base + ".###"),
          "a scratch file left behind");
  if (exit_code != COLLECT_OK) return 0;
  IspData isp;
  const int isp_read = read_isp_file(base + ".isp", isp);
  require(isp_read == ISP_OK || isp_read == ISP_MISSING,
          "the written .isp does not read");
  std::unordered_set<std::uint32_t> nodes;
  for (const IspNode& node : isp.nodes)
    require(nodes.insert(std::uint32_t{node.addr.net} << 16 | node.addr.node)
                .second,
            "a node with two records");
  TrfData trf;
  const int trf_read = read_trf_file(base + ".trf", trf);
  require(trf_read == TRF_OK || trf_read == TRF_MISSING,
          "the written .trf does not read");
  std::filesystem::remove(scratch_directory() + "/collect.log", ignored);
  return 0;
}
