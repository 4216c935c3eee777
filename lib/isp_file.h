#pragma once
// The link statistics file .isp: for every entry node of one echo, the
// SEEN-BY and PATH of the newest message that entered there. The layout and
// the checks a reader makes are in docs/formats/isp.md.
//
// Nothing here prints. Every operation returns an IspResult, and the caller
// prints the message of its own program with the file's name: the collectors,
// the tree builder, the cleaner and the converter each word a short or damaged
// file differently. A file is never trusted beyond its length: a count or
// offset that reaches past its end gives ISP_DAMAGED and nothing outside the
// file is read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "core/time_util.h"
#include "lib/node_addr.h"
#include "platform/bounded_file.h"

inline constexpr std::size_t ISP_HEADER_SIZE = 6;
inline constexpr std::size_t ISP_RECORD_SIZE = 16;
inline constexpr std::size_t ISP_ADDR_SIZE = 4;
inline constexpr std::uint32_t ISP_MAX_COUNT = 65535;

// Values are part of the interface; never renumber them.
enum IspResult : int {
  ISP_OK = 0,
  ISP_MISSING = 1,       // no such normal file; the header read is all zeros
  ISP_CANNOT_OPEN = 2,   // the file exists but cannot be opened
  ISP_DAMAGED = 3,       // short, unreadable, or counts/offsets past its end
  ISP_CANNOT_WRITE = 4,  // the new file cannot be created, written or renamed
  ISP_NO_MEMORY = 5,
  ISP_TOO_MANY = 6,      // a count does not fit its 16-bit field: not written
};

struct IspHeader {
  std::uint16_t record_count = 0;
  TimeValue newest_date = 0;
};

// One 16-byte record as it lies in the file.
struct IspRecord {
  NodeAddr addr{};
  TimeValue date = 0;
  std::uint32_t offset = 0;  // absolute offset of its SEEN-BY, then PATH
  std::uint16_t seen_count = 0;
  std::uint16_t path_count = 0;
};

// Field-by-field codecs. A decoder leaves `in` failed when the bytes run out;
// check in.failed() once after a whole record. Encoders append.
IspHeader decode_isp_header(ByteReader& in);
IspRecord decode_isp_record(ByteReader& in);
NodeAddr decode_isp_addr(ByteReader& in);
void encode_isp_header(const IspHeader& header, std::vector<std::uint8_t>& out);
void encode_isp_record(const IspRecord& record, std::vector<std::uint8_t>& out);
void encode_isp_addrs(std::span<const NodeAddr> addrs,
                      std::vector<std::uint8_t>& out);

// Reads the header alone, as the collectors do to find their start date. The
// name is looked up first (exact, then case-insensitively); ISP_MISSING
// leaves a zero header. ISP_DAMAGED: fewer than 6 bytes, or fewer bytes than
// the header's records need. found_path, when given, receives the name opened.
[[nodiscard]] int read_isp_header(const std::string& path, IspHeader& header,
                                  std::string* found_path = nullptr);

// Streaming access for the merges: the record table and, on demand, one
// record's lists, read at their offsets. open() checks that the file holds
// the whole record table; each list read checks its own range.
class IspReader {
 public:
  [[nodiscard]] int open(const std::string& path);
  const std::string& path() const { return path_; }  // the name opened
  const IspHeader& header() const { return header_; }
  std::uint64_t file_size() const { return file_.size(); }

  // Record `index` of the table, 0 <= index < header().record_count.
  [[nodiscard]] int read_record(std::uint32_t index, IspRecord& record) const;
  // count addresses from offset, appended to out.
  [[nodiscard]] int read_addrs(std::uint64_t offset, std::uint32_t count,
                               std::vector<NodeAddr>& out) const;
  // The record's SEEN-BY and PATH, replacing the contents of both vectors.
  [[nodiscard]] int read_lists(const IspRecord& record,
                               std::vector<NodeAddr>& seen,
                               std::vector<NodeAddr>& path) const;

 private:
  BoundedFile file_;
  std::string path_;
  IspHeader header_;
};

// A complete file image held as bytes, with records and lists read in place
// at their offsets. check_isp_image() proves that the table and every
// record's lists lie inside the image; after ISP_OK the two accessors may be
// used for any record index below the count and any entry a record names.
[[nodiscard]] int check_isp_image(std::span<const std::uint8_t> image);
IspRecord isp_record_at(std::span<const std::uint8_t> image,
                        std::uint32_t index);
NodeAddr isp_addr_at(std::span<const std::uint8_t> image,
                     std::uint64_t offset);

// A whole file in memory: what em_grow and em_prune work on, and what the
// whole-file writer takes.
struct IspNode {
  NodeAddr addr{};
  TimeValue date = 0;
  std::vector<NodeAddr> seen;
  std::vector<NodeAddr> path;
};

struct IspData {
  TimeValue newest_date = 0;
  std::vector<IspNode> nodes;  // in file order
};

// Decodes a complete file image. ISP_DAMAGED when the header, the table or a
// list reaches past the end of bytes.
[[nodiscard]] int decode_isp(std::span<const std::uint8_t> bytes,
                             IspData& data);
// Looks the file up and reads it whole (ISP_MISSING, ISP_CANNOT_OPEN,
// ISP_DAMAGED, ISP_NO_MEMORY). found_path receives the name opened.
[[nodiscard]] int read_isp_file(const std::string& path, IspData& data,
                                std::string* found_path = nullptr);

// The bytes of a complete file: record offsets are computed so that the
// lists follow the table in record order. ISP_TOO_MANY (out untouched) when
// there are more than 65535 nodes or a list holds more than 65535 entries.
// The caller keeps the order and the newest date it wants.
[[nodiscard]] int encode_isp(const IspData& data,
                             std::vector<std::uint8_t>& out);
// Writes the file through the safe replacement: on any failure the old file
// at path stays as it was and no scratch file is left.
[[nodiscard]] int write_isp_file(const std::string& path, const IspData& data);
