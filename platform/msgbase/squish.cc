#include "platform/msgbase/squish.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/le_bytes.h"
#include "platform/file_lookup.h"

namespace {

// The interface hands the Squish codes on as they are.
constexpr bool same_code(int squish, int area) { return squish == area; }
static_assert(same_code(SQ_OK, MA_OK) && same_code(SQ_NO_AREA, MA_NO_AREA) &&
              same_code(SQ_CANNOT_OPEN, MA_CANNOT_OPEN) &&
              same_code(SQ_BAD_AREA, MA_BAD_AREA) &&
              same_code(SQ_NO_MESSAGE, MA_NO_MESSAGE) &&
              same_code(SQ_BAD_MESSAGE, MA_BAD_MESSAGE) &&
              same_code(SQ_READ_FAILED, MA_READ_FAILED) &&
              same_code(SQ_NO_MEMORY, MA_NO_MEMORY));

constexpr std::uint16_t FRAME_TYPE_NORMAL = 0;
constexpr std::uint16_t FRAME_TYPE_UPDATE = 3;
// Index records read at a time while the header lock is held.
constexpr std::size_t INDEX_CHUNK_RECORDS = 4096;

struct BaseHeader {
  std::uint16_t len = 0;
  std::uint32_t num_msg = 0;
  std::uint32_t high_msg = 0;
  std::uint32_t begin_frame = 0;
  std::uint32_t last_frame = 0;
  std::uint32_t free_frame = 0;
  std::uint32_t last_free_frame = 0;
  std::uint32_t end_frame = 0;
  std::uint16_t sz_sqhdr = 0;
};

struct FrameHeader {
  std::uint32_t id = 0;
  std::uint32_t next_frame = 0;
  std::uint32_t prev_frame = 0;
  std::uint32_t frame_length = 0;
  std::uint32_t msg_length = 0;
  std::uint32_t clen = 0;
  std::uint16_t frame_type = 0;
};

// Field by field, as the table in docs/formats/squish.md lists them.
BaseHeader decode_base_header(std::span<const std::uint8_t> bytes) {
  BaseHeader h;
  ByteReader in(bytes);
  h.len = in.read_u16();
  in.skip(2);  // rsvd1
  h.num_msg = in.read_u32();
  h.high_msg = in.read_u32();
  in.skip(4 + 4 + 4 + 80);  // skip_msg, high_water, uid, base
  h.begin_frame = in.read_u32();
  h.last_frame = in.read_u32();
  h.free_frame = in.read_u32();
  h.last_free_frame = in.read_u32();
  h.end_frame = in.read_u32();
  in.skip(4 + 2);  // max_msg, keep_days
  h.sz_sqhdr = in.read_u16();
  return h;
}

FrameHeader decode_frame_header(std::span<const std::uint8_t> bytes) {
  FrameHeader f;
  ByteReader in(bytes);
  f.id = in.read_u32();
  f.next_frame = in.read_u32();
  f.prev_frame = in.read_u32();
  f.frame_length = in.read_u32();
  f.msg_length = in.read_u32();
  f.clen = in.read_u32();
  f.frame_type = in.read_u16();
  return f;
}

FullAddr decode_addr(ByteReader& in) {
  FullAddr addr;
  addr.zone = in.read_u16();
  addr.net = in.read_u16();
  addr.node = in.read_u16();
  addr.point = in.read_u16();
  return addr;
}

SquishMessageHeader decode_message_header(
    std::span<const std::uint8_t> bytes) {
  SquishMessageHeader h;
  ByteReader in(bytes);
  h.attr = in.read_u32();
  h.from = in.read_text(36);
  h.to = in.read_text(36);
  h.subject = in.read_text(72);
  h.orig = decode_addr(in);
  h.dest = decode_addr(in);
  h.date_written = read_dos_stamp(in);
  h.date_arrived = read_dos_stamp(in);
  in.skip(2 + 4 + 36);  // utc_ofs, replyto, replies
  h.umsgid = in.read_u32();
  return h;
}

// One of the two stamps of a message header (0: written, 1: arrived),
// which follow the names and the two addresses.
DosStamp message_header_stamp(std::span<const std::uint8_t> bytes, int which) {
  ByteReader in(bytes);
  in.skip(4 + 36 + 36 + 72 + 8 + 8 + 4 * static_cast<std::size_t>(which));
  return read_dos_stamp(in);
}

// The checks of the base header that reading relies on; a base failing any
// of them is one the reference kit also refuses.
bool base_header_usable(const BaseHeader& h) {
  if (h.len < SQ_BASE_HEADER_SIZE || h.sz_sqhdr < SQ_FRAME_HEADER_SIZE)
    return false;
  if (h.num_msg != h.high_msg || h.end_frame == 0) return false;
  for (const std::uint32_t frame :
       {h.begin_frame, h.last_frame, h.free_frame, h.last_free_frame})
    if (frame > h.end_frame) return false;
  return true;
}

int read_result(int bf_result) {
  return bf_result == BF_OUT_OF_BOUNDS ? SQ_BAD_MESSAGE : SQ_READ_FAILED;
}

int open_part(const std::string& path, BoundedFile& file,
              std::string& found_path) {
  const std::optional<std::string> found = find_base_file(path);
  if (!found || !is_regular_file(*found)) return SQ_NO_AREA;
  found_path = *found;
  const int opened = file.open(found_path);
  if (opened == BF_MISSING) return SQ_NO_AREA;
  return opened == BF_OK ? SQ_OK : SQ_CANNOT_OPEN;
}

}  // namespace

