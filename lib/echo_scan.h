#pragma once
// The echomail scanner shared by both collectors: it reads the SEEN-BY
// lines, the PATH kludge and the Origin line of a message text, keeps one
// small SeenRecord per entry node (the first PATH node) and sends the address
// lists themselves to a scratch file, so that a large base is scanned in
// little memory. The file layouts these records end up in are described in
// docs/formats/isp.md and docs/formats/trf.md.
//
// How the two collectors use it:
//  - em_collect calls scan_message() once per message (newest first). It
//    splits the text at carriage returns itself and keeps the record of the
//    first (newest) message of each entry node.
//  - em_inbound hands its lines already cut and calls the pieces itself, per
//    line: parse_entries() (dialect SCAN_INBOUND) and parse_origin(); then
//    complete_lists(), SeenRecordList::find()/append() with the area number
//    as key (refilling an existing record), and write_lists().
// Every message goes through a CollectorLog, which each program implements
// with its own streams and progress line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_util.h"
#include "lib/node_addr.h"

// Results of the scanner (the codes shared by the package's operations).
enum ScanResult : int {
  SCAN_OK = 0,
  SCAN_NO_NET = 1,  // parse_entries: an entry without a net
  SCAN_NO_MEMORY = 5,
  SCAN_WRITE_FAILED = 11,  // the scratch file cannot be written
};

// The two collectors print a few of the same failures differently.
enum ScanDialect { SCAN_COLLECT, SCAN_INBOUND };

// Where a collector's messages go. Texts are UTF-8 as in the source; the
// implementation encodes them. end_progress() writes the line end that ends
// the progress line on standard error before a message (and only a line
// end when no progress line is open).
class CollectorLog {
 public:
  virtual ~CollectorLog() = default;
  virtual void end_progress() = 0;
  virtual void log(std::string_view text) = 0;  // log stream
  virtual void err(std::string_view text) = 0;  // standard error
  virtual void out(std::string_view text) = 0;  // standard output
  // A note that only reports progress ("Sorting..."): standard error, unless
  // ECHOMAP_QUIET leaves it out.
  virtual void note(std::string_view text) { err(text); }
};

// An .isp record in the making. The fields are those of an .isp record,
// in its order.
struct SeenRecord {
  NodeAddr addr{};           // entry node: first entry of the PATH
  TimeValue date = 0;        // message date (em_collect) or collection time
  std::uint32_t offset = 0;  // where the lists begin (scratch or old file)
  std::uint16_t seen_count = 0;
  std::uint16_t path_count = 0;
};

// One counted message.
struct TrafficRecord {
  FullAddr author{};  // from the Origin line, 0:0/0.0 without one
  TimeValue date = 0;
  std::uint32_t size = 0;  // text length as the base or packet gives it
};

// The SeenRecords of a run, each with its list key: 0 for em_collect's own
// records, the area number for em_inbound's, and the merges add carried-over
// records with their own key. find() is a hash look-up, so a run with many
// entry nodes costs no list walk per message. Pointers returned by find()
// stay valid until the next append(), sort_by_addr() or remove_keys().
struct SeenElement {
  int key = 0;
  SeenRecord rec;
};

class SeenRecordList {
 public:
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::vector<SeenElement>& elements() { return items_; }
  const std::vector<SeenElement>& elements() const { return items_; }

  SeenElement* find(int key, NodeAddr addr);
  bool contains_addr_with_key(int key, NodeAddr addr) const;
  // SCAN_OK, or SCAN_NO_MEMORY (nothing printed: the caller has the text).
  [[nodiscard]] int append(int key, const SeenRecord& rec);
  // Ascending compare_node_addr of addr. Among elements of equal addr (only
  // em_inbound, different areas) the order is that of the package's sort.
  void sort_by_addr();
  // Removes every element whose key is one of the two given.
  void remove_keys(int key_a, int key_b);
  void clear();

 private:
  // Open addressing over (key, address); a slot holds an element's index
  // plus one, 0 when empty, and the table is at most half full.
  struct Slot {
    std::uint64_t id = 0;
    std::uint32_t index_plus_one = 0;
  };
  std::size_t find_slot(std::uint64_t id) const;
  void reindex();
  std::vector<SeenElement> items_;
  std::vector<Slot> slots_;  // a power of two of them, or none
};

// The SEEN-BY or PATH nodes of one message: no duplicates, in order of first
// appearance (until sort_by_addr()). Meant to be reused from message to
// message: clear() keeps the memory, so a run allocates nothing per entry.
class AddrList {
 public:
  const std::vector<NodeAddr>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(NodeAddr addr) const;
  void sort_by_addr();
  void clear();
  // Appends unless present; false when memory ran out (nothing printed).
  [[nodiscard]] bool append_unique(NodeAddr addr);

 private:
  // Open addressing over the addresses as 32-bit numbers. A slot holds the
  // generation of the list in its high half and the address in its low
  // half; a slot of an older generation is empty, so clear() only counts
  // the generation up.
  std::size_t find_slot(std::uint32_t value) const;
  void grow_slots();
  std::vector<NodeAddr> items_;
  std::vector<std::uint64_t> slots_;  // a power of two of them, or none
  std::uint32_t generation_ = 1;
  std::vector<std::uint32_t> sort_keys_;
};

// Appends addr unless the list holds it. 0, or 1 when memory ran out after
// the message of the dialect (collect: line end, log; inbound: both on
// standard error).
[[nodiscard]] int add_unique(AddrList& list, NodeAddr addr, ScanDialect dialect,
                             CollectorLog& log);

