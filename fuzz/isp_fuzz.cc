// Any bytes as an .isp file, read every way the package reads one: the
// whole image in memory (em_grow, em_prune), the header alone (the
// collectors' start date) and the record table with its lists read at their
// offsets (the merges). Besides not crashing, the readers must agree: a file
// the whole-image decoder accepts is readable record by record with the same
// contents, and encoding what was decoded gives a file that decodes the same.

#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/isp_file.h"

namespace {

bool same_nodes(const IspData& a, const IspData& b) {
  if (a.newest_date != b.newest_date || a.nodes.size() != b.nodes.size())
    return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const IspNode& x = a.nodes[i];
    const IspNode& y = b.nodes[i];
    if (x.addr != y.addr || x.date != y.date || x.seen != y.seen ||
        x.path != y.path)
      return false;
  }
  return true;
}

void read_in_memory(std::span<const std::uint8_t> bytes, IspData& data,
                    int& decoded) {
  decoded = decode_isp(bytes, data);
  const int checked = check_isp_image(bytes);
  require((decoded == ISP_OK) == (checked == ISP_OK),
          "decode_isp and check_isp_image disagree");
  if (decoded != ISP_OK) return;

  std::vector<std::uint8_t> encoded;
  require(encode_isp(data, encoded) == ISP_OK, "decoded data does not encode");
  IspData again;
  require(decode_isp(encoded, again) == ISP_OK, "encoded data does not decode");
  require(same_nodes(data, again), "round trip changes the data");
}

void read_as_file(std::span<const std::uint8_t> bytes, const IspData& data,
                  int decoded) {
  const std::string path = write_scratch_file("fuzz.isp", bytes);
  if (path.empty()) return;

  IspHeader header;
  const int header_result = read_isp_header(path, header);
  if (decoded == ISP_OK)
    require(header_result == ISP_OK, "header refused of a decodable file");

  IspReader reader;
  if (reader.open(path) != ISP_OK) {
    require(decoded != ISP_OK, "reader refuses a decodable file");
    return;
  }
  std::vector<NodeAddr> seen;
  std::vector<NodeAddr> path_list;
  for (std::uint32_t i = 0; i < reader.header().record_count; ++i) {
    IspRecord record;
    require(reader.read_record(i, record) == ISP_OK,
            "record inside the checked table unreadable");
    const int lists = reader.read_lists(record, seen, path_list);
    if (decoded != ISP_OK) continue;
    require(lists == ISP_OK, "lists of a decodable file unreadable");
    const IspNode& node = data.nodes[i];
    require(record.addr == node.addr && record.date == node.date &&
                seen == node.seen && path_list == node.path,
            "streaming reader and decoder read different records");
  }
  IspRecord beyond;
  require(reader.read_record(reader.header().record_count, beyond) != ISP_OK,
          "record past the count accepted");

  IspData from_file;
  const int whole = read_isp_file(path, from_file);
  require(whole == decoded, "read_isp_file and decode_isp disagree");
  if (whole == ISP_OK)
    require(same_nodes(data, from_file), "read_isp_file reads other data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  IspData decoded_data;
  int decoded = ISP_DAMAGED;
  read_in_memory(bytes, decoded_data, decoded);
  read_as_file(bytes, decoded_data, decoded);
  return 0;
}
