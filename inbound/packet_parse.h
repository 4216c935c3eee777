#pragma once
// The reading of one packet that needs nothing of the run but its settings:
// the header, every message, its area, and the reading of its control lines
// (read_area_message). What the reading would print is recorded, not
// printed, with the place where it belongs, so that the run can write it
// later in the packet's turn, exactly as if the packet had been read then.
// Several packets can so be read at once, each by its own thread; the run
// applies them one by one in their order (packet_run.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inbound/inbound_config.h"
#include "inbound/inbound_scan.h"
#include "inbound/packet_reader.h"
#include "lib/echo_scan.h"

// A CollectorLog that keeps every call in order, to be written later.
class RecordingLog : public CollectorLog {
 public:
  enum Kind : std::uint8_t { END_PROGRESS, LOG, ERR, OUT, NOTE };
  struct Event {
    Kind kind = END_PROGRESS;
    std::string text;
  };

  void end_progress() override { add(END_PROGRESS, {}); }
  void log(std::string_view text) override { add(LOG, text); }
  void err(std::string_view text) override { add(ERR, text); }
  void out(std::string_view text) override { add(OUT, text); }
  void note(std::string_view text) override { add(NOTE, text); }

  std::size_t size() const { return events_.size(); }
  // Drops the calls from the size-th on.
  void cut(std::size_t size) {
    if (size < events_.size()) events_.resize(size);
  }
  // Makes the calls [from, to) on `log`, in their order.
  void replay(std::size_t from, std::size_t to, CollectorLog& log) const;

 private:
  // A log that cannot keep a text loses it; the reading goes on.
  void add(Kind kind, std::string_view text);
  std::vector<Event> events_;
};

// One message as read: its place in the packet and what the run does
// with it.
struct ParsedMessage {
  int area = -1;  // -1: not of a configured area; it is only counted
  // SCAN_OK, or SCAN_NO_MEMORY: the run ends at this message.
  int scan_result = 0;
  std::uint32_t size = 0;      // text length, its NUL included
  std::size_t events_end = 0;  // the log calls up to here precede it
  ScannedMessage scanned;
};

// What the settings of a run give every reading.
struct ParseSettings {
  const InboundConfig* config = nullptr;
  ScanChoices choices;
};

// The reading of one packet, in pieces of messages when the packet is large
// (the run applies each piece before the next is read, so memory stays
// flat), or whole. The packet is a stream or bytes in memory; either must
// outlive the reading.
class PacketParse {
 public:
  PacketParse(std::FILE* file, const ParseSettings& settings);
  PacketParse(std::span<const std::uint8_t> bytes,
              const ParseSettings& settings);
  PacketParse(const PacketParse&) = delete;
  PacketParse& operator=(const PacketParse&) = delete;

  // Reads the header, then messages until the packet ends, fails, or
  // `limit` messages have been read. Called again, it goes on where it
  // stopped; once ended() it does nothing.
  void read(std::size_t limit);

  // The header's result: PKT_OK, PKT_READ_ERROR or PKT_UNKNOWN_VERSION; valid
  // after the first read().
  int header() const { return header_; }
  // Whether the packet comes from or goes to a link (its messages are read).
  bool from_link() const { return link_; }
  // The messages of the last read(), and those before them not taken yet.
  std::span<ParsedMessage> messages() { return {messages_.data(), used_}; }
  // Drops the messages taken by the run; their memory is used again by the
  // next read().
  void clear_messages() { used_ = 0; }
  // The messages' memory, for another reading (reuse_messages()): the
  // strings and lists that were swapped into the run's records and out
  // again are used again rather than freed and made anew.
  std::vector<ParsedMessage> release_messages();
  void reuse_messages(std::vector<ParsedMessage>&& spare);
  const RecordingLog& log() const { return log_; }

  // Set when the walk is over: the header failed, the packet is foreign, or
  // the messages reached their end or an error.
  bool ended() const { return ended_; }
  // PKT_END, or the error that ended the messages.
  int end() const { return end_; }
  std::uint32_t error_offset() const { return error_offset_; }
  // Whether the failed read of the header or of a message was the system's
  // (an I/O error), not a packet cut short.
  bool system_failed() const { return system_failed_; }

 private:
  void read_header();
  void read_messages(std::size_t limit);
  void settle_seen_views(std::size_t from);

  std::FILE* file_;
  PacketReader reader_;
  const ParseSettings& settings_;
  RecordingLog log_;
  std::vector<ParsedMessage> messages_;
  std::size_t used_ = 0;  // messages_[0, used_) are the current ones
  bool started_ = false;
  bool ended_ = false;
  bool link_ = false;
  int header_ = PKT_OK;
  int end_ = PKT_END;
  std::uint32_t error_offset_ = 0;
  bool system_failed_ = false;
};

// The area number of a message, or -1: its first line must be "AREA:" and
// a configured tag.
int area_of(std::span<const char> text, const InboundConfig& config);
