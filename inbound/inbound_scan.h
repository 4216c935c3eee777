#pragma once
// The control lines of one echomail message of a configured area: SEEN-BY
// and PATH go to the temporary file through one SeenRecord per area and
// entry node (a later message refills the record), the Origin address goes
// to the caller for the message's TrafficRecord. The token and Origin
// readings are the shared scanner's (lib/echo_scan.h).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/echo_scan.h"

// What the run collects, the same for every message.
struct ScanChoices {
  bool collect_seen = true;
  bool collect_traffic = true;
  NodeAddr root{};                      // net 0: none
  std::span<const NodeAddr> node_list;  // sorted, unique
};

// The lists of the message being read, kept from message to message so that
// their tables are not built anew each time. One per reading thread.
struct MessageScratch {
  AddrList seen;
  AddrList path;
  // The SEEN-BY lines of the message being read, after their prefix, as
  // views into its text, and their length with one NUL each.
  std::vector<std::string_view> seen_views;
  std::size_t seen_bytes = 0;
  bool seen_in_one_piece = true;  // each line right after the one before
  std::string seen_lines;  // joined, where the lists must be counted
  // Set by a reading whose texts stay where they are until it has read its
  // last message: a SEEN-BY block in one piece is then left as a view
  // (ScannedMessage::seen_view), for settle_seen_view().
  bool texts_stay = false;
};

// What the reading of one message leaves for the run's records. Only the
// last message of an area and entry node survives into the .isp, so a
// message's SEEN-BY lines are only checked when it is read; what its record
// needs is copied out of the text here, by the reader, and later moved into
// the record's Pending without a copy.
struct ScannedMessage {
  FullAddr origin;            // 0:0/0.0 without an Origin line
  bool makes_record = false;  // it has a PATH and lists that fit a record
  NodeAddr entry{};           // the first PATH entry
  // The SEEN-BY lines: the first after its prefix, each later one after a
  // line end (CR or LF) and its prefix, as a run of lines of the text.
  std::string seen_lines;
  // The same lines still in the text, not yet copied (texts_stay).
  std::string_view seen_view;
  std::vector<NodeAddr> path;
};

// A message whose SEEN-BY lines were left as a view gets them copied, or
// none when `needed` is false (a later message of the same reading refills
// the same record). SCAN_OK, or SCAN_NO_MEMORY after the message that the
// reading prints when memory runs out.
[[nodiscard]] int settle_seen_view(ScannedMessage& message, bool needed,
                                   CollectorLog& log);

struct InboundScanner : ScanChoices {
  SeenRecordList* records = nullptr;    // every area's, keyed by area
  ScanFileWriter* scan = nullptr;       // the temporary file
  CollectorLog* log = nullptr;
  MessageScratch scratch;
  ScannedMessage message;  // scan_area_message's, reused
  // What each record needs until finish_lists(), one copy per record: the
  // SEEN-BY lines (as ScannedMessage::seen_lines) and the PATH list. By
  // element index of *records.
  struct Pending {
    std::string seen_lines;
    std::vector<NodeAddr> path;
  };
  std::vector<Pending> pending;
};

// The lines of a message text as the packet holds it: a carriage return, a
// line feed and the terminating NUL each end a line (so a CR LF pair leaves
// an empty line between them), exactly as if each had been turned into a
// NUL. The text is not changed; it holds no NUL but its last byte (as the
// packet reader delivers it).
class TextLines {
 public:
  explicit TextLines(std::span<const char> text) : text_(text) {}
  // The next line without its end, or false after the last one.
  bool next(std::string_view& line);

 private:
  std::size_t find_from(char c, std::size_t from) const;

  std::span<const char> text_;
  std::size_t pos_ = 0;
  std::size_t next_cr_ = 0;  // position of the next CR at or after pos_
  std::size_t next_lf_ = 0;
  bool searched_ = false;
};

// Reads one message of a configured area without touching the run's
// records: what it says goes to `log`, what its record needs to `out`. May
// run beside other readings, each with its own scratch and log. text: the
// message text, its terminating NUL included. Returns SCAN_OK (also for a
// message dropped for an undefined net, or one that makes no record) or
// SCAN_NO_MEMORY.
[[nodiscard]] int read_area_message(std::span<const char> text,
                                    const ScanChoices& choices,
                                    MessageScratch& scratch, CollectorLog& log,
                                    ScannedMessage& out);

// The clock of the collection dates of records and traffic, read once per
// record (ECHOMAP_NOW is looked at once per run).
const NowClock& collection_clock();

// Keeps what a read message leaves for its record: the last message of an
// area and entry node wins, its record is refilled and dated now. The lists
// are moved out of `message` (it gets the old ones back). Returns SCAN_OK or
// SCAN_NO_MEMORY (after the message). Does nothing for a message that makes
// no record.
[[nodiscard]] int keep_message(int area, ScannedMessage& message,
                               InboundScanner& scanner);

// Both of the above in one: text is the message text, its terminating NUL
// included. origin receives the author's address, 0:0/0.0 without an Origin
// line. Returns SCAN_OK (also for a message dropped for an undefined net),
// SCAN_NO_MEMORY or SCAN_WRITE_FAILED.
[[nodiscard]] int scan_area_message(std::span<const char> text, int area,
                                    FullAddr& origin, InboundScanner& scanner);

// Builds the lists of every record from what scan_area_message() kept, as
// they would have been built when its message was read, writes them to the
// temporary file and sets the records' offsets and counts. Called once,
// after the last packet. With `threads` above 1 the lists are built by that
// many threads and written in the records' order, as by one. Returns
// SCAN_OK, SCAN_NO_MEMORY or SCAN_WRITE_FAILED (after the message).
[[nodiscard]] int finish_lists(InboundScanner& scanner,
                               std::size_t threads = 1);
