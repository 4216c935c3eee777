#pragma once
// Our own reader of Squish message bases, standing in for the message-base
// kit: open an area by its base name, take its message count, open message n
// (1 the oldest, count() the newest, in index order), read its two dates, its
// text length and its text without the control information. The layout and
// the checks made are in docs/formats/squish.md.
//
// Nothing is trusted beyond the files' lengths: a damaged base (short files,
// a wrong signature, frames or lengths past the end, an index record that
// points nowhere) gives a result code, never a read outside the files. The
// reader reads the .sqd through a fixed window; nothing of the base is held
// in memory beyond it, the index offsets and the message asked for. Nothing
// here prints: callers print their own messages for an area or message that
// cannot be opened.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftn_addr.h"
#include "core/time_util.h"
#include "platform/bounded_file.h"
#include "platform/msgbase/message_area.h"

// Layout constants; see docs/formats/squish.md.
inline constexpr std::size_t SQ_BASE_HEADER_SIZE = 256;
inline constexpr std::size_t SQ_FRAME_HEADER_SIZE = 28;
inline constexpr std::size_t SQ_MESSAGE_HEADER_SIZE = 238;
inline constexpr std::size_t SQ_INDEX_RECORD_SIZE = 12;
inline constexpr std::uint32_t SQ_FRAME_ID = 0xAFAE4453;

// Values are part of the interface; never renumber them.
enum SquishResult : int {
  SQ_OK = 0,
  SQ_NO_AREA = 1,      // <base>.sqd or <base>.sqi does not exist
  SQ_CANNOT_OPEN = 2,  // a file exists but cannot be opened
  SQ_BAD_AREA = 3,     // base header or index damaged
  SQ_NO_MESSAGE = 4,   // number outside 1..count()
  SQ_BAD_MESSAGE = 5,  // index record or frame damaged, or not a live message
  SQ_READ_FAILED = 6,  // the system failed a read inside the files
  SQ_NO_MEMORY = 7,
  SQ_BAD_CHAIN = 8,    // check_chain(): the frame chain loops, breaks or
                       // disagrees with the index
  SQ_BUSY = 9,         // a writer kept the base header locked too long
  SQ_NOT_YET = 10,     // a writer is writing this message right now
};

// How long open() waits for a writer that holds the base header.
inline constexpr int SQ_HEADER_LOCK_WAIT_MS = 5000;

// The fixed header of a message, decoded field by field.
struct SquishMessageHeader {
  std::uint32_t attr = 0;
  std::string from;  // up to 36 bytes, as stored (no re-encoding)
  std::string to;
  std::string subject;
  FullAddr orig{};
  FullAddr dest{};
  DosStamp date_written{};  // when the author wrote it
  DosStamp date_arrived{};  // when it was put into this base
  std::uint32_t umsgid = 0;
};

// An opened message: its place in the base and its decoded header. Valid as
// long as the area it came from stays open.
class SquishMessage {
 public:
  std::uint32_t number() const { return number_; }
  const SquishMessageHeader& header() const { return header_; }
  // Length of the text in bytes, without the control information; any
  // trailing NUL that the writer stored counts.
  std::uint32_t text_length() const { return text_length_; }
  std::uint32_t control_length() const { return control_length_; }

 private:
  friend class SquishArea;
  std::uint32_t number_ = 0;
  std::uint64_t control_offset_ = 0;  // the text follows the control block
  std::uint32_t control_length_ = 0;
  std::uint32_t text_length_ = 0;
  SquishMessageHeader header_;
};

class SquishArea : public MessageArea {
 public:
  SquishArea() = default;
  SquishArea(const SquishArea&) = delete;
  SquishArea& operator=(const SquishArea&) = delete;

  // Opens <base_name>.sqd and <base_name>.sqi (each found by exact name
  // first, then case-insensitively) and checks the base header and the
  // index length. The header and the index are read under a shared lock on
  // the first byte of the .sqd, which writers lock while they change the
  // header, so both come from one state of the base; the index is kept (4
  // bytes a message) and the lock dropped at once, so a tosser may go on
  // adding messages meanwhile. A failed open leaves the area closed.
  [[nodiscard]] int open(const std::string& base_name);
  void close() override;
  bool is_open() const { return !closed_ && base().sqd_.is_open(); }

  AreaKind kind() const override { return AreaKind::SQUISH; }
  std::uint32_t count() const override { return base().count_; }
  const std::string& sqd_path() const { return sqd_path_; }
  const std::string& sqi_path() const { return sqi_path_; }

  // Locates message number (1..count()) through the index, checks its frame
  // and reads its header. A message that a writer is writing (index offset
  // 0, or its frame in the update state) gives SQ_NOT_YET: it is not there
  // yet.
  [[nodiscard]] int open_message(std::uint32_t number,
                                 SquishMessage& message) const;
  // The text of an opened message, text_length() bytes, replacing text's
  // contents (a reused string keeps its capacity: one buffer for a run).
  [[nodiscard]] int read_text(const SquishMessage& message,
                              std::string& text) const;
  // The same two through the interface of every kind of base.
  [[nodiscard]] int open_message(std::uint32_t number,
                                 AreaMessage& message) const override;
  [[nodiscard]] int read_text(const AreaMessage& message,
                              std::string& text) const override;
  // The text in place in the reader's window, without a copy.
  [[nodiscard]] int text_view(const AreaMessage& message,
                              std::string_view& text,
                              std::string& buffer) const override;

  // Walks the frame chain from the first frame and checks that it visits
  // exactly the frames of index records 1..count(), in order, with
  // consistent back links, and ends at the last frame. Reading messages does
  // not need it: the index alone locates them, so a damaged chain never
  // makes the reader loop.
  [[nodiscard]] int check_chain() const;

  // A reader of this area's files and index with a window of its own.
  [[nodiscard]] std::unique_ptr<MessageArea> reader_copy(
      std::size_t window_size) const override;

 private:
  // A reader copy of source (which must stay open while it is used).
  SquishArea(const SquishArea& source, std::size_t window_size);
  // The area whose files and index this reader reads: itself, or the source
  // of a copy.
  const SquishArea& base() const {
    return source_ != nullptr ? *source_ : *this;
  }

  // open_message(), the names of the header decoded or (whole_header
  // false) only its dates.
  [[nodiscard]] int open_frame(std::uint32_t number, SquishMessage& message,
                               bool whole_header) const;
  [[nodiscard]] int index_offset(std::uint32_t number,
                                 std::uint32_t& frame) const;
  [[nodiscard]] int read_header_and_index();

  const SquishArea* source_ = nullptr;  // set in a reader copy only
  bool closed_ = false;                 // a reader copy after close()
  BoundedFile sqd_;
  BoundedFile sqi_;
  // Reads go through windows of the files: a run walks thousands of small
  // records and frames, and one system call each would cost more than the
  // reading itself. Memory stays at the two windows' sizes.
  mutable WindowedReader sqd_window_{sqd_, 1 << 20};
  std::vector<std::uint32_t> index_;  // frame offset of each message
  std::string sqd_path_;
  std::string sqi_path_;
  std::uint32_t count_ = 0;
  std::uint32_t begin_frame_ = 0;
  std::uint32_t last_frame_ = 0;
  std::uint32_t end_frame_ = 0;
  std::uint16_t frame_header_size_ = SQ_FRAME_HEADER_SIZE;
};
