#pragma once
// Our own reader of *.MSG areas (one file per message in a directory),
// behind the interface of every kind of base (message_area.h). The layout
// and the rules are in docs/formats/msg.md.
//
// Messages are the files named <positive number>.msg (any case) at least a
// header long, numbered 1..count() in ascending order of their numbers, as
// the message-base kit numbers them; the tosser's high-water placeholder
// (1.msg with a high-water subject) is no message of the echo and is left
// out. The dates come from the header's stamps when they are plausible, else
// from its date text; the text runs from the end of the header to the first
// NUL or the end of the file, its leading kludge lines split off as the kit
// splits them into the control information, so that a message reads the
// same from *.MSG as from Squish.
//
// The directory is listed once, at open; a message file removed or cut
// short later cannot be opened (MA_BAD_MESSAGE). Nothing is read outside
// the files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgbase/message_area.h"

// Layout constants; see docs/formats/msg.md.
inline constexpr std::size_t MSG_HEADER_SIZE = 190;
inline constexpr std::size_t MSG_SUBJECT_OFFSET = 72;
inline constexpr std::size_t MSG_SUBJECT_SIZE = 72;
inline constexpr std::size_t MSG_DATE_TEXT_OFFSET = 144;
inline constexpr std::size_t MSG_DATE_TEXT_SIZE = 20;
inline constexpr std::size_t MSG_WRITTEN_STAMP_OFFSET = 176;
inline constexpr std::size_t MSG_ARRIVED_STAMP_OFFSET = 180;

// Whether a header stamp is a date rather than the zone and point numbers
// an FTS-0001 writer keeps in the same bytes: not all zero, day 1-31, month
// 1-12, year 1987 or later, hours 0-23, minutes 0-59.
bool msg_stamp_is_plausible(const DosStamp& stamp);

// The stamp of a header's date text, "DD Mon YY  HH:MM:SS" (FTS-0001) or
// "Www DD Mon YY HH:MM" (SEAdog); false for any other text. Years 80-99
// are 1980-1999, 00-79 2000-2079.
bool msg_date_text_to_stamp(std::string_view text, DosStamp& stamp);

// The number of a message file's name ("12.msg", "12.MSG" give 12); 0 for a
// name that is not a positive 32-bit number with that extension.
std::uint32_t msg_file_number(std::string_view name);

// The length of the leading kludge lines of a message text: lines that begin
// with 0x01, each with its CR (and an LF after it).
std::size_t msg_kludge_length(std::string_view text);

class MsgDirArea : public MessageArea {
 public:
  MsgDirArea() = default;
  MsgDirArea(const MsgDirArea&) = delete;
  MsgDirArea& operator=(const MsgDirArea&) = delete;

  // Lists the directory (found by the lookup rule of a base's files,
  // find_base_file). A failed open leaves the area closed.
  [[nodiscard]] int open(const std::string& directory);
  void close() override;
  bool is_open() const {
    return open_ && (source_ == nullptr || source_->open_);
  }

  AreaKind kind() const override { return AreaKind::MSG_DIR; }
  std::uint32_t count() const override {
    return static_cast<std::uint32_t>(base().files_.size());
  }
  // Reads the whole file: its text is held in the message.
  [[nodiscard]] int open_message(std::uint32_t number,
                                 AreaMessage& message) const override;
  [[nodiscard]] int read_text(const AreaMessage& message,
                              std::string& text) const override;
  // A reader of the same list of message files (window_size is not used:
  // each message is read whole).
  [[nodiscard]] std::unique_ptr<MessageArea> reader_copy(
      std::size_t window_size) const override;

 private:
  // A reader copy of source (which must stay open while it is used).
  MsgDirArea(const MsgDirArea& source, std::size_t)
      : source_(&source), open_(true) {}
  const MsgDirArea& base() const {
    return source_ != nullptr ? *source_ : *this;
  }

  const MsgDirArea* source_ = nullptr;  // set in a reader copy only
  bool open_ = false;
  std::string directory_;
  std::vector<std::string> files_;  // names of messages 1..count()
};
