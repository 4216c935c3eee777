/*
 * Reads and writes .trf files, either whole through TrfData or block by block through TrfReader
 * and TrfWriter. Both ways share the same item codecs, so the byte layout is defined once. Readers
 * compare each count with the bytes that are left before they allocate or decode, and writers
 * refuse counts that do not fit 16 bits. A TrfWriter must be called in the order begin,
 * write_header, write_block for each author, finish. Memory failures caught along the way become
 * TRF_NO_MEMORY.
 */
#include "lib/trf_file.h"

#include <array>
#include <new>
#include <utility>

#include "lib/stats_file_io.h"

namespace {

// A file that disappears between the lookup and the open still counts as TRF_MISSING; other
// failures become TRF_CANNOT_OPEN.
int open_result(int bf_result) {
  switch (bf_result) {
    case BF_OK:
      return TRF_OK;
    case BF_MISSING:
      return TRF_MISSING;
    default:
      return TRF_CANNOT_OPEN;
  }
}

// found_path is set even on failure: empty if the lookup found nothing, otherwise the name that
// could not be opened.
int open_trf(const std::string& path, BoundedFile& file,
             std::string& found_path) {
  found_path = find_existing_file(path);
  if (found_path.empty()) return TRF_MISSING;
  return open_result(file.open(found_path));
}

// Every block takes at least its head, so a header that announces more
// blocks than the file has room for is caught before any block is read.
int read_header_from(const BoundedFile& file, TrfHeader& header) {
  std::array<std::uint8_t, TRF_HEADER_SIZE> bytes{};
  if (file.read_at(0, bytes) != BF_OK) return TRF_DAMAGED;
  ByteReader in(bytes);
  header = decode_trf_header(in);
  // Three announced blocks, for example, need at least 30 bytes after the 6 of the header.
  const std::uint64_t heads =
      std::uint64_t{TRF_BLOCK_HEAD_SIZE} * header.author_count;
  if (in.failed() || !file.holds(TRF_HEADER_SIZE, heads)) return TRF_DAMAGED;
  return TRF_OK;
}

// Makes no length check of its own: callers first make sure that count entries are present, which
// also bounds the reserve. The reserve can throw, so calls belong inside a try.
void decode_entries(ByteReader& in, std::uint16_t count,
                    std::vector<TrfEntry>& entries) {
  entries.clear();
  entries.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i)
    entries.push_back(decode_trf_entry(in));
}

// Must be asked before a count is cast to 16 bits: 65535 passes, while 65536 would turn into 0.
bool fits_16(std::size_t count) { return count <= TRF_MAX_COUNT; }

}  // namespace

// In this and the next two decoders the order of the statements is the order in the file, and the
// widths read must add up to the size constants: 2 + 4 = 6 here, 5 * 2 = 10 for a block head, 4 +
// 4 = 8 for an entry.
TrfHeader decode_trf_header(ByteReader& in) {
  TrfHeader header;
  header.author_count = in.read_u16();
  header.newest_date = in.read_i32();
  return header;
}

TrfBlockHead decode_trf_block_head(ByteReader& in) {
  TrfBlockHead head;
  head.author.zone = in.read_u16();
  head.author.net = in.read_u16();
  head.author.node = in.read_u16();
  head.author.point = in.read_u16();
  head.entry_count = in.read_u16();
  return head;
}

TrfEntry decode_trf_entry(ByteReader& in) {
  TrfEntry entry;
  entry.date = in.read_i32();
  entry.size = in.read_u32();
  return entry;
}

// The encoders must mirror the decoders field by field, or files written here could not be read
// back.
void encode_trf_header(const TrfHeader& header,
                       std::vector<std::uint8_t>& out) {
  ByteWriter w(out);
  w.write_u16(header.author_count);
  w.write_i32(header.newest_date);
}

void encode_trf_block_head(const TrfBlockHead& head,
                           std::vector<std::uint8_t>& out) {
  ByteWriter w(out);
  w.write_u16(head.author.zone);
  w.write_u16(head.author.net);
  w.write_u16(head.author.node);
  w.write_u16(head.author.point);
  w.write_u16(head.entry_count);
}

void encode_trf_entry(const TrfEntry& entry, std::vector<std::uint8_t>& out) {
  ByteWriter w(out);
  w.write_i32(entry.date);
  w.write_u32(entry.size);
}

int read_trf_header(const std::string& path, TrfHeader& header,
                    std::string* found_path) {
  header = TrfHeader{};
  BoundedFile file;
  std::string found;
  const int opened = open_trf(path, file, found);
  if (found_path != nullptr) *found_path = found;
  if (opened != TRF_OK) return opened;
  // read_header_from fills its argument even when it then reports damage, so the result goes to a
  // local first and the caller's header stays zero on failure.
  TrfHeader read;
  const int result = read_header_from(file, read);
  if (result == TRF_OK) header = read;
  return result;
}

