#pragma once
// Our own reader of JAM message bases, behind the interface of every kind of
// base (message_area.h): <base>.jhr (headers), <base>.jdt (texts) and
// <base>.jdx (index), each found by the lookup rule of a base's files
// (find_base_file). The layout and the checks made are in
// docs/formats/jam.md.
//
// Messages are numbered 1..count() over the index records that hold a
// message not marked deleted, in index order, as the message-base kit
// numbers them. A message's dates are its written and processed dates, the
// Unix-style seconds broken down into the two-second stamp a Squish header
// holds; its text is the .jdt text followed by the SEEN-BY, PATH and Via
// lines its header keeps in subfields, each ended by a CR, so that a message
// reads the same from JAM as from Squish.
//
// An index record that points nowhere or at a damaged header still counts
// as a message: it cannot be opened (MA_BAD_MESSAGE), and the messages after
// it keep their numbers. Nothing is read outside the files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/msgbase/message_area.h"

// Layout constants; see docs/formats/jam.md.
inline constexpr std::size_t JAM_BASE_HEADER_SIZE = 1024;
inline constexpr std::size_t JAM_MESSAGE_HEADER_SIZE = 76;
inline constexpr std::size_t JAM_INDEX_RECORD_SIZE = 8;
inline constexpr std::size_t JAM_SUBFIELD_HEAD_SIZE = 8;
inline constexpr std::uint32_t JAM_NO_HEADER = 0xFFFFFFFF;
inline constexpr std::uint32_t JAM_DELETED = 0x80000000;

// The stamp of a JAM date: the seconds broken down as UTC give the local
// wall-clock fields. A date outside what a stamp holds (before 1980, after
// 2107) gives the all-zero stamp of a message without a date.
DosStamp jam_date_to_stamp(std::uint32_t seconds);

class JamArea : public MessageArea {
 public:
  JamArea() = default;
  JamArea(const JamArea&) = delete;
  JamArea& operator=(const JamArea&) = delete;

  // Opens the three files, checks the base header's signature and numbers
  // the active messages. A failed open leaves the area closed.
  [[nodiscard]] int open(const std::string& base_name);
  void close() override;
  bool is_open() const { return !closed_ && base().jhr_.is_open(); }

  AreaKind kind() const override { return AreaKind::JAM; }
  std::uint32_t count() const override {
    return static_cast<std::uint32_t>(base().headers_.size());
  }
  [[nodiscard]] int open_message(std::uint32_t number,
                                 AreaMessage& message) const override;
  [[nodiscard]] int read_text(const AreaMessage& message,
                              std::string& text) const override;
  // A reader of this area's files and numbering with windows of its own.
  [[nodiscard]] std::unique_ptr<MessageArea> reader_copy(
      std::size_t window_size) const override;

 private:
  // A reader copy of source (which must stay open while it is used).
  JamArea(const JamArea& source, std::size_t window_size);
  const JamArea& base() const {
    return source_ != nullptr ? *source_ : *this;
  }
  [[nodiscard]] int number_messages();

  const JamArea* source_ = nullptr;  // set in a reader copy only
  bool closed_ = false;              // a reader copy after close()

  BoundedFile jhr_;
  BoundedFile jdt_;
  BoundedFile jdx_;
  // The index and the headers are walked record by record; windows save a
  // system call for each.
  mutable WindowedReader jhr_window_{jhr_, 1 << 20};
  mutable WindowedReader jdt_window_{jdt_, 1 << 20};
  mutable WindowedReader jdx_window_{jdx_, 64 << 10};
  // Header offsets in .jhr of messages 1..count().
  std::vector<std::uint32_t> headers_;
  // The subfields of the message at hand: one buffer for a run.
  mutable std::vector<std::uint8_t> subfields_;
};