SquishArea::SquishArea(const SquishArea& source, std::size_t window_size)
    : source_(&source), sqd_window_(source.sqd_, window_size) {}

std::unique_ptr<MessageArea> SquishArea::reader_copy(
    std::size_t window_size) const {
  if (!is_open()) return nullptr;
  try {
    return std::unique_ptr<MessageArea>(
        new SquishArea(base(), window_size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int SquishArea::open(const std::string& base_name) {
  // A reader copy reads its source's files only.
  if (source_ != nullptr) return SQ_CANNOT_OPEN;
  close();
  int result = open_part(base_name + ".sqd", sqd_, sqd_path_);
  if (result == SQ_OK) result = open_part(base_name + ".sqi", sqi_, sqi_path_);
  if (result != SQ_OK) {
    close();
    return result;
  }
  if (!sqd_.lock_first_byte_shared(SQ_HEADER_LOCK_WAIT_MS)) {
    close();
    return SQ_BUSY;
  }
  result = read_header_and_index();
  sqd_.unlock_first_byte();
  if (result != SQ_OK) close();
  return result;
}

int SquishArea::read_header_and_index() {
  // Measured again under the lock: the base may have grown since it was
  // opened.
  if (!sqd_.refresh_size() || !sqi_.refresh_size()) return SQ_READ_FAILED;
  std::array<std::uint8_t, SQ_BASE_HEADER_SIZE> bytes{};
  const int read = sqd_.read_at(0, bytes);
  if (read != BF_OK)
    return read == BF_OUT_OF_BOUNDS ? SQ_BAD_AREA : SQ_READ_FAILED;
  const BaseHeader header = decode_base_header(bytes);
  // The count comes from the base header; an index shorter than that is
  // damaged (a longer one may carry blank records left by a deletion).
  if (!base_header_usable(header) ||
      !sqi_.holds(0, std::uint64_t{SQ_INDEX_RECORD_SIZE} * header.num_msg))
    return SQ_BAD_AREA;
  try {
    index_.resize(header.num_msg);
  } catch (const std::bad_alloc&) {
    return SQ_NO_MEMORY;
  }
  std::vector<std::uint8_t> chunk;
  try {
    chunk.resize(INDEX_CHUNK_RECORDS * SQ_INDEX_RECORD_SIZE);
  } catch (const std::bad_alloc&) {
    return SQ_NO_MEMORY;
  }
  for (std::uint32_t first = 0; first < header.num_msg;) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        INDEX_CHUNK_RECORDS, header.num_msg - first));
    const std::span<std::uint8_t> records =
        std::span(chunk).first(std::size_t{n} * SQ_INDEX_RECORD_SIZE);
    const int got =
        sqi_.read_at(std::uint64_t{SQ_INDEX_RECORD_SIZE} * first, records);
    if (got != BF_OK)
      return got == BF_OUT_OF_BOUNDS ? SQ_BAD_AREA : SQ_READ_FAILED;
    for (std::uint32_t i = 0; i < n; ++i)
      index_[first + i] = load_u32le(&records[std::size_t{i} * SQ_INDEX_RECORD_SIZE]);
    first += n;
  }
  count_ = header.num_msg;
  begin_frame_ = header.begin_frame;
  last_frame_ = header.last_frame;
  end_frame_ = header.end_frame;
  frame_header_size_ = header.sz_sqhdr;
  return SQ_OK;
}

void SquishArea::close() {
  if (source_ != nullptr) {
    closed_ = true;
    sqd_window_.reset();
    return;
  }
  sqd_.close();
  sqi_.close();
  sqd_window_.reset();
  index_.clear();
  count_ = 0;
  begin_frame_ = last_frame_ = end_frame_ = 0;
  frame_header_size_ = SQ_FRAME_HEADER_SIZE;
}

int SquishArea::index_offset(std::uint32_t number,
                             std::uint32_t& frame) const {
  const SquishArea& area = base();
  if (!is_open() || number < 1 || number > area.count_) return SQ_NO_MESSAGE;
  frame = area.index_[number - 1];
  // 0 marks a message being written; anything inside the base header or past
  // the used part of the file points nowhere.
  if (frame == 0) return SQ_NOT_YET;
  if (frame < SQ_BASE_HEADER_SIZE || frame >= area.end_frame_)
    return SQ_BAD_MESSAGE;
  return SQ_OK;
}

int SquishArea::open_message(std::uint32_t number,
                             SquishMessage& message) const {
  return open_frame(number, message, true);
}

int SquishArea::open_frame(std::uint32_t number, SquishMessage& message,
                           bool whole_header) const {
  std::uint32_t frame = 0;
  const int located = index_offset(number, frame);
  if (located != SQ_OK) return located;
  const SquishArea& area = base();
  const std::uint32_t end_frame = area.end_frame_;
  const std::uint16_t frame_header_size = area.frame_header_size_;

  // The frame header and the message header usually lie back to back: one
  // read for both.
  std::array<std::uint8_t, SQ_FRAME_HEADER_SIZE + SQ_MESSAGE_HEADER_SIZE>
      bytes{};
  const std::span<std::uint8_t> frame_bytes =
      std::span(bytes).first(SQ_FRAME_HEADER_SIZE);
  const std::span<std::uint8_t> header_bytes =
      std::span(bytes).last(SQ_MESSAGE_HEADER_SIZE);
  const std::uint64_t header_at = std::uint64_t{frame} + frame_header_size;
  const bool adjacent = frame_header_size == SQ_FRAME_HEADER_SIZE;
  int read =
      sqd_window_.read_at(frame, adjacent ? std::span(bytes) : frame_bytes);
  if (read != BF_OK) return read_result(read);
  const FrameHeader f = decode_frame_header(frame_bytes);
  if (f.id == SQ_FRAME_ID && f.frame_type == FRAME_TYPE_UPDATE)
    return SQ_NOT_YET;
  if (f.id != SQ_FRAME_ID || f.frame_type != FRAME_TYPE_NORMAL ||
      f.next_frame > end_frame || f.prev_frame > end_frame)
    return SQ_BAD_MESSAGE;
  // The used part of the frame must hold the message header and lie inside
  // the file; the text length is then bounded by it.
  if (f.msg_length < SQ_MESSAGE_HEADER_SIZE ||
      !area.sqd_.holds(header_at, f.msg_length))
    return SQ_BAD_MESSAGE;
  if (!adjacent) {
    read = sqd_window_.read_at(header_at, header_bytes);
    if (read != BF_OK) return read_result(read);
  }
  if (whole_header) {
    try {
      message.header_ = decode_message_header(header_bytes);
    } catch (const std::bad_alloc&) {
      return SQ_NO_MEMORY;
    }
  } else {
    message.header_.date_written = message_header_stamp(header_bytes, 0);
    message.header_.date_arrived = message_header_stamp(header_bytes, 1);
  }
  const std::uint32_t after_header = f.msg_length - SQ_MESSAGE_HEADER_SIZE;
  // A control length beyond the used part leaves no text, as the reference
  // kit has it.
  message.control_length_ = f.clen <= after_header ? f.clen : after_header;
  message.text_length_ = after_header - message.control_length_;
  message.control_offset_ = header_at + SQ_MESSAGE_HEADER_SIZE;
  message.number_ = number;
  return SQ_OK;
}

int SquishArea::read_text(const SquishMessage& message,
                          std::string& text) const {
  if (!is_open() || message.number_ == 0) return SQ_NO_MESSAGE;
  try {
    text.resize(message.text_length_);
  } catch (const std::bad_alloc&) {
    return SQ_NO_MEMORY;
  }
  if (message.text_length_ == 0) return SQ_OK;
  const int read = sqd_window_.read_at(
      message.control_offset_ + message.control_length_,
      std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (read == BF_OK) return SQ_OK;
  text.clear();
  return read_result(read);
}

int SquishArea::open_message(std::uint32_t number,
                             AreaMessage& message) const {
  // The interface needs only the dates of the header: its names are not
  // copied out for every message of a run.
  SquishMessage opened;
  const int result = open_frame(number, opened, false);
  if (result != SQ_OK) return result;
  message.number = number;
  message.date_written = opened.header_.date_written;
  message.date_arrived = opened.header_.date_arrived;
  message.text_length = opened.text_length_;
  message.text_offset = opened.control_offset_ + opened.control_length_;
  message.stored_length = opened.text_length_;
  message.held.clear();
  return SQ_OK;
}

int SquishArea::read_text(const AreaMessage& message, std::string& text) const {
  if (!is_open() || message.number == 0) return SQ_NO_MESSAGE;
  try {
    text.resize(message.stored_length);
  } catch (const std::bad_alloc&) {
    return SQ_NO_MEMORY;
  }
  if (message.stored_length == 0) return SQ_OK;
  const int read = sqd_window_.read_at(
      message.text_offset,
      std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (read == BF_OK) return SQ_OK;
  text.clear();
  return read_result(read);
}

int SquishArea::text_view(const AreaMessage& message, std::string_view& text,
                          std::string&) const {
  text = {};
  if (!is_open() || message.number == 0) return SQ_NO_MESSAGE;
  if (message.stored_length == 0) return SQ_OK;
  std::span<const std::uint8_t> bytes;
  const int read =
      sqd_window_.view_at(message.text_offset, message.stored_length, bytes);
  if (read == BF_NO_MEMORY) return SQ_NO_MEMORY;
  if (read != BF_OK) return read_result(read);
  text = std::string_view(reinterpret_cast<const char*>(bytes.data()),
                          bytes.size());
  return SQ_OK;
}

int SquishArea::check_chain() const {
  if (!is_open()) return SQ_NO_MESSAGE;
  const SquishArea& area = base();
  std::uint32_t expected_prev = 0;
  std::uint32_t frame = area.begin_frame_;
  // At most count() steps: a chain that loops or runs on is caught by the
  // comparison with the index, never followed for ever.
  for (std::uint32_t number = 1; number <= area.count_; ++number) {
    std::uint32_t indexed = 0;
    const int located = index_offset(number, indexed);
    if (located != SQ_OK) return located;
    if (frame != indexed) return SQ_BAD_CHAIN;
    std::array<std::uint8_t, SQ_FRAME_HEADER_SIZE> bytes{};
    const int read = sqd_window_.read_at(frame, bytes);
    if (read != BF_OK)
      return read == BF_OUT_OF_BOUNDS ? SQ_BAD_CHAIN : SQ_READ_FAILED;
    const FrameHeader f = decode_frame_header(bytes);
    if (f.id != SQ_FRAME_ID || f.prev_frame != expected_prev) return SQ_BAD_CHAIN;
    expected_prev = frame;
    frame = f.next_frame;
  }
  if (frame != 0 || area.last_frame_ != expected_prev) return SQ_BAD_CHAIN;
  return SQ_OK;
}
