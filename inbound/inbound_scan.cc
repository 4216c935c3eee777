#include "inbound/inbound_scan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/time_util.h"

namespace {

constexpr std::string_view SEEN_PREFIX = "SEEN-BY: ";
constexpr std::string_view PATH_PREFIX = "\x01PATH: ";
constexpr std::string_view ORIGIN_PREFIX = " * Origin:";

bool starts_with(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

bool only_blanks(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A line's entries; a rest of nothing but blanks adds nothing here (the
// message-base collector counts it as an entry without a net).
int read_entries(std::string_view rest, AddrList& list,
                 const InboundScanner& s) {
  if (only_blanks(rest)) return SCAN_OK;
  return parse_entries(rest, list, 0, SCAN_INBOUND, *s.log);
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

int scan_area_message(std::span<const char> text, int area, FullAddr& origin,
                      InboundScanner& s) {
  origin = FullAddr{};
  AddrList& seen = s.seen;
  AddrList& path = s.path;
  seen.clear();
  path.clear();
  TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {  // Only lines that begin like one of the three
                              // prefixes are looked at.
    if (line.empty() || (line[0] != 'S' && line[0] != '\x01' && line[0] != ' '))
      continue;

    int result = SCAN_OK;
    if (s.collect_seen && starts_with(line, SEEN_PREFIX))
      result = read_entries(line.substr(SEEN_PREFIX.size()), seen, s);
    else if (s.collect_seen && starts_with(line, PATH_PREFIX))
      result = read_entries(line.substr(PATH_PREFIX.size()), path, s);
    if (s.collect_traffic && starts_with(line, ORIGIN_PREFIX))
      origin = parse_origin(line);
    if (result == SCAN_NO_NET) return SCAN_OK;  // message dropped
    if (result != SCAN_OK) return SCAN_NO_MEMORY;
  }
  if (!s.collect_seen) return SCAN_OK;

  const TimeValue now = now_time();
  if (complete_lists(seen, path, s.root, s.node_list, SCAN_INBOUND, *s.log) !=
      SCAN_OK)
    return SCAN_NO_MEMORY;
  if (path.empty()) return SCAN_OK;
  if (!lists_fit_record(*s.scan, seen, path)) {
    s.log->end_progress();
    s.log->log("$ Ошибка при разборке сообщения \n$ Слишком много адресов!\n");
    return SCAN_OK;
  }
  seen.sort_by_addr();
  SeenRecord rec;
  rec.addr = path.items().front();
  rec.date = now;
  rec.offset = static_cast<std::uint32_t>(s.scan->position());
  rec.seen_count = static_cast<std::uint16_t>(seen.size());
  rec.path_count = static_cast<std::uint16_t>(path.size());
  // The last message of an area and entry node wins: its record is refilled.
  if (SeenElement* known = s.records->find(area, rec.addr)) {
    known->rec = rec;
  } else if (s.records->append(area, rec) != SCAN_OK) {
    s.log->end_progress();
    s.log->log("$ Недостаточно памяти !\n");
    return SCAN_NO_MEMORY;
  }
  std::uint32_t offset = 0;
  return write_lists(*s.scan, seen, path, SCAN_INBOUND, *s.log, offset);
}
