#include "inbound/inbound_scan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <thread>

#include "core/time_util.h"
#include "lib/line_split.h"
#include "platform/signal_block.h"

namespace {

constexpr std::string_view SEEN_PREFIX = "SEEN-BY: ";
constexpr std::string_view PATH_PREFIX = "\x01PATH: ";
constexpr std::string_view ORIGIN_PREFIX = " * Origin:";

// Inlined, so that the prefix is a constant and the comparison a few loads.
__attribute__((always_inline)) inline bool starts_with(std::string_view line,
                                                       std::string_view prefix) {
  return line.size() >= prefix.size() && line[0] == prefix[0] &&
         std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

bool only_blanks(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A line's entries; a rest of nothing but blanks adds nothing here (the
// message-base collector counts it as an entry without a net).
int read_entries(std::string_view rest, AddrList& list, CollectorLog& log) {
  if (only_blanks(rest)) return SCAN_OK;
  return parse_entries(rest, list, 0, SCAN_INBOUND, log);
}

}  // namespace

std::size_t TextLines::find_from(char c, std::size_t from) const {
  if (from >= text_.size()) return text_.size();
  const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
  return hit == nullptr ? text_.size()
                        : static_cast<std::size_t>(
                              static_cast<const char*>(hit) - text_.data());
}

bool TextLines::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  // Each kind of line end is searched for once per stretch of text, so a
  // text without line feeds costs one scan for them, not one per line.
  if (!searched_ || next_cr_ < pos_) next_cr_ = find_from('\r', pos_);
  if (!searched_ || next_lf_ < pos_) next_lf_ = find_from('\n', pos_);
  searched_ = true;
  // The terminating NUL ends the last line.
  const std::size_t last =
      text_.back() == '\0' ? text_.size() - 1 : text_.size();
  const std::size_t end = std::min({next_cr_, next_lf_, last});
  line = std::string_view(text_.data() + pos_, end - pos_);
  pos_ = end + 1;
  return true;
}

namespace {

// An upper bound of the distinct entries of the kept SEEN-BY lines: an
// entry takes one byte and a blank at least.
std::size_t entry_bound(std::size_t line_bytes) {
  return (line_bytes + 1) / 2;
}

// The strings and lists of the messages go from thread to thread (a
// reading fills them, the run's records take them, the next reading gets
// them back): grown in powers of two, they are seldom made anew, so the
// threads do not free into each other's memory at every message.
template <typename Container>
void reserve_rounded(Container& c, std::size_t size) {
  if (c.capacity() >= size) return;
  c.reserve(std::bit_ceil(std::max<std::size_t>(size, 64)));
}

// The kept SEEN-BY lines of the message: the text after the first line's
// prefix, each later line after a line end and its own prefix, up to the
// end of the last one. When the lines follow one another in the text, as
// they do in every real message, that is one piece of it, copied at once;
// else the pieces are joined in the same form. May throw std::bad_alloc.
void join_seen(const MessageScratch& s, std::string& out) {
  if (s.seen_views.empty()) {
    out.clear();
    return;
  }
  if (s.seen_in_one_piece) {
    const char* const from = s.seen_views.front().data();
    const std::string_view last = s.seen_views.back();
    const auto size =
        static_cast<std::size_t>(last.data() + last.size() - from);
    reserve_rounded(out, size);
    out.assign(from, size);
    return;
  }
  out.clear();
  reserve_rounded(out, s.seen_bytes + s.seen_views.size() * SEEN_PREFIX.size());
  for (std::size_t i = 0; i < s.seen_views.size(); ++i) {
    if (i > 0) {
      out.push_back('\r');
      out.append(SEEN_PREFIX);
    }
    out.append(s.seen_views[i]);
  }
}

// The SEEN-BY list of a message from its kept lines, in the order in which
// the plain reading would have built it.
int build_seen(std::string_view lines, std::span<const NodeAddr> node_list,
               AddrList& seen, CollectorLog& log) {
  seen.clear();
  bool first = true;
  int result = SCAN_OK;
  if (!lines.empty())
    for_each_packet_line(lines, [&](std::string_view line) {
      if (!first) line.remove_prefix(SEEN_PREFIX.size());
      first = false;
      result = read_entries(line, seen, log);
      return result == SCAN_OK;
    });
  // The nets were checked when the message was read.
  if (result != SCAN_OK) return SCAN_NO_MEMORY;
  for (const NodeAddr addr : node_list)
    if (add_unique(seen, addr, SCAN_INBOUND, log) != 0) return SCAN_NO_MEMORY;
  return SCAN_OK;
}

bool too_many(std::size_t seen, std::size_t path) {
  return seen > 0xFFFF || path > 0xFFFF;
}

void report_no_memory(CollectorLog& log) {
  log.end_progress();
  log.log("$ Недостаточно памяти !\n");
}

}  // namespace

int read_area_message(std::span<const char> text, const ScanChoices& choices,
                      MessageScratch& s, CollectorLog& log,
                      ScannedMessage& out) {
  out.origin = FullAddr{};
  out.makes_record = false;
  out.seen_view = {};
  AddrList& path = s.path;
  path.clear();
  s.seen_views.clear();
  s.seen_bytes = 0;
  s.seen_in_one_piece = true;
  // The walk ends at the first line that drops the message (kept) or fails.
  int outcome = SCAN_OK;
  for_each_packet_line(std::string_view(text.data(), text.size()),
                       [&](std::string_view line) {
    // Only lines that begin like one of the three prefixes are looked at.
    if (line.empty() || (line[0] != 'S' && line[0] != '\x01' && line[0] != ' '))
      return true;

    int result = SCAN_OK;
    if (choices.collect_seen && starts_with(line, SEEN_PREFIX)) {
      const std::string_view rest = line.substr(SEEN_PREFIX.size());
      if (!only_blanks(rest)) {
        // A line the quick check refuses is read the plain way, which
        // prints the message; the list itself is not kept.
        if (check_entries(rest) != SCAN_OK) {
          s.seen.clear();
          result = read_entries(rest, s.seen, log);
        }
        // The next line of the text, right after the last one kept?
        if (!s.seen_views.empty()) {
          const std::string_view last = s.seen_views.back();
          if (rest.data() != last.data() + last.size() + 1 + SEEN_PREFIX.size())
            s.seen_in_one_piece = false;
        }
        try {
          s.seen_views.push_back(rest);
          s.seen_bytes += rest.size() + 1;
        } catch (const std::bad_alloc&) {
          report_no_memory(log);
          result = SCAN_NO_MEMORY;
        }
      }
    } else if (choices.collect_seen && starts_with(line, PATH_PREFIX)) {
      result = read_entries(line.substr(PATH_PREFIX.size()), path, log);
    }
    if (choices.collect_traffic && starts_with(line, ORIGIN_PREFIX))
      out.origin = parse_origin(line);
    outcome = result;
    return result == SCAN_OK;
  });
  if (outcome == SCAN_NO_NET) return SCAN_OK;  // message dropped
  if (outcome != SCAN_OK) return SCAN_NO_MEMORY;
  if (!choices.collect_seen) return SCAN_OK;

  if (choices.root.net != 0 &&
      add_unique(path, choices.root, SCAN_INBOUND, log) != 0)
    return SCAN_NO_MEMORY;
  if (path.empty()) return SCAN_OK;
  // Whether the lists fit the record's counts: surely, when the bound
  // says so; else the SEEN-BY list is built to count it.
  if (too_many(entry_bound(s.seen_bytes) + choices.node_list.size(),
               path.size())) {
    try {
      join_seen(s, s.seen_lines);
    } catch (const std::bad_alloc&) {
      report_no_memory(log);
      return SCAN_NO_MEMORY;
    }
    if (build_seen(s.seen_lines, choices.node_list, s.seen, log) != SCAN_OK)
      return SCAN_NO_MEMORY;
    if (too_many(s.seen.size(), path.size())) {
      log.end_progress();
      log.log("$ Ошибка при разборке сообщения \n$ Слишком много адресов!\n");
      return SCAN_OK;
    }
  }
  try {
    if (s.texts_stay && s.seen_in_one_piece && !s.seen_views.empty()) {
      const char* const from = s.seen_views.front().data();
      const std::string_view last = s.seen_views.back();
      out.seen_view = std::string_view(
          from, static_cast<std::size_t>(last.data() + last.size() - from));
      out.seen_lines.clear();
    } else {
      join_seen(s, out.seen_lines);
    }
    reserve_rounded(out.path, path.size());
    out.path.assign(path.items().begin(), path.items().end());
  } catch (const std::bad_alloc&) {
    report_no_memory(log);
    return SCAN_NO_MEMORY;
  }
  out.entry = path.items().front();
  out.makes_record = true;
  return SCAN_OK;
}

int settle_seen_view(ScannedMessage& message, bool needed,
                     CollectorLog& log) {
  if (message.seen_view.empty()) return SCAN_OK;
  const std::string_view view = message.seen_view;
  message.seen_view = {};
  if (!needed) return SCAN_OK;
  try {
    reserve_rounded(message.seen_lines, view.size());
    message.seen_lines.assign(view);
  } catch (const std::bad_alloc&) {
    report_no_memory(log);
    return SCAN_NO_MEMORY;
  }
  return SCAN_OK;
}

const NowClock& collection_clock() {
  static const NowClock clock;
  return clock;
}

int keep_message(int area, ScannedMessage& message, InboundScanner& s) {
  if (!message.makes_record) return SCAN_OK;
  SeenRecord rec;
  rec.addr = message.entry;
  rec.date = collection_clock().now();
  // The last message of an area and entry node wins: its record is refilled.
  std::size_t index = 0;
  if (SeenElement* known = s.records->find(area, rec.addr)) {
    known->rec = rec;
    index = static_cast<std::size_t>(known - s.records->elements().data());
  } else {
    index = s.records->size();
    bool added = false;
    try {
      s.pending.resize(std::max(s.pending.size(), index + 1));
      added = s.records->append(area, rec) == SCAN_OK;
    } catch (const std::bad_alloc&) {
      added = false;
    }
    if (!added) {
      report_no_memory(*s.log);
      return SCAN_NO_MEMORY;
    }
  }
  InboundScanner::Pending& kept = s.pending[index];
  kept.seen_lines.swap(message.seen_lines);
  kept.path.swap(message.path);
  return SCAN_OK;
}

int scan_area_message(std::span<const char> text, int area, FullAddr& origin,
                      InboundScanner& s) {
  const int read = read_area_message(text, s, s.scratch, *s.log, s.message);
  origin = s.message.origin;
  if (read != SCAN_OK) return read;
  return keep_message(area, s.message, s);
}

namespace {

// The lists of a record from what it kept: the SEEN-BY list, not yet
// sorted, and the PATH list.
int build_lists(const InboundScanner::Pending& kept,
                std::span<const NodeAddr> node_list, AddrList& seen,
                AddrList& path, CollectorLog& log) {
  if (build_seen(kept.seen_lines, node_list, seen, log) != SCAN_OK)
    return SCAN_NO_MEMORY;
  path.clear();
  for (const NodeAddr addr : kept.path)
    if (add_unique(path, addr, SCAN_INBOUND, log) != 0) return SCAN_NO_MEMORY;
  return SCAN_OK;
}

// Writes the built lists of record i to the temporary file (the SEEN-BY
// list sorted here unless it is already) and sets the record's offset and
// counts.
int write_record(InboundScanner& s, std::size_t i, AddrList& seen,
                 AddrList& path, bool seen_sorted) {
  // Only the winners reach the file, so it stays far below 4 GiB; a file
  // that would pass it is a write failure.
  if (!lists_fit_record(*s.scan, seen, path)) {
    s.log->end_progress();
    s.log->log("$ Ошибка при записи временного файла!\n");
    return SCAN_WRITE_FAILED;
  }
  if (!seen_sorted) seen.sort_by_addr();
  SeenRecord& rec = s.records->elements()[i].rec;
  rec.seen_count = static_cast<std::uint16_t>(seen.size());
  rec.path_count = static_cast<std::uint16_t>(path.size());
  if (const int r =
          write_lists(*s.scan, seen, path, SCAN_INBOUND, *s.log, rec.offset);
      r != SCAN_OK)
    return r;
  // The memory goes as soon as the lists are out.
  InboundScanner::Pending& kept = s.pending[i];
  std::string().swap(kept.seen_lines);
  std::vector<NodeAddr>().swap(kept.path);
  return SCAN_OK;
}

// A record's lists built by a helping thread; what went wrong there is
// done again in the record's turn, where its message is written.
struct BuiltLists {
  AddrList seen;  // sorted
  AddrList path;
  bool built = false;
};

class NoLog : public CollectorLog {
 public:
  void end_progress() override {}
  void log(std::string_view) override {}
  void err(std::string_view) override {}
  void out(std::string_view) override {}
};

// Builds the lists of the records [from, from + out.size()) in `threads`
// threads, this one among them.
void build_in_threads(const InboundScanner& s, std::size_t from,
                      std::vector<BuiltLists>& out, std::size_t threads) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    NoLog quiet;
    for (;;) {
      const std::size_t k = next.fetch_add(1);
      if (k >= out.size()) return;
      BuiltLists& b = out[k];
      try {
        b.built = build_lists(s.pending[from + k], s.node_list, b.seen,
                              b.path, quiet) == SCAN_OK;
        if (b.built) b.seen.sort_by_addr();
      } catch (const std::exception&) {
        b.built = false;
      }
    }
  };
  std::vector<std::thread> helpers;
  try {
    const SignalBlock no_signals;  // an interrupt is handled in this thread
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // The threads that could be started help.
  }
  work();
  for (std::thread& t : helpers) t.join();
}

