/*
 * Converts between IspData in memory and a file made of a header, a table of fixed-size records,
 * and address lists that the records point to by byte offset. Reading can stop at the header,
 * fetch single records and lists through IspReader, or load the whole file, where check_isp_image
 * proves the bounds before decode_isp walks the lists. Writing builds the full image in memory
 * first. The encode and decode functions must keep the same field order and widths.
 */
#include "lib/isp_file.h"

#include <array>
#include <new>

#include "lib/stats_file_io.h"

namespace {

int open_result(int bf_result) {
  switch (bf_result) {
    case BF_OK:
      return ISP_OK;
    case BF_MISSING:
      return ISP_MISSING;
    default:
      return ISP_CANNOT_OPEN;
  }
}

// Bytes the record table of a file with this header needs.
std::uint64_t table_end(const IspHeader& header) {
  // The header fields take 6 bytes and those of a record 16, so a table of three records ends at
  // byte 54.
  return ISP_HEADER_SIZE +
         std::uint64_t{ISP_RECORD_SIZE} * header.record_count;
}

int read_header_from(const BoundedFile& file, IspHeader& header) {
  std::array<std::uint8_t, ISP_HEADER_SIZE> bytes{};
  if (file.read_at(0, bytes) != BF_OK) return ISP_DAMAGED;
  ByteReader in(bytes);
  header = decode_isp_header(in);
  // The table must lie inside the file, so a count larger than the file can back is caught here
  // and not at some later record read.
  if (in.failed() || !file.holds(0, table_end(header))) return ISP_DAMAGED;
  return ISP_OK;
}

// Opens the file under the name it has on disk, reporting that name.
int open_isp(const std::string& path, BoundedFile& file,
             std::string& found_path) {
  found_path = find_existing_file(path);
  if (found_path.empty()) return ISP_MISSING;
  return open_result(file.open(found_path));
}

bool fits_16(std::size_t count) { return count <= ISP_MAX_COUNT; }

}  // namespace

// A short input is not reported here: the caller must ask in.failed() afterwards.
IspHeader decode_isp_header(ByteReader& in) {
  IspHeader header;
  header.record_count = in.read_u16();
  header.newest_date = in.read_i32();
  return header;
}

NodeAddr decode_isp_addr(ByteReader& in) {
  NodeAddr addr;
  addr.net = in.read_u16();
  addr.node = in.read_u16();
  return addr;
}

IspRecord decode_isp_record(ByteReader& in) {
  IspRecord record;
  record.addr = decode_isp_addr(in);
  record.date = in.read_i32();
  record.offset = in.read_u32();
  record.seen_count = in.read_u16();
  record.path_count = in.read_u16();
  return record;
}

void encode_isp_header(const IspHeader& header,
                       std::vector<std::uint8_t>& out) {
  ByteWriter w(out);
  w.write_u16(header.record_count);
  w.write_i32(header.newest_date);
}

void encode_isp_record(const IspRecord& record,
                       std::vector<std::uint8_t>& out) {
  ByteWriter w(out);
  w.write_u16(record.addr.net);
  w.write_u16(record.addr.node);
  w.write_i32(record.date);
  w.write_u32(record.offset);
  w.write_u16(record.seen_count);
  w.write_u16(record.path_count);
}

void encode_isp_addrs(std::span<const NodeAddr> addrs,
                      std::vector<std::uint8_t>& out) {
  ByteWriter w(out);
  for (const NodeAddr& addr : addrs) {
    w.write_u16(addr.net);
    w.write_u16(addr.node);
  }
}

int read_isp_header(const std::string& path, IspHeader& header,
                    std::string* found_path) {
  header = IspHeader{};
  BoundedFile file;
  std::string found;
  const int opened = open_isp(path, file, found);
  if (found_path != nullptr) *found_path = found;
  if (opened != ISP_OK) return opened;
  // Decoding goes into a local, because read_header_from fills its argument before the table
  // check; a damaged file thus leaves the caller's header at its defaults.
  IspHeader read;
  const int result = read_header_from(file, read);
  if (result == ISP_OK) header = read;
  return result;
}

