// libFuzzer target for the packet reader: any bytes as a packet, read the
// way em_inbound reads one (header, then message after message until the end
// or the first error), every text matched against an area and scanned.
// Nothing may crash, hang or read outside its buffers.
//
// Build and run (clang with libFuzzer, from the top of the source tree):
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. \
//     inbound/fuzz/packet_reader_fuzz.cc inbound/packet_reader.cc \
//     inbound/inbound_scan.cc lib/*.cc platform/*.cc -o build/packet_fuzz
//   build/packet_fuzz -max_total_time=60 -max_len=4096

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "inbound/inbound_scan.h"
#include "inbound/packet_reader.h"

namespace {

class QuietLog : public CollectorLog {
 public:
  void end_progress() override {}
  void log(std::string_view) override {}
  void err(std::string_view) override {}
  void out(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  static QuietLog log;
  static ScanFileWriter scan;
  if (!scan.is_open() && !scan.open("/dev/null")) return 0;
  SeenRecordList records;
  const NodeAddr node_list[] = {{100, 1}, {100, 2}};
  InboundScanner scanner;
  scanner.root = {100, 1};
  scanner.node_list = node_list;
  scanner.records = &records;
  scanner.scan = &scan;
  scanner.log = &log;

  PacketReader reader(file);
  PacketAddresses addrs;
  if (reader.read_header(addrs) == PKT_OK) {
    std::vector<char> text;
    while (reader.next_message(text) == PKT_OK) {
      FullAddr origin;
      if (scan_area_message(text, static_cast<int>(text.size() % 3), origin,
                            scanner) != SCAN_OK)
        break;
    }
  }
  std::fclose(file);
  return 0;
}
