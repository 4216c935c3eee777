#include "inbound/inbound_scan.h"

#include <cstring>
#include <string_view>

#include "lib/time_util.h"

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

int scan_area_message(std::span<const char> text, int area, FullAddr& origin,
                      const InboundScanner& s) {
  origin = FullAddr{};
  AddrList seen;
  AddrList path;
  const char* const begin = text.data();
  const std::size_t length = text.size();
  std::size_t pos = 0;
  while (pos < length) {
    const char* const start = begin + pos;
    const void* const nul = std::memchr(start, '\0', length - pos);
    const std::size_t line_length =
        nul == nullptr ? length - pos
                       : static_cast<std::size_t>(
                             static_cast<const char*>(nul) - start);
    const std::string_view line(start, line_length);
    pos += line_length + 1;
    if (line.empty()) continue;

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