int IspReader::open(const std::string& path) {
  // The reset drops the count of a file opened earlier, which would otherwise still let
  // read_record accept indexes after a failed open.
  header_ = IspHeader{};
  const int opened = open_isp(path, file_, path_);
  if (opened != ISP_OK) return opened;
  return read_header_from(file_, header_);
}

int IspReader::read_record(std::uint32_t index, IspRecord& record) const {
  if (index >= header_.record_count) return ISP_DAMAGED;
  std::array<std::uint8_t, ISP_RECORD_SIZE> bytes{};
  if (file_.read_at(ISP_HEADER_SIZE + std::uint64_t{ISP_RECORD_SIZE} * index,
                    bytes) != BF_OK)
    return ISP_DAMAGED;
  ByteReader in(bytes);
  record = decode_isp_record(in);
  return in.failed() ? ISP_DAMAGED : ISP_OK;
}

int IspReader::read_addrs(std::uint64_t offset, std::uint32_t count,
                          std::vector<NodeAddr>& out) const {
  const std::uint64_t length = std::uint64_t{ISP_ADDR_SIZE} * count;
  // Checking the bounds before allocating keeps a damaged offset or count from costing memory.
  // Addresses are added after those already in out, which is why read_lists clears its vectors
  // first.
  if (!file_.holds(offset, length)) return ISP_DAMAGED;
  try {
    std::vector<std::uint8_t> bytes(length);
    if (file_.read_at(offset, bytes) != BF_OK) return ISP_DAMAGED;
    out.reserve(out.size() + count);
    ByteReader in(bytes);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(decode_isp_addr(in));
    return in.failed() ? ISP_DAMAGED : ISP_OK;
  } catch (const std::bad_alloc&) {
    return ISP_NO_MEMORY;
  }
}

int IspReader::read_lists(const IspRecord& record, std::vector<NodeAddr>& seen,
                          std::vector<NodeAddr>& path) const {
  seen.clear();
  path.clear();
  const int result = read_addrs(record.offset, record.seen_count, seen);
  if (result != ISP_OK) return result;
  // The path list starts right after the seen list: with offset 1000 and 3 seen entries of 4 bytes
  // it begins at 1012. The sum is made in 64 bits so that an offset near 4 GiB does not wrap.
  return read_addrs(std::uint64_t{record.offset} +
                        std::uint64_t{ISP_ADDR_SIZE} * record.seen_count,
                    record.path_count, path);
}

int check_isp_image(std::span<const std::uint8_t> image) {
  ByteReader in(image);
  const IspHeader header = decode_isp_header(in);
  // Dividing what is left gives the number of whole records: 40 bytes hold 2, so a count of 3 is
  // damaged.
  if (in.failed() || in.remaining() / ISP_RECORD_SIZE < header.record_count)
    return ISP_DAMAGED;
  for (std::uint32_t i = 0; i < header.record_count; ++i) {
    const IspRecord record = decode_isp_record(in);
    const std::uint64_t lists =
        std::uint64_t{ISP_ADDR_SIZE} *
        (std::uint64_t{record.seen_count} + record.path_count);
    // The offset is tested first, so the subtraction cannot go below zero. An offset equal to the
    // image size passes when both lists are empty, which is what encode_isp writes for a last node
    // without lists.
    if (record.offset > image.size() ||
        lists > image.size() - record.offset)
      return ISP_DAMAGED;
  }
  return ISP_OK;
}

// The index is not compared with the header's count, so that is up to the caller; an image that
// passed check_isp_image holds every record below that count.
IspRecord isp_record_at(std::span<const std::uint8_t> image,
                        std::uint32_t index) {
  const std::uint64_t at =
      ISP_HEADER_SIZE + std::uint64_t{ISP_RECORD_SIZE} * index;
  // subspan needs an offset within the span, hence the default record for a start past the end.
  if (at > image.size()) return IspRecord{};
  ByteReader in(image.subspan(at));
  return decode_isp_record(in);
}

NodeAddr isp_addr_at(std::span<const std::uint8_t> image,
                     std::uint64_t offset) {
  if (offset > image.size()) return NodeAddr{};
  ByteReader in(image.subspan(offset));
  return decode_isp_addr(in);
}

