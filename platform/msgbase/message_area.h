#pragma once
// One interface over the kinds of message base a tosser keeps, standing in
// for the message-base kit: open an area by its base name, take its message
// count, open message n (1 the oldest, count() the newest), read its two
// dates, its text length and its text without the control information.
// Whatever the kind, the same messages give the same dates, lengths and texts.
//
// open_message_area() finds the kind: <base>.sqd is a Squish base, else
// <base>.jhr a JAM base, else <base> naming a directory a *.MSG area (each
// name found by the lookup rule of a base's files, find_base_file). The layouts are in
// docs/formats/.
//
// Nothing is trusted beyond the files' lengths: a damaged base gives a result
// code, never a read outside the files. Nothing here prints: callers print
// their own messages for an area or message that cannot be opened.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/time_util.h"

// The same numbers as the Squish reader's codes; never renumber them.
enum MessageAreaResult : int {
  MA_OK = 0,
  MA_NO_AREA = 1,      // no base of any kind under that name
  MA_CANNOT_OPEN = 2,  // a file exists but cannot be opened
  MA_BAD_AREA = 3,     // the base's header or index is damaged
  MA_NO_MESSAGE = 4,   // number outside 1..count()
  MA_BAD_MESSAGE = 5,  // this message's records are damaged
  MA_READ_FAILED = 6,  // the system failed a read inside the files
  MA_NO_MEMORY = 7,
  MA_BUSY = 9,      // a writer kept the base locked for the whole wait
  MA_NOT_YET = 10,  // a writer is writing this message right now
};

enum class AreaKind { SQUISH, JAM, MSG_DIR };

// An opened message. Valid as long as the area it came from stays open; the
// reader that filled it is the only one to read its text.
struct AreaMessage {
  std::uint32_t number = 0;  // 1..count(); 0 before an open succeeded
  DosStamp date_written{};   // when the author wrote it
  DosStamp date_arrived{};   // when it was put into this base
  // Length of the text in bytes, without the control information.
  std::uint32_t text_length = 0;

  // Where the reader finds the text: stored_length bytes at text_offset of
  // its file, then what it makes of extra_length bytes at extra_offset (a
  // JAM header's subfields), or held (a *.MSG file's text, read at open).
  // The readers' own business.
  std::uint64_t text_offset = 0;
  std::uint32_t stored_length = 0;
  std::uint64_t extra_offset = 0;
  std::uint32_t extra_length = 0;
  std::string held;
};

class MessageArea {
 public:
  virtual ~MessageArea() = default;

  virtual AreaKind kind() const = 0;
  virtual std::uint32_t count() const = 0;
  // Opens message number (1..count()) and reads its dates and text length.
  // A failure leaves message as it was.
  [[nodiscard]] virtual int open_message(std::uint32_t number,
                                         AreaMessage& message) const = 0;
  // The text of an opened message, text_length bytes, replacing text's
  // contents (a reused string keeps its capacity: one buffer for a run).
  [[nodiscard]] virtual int read_text(const AreaMessage& message,
                                      std::string& text) const = 0;
  // The same text as a view, valid until the next call on the area or on
  // buffer: a reader that holds the bytes hands them out in place, the
  // others read them into buffer.
  [[nodiscard]] virtual int text_view(const AreaMessage& message,
                                      std::string_view& text,
                                      std::string& buffer) const {
    const int result = read_text(message, buffer);
    text = result == MA_OK ? std::string_view(buffer) : std::string_view();
    return result;
  }
  // An independent reader of the same opened area, for another thread: it
  // reads the messages and texts this area read at open (its index or file
  // list is shared, not read again) through windows of its own of
  // window_size bytes, and gives the same results on the same files. Null
  // when the kind cannot make one or memory ran out. The copy is valid while
  // this area stays open; the two may be used by two threads at once, each
  // by one.
  [[nodiscard]] virtual std::unique_ptr<MessageArea> reader_copy(
      std::size_t window_size) const {
    (void)window_size;
    return nullptr;
  }
  virtual void close() = 0;
};

// Finds and opens the area of base_name. On success area holds it; on
// failure area is empty and the result says why (MA_NO_AREA when no kind is
// found).
[[nodiscard]] int open_message_area(const std::string& base_name,
                                    std::unique_ptr<MessageArea>& area);