// Clears the state of an earlier file, including the window, so one reader can be used for several
// files. Blocks may be asked for only after TRF_OK, because until then position_ does not point at
// the first block.
int TrfReader::open(const std::string& path) {
  header_ = TrfHeader{};
  position_ = 0;
  blocks_read_ = 0;
  pending_entries_ = 0;
  window_.reset();
  const int opened = open_trf(path, file_, path_);
  if (opened != TRF_OK) return opened;
  const int result = read_header_from(file_, header_);
  if (result == TRF_OK) position_ = TRF_HEADER_SIZE;
  return result;
}

int TrfReader::next_block_head(TrfBlockHead& head) {
  // Comes before the end test so that unread entries of the last block are also checked against
  // the file's length; a cut-off last block gives TRF_DAMAGED and not TRF_END.
  const int skipped = skip_entries();
  if (skipped != TRF_OK) return skipped;
  if (blocks_read_ >= header_.author_count) return TRF_END;
  std::array<std::uint8_t, TRF_BLOCK_HEAD_SIZE> bytes{};
  if (window_.read_at(position_, bytes) != BF_OK) return TRF_DAMAGED;
  ByteReader in(bytes);
  head = decode_trf_block_head(in);
  if (in.failed()) return TRF_DAMAGED;
  // The position and counters move only once the head has been decoded, and pending_entries_ tells
  // the next call how much lies before the following head.
  position_ += TRF_BLOCK_HEAD_SIZE;
  ++blocks_read_;
  pending_entries_ = head.entry_count;
  return TRF_OK;
}

int TrfReader::read_entries(std::vector<TrfEntry>& entries) {
  // Widened before multiplying: 8192 entries or more take 64 KiB or more.
  const std::uint64_t length =
      std::uint64_t{TRF_ENTRY_SIZE} * pending_entries_;
  // Checked before the buffer is allocated, so a false count costs no memory.
  if (!file_.holds(position_, length)) return TRF_DAMAGED;
  try {
    std::vector<std::uint8_t> bytes(length);
    if (window_.read_at(position_, bytes) != BF_OK) return TRF_DAMAGED;
    ByteReader in(bytes);
    decode_entries(in, pending_entries_, entries);
    if (in.failed()) return TRF_DAMAGED;
  } catch (const std::bad_alloc&) {
    return TRF_NO_MEMORY;
  }
  // Reached on success only. After TRF_NO_MEMORY the entries still count as pending, and
  // next_block_head can step over them.
  position_ += length;
  pending_entries_ = 0;
  return TRF_OK;
}

// Moves the position without reading: 3 pending entries advance it by 24 bytes. With nothing
// pending the length is 0 and the position stays, which lets next_block_head call this every time.
int TrfReader::skip_entries() {
  const std::uint64_t length =
      std::uint64_t{TRF_ENTRY_SIZE} * pending_entries_;
  if (!file_.holds(position_, length)) return TRF_DAMAGED;
  position_ += length;
  pending_entries_ = 0;
  return TRF_OK;
}

int TrfReader::next_block(TrfBlock& block) {
  TrfBlockHead head;
  const int result = next_block_head(head);
  if (result != TRF_OK) return result;
  // Set before the entries are read, so on failure block can hold the new author with old entries.
  block.author = head.author;
  return read_entries(block.entries);
}

struct TrfWriter::Output {
  ReplacementWriter file;
};

// Defined here and not in the header because unique_ptr needs the complete Output to destroy it.
TrfWriter::TrfWriter() = default;
TrfWriter::~TrfWriter() = default;

int TrfWriter::begin(const std::string& path) {
  blocks_written_ = 0;
  try {
    // Replaces the Output of an earlier begin(), dropping a file that was not finished. While out_
    // is null, the methods that write return TRF_CANNOT_WRITE.
    out_ = std::make_unique<Output>();
    return out_->file.begin(path) ? TRF_OK : TRF_CANNOT_WRITE;
  } catch (const std::bad_alloc&) {
    return TRF_NO_MEMORY;
  }
}

// Reserves the first 6 bytes. Without this call, finish() would write its header over the start of
// the first block.
int TrfWriter::write_header(const TrfHeader& provisional) {
  if (!out_) return TRF_CANNOT_WRITE;
  std::vector<std::uint8_t> bytes;
  encode_trf_header(provisional, bytes);
  return out_->file.append(bytes) ? TRF_OK : TRF_CANNOT_WRITE;
}

