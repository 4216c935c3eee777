#pragma once
// The traffic file .trf: for every author of one echo, the date and text size
// of every message counted. The layout and the checks a reader makes are in
// docs/formats/trf.md.
//
// Nothing here prints. Every operation returns a TrfResult and the caller
// prints its own program's message with the file's name. A file is never
// trusted beyond its length: a block count or entry count that reaches past
// its end gives TRF_DAMAGED and nothing outside the file is read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "core/time_util.h"
#include "lib/node_addr.h"
#include "platform/bounded_file.h"

inline constexpr std::size_t TRF_HEADER_SIZE = 6;
inline constexpr std::size_t TRF_BLOCK_HEAD_SIZE = 10;
inline constexpr std::size_t TRF_ENTRY_SIZE = 8;
inline constexpr std::uint32_t TRF_MAX_COUNT = 65535;

// Values are part of the interface; never renumber them.
enum TrfResult : int {
  TRF_OK = 0,
  TRF_MISSING = 1,       // no such normal file; the header read is all zeros
  TRF_CANNOT_OPEN = 2,   // the file exists but cannot be opened
  TRF_DAMAGED = 3,       // short, unreadable, or counts past its end
  TRF_CANNOT_WRITE = 4,  // the new file cannot be created, written or renamed
  TRF_NO_MEMORY = 5,
  TRF_TOO_MANY = 6,      // a count does not fit its 16-bit field: not written
  TRF_END = 7,           // every block the header announces has been read
};

struct TrfHeader {
  std::uint16_t author_count = 0;
  TimeValue newest_date = 0;
};

struct TrfEntry {
  TimeValue date = 0;
  std::uint32_t size = 0;
};

struct TrfBlockHead {
  FullAddr author{};
  std::uint16_t entry_count = 0;
};

struct TrfBlock {
  FullAddr author{};
  std::vector<TrfEntry> entries;
};

// Field-by-field codecs. A decoder leaves `in` failed when the bytes run out;
// check in.failed() once after a whole item. Encoders append.
TrfHeader decode_trf_header(ByteReader& in);
TrfBlockHead decode_trf_block_head(ByteReader& in);
TrfEntry decode_trf_entry(ByteReader& in);
void encode_trf_header(const TrfHeader& header, std::vector<std::uint8_t>& out);
void encode_trf_block_head(const TrfBlockHead& head,
                           std::vector<std::uint8_t>& out);
void encode_trf_entry(const TrfEntry& entry, std::vector<std::uint8_t>& out);

// Reads the header alone, as the collectors do to find their start date. The
// name is looked up first (exact, then case-insensitively); TRF_MISSING
// leaves a zero header. TRF_DAMAGED: fewer than 6 bytes, or too few bytes
// left for the block heads the header announces. found_path, when given,
// receives the name opened.
[[nodiscard]] int read_trf_header(const std::string& path, TrfHeader& header,
                                  std::string* found_path = nullptr);

// Sequential reading, block by block, as the merges, the report and the
// maintenance tool read. Only the block asked for is held in memory.
class TrfReader {
 public:
  TrfReader() = default;
  TrfReader(const TrfReader&) = delete;
  TrfReader& operator=(const TrfReader&) = delete;

  [[nodiscard]] int open(const std::string& path);
  const std::string& path() const { return path_; }  // the name opened
  const TrfHeader& header() const { return header_; }

  // Head of the next block; TRF_END once header().author_count blocks have
  // been read. Entries of the previous block that were not read are skipped.
  [[nodiscard]] int next_block_head(TrfBlockHead& head);
  // The entries of the block whose head was read last (replacing the
  // contents of entries), or skips them.
  [[nodiscard]] int read_entries(std::vector<TrfEntry>& entries);
  [[nodiscard]] int skip_entries();
  // Head and entries in one step.
  [[nodiscard]] int next_block(TrfBlock& block);

 private:
  BoundedFile file_;
  // A report walks every block head and entry list in order: through a
  // window they cost a few large reads instead of two calls per author.
  WindowedReader window_{file_, 128 << 10};
  std::string path_;
  TrfHeader header_;
  std::uint64_t position_ = 0;
  std::uint32_t blocks_read_ = 0;
  std::uint16_t pending_entries_ = 0;  // of the last head, not yet consumed
};

// Writes a new file block by block through the safe replacement: a
// provisional header, the blocks, then the final header at offset 0. The old
// file is replaced only by a successful finish(); a writer destroyed before
// that removes its scratch file and leaves the old file as it was.
class TrfWriter {
 public:
  TrfWriter();
  ~TrfWriter();
  TrfWriter(const TrfWriter&) = delete;
  TrfWriter& operator=(const TrfWriter&) = delete;

  // path is the .trf to replace (an existing file is found case-
  // insensitively and keeps its name); the scratch file is its name with
  // ".###" for the extension. Only creates the scratch file.
  [[nodiscard]] int begin(const std::string& path);
  // The provisional header, written first (finish() rewrites it).
  [[nodiscard]] int write_header(const TrfHeader& provisional);
  // One block, written as given: callers leave out an author with no
  // entries. TRF_TOO_MANY, with nothing written, for more than 65535 entries
  // or a 65536th block.
  [[nodiscard]] int write_block(const FullAddr& author,
                                std::span<const TrfEntry> entries);
  std::uint32_t blocks_written() const { return blocks_written_; }
  // Writes the header {blocks_written(), newest_date} and replaces the file.
  [[nodiscard]] int finish(TimeValue newest_date);

 private:
  struct Output;
  std::unique_ptr<Output> out_;
  std::uint32_t blocks_written_ = 0;
};

// A whole file in memory.
struct TrfData {
  TimeValue newest_date = 0;
  std::vector<TrfBlock> blocks;  // in file order
};

[[nodiscard]] int decode_trf(std::span<const std::uint8_t> bytes,
                             TrfData& data);
[[nodiscard]] int read_trf_file(const std::string& path, TrfData& data,
                                std::string* found_path = nullptr);
// The bytes of a complete file; the header counts the blocks, which are
// written as given. TRF_TOO_MANY (out untouched) for more than 65535 blocks
// or more than 65535 entries in a block.
[[nodiscard]] int encode_trf(const TrfData& data,
                             std::vector<std::uint8_t>& out);
// Writes the file through the safe replacement.
[[nodiscard]] int write_trf_file(const std::string& path, const TrfData& data);
