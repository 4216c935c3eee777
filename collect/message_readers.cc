/*
 * Reads and checks an area's messages on several threads and hands the results to one consumer in
 * order, newest first. start() builds the reader copies, a ring of slots and the threads. work()
 * claims block numbers under the mutex, fills a slot with the mutex released and marks it ready;
 * next_block() waits for that slot and gives it back on the following call. A result that ends the
 * walk lowers last_block_, so later blocks are neither claimed nor handed out.
 */
#include "collect/message_readers.h"

#include "platform/signal_block.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <system_error>

namespace {

// Each thread's reader reads its block backwards through this much of the
// base at a time: half the driver's window, as fast for blocks of messages,
// and four threads then add less memory than they save elsewhere (the
// driver's own window stays unused).
constexpr std::size_t READER_WINDOW = 512 << 10;

}  // namespace

bool is_first_not_to_read(TimeValue arrived, const ReadingLimits& limits) {
  return arrived <= limits.start ||
         age_in_days(limits.now, arrived) > limits.age_limit;
}

void check_one_message(const MessageArea& area, std::uint32_t number,
                       const ReadingLimits& limits, StampClock& clock,
                       AreaMessage& message, std::string& buffer,
                       CheckedMessage& out) {
  // Slots are reused, so a result left from an earlier block must be cleared before the early
  // returns below.
  out = CheckedMessage{};
  out.opened = area.open_message(number, message);
  if (out.opened != MA_OK) return;
  const TimeValue arrived = clock.to_time(message.date_arrived);
  if (is_first_not_to_read(arrived, limits)) {
    out.stop = true;
    return;
  }
  out.text_length = message.text_length;
  if (message.text_length == 0) return;
  std::string_view text;
  out.viewed = area.text_view(message, text, buffer);
  if (out.viewed != MA_OK) return;
  TimeValue date = arrived;
  const TimeValue written = message.date_written == message.date_arrived
                                ? date
                                : clock.to_time(message.date_written);
  if (date < written) date = written;
  out.date = date;
  out.age = age_in_days(limits.now, date);
  // The stop test lets an age equal to the limit pass, but this test does not: with a limit of 30,
  // a message aged 30 days is reported unchecked and the walk goes on.
  if (out.age < limits.age_limit) out.check = check_message(text, limits.scan);
}

bool MessageReaders::ends_walk(const CheckedMessage& m) {
  return m.stop || m.opened == MA_NO_MEMORY || m.viewed == MA_NO_MEMORY;
}

bool MessageReaders::start(const MessageArea& area, unsigned threads,
                           std::size_t block_size,
                           const ReadingLimits& limits) {
  stop();
  if (threads == 0 || block_size == 0 || area.count() == 0) return false;
  limits_ = &limits;
  count_ = area.count();
  block_size_ = block_size;
  // Rounds up: 1000 messages in blocks of 300 give 1299 / 300 = 4 blocks, the last holding 100.
  blocks_ = (count_ + block_size - 1) / block_size;
  next_claim_ = next_consume_ = 0;
  holding_ = stopping_ = false;
  last_block_.store(SIZE_MAX);
  try {
    readers_.clear();
    for (unsigned t = 0; t < threads; ++t) {
      // All copies are made before the first thread starts, because the threads keep references to
      // elements of readers_, which must not grow under them.
      std::unique_ptr<MessageArea> reader = area.reader_copy(READER_WINDOW);
      if (reader == nullptr) return false;
      readers_.push_back(std::move(reader));
    }
    // Block b goes into slot b % size. With 4 threads there are 8 slots, so block 9 waits until
    // block 1 has been given back.
    slots_.assign(2 * std::size_t{threads}, Slot{});
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].block = i;
      slots_[i].results.resize(block_size);
    }
    // The threads take no signal: an interrupt is handled in the driver.
    const SignalBlock no_signals;
    for (const std::unique_ptr<MessageArea>& reader : readers_)
      threads_.emplace_back([this, &reader] { work(*reader); });
  } catch (const std::bad_alloc&) {
    stop();
    return false;
  } catch (const std::system_error&) {
    stop();
    return false;
  }
  return true;
}

void MessageReaders::work(const MessageArea& reader) {
  AreaMessage message;
  std::string buffer;
  StampClock clock;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    const std::size_t block = next_claim_;
    if (stopping_ || block >= blocks_ || block > last_block_.load()) return;
    ++next_claim_;
    Slot& slot = slots_[block % slots_.size()];
    // Only the block meant for the slot takes it: a thread that woke late
    // must not find its slot taken by a block one round later.
    freed_.wait(lock, [&] {
      return stopping_ || (slot.state == SLOT_FREE && slot.block == block);
    });
    if (stopping_) return;
    slot.state = SLOT_FILLING;
    lock.unlock();

    // With 1000 messages in blocks of 300, block 3 starts at 1000 - 900 = 100 and covers messages
    // 100 down to 1.
    const std::uint32_t newest =
        count_ - static_cast<std::uint32_t>(block * block_size_);
    const std::size_t n = std::min<std::size_t>(block_size_, newest);
    std::size_t filled = 0;
    while (filled < n) {
      // A block past the one that ends the walk is not needed.
      if (last_block_.load(std::memory_order_relaxed) < block) break;
      CheckedMessage& out = slot.results[filled];
      check_one_message(reader, newest - static_cast<std::uint32_t>(filled),
                        *limits_, clock, message, buffer, out);
      ++filled;
      if (ends_walk(out)) {
        // Keeps the lowest ending block: if blocks 5 and 3 both end the walk, 3 remains whichever
        // thread stores first. A failed exchange reloads last, so the loop also ends once another
        // thread has stored a lower one.
        std::size_t last = last_block_.load();
        while (block < last && !last_block_.compare_exchange_weak(last, block)) {
        }
        break;
      }
    }

    lock.lock();
    slot.filled = filled;
    slot.state = SLOT_READY;
    ready_.notify_all();
  }
}

std::span<const CheckedMessage> MessageReaders::next_block() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (holding_) {
    Slot& done = slots_[(next_consume_ - 1) % slots_.size()];
    done.state = SLOT_FREE;
    done.block += slots_.size();
    holding_ = false;
    freed_.notify_all();
  }
  const std::size_t block = next_consume_;
  // Blocks are consumed in order, so an earlier block that ended the walk has already lowered
  // last_block_ here. A block that passes this test was therefore not cut short by an earlier one.
  if (threads_.empty() || block >= blocks_ || block > last_block_.load())
    return {};
  Slot& slot = slots_[block % slots_.size()];
  ready_.wait(lock,
              [&] { return slot.state == SLOT_READY && slot.block == block; });
  ++next_consume_;
  holding_ = true;
  return std::span<const CheckedMessage>(slot.results.data(), slot.filled);
}

void MessageReaders::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    freed_.notify_all();
  }
  // Joined before anything is released, since a thread in the middle of a block still uses its
  // reader and slot.
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  readers_.clear();
  std::vector<Slot>().swap(slots_);
}