int TrfWriter::write_block(const FullAddr& author,
                           std::span<const TrfEntry> entries) {
  if (!out_) return TRF_CANNOT_WRITE;
  // Both limits are tested before anything is encoded; they also make the 16-bit casts here and in
  // finish() lossless.
  if (!fits_16(entries.size()) || blocks_written_ >= TRF_MAX_COUNT)
    return TRF_TOO_MANY;
  try {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(TRF_BLOCK_HEAD_SIZE + TRF_ENTRY_SIZE * entries.size());
    encode_trf_block_head({author, static_cast<std::uint16_t>(entries.size())},
                          bytes);
    for (const TrfEntry& entry : entries) encode_trf_entry(entry, bytes);
    if (!out_->file.append(bytes)) return TRF_CANNOT_WRITE;
  } catch (const std::bad_alloc&) {
    return TRF_NO_MEMORY;
  }
  // Counted only after the append succeeded, since finish() puts this number into the header.
  ++blocks_written_;
  return TRF_OK;
}

int TrfWriter::finish(TimeValue newest_date) {
  if (!out_) return TRF_CANNOT_WRITE;
  std::vector<std::uint8_t> bytes;
  encode_trf_header({static_cast<std::uint16_t>(blocks_written_), newest_date},
                    bytes);
  // The final header has to be in place before commit() replaces the old file, and a failed
  // write_at stops the commit.
  if (!out_->file.write_at(0, bytes) || !out_->file.commit())
    return TRF_CANNOT_WRITE;
  // Ends the writer's use until the next begin(). On failure out_ is kept, and the unfinished file
  // goes with it.
  out_.reset();
  return TRF_OK;
}

int decode_trf(std::span<const std::uint8_t> bytes, TrfData& data) {
  ByteReader in(bytes);
  const TrfHeader header = decode_trf_header(in);
  // Dividing what remains avoids a product and guards the resize below: 25 bytes left hold at most
  // 2 heads, so a count of 3 is damage.
  if (in.failed() ||
      in.remaining() / TRF_BLOCK_HEAD_SIZE < header.author_count)
    return TRF_DAMAGED;
  try {
    TrfData result;
    result.newest_date = header.newest_date;
    result.blocks.resize(header.author_count);
    for (TrfBlock& block : result.blocks) {
      const TrfBlockHead head = decode_trf_block_head(in);
      if (in.failed() || in.remaining() / TRF_ENTRY_SIZE < head.entry_count)
        return TRF_DAMAGED;
      block.author = head.author;
      decode_entries(in, head.entry_count, block.entries);
    }
    // data changes only here, so a damaged file leaves the caller's old contents. Bytes after the
    // last announced block are not looked at.
    data = std::move(result);
    return TRF_OK;
  } catch (const std::bad_alloc&) {
    return TRF_NO_MEMORY;
  }
}

int read_trf_file(const std::string& path, TrfData& data,
                  std::string* found_path) {
  BoundedFile file;
  std::string found;
  const int opened = open_trf(path, file, found);
  if (found_path != nullptr) *found_path = found;
  if (opened != TRF_OK) return opened;
  try {
    // Sized by the file itself, within the try because a large file may not fit in memory. An
    // empty file ends as TRF_DAMAGED, as it has no header.
    std::vector<std::uint8_t> bytes(file.size());
    if (file.read_at(0, bytes) != BF_OK) return TRF_DAMAGED;
    return decode_trf(bytes, data);
  } catch (const std::bad_alloc&) {
    return TRF_NO_MEMORY;
  }
}

int encode_trf(const TrfData& data, std::vector<std::uint8_t>& out) {
  if (!fits_16(data.blocks.size())) return TRF_TOO_MANY;
  // Adds up the exact size so that the buffer is allocated once: blocks of 1 and 3 entries take 6
  // + 18 + 34 = 58 bytes.
  std::size_t total = TRF_HEADER_SIZE;
  for (const TrfBlock& block : data.blocks) {
    if (!fits_16(block.entries.size())) return TRF_TOO_MANY;
    total += TRF_BLOCK_HEAD_SIZE + TRF_ENTRY_SIZE * block.entries.size();
  }
  try {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    encode_trf_header({static_cast<std::uint16_t>(data.blocks.size()),
                       data.newest_date},
                      bytes);
    for (const TrfBlock& block : data.blocks) {
      encode_trf_block_head(
          {block.author, static_cast<std::uint16_t>(block.entries.size())},
          bytes);
      for (const TrfEntry& entry : block.entries) encode_trf_entry(entry, bytes);
    }
    // Moved at the end, so out also keeps its contents when memory runs out.
    out = std::move(bytes);
    return TRF_OK;
  } catch (const std::bad_alloc&) {
    return TRF_NO_MEMORY;
  }
}

int write_trf_file(const std::string& path, const TrfData& data) {
  std::vector<std::uint8_t> bytes;
  // Encoding everything first means that a count too large or a lack of memory is reported before
  // the file is touched.
  const int encoded = encode_trf(data, bytes);
  if (encoded != TRF_OK) return encoded;
  return write_replacement(path, bytes) ? TRF_OK : TRF_CANNOT_WRITE;
}
