// Any bytes as a mail packet, read the way em_inbound reads one: the header,
// then message after message until the end or the first error, each text
// cut into lines and scanned as a message of a configured area. Nothing may
// crash, hang or read outside its buffers. The same bytes read in memory
// give the same results, texts and offsets as read from the file.
//
// The reader refills a 64 KiB buffer, far more than a fuzzer's input. When
// the first byte is odd, a filler message follows the packet header, sized
// so that the reader's first refill falls (byte 0 / 2) bytes into what
// follows; the rest of the input then straddles the refill.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inbound/inbound_scan.h"
#include "inbound/packet_reader.h"

namespace {

constexpr std::size_t READER_BUFFER = 64 * 1024;

// The packet of an input: byte 0 chooses the filler, the rest is the packet.
std::vector<std::uint8_t> packet_of(const std::uint8_t* data,
                                    std::size_t size) {
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (!(data[0] & 1) || rest.size() < PACKET_HEADER_SIZE)
    return {rest.begin(), rest.end()};
  std::vector<std::uint8_t> packet(rest.begin(),
                                   rest.begin() + PACKET_HEADER_SIZE);
  // Type 2, the fixed fields, empty to, from and subject, text, NUL.
  const std::size_t text_length = READER_BUFFER - PACKET_HEADER_SIZE - 2 -
                                  PACKED_FIXED_SIZE - 3 - 1 - (data[0] >> 1);
  packet.push_back(2);
  packet.push_back(0);
  packet.insert(packet.end(), PACKED_FIXED_SIZE + 3, 0);
  for (std::size_t i = 0; i < text_length; ++i)
    packet.push_back(i % 64 == 63 ? '\r' : 'f');
  packet.push_back(0);
  packet.insert(packet.end(), rest.begin() + PACKET_HEADER_SIZE, rest.end());
  return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static QuietLog log;
  const std::string path =
      write_scratch_file("fuzz.pkt", packet_of(data, size));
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

  const std::vector<std::uint8_t> bytes = packet_of(data, size);
  PacketReader reader(file);
  PacketReader in_memory{std::span<const std::uint8_t>(bytes)};
  PacketAddresses addrs, memory_addrs;
  const int header = reader.read_header(addrs);
  require(in_memory.read_header(memory_addrs) == header, "header in memory");
  if (header == PKT_OK) {
    require(reader.offset() == PACKET_HEADER_SIZE, "header offset");
    std::vector<char> text, storage;
    for (int area = 0;; area = (area + 1) % 3) {
      const std::uint32_t before = reader.offset();
      const int result = reader.next_message(text);
      std::span<const char> view;
      require(in_memory.next_message(view, storage) == result &&
                  in_memory.offset() == reader.offset() &&
                  (result != PKT_OK ||
                   std::equal(view.begin(), view.end(), text.begin(),
                              text.end())) &&
                  (result == PKT_OK || result == PKT_END ||
                   in_memory.error_offset() == reader.error_offset()),
              "the packet in memory reads as the file");
      if (result != PKT_OK) break;
      require(reader.offset() > before, "a message that takes no bytes");
      require(!text.empty() && text.back() == '\0', "text without its NUL");
      FullAddr origin;
      if (scan_area_message(text, area, origin, scanner) != SCAN_OK) break;
    }
  }
  (void)finish_lists(scanner);
  std::fclose(file);
  (void)scan.close();
  return 0;
}
