// Any bytes as a mail packet, read the way em_inbound reads one: the header,
// then message after message until the end or the first error, each text
// cut into lines and scanned as a message of a configured area. Nothing may
// crash, hang or read outside its buffers.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inbound/inbound_scan.h"
#include "inbound/packet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static QuietLog log;
  const std::string path = write_scratch_file("fuzz.pkt", {data, size});
  if (path.empty()) return 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  ScanFileWriter scan;
  if (!scan.open(scratch_directory() + "/em_inbound.$$$")) {
    std::fclose(file);
    return 0;
  }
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
    require(reader.offset() == PACKET_HEADER_SIZE, "header offset");
    std::vector<char> text;
    for (int area = 0;; area = (area + 1) % 3) {
      const std::uint32_t before = reader.offset();
      if (reader.next_message(text) != PKT_OK) break;
      require(reader.offset() > before, "a message that takes no bytes");
      require(!text.empty() && text.back() == '\0', "text without its NUL");
      FullAddr origin;
      if (scan_area_message(text, area, origin, scanner) != SCAN_OK) break;
    }
  }
  std::fclose(file);
  (void)scan.close();
  return 0;
}
