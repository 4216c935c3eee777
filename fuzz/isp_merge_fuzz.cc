// Any bytes as the old .isp that a collector's run is merged into
// (update_isp, as em_collect calls it; the first byte picks the age limit
// and the node list). The run brings three records whose lists lie in a
// well-formed scratch file. A merge either writes a sound .isp holding every
// record of the run, or fails with the old file as it was and no temporary
// file left.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/isp_file.h"
#include "lib/isp_merge.h"

namespace {

struct RunRecord {
  NodeAddr addr;
  std::vector<NodeAddr> seen;
  std::vector<NodeAddr> path;
};

const std::vector<RunRecord>& run_records() {
  static const std::vector<RunRecord> records = {
      {{463, 68}, {{463, 68}, {5020, 52}}, {{463, 68}, {5020, 52}}},
      {{5020, 1}, {{5020, 1}}, {{5020, 1}, {5020, 52}}},
      {{65535, 65535}, {}, {{65535, 65535}}},
  };
  return records;
}

// The scratch file of the run, written once; the offset of each record's
// lists.
const std::vector<std::uint32_t>& run_offsets() {
  static const std::vector<std::uint32_t> offsets = [] {
    std::vector<std::uint32_t> result;
    ScanFileWriter scan;
    require(scan.open(scratch_directory() + "/run.$$$"), "scan file");
    for (const RunRecord& r : run_records()) {
      result.push_back(static_cast<std::uint32_t>(scan.position()));
      for (const NodeAddr a : r.seen) require(scan.write_addr(a), "scan");
      for (const NodeAddr a : r.path) require(scan.write_addr(a), "scan");
    }
    require(scan.close(), "scan file");
    return result;
  }();
  return offsets;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr TimeValue NOW = 1'800'000'000;

void check_merged(const std::vector<std::uint8_t>& written) {
  IspData data;
  require(decode_isp(written, data) == ISP_OK,
          "the merge wrote a damaged file");
  std::unordered_set<std::uint32_t> nodes;
  for (const IspNode& node : data.nodes)
    require(nodes.insert(std::uint32_t{node.addr.net} << 16 | node.addr.node)
                .second,
            "a node with two records");
  for (const RunRecord& r : run_records()) {
    bool found = false;
    for (const IspNode& node : data.nodes) {
      if (node.addr != r.addr) continue;
      require(!found, "a run record written twice");
      found = true;
      require(node.date == NOW, "a run record with another date");
      require(!node.path.empty() && node.path.front() == r.addr,
              "a run record's PATH lost its entry node");
    }
    require(found, "a run record was not written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> old_bytes(data + 1, size - 1);
  const std::string dir = scratch_directory();
  IspNames names;
  names.path = dir + "/area.isp";
  names.shown = "area.isp";
  names.scan_path = dir + "/run.$$$";
  const std::vector<std::uint32_t>& offsets = run_offsets();
  if (write_scratch_file("area.isp", old_bytes).empty()) return 0;

  SeenRecordList list;
  for (std::size_t i = 0; i < run_records().size(); ++i) {
    const RunRecord& r = run_records()[i];
    const SeenRecord rec{r.addr, NOW, offsets[i],
                         static_cast<std::uint16_t>(r.seen.size()),
                         static_cast<std::uint16_t>(r.path.size())};
    if (list.append(0, rec) != SCAN_OK) return 0;
  }
  IspMergeSettings settings;
  settings.delete_scan_file = false;
  settings.now = NOW;
  if (data[0] & 1) settings.age_limit = data[0] >> 1;
  const NodeAddr node_list[] = {{463, 68}, {5020, 52}};
  const std::span<const NodeAddr> nodes =
      (data[0] & 2) ? std::span<const NodeAddr>(node_list)
                    : std::span<const NodeAddr>();
  const NodeAddr root = (data[0] & 4) ? NodeAddr{5020, 52} : NodeAddr{};

  static QuietLog log;
  const int result = update_isp(names, list, root, nodes, settings, log);
  require(no_temporary_left(), "temporary file left");
  const std::vector<std::uint8_t> after = read_file(names.path);
  if (result == 0) {
    check_merged(after);
    return 0;
  }
  require(result == 1, "unknown result");
  require(std::equal(after.begin(), after.end(), old_bytes.begin(),
                     old_bytes.end()),
          "a failed merge changed the old file");
  return 0;
}