// Records whose lists are built at once by the threads: their lists and
// what they kept are held together only this many at a time.
constexpr std::size_t kRecordsPerBatch = 1024;

}  // namespace

int finish_lists(InboundScanner& s, std::size_t threads) {
  const std::size_t count = std::min(s.records->size(), s.pending.size());
  AddrList& seen = s.scratch.seen;
  AddrList& path = s.scratch.path;
  for (std::size_t from = 0; from < count; from += kRecordsPerBatch) {
    const std::size_t n = std::min(kRecordsPerBatch, count - from);
    std::vector<BuiltLists> built;
    if (threads > 1 && n > 1) {
      try {
        built.resize(n);
        build_in_threads(s, from, built, std::min(threads, n));
      } catch (const std::bad_alloc&) {
        built.clear();
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = from + k;
      int r = SCAN_OK;
      if (k < built.size() && built[k].built) {
        r = write_record(s, i, built[k].seen, built[k].path, true);
        built[k] = BuiltLists{};
      } else {
        if (build_lists(s.pending[i], s.node_list, seen, path, *s.log) !=
            SCAN_OK)
          return SCAN_NO_MEMORY;
        r = write_record(s, i, seen, path, false);
      }
      if (r != SCAN_OK) return r;
    }
  }
  return SCAN_OK;
}
