#pragma once
// Threads that read em_collect's messages ahead of its one walk through the
// base: each takes the next block of message numbers, from the newest down,
// and for each message opens it, makes the stop test, takes its text and
// checks it (check_message), keeping a small result. The driver consumes
// the blocks in order and does with each result what its plain loop does
// with the message, so the run prints and writes the same bytes; only what
// needs the run's state (the records, the scratch file, the log) stays with
// the driver.
//
// Memory stays bounded whatever the base's size: two blocks per thread are
// in flight at most, and each thread reads through a reader copy of the
// area (MessageArea::reader_copy) with a window of its own.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/time_util.h"
#include "lib/echo_scan.h"
#include "lib/stamp_clock.h"
#include "platform/msgbase/message_area.h"

// What decides the messages to read and how they are checked.
struct ReadingLimits {
  TimeValue start = 0;            // messages that arrived by then were read
  TimeValue now = 0;              // the run's time
  std::int32_t age_limit = 0;     // days
  ScanSettings scan;
};

// Whether an opened message is the first not to read: it arrived no later
// than start, or is older than the age limit.
bool is_first_not_to_read(TimeValue arrived, const ReadingLimits& limits);

// One message as a reading thread found it.
struct CheckedMessage {
  int opened = MA_OK;   // open_message()'s result
  int viewed = MA_OK;   // text_view()'s (opened, text_length not 0)
  bool stop = false;    // opened, and the first message not to read
  std::uint32_t text_length = 0;
  TimeValue date = 0;    // arrival, or written when later (viewed)
  std::int64_t age = 0;  // of date, in days (viewed)
  MessageCheck check;    // of the text (viewed, age under the limit)
};

// Reads one message as the threads do (also the plain loop's steps, in the
// same order). clock, message and buffer are the reader's own, reused.
void check_one_message(const MessageArea& area, std::uint32_t number,
                       const ReadingLimits& limits, StampClock& clock,
                       AreaMessage& message, std::string& buffer,
                       CheckedMessage& out);

class MessageReaders {
 public:
  MessageReaders() = default;
  MessageReaders(const MessageReaders&) = delete;
  MessageReaders& operator=(const MessageReaders&) = delete;
  ~MessageReaders() { stop(); }

  // Starts threads reading area's messages count()..1 in blocks of
  // block_size. limits must stay as they are, and area open, until stop().
  // False, with nothing left running, when the readers, their memory or
  // their threads cannot be had: the caller reads alone.
  [[nodiscard]] bool start(const MessageArea& area, unsigned threads,
                           std::size_t block_size, const ReadingLimits& limits);
  // The results of the next block, newest message first (the first block
  // begins at count()), waiting for them; empty after the last message.
  // Valid until the next call. The block that holds a stop, or a message
  // whose memory ran out, is the last one handed out complete up to that
  // message; the caller goes no further.
  std::span<const CheckedMessage> next_block();
  // Ends the threads (at once: blocks not consumed are dropped).
  void stop();

 private:
  enum SlotState { SLOT_FREE, SLOT_FILLING, SLOT_READY };
  struct Slot {
    SlotState state = SLOT_FREE;
    std::size_t block = 0;  // held, or (free) the next to go into it
    std::size_t filled = 0;
    std::vector<CheckedMessage> results;
  };
  void work(const MessageArea& reader);
  // Whether the walk ends at this result: nothing after it is needed.
  static bool ends_walk(const CheckedMessage& m);

  std::vector<std::unique_ptr<MessageArea>> readers_;
  std::vector<std::thread> threads_;
  std::vector<Slot> slots_;
  const ReadingLimits* limits_ = nullptr;
  std::uint32_t count_ = 0;
  std::size_t block_size_ = 0;
  std::size_t blocks_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;  // a block was filled
  std::condition_variable freed_;  // a slot was freed, or stop
  std::size_t next_claim_ = 0;     // under mutex_
  std::size_t next_consume_ = 0;   // the driver's alone
  bool holding_ = false;           // the driver holds slot of next_consume_-1
  bool stopping_ = false;          // under mutex_
  // The first block that ends the walk; blocks after it are not read.
  std::atomic<std::size_t> last_block_{SIZE_MAX};
};