// Reads the entries of one SEEN-BY or PATH line (the text after its prefix)
// into list. The net carries over from entry to entry within the line only.
// Returns SCAN_OK, SCAN_NO_NET (after the undefined-net message; number is
// the message number of em_collect's text) or SCAN_NO_MEMORY. The whole
// line is read, whatever its length.
[[nodiscard]] int parse_entries(std::string_view text, AddrList& list,
                                long number, ScanDialect dialect,
                                CollectorLog& log);

// Whether parse_entries() would accept the line (SCAN_OK or SCAN_NO_NET),
// without building a list and without a message: the quick check of the
// lines of messages that make no record.
[[nodiscard]] int check_entries(std::string_view text);

// The author address of an Origin line (the whole line, prefix included):
// what stands in the parentheses after the line's last "(", at most 79
// characters of it. 0:0/0.0 when none is found.
FullAddr parse_origin(std::string_view line);

// Adds this system to a message's lists: root (when its net is not 0) to the
// PATH unless already there, then every node-list address to the SEEN-BY.
// SCAN_OK or SCAN_NO_MEMORY (after add_unique's message).
[[nodiscard]] int complete_lists(AddrList& seen, AddrList& path, NodeAddr root,
                                 std::span<const NodeAddr> node_list,
                                 ScanDialect dialect, CollectorLog& log);

// The scratch file of a run: address lists, four bytes per entry (net word,
// node word), no header. Buffered; position() is the offset of the next
// entry. The file is created by open(); who removes it is the caller's
// business (the collectors register it as a scratch file of the run).
class ScanFileWriter {
 public:
  ScanFileWriter() = default;
  ~ScanFileWriter();
  ScanFileWriter(const ScanFileWriter&) = delete;
  ScanFileWriter& operator=(const ScanFileWriter&) = delete;

  // Creates the file afresh (an old file of the name is removed first; a
  // link planted under the name is never followed).
  [[nodiscard]] bool open(const std::string& path);
  // Takes over a stream opened by the caller (em_inbound opens its own
  // temporary file); the writer closes it.
  void adopt(std::FILE* stream);
  bool is_open() const { return file_ != nullptr; }
  std::uint64_t position() const { return position_; }
  [[nodiscard]] bool write_addr(NodeAddr addr);
  // The same for a whole list, in one write.
  [[nodiscard]] bool write_addrs(std::span<const NodeAddr> addrs);
  // Flushes and closes; false when a write failed on the way.
  [[nodiscard]] bool close();

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t position_ = 0;
  std::vector<unsigned char> bytes_;  // the encoded list, reused
};

// Writes seen, then path to the scratch file and returns SCAN_OK or
// SCAN_WRITE_FAILED after the dialect's message. offset receives the
// position of the first entry. The counts must fit 16 bits (check with
// lists_fit_record() first).
[[nodiscard]] int write_lists(ScanFileWriter& scan, const AddrList& seen,
                              const AddrList& path, ScanDialect dialect,
                              CollectorLog& log, std::uint32_t& offset);

// Whether both lists fit the 16-bit counts of a record and the scratch
// offset still fits 32 bits.
bool lists_fit_record(const ScanFileWriter& scan, const AddrList& seen,
                      const AddrList& path);

// What em_collect's scan of one message needs besides the message.
struct ScanSettings {
  bool collect_seen = true;
  bool collect_traffic = true;
  NodeAddr root{};                      // net 0: none
  std::span<const NodeAddr> node_list;  // sorted, unique
};

// The first look at one message of em_collect, which needs nothing but the
// text: whether every SEEN-BY and PATH entry has a net, the entry node (the
// first PATH entry), the Origin author and the size. It prints nothing,
// allocates nothing and touches no shared state, so that several threads
// may check messages at once; scan_message() makes of it what a message
// leaves in the run.
struct MessageCheck {
  bool complete = true;     // false: a line has an entry without a net
  bool has_path = false;    // a PATH entry was read (only collect_seen)
  NodeAddr first_path{};    // the first PATH entry, when has_path
  bool has_origin = false;  // an Origin line was read (only collect_traffic)
  FullAddr author{};        // of the last Origin line read, when has_origin
  std::uint32_t size = 0;   // the text's length
};

// The lines are read up to and including the first one that has an entry
// without a net, as scan_message() reads them.
MessageCheck check_message(std::string_view text, const ScanSettings& settings);

// Whether a checked message may make a record: every net known, collecting
// SEEN-BY, and an entry node (the first PATH entry, else the root). entry
// receives it.
bool may_make_record(const MessageCheck& check, const ScanSettings& settings,
                     NodeAddr& entry);

// What a checked message that makes no record leaves in the run, as
// scan_message() leaves it: traffic (when given) gets the size and the
// Origin author, and a line without a net gets its message (number: the
// message number).
void apply_message_check(const MessageCheck& check, long number,
                         TrafficRecord* traffic, CollectorLog& log);

// em_collect's scan of one message: text is the message text of the base
// (lines ended by carriage returns or NULs; it is read in place, not
// changed). number is the
// message number, date its date (arrival, or written when later). traffic,
// when given, gets the text size and the Origin address. A record is made
// for the first message of each entry node only. Returns SCAN_OK (also when
// the message leaves no record), SCAN_NO_MEMORY or SCAN_WRITE_FAILED.
[[nodiscard]] int scan_message(std::string_view text, long number,
                               TimeValue date, SeenRecordList& collected,
                               TrafficRecord* traffic, ScanFileWriter& scan,
                               const ScanSettings& settings, CollectorLog& log);

// printf into a std::string (for the messages with numbers and names).
std::string format_text(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
