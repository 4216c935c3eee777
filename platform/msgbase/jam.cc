#include "platform/msgbase/jam.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "core/le_bytes.h"
#include "platform/file_lookup.h"

namespace {

constexpr std::uint8_t JAM_SIGNATURE[4] = {'J', 'A', 'M', 0};

// Subfield kinds whose lines the kit hands back in the text.
constexpr std::uint16_t SUBFIELD_TRACE = 8;
constexpr std::uint16_t SUBFIELD_FTSKLUDGE = 2000;
constexpr std::uint16_t SUBFIELD_SEENBY2D = 2001;
constexpr std::uint16_t SUBFIELD_PATH2D = 2002;

struct MessageHeader {
  std::uint8_t signature[4] = {};
  std::uint32_t subfield_len = 0;
  std::uint32_t date_written = 0;
  std::uint32_t date_processed = 0;
  std::uint32_t attribute = 0;
  std::uint32_t txt_offset = 0;
  std::uint32_t txt_len = 0;
};

// Field by field, as the table in docs/formats/jam.md lists them.
MessageHeader decode_message_header(std::span<const std::uint8_t> bytes) {
  MessageHeader h;
  ByteReader in(bytes);
  in.read_into(h.signature);
  in.skip(2 + 2);  // Revision, ReservedWord
  h.subfield_len = in.read_u32();
  in.skip(4 *
          6);  // TimesRead, MsgIdCRC, ReplyCRC, ReplyTo, Reply1st, ReplyNext
  h.date_written = in.read_u32();
  in.skip(4);  // DateReceived
  h.date_processed = in.read_u32();
  in.skip(4);  // MsgNum
  h.attribute = in.read_u32();
  in.skip(4);  // Attribute2
  h.txt_offset = in.read_u32();
  h.txt_len = in.read_u32();
  return h;
}

bool has_signature(const std::uint8_t* bytes) {
  return std::equal(JAM_SIGNATURE, JAM_SIGNATURE + 4, bytes);
}

int read_result(int bf_result) {
  return bf_result == BF_OUT_OF_BOUNDS ? MA_BAD_MESSAGE : MA_READ_FAILED;
}

int open_part(const std::string& path, BoundedFile& file) {
  const std::optional<std::string> found = find_base_file(path);
  if (!found || !is_regular_file(*found)) return MA_NO_AREA;
  const int opened = file.open(*found);
  if (opened == BF_MISSING) return MA_NO_AREA;
  return opened == BF_OK ? MA_OK : MA_CANNOT_OPEN;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The prefix of the line the kit puts into the text for one subfield;
// nullptr for the subfields that go to the control information.
const char* line_prefix(std::uint16_t id, std::string_view data) {
  switch (id) {
    case SUBFIELD_SEENBY2D:
      return "SEEN-BY: ";
    case SUBFIELD_PATH2D:
      return "\x01PATH: ";
    case SUBFIELD_TRACE:
      return "\x01Via ";
    case SUBFIELD_FTSKLUDGE:
      return starts_with(data, "Via") || starts_with(data, "Recd") ? "\x01"
                                                                   : nullptr;
    default:
      return nullptr;
  }
}

// Calls line(prefix, data) for each subfield that gives a text line, in
// header order. A subfield claiming more bytes than remain ends the walk:
// what came before it stands.
template <typename Line>
void for_each_text_line(std::span<const std::uint8_t> subfields, Line line) {
  ByteReader in(subfields);
  while (in.remaining() >= JAM_SUBFIELD_HEAD_SIZE) {
    const std::uint16_t id = in.read_u16();
    in.skip(2);  // HiID
    const std::uint32_t length = in.read_u32();
    if (length > in.remaining()) break;
    const std::span<const std::uint8_t> bytes = in.read_bytes(length);
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()),
                                length);
    if (const char* prefix = line_prefix(id, data)) line(prefix, data);
  }
}

}  // namespace

DosStamp jam_date_to_stamp(std::uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return DosStamp{};
  const int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return DosStamp{};
  return make_dos_stamp(LocalTime{year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                  tm.tm_min, tm.tm_sec});
}

JamArea::JamArea(const JamArea& source, std::size_t window_size)
    : source_(&source),
      jhr_window_(source.jhr_, window_size),
      jdt_window_(source.jdt_, window_size),
      jdx_window_(source.jdx_, window_size) {}