int decode_isp(std::span<const std::uint8_t> bytes, IspData& data) {
  const int checked = check_isp_image(bytes);
  if (checked != ISP_OK) return checked;
  const std::uint16_t count = load_u16le(bytes.data());
  try {
    IspData result;
    result.newest_date = load_i32le(bytes.data() + 2);
    result.nodes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const IspRecord record = isp_record_at(bytes, i);
      IspNode& node = result.nodes[i];
      node.addr = record.addr;
      node.date = record.date;
      // One reader serves both lists, so seen must be read to its end before path.
      ByteReader lists(bytes.subspan(record.offset));
      node.seen.reserve(record.seen_count);
      for (std::uint16_t k = 0; k < record.seen_count; ++k)
        node.seen.push_back(decode_isp_addr(lists));
      node.path.reserve(record.path_count);
      for (std::uint16_t k = 0; k < record.path_count; ++k)
        node.path.push_back(decode_isp_addr(lists));
    }
    // The caller's data changes only here, so a failed decode leaves it as it was.
    data = std::move(result);
    return ISP_OK;
  } catch (const std::bad_alloc&) {
    return ISP_NO_MEMORY;
  }
}

int read_isp_file(const std::string& path, IspData& data,
                  std::string* found_path) {
  BoundedFile file;
  std::string found;
  const int opened = open_isp(path, file, found);
  if (found_path != nullptr) *found_path = found;
  if (opened != ISP_OK) return opened;
  try {
    std::vector<std::uint8_t> bytes(file.size());
    if (file.read_at(0, bytes) != BF_OK) return ISP_DAMAGED;
    return decode_isp(bytes, data);
  } catch (const std::bad_alloc&) {
    return ISP_NO_MEMORY;
  }
}

int encode_isp(const IspData& data, std::vector<std::uint8_t>& out) {
  if (!fits_16(data.nodes.size())) return ISP_TOO_MANY;
  std::uint64_t total = ISP_HEADER_SIZE + ISP_RECORD_SIZE * data.nodes.size();
  for (const IspNode& node : data.nodes) {
    if (!fits_16(node.seen.size()) || !fits_16(node.path.size()))
      return ISP_TOO_MANY;
    total += ISP_ADDR_SIZE * (node.seen.size() + node.path.size());
  }
  // Full 16-bit counts could need offsets past 4 GiB: refuse a file whose
  // 32-bit offsets would wrap rather than write wrong ones.
  if (total > UINT32_MAX) return ISP_TOO_MANY;
  try {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    encode_isp_header({static_cast<std::uint16_t>(data.nodes.size()),
                       data.newest_date},
                      bytes);
    // Offsets begin after the table and grow by the size of each node's lists. With two nodes the
    // table ends at 38; if the first has 2 seen and 1 path entries, the second node's offset is
    // 50. The limit on total keeps these casts from losing bits.
    std::uint32_t offset = static_cast<std::uint32_t>(
        ISP_HEADER_SIZE + ISP_RECORD_SIZE * data.nodes.size());
    for (const IspNode& node : data.nodes) {
      const IspRecord record{node.addr, node.date, offset,
                             static_cast<std::uint16_t>(node.seen.size()),
                             static_cast<std::uint16_t>(node.path.size())};
      encode_isp_record(record, bytes);
      offset += static_cast<std::uint32_t>(
          ISP_ADDR_SIZE * (node.seen.size() + node.path.size()));
    }
    // The lists must follow in the node order of the table, seen before path, because the offsets
    // were worked out for that layout.
    for (const IspNode& node : data.nodes) {
      encode_isp_addrs(node.seen, bytes);
      encode_isp_addrs(node.path, bytes);
    }
    out = std::move(bytes);
    return ISP_OK;
  } catch (const std::bad_alloc&) {
    return ISP_NO_MEMORY;
  }
}

int write_isp_file(const std::string& path, const IspData& data) {
  std::vector<std::uint8_t> bytes;
  // Data that cannot be encoded returns before the file on disk is touched.
  const int encoded = encode_isp(data, bytes);
  if (encoded != ISP_OK) return encoded;
  return write_replacement(path, bytes) ? ISP_OK : ISP_CANNOT_WRITE;
}
