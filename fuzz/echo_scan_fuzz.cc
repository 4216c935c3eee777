// Any bytes as the texts of a Squish area's messages (split at 0xFE bytes,
// newest first), scanned the way em_collect scans them: SEEN-BY, PATH and
// Origin lines, one record per entry node, the lists in a scratch file. The
// records must point at lists inside the scratch file whose PATH begins with
// the record's entry node.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "fuzz/fuzz_support.h"
#include "lib/echo_scan.h"

namespace {

constexpr char MESSAGE_SEPARATOR = '\xFE';

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_records(const SeenRecordList& collected,
                   const std::vector<std::uint8_t>& lists) {
  for (const SeenElement& e : collected.elements()) {
    const SeenRecord& rec = e.rec;
    require(rec.path_count >= 1, "a record without PATH");
    const std::uint64_t end =
        std::uint64_t{rec.offset} +
        4 * (std::uint64_t{rec.seen_count} + rec.path_count);
    require(end <= lists.size(), "a record's lists past the scratch file");
    const std::uint8_t* first_path =
        lists.data() + rec.offset + 4 * std::size_t{rec.seen_count};
    const NodeAddr entry{load_u16le(first_path), load_u16le(first_path + 2)};
    require(entry == rec.addr, "PATH does not begin with the entry node");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Known: an empty text without a data pointer (regressions/echo_scan.hex).
  if (size == 0 && skip_known_findings()) return 0;
  static QuietLog log;
  const std::string scan_path = scratch_directory() + "/scan.$$$";
  ScanFileWriter scan;
  if (!scan.open(scan_path)) return 0;

  const NodeAddr node_list[] = {{463, 68}, {5020, 52}, {5020, 1000}};
  ScanSettings settings;
  settings.root = {5020, 52};
  settings.node_list = node_list;
  settings.collect_seen = size == 0 || (data[0] & 0x80) == 0;
  SeenRecordList collected;

  std::vector<char> text(reinterpret_cast<const char*>(data),
                         reinterpret_cast<const char*>(data) + size);
  std::size_t begin = 0;
  long number = 1;
  while (begin <= text.size()) {
    const auto sep = std::find(text.begin() + static_cast<long>(begin),
                               text.end(), MESSAGE_SEPARATOR);
    const std::size_t end = static_cast<std::size_t>(sep - text.begin());
    TrafficRecord traffic;
    const std::string_view message(text.data() + begin, end - begin);
    const int result = scan_message(message, number, 86400 * number, collected,
                                    &traffic, scan, settings, log);
    require(result == SCAN_OK, "scan of a small message fails");
    require(traffic.size == message.size(), "traffic size is not the length");
    begin = end + 1;
    ++number;
  }
  if (!scan.close()) return 0;
  check_records(collected, read_file(scan_path));
  return 0;
}