std::unique_ptr<MessageArea> JamArea::reader_copy(
    std::size_t window_size) const {
  if (!is_open()) return nullptr;
  try {
    return std::unique_ptr<MessageArea>(new JamArea(base(), window_size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int JamArea::open(const std::string& base_name) {
  // A reader copy reads its source's files only.
  if (source_ != nullptr) return MA_CANNOT_OPEN;
  close();
  int result = open_part(base_name + ".jhr", jhr_);
  if (result == MA_OK) result = open_part(base_name + ".jdt", jdt_);
  if (result == MA_OK) result = open_part(base_name + ".jdx", jdx_);
  if (result == MA_OK) {
    std::array<std::uint8_t, 4> signature{};
    const int read = jhr_.read_at(0, signature);
    if (read != BF_OK || !jhr_.holds(0, JAM_BASE_HEADER_SIZE))
      result = read == BF_READ_FAILED ? MA_READ_FAILED : MA_BAD_AREA;
    else if (!has_signature(signature.data()))
      result = MA_BAD_AREA;
  }
  if (result == MA_OK) result = number_messages();
  if (result != MA_OK) close();
  return result;
}

// One pass over the index: every record that holds a header, less those
// whose header is marked deleted. A partial record at the end of the index
// (an interrupted append) holds no message.
int JamArea::number_messages() {
  const std::uint64_t records = jdx_.size() / JAM_INDEX_RECORD_SIZE;
  for (std::uint64_t r = 0; r < records; ++r) {
    std::array<std::uint8_t, JAM_INDEX_RECORD_SIZE> record{};
    int read = jdx_window_.read_at(r * JAM_INDEX_RECORD_SIZE, record);
    if (read != BF_OK) return MA_READ_FAILED;
    const std::uint32_t offset = load_u32le(&record[4]);
    if (offset == JAM_NO_HEADER) continue;
    std::array<std::uint8_t, JAM_MESSAGE_HEADER_SIZE> header{};
    read = jhr_window_.read_at(offset, header);
    if (read == BF_READ_FAILED) return MA_READ_FAILED;
    // A header that cannot be read is kept as a damaged message.
    if (read == BF_OK && offset >= JAM_BASE_HEADER_SIZE &&
        has_signature(header.data()) &&
        (decode_message_header(header).attribute & JAM_DELETED) != 0)
      continue;
    if (headers_.size() == 0xFFFFFFFFu) return MA_BAD_AREA;
    try {
      headers_.push_back(offset);
    } catch (const std::bad_alloc&) {
      return MA_NO_MEMORY;
    }
  }
  return MA_OK;
}

void JamArea::close() {
  if (source_ != nullptr) {
    closed_ = true;
    jhr_window_.reset();
    jdt_window_.reset();
    std::vector<std::uint8_t>().swap(subfields_);
    return;
  }
  jhr_.close();
  jdt_.close();
  jdx_.close();
  jhr_window_.reset();
  jdt_window_.reset();
  jdx_window_.reset();
  std::vector<std::uint32_t>().swap(headers_);
}

int JamArea::open_message(std::uint32_t number, AreaMessage& message) const {
  if (!is_open() || number < 1 || number > count()) return MA_NO_MESSAGE;
  const JamArea& area = base();
  const std::uint32_t offset = area.headers_[number - 1];
  if (offset < JAM_BASE_HEADER_SIZE) return MA_BAD_MESSAGE;
  std::array<std::uint8_t, JAM_MESSAGE_HEADER_SIZE> bytes{};
  int read = jhr_window_.read_at(offset, bytes);
  if (read != BF_OK) return read_result(read);
  const MessageHeader h = decode_message_header(bytes);
  if (!has_signature(h.signature) || (h.attribute & JAM_DELETED) != 0)
    return MA_BAD_MESSAGE;
  const std::uint64_t subfields_at = std::uint64_t{offset} + bytes.size();
  if (!area.jhr_.holds(subfields_at, h.subfield_len) ||
      !area.jdt_.holds(h.txt_offset, h.txt_len))
    return MA_BAD_MESSAGE;
  // Only the length of the rebuilt lines now; read_text() writes them.
  std::uint64_t length = h.txt_len;
  try {
    subfields_.resize(h.subfield_len);
  } catch (const std::bad_alloc&) {
    return MA_NO_MEMORY;
  }
  read = jhr_window_.read_at(subfields_at, subfields_);
  if (read != BF_OK) return read_result(read);
  for_each_text_line(subfields_,
                     [&](const char* prefix, std::string_view data) {
                       length += std::strlen(prefix) + data.size() + 1;
                     });
  if (length > 0xFFFFFFFFu) return MA_BAD_MESSAGE;

  message.number = number;
  message.date_written = jam_date_to_stamp(h.date_written);
  // A message never processed by a tosser arrived when it was written.
  message.date_arrived = h.date_processed == 0
                             ? message.date_written
                             : jam_date_to_stamp(h.date_processed);
  message.text_length = static_cast<std::uint32_t>(length);
  message.text_offset = h.txt_offset;
  message.stored_length = h.txt_len;
  message.extra_offset = subfields_at;
  message.extra_length = h.subfield_len;
  message.held.clear();
  return MA_OK;
}

int JamArea::read_text(const AreaMessage& message, std::string& text) const {
  if (!is_open() || message.number == 0) return MA_NO_MESSAGE;
  try {
    text.reserve(message.text_length);
    text.resize(message.stored_length);
    subfields_.resize(message.extra_length);
  } catch (const std::bad_alloc&) {
    return MA_NO_MEMORY;
  }
  int read = jdt_window_.read_at(
      message.text_offset,
      std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (read == BF_OK)
    read = jhr_window_.read_at(message.extra_offset, subfields_);
  if (read != BF_OK) {
    text.clear();
    return read_result(read);
  }
  // Within the capacity reserved above, unless the header changed since the
  // message was opened: then the text is refused rather than mismatched.
  try {
    for_each_text_line(subfields_,
                       [&](const char* prefix, std::string_view data) {
                         text += prefix;
                         text += data;
                         text += '\r';
                       });
  } catch (const std::bad_alloc&) {
    text.clear();
    return MA_NO_MEMORY;
  }
  if (text.size() != message.text_length) {
    text.clear();
    return MA_BAD_MESSAGE;
  }
  return MA_OK;
}
