#include "inbound/packet_parse.h"

#include <algorithm>
#include <new>

#include "lib/text_util.h"

void RecordingLog::add(Kind kind, std::string_view text) {
  try {
    events_.push_back({kind, std::string(text)});
  } catch (const std::bad_alloc&) {
  }
}

void RecordingLog::replay(std::size_t from, std::size_t to,
                          CollectorLog& log) const {
  for (std::size_t i = from; i < to && i < events_.size(); ++i) {
    const Event& e = events_[i];
    switch (e.kind) {
      case END_PROGRESS: log.end_progress(); break;
      case LOG: log.log(e.text); break;
      case ERR: log.err(e.text); break;
      case OUT: log.out(e.text); break;
      case NOTE: log.note(e.text); break;
    }
  }
}

int area_of(std::span<const char> text, const InboundConfig& config) {
  constexpr std::string_view AREA = "AREA:";
  // The first line only: it ends at a CR, a line feed or the NUL; the tag
  // is compared upper-cased and exactly (no trimming).
  std::size_t end = 0;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' &&
         !(text[end] == '\0' && end + 1 == text.size()))
    ++end;
  std::string_view first_line(text.data(), end);
  if (text.empty() || first_line.substr(0, AREA.size()) != AREA) return -1;
  first_line.remove_prefix(AREA.size());
  for (std::size_t i = 0; i < config.areas.size(); ++i)
    // Tags are stored in capitals: the line, upper-cased, must equal one.
    if (equal_ignoring_case(first_line, config.areas[i].tag))
      return static_cast<int>(i);
  return -1;
}

namespace {

bool is_link(const InboundConfig& config, const FullAddr& addr) {
  return std::find(config.links.begin(), config.links.end(), addr) !=
         config.links.end();
}

}  // namespace

PacketParse::PacketParse(std::FILE* file, const ParseSettings& settings)
    : file_(file), reader_(file), settings_(settings) {}

PacketParse::PacketParse(std::span<const std::uint8_t> bytes,
                         const ParseSettings& settings)
    : file_(nullptr), reader_(bytes), settings_(settings) {}

void PacketParse::read_header() {
  started_ = true;
  PacketAddresses addrs;
  header_ = reader_.read_header(addrs);
  if (header_ != PKT_OK) {
    system_failed_ = file_ != nullptr && std::ferror(file_) != 0;
    ended_ = true;
    return;
  }
  link_ = is_link(*settings_.config, addrs.origin) ||
          is_link(*settings_.config, addrs.destination);
  if (!link_) ended_ = true;
}

std::vector<ParsedMessage> PacketParse::release_messages() {
  used_ = 0;
  return std::move(messages_);
}

void PacketParse::reuse_messages(std::vector<ParsedMessage>&& spare) {
  if (used_ == 0 && spare.size() > messages_.size()) messages_.swap(spare);
}

void PacketParse::read(std::size_t limit) {
  const std::size_t from = used_;
  read_messages(limit);
  // Bytes in memory stay where they are until the reading is over: the
  // SEEN-BY lines of a message are copied only now, and only when no later
  // message of the reading refills its record.
  if (file_ == nullptr) settle_seen_views(from);
}

void PacketParse::settle_seen_views(std::size_t from) {
  thread_local std::vector<std::uint64_t> later;  // area and entry, + 1
  std::size_t size = 16;
  while (size < 2 * (used_ - from)) size *= 2;
  try {
    later.assign(size, 0);
  } catch (const std::bad_alloc&) {
    later.clear();  // every message keeps its lines
  }
  const std::size_t mask = later.empty() ? 0 : later.size() - 1;
  // Whether a later message of the reading makes a record of the same area
  // and entry node; the message is entered for the ones before it.
  const auto refilled_later = [&](const ParsedMessage& m) {
    if (later.empty()) return false;
    const std::uint64_t key =
        ((static_cast<std::uint64_t>(m.area) + 1) << 32) |
        (std::uint64_t{m.scanned.entry.net} << 16) | m.scanned.entry.node;
    std::size_t at =
        static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    while (later[at] != 0 && later[at] != key) at = (at + 1) & mask;
    const bool found = later[at] == key;
    later[at] = key;
    return found;
  };
  // Whether each message's lines are needed; all of them when there is no
  // memory to tell.
  std::vector<bool> needed;
  try {
    needed.assign(used_ - from, true);
  } catch (const std::bad_alloc&) {
    later.clear();
  }
  if (!later.empty())
    for (std::size_t k = used_; k > from; --k) {
      const ParsedMessage& m = messages_[k - 1];
      if (m.area >= 0 && m.scan_result == SCAN_OK && m.scanned.makes_record)
        needed[k - 1 - from] = !refilled_later(m);
    }
  for (std::size_t k = from; k < used_; ++k) {
    ParsedMessage& m = messages_[k];
    RecordingLog said;
    if (settle_seen_view(m.scanned, later.empty() || needed[k - from], said) ==
        SCAN_OK)
      continue;
    // As if memory had run out while the message was read: what that
    // prints closes the message's calls, and nothing after it was read.
    log_.cut(m.events_end);
    said.replay(0, said.size(), log_);
    m.events_end = log_.size();
    m.scan_result = SCAN_NO_MEMORY;
    used_ = k + 1;
    ended_ = true;
    end_ = PKT_END;
    return;
  }
}

void PacketParse::read_messages(std::size_t limit) {
  if (!started_) read_header();
  // The text and the lists of the message being read are the thread's, kept
  // from packet to packet.
  thread_local std::vector<char> storage;
  thread_local MessageScratch scratch;
  scratch.texts_stay = file_ == nullptr;
  std::span<const char> text;
  for (std::size_t n = 0; !ended_ && n < limit; ++n) {
    const int result = reader_.next_message(text, storage);
    if (result != PKT_OK) {
      ended_ = true;
      end_ = result;
      error_offset_ = reader_.error_offset();
      system_failed_ = result == PKT_READ_ERROR && file_ != nullptr &&
                       std::ferror(file_) != 0;
      return;
    }
    if (used_ == messages_.size()) {
      try {
        messages_.emplace_back();
      } catch (const std::bad_alloc&) {
        // Told as the reader tells a text it cannot hold.
        ended_ = true;
        end_ = PKT_NO_MEMORY;
        error_offset_ = reader_.offset();
        return;
      }
    }
    ParsedMessage* m = &messages_[used_++];
    m->scan_result = SCAN_OK;
    m->scanned.makes_record = false;
    m->scanned.origin = FullAddr{};
    m->scanned.seen_view = {};
    m->size = static_cast<std::uint32_t>(text.size());
    m->area = area_of(text, *settings_.config);
    if (m->area >= 0) {
      m->scan_result = read_area_message(text, settings_.choices, scratch,
                                         log_, m->scanned);
    }
    m->events_end = log_.size();
    // Nothing after a failed message is read: the run ends there.
    if (m->scan_result != SCAN_OK) {
      ended_ = true;
      end_ = PKT_END;
      return;
    }
  }
}
