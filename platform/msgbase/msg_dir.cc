/*
 * Serves a directory of numbered *.MSG files as a message area. open() scans the directory once
 * into a list of names sorted by number, and a message number is a position in that list, not the
 * number in the file name. open_message() reads the whole file at that position, settles its two
 * dates and strips the header and the leading control lines. The text stays in the message, so
 * read_text() only copies it. A reader copy takes directory and list from its source through
 * base(), so the source must stay open and unchanged while the copy is in use.
 */
#include "platform/msgbase/msg_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "core/le_bytes.h"
#include "platform/bounded_file.h"
#include "platform/file_lookup.h"

namespace {

// Subjects of the placeholder a tosser keeps as 1.msg to remember how far it
// has scanned the area.
constexpr std::string_view HIGH_WATER_SUBJECTS[] = {"High wadda' mark",
                                                    "HighWater mark"};

// ASCII letters only, whatever the locale: bytes above 127 come back unchanged.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A NUL-padded text field of the header.
std::string_view field_text(std::string_view header, std::size_t offset,
                            std::size_t size) {
  const std::string_view field = header.substr(offset, size);
  // find() gives npos for a field filled to its last byte; min() then keeps the whole field.
  return field.substr(0, std::min(field.find('\0'), field.size()));
}

DosStamp stamp_at(std::string_view header, std::size_t offset) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(header.data()) + offset;
  return DosStamp{load_u16le(p), load_u16le(p + 2)};
}

// Reads the decimal number at the front of text (at most max_digits
// digits), advancing text; false when there is none.
bool take_number(std::string_view& text, std::size_t max_digits, int& value) {
  // The digit limit also keeps value small: with a limit of 2, "1995" gives 19 and leaves "95" in
  // text.
  std::size_t n = 0;
  value = 0;
  while (n < text.size() && n < max_digits && is_digit(text[n]))
    value = value * 10 + (text[n++] - '0');
  text.remove_prefix(n);
  return n > 0;
}

void skip_spaces(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

int month_number(std::string_view name) {
  static constexpr std::string_view MONTHS[] = {"jan", "feb", "mar", "apr",
                                                "may", "jun", "jul", "aug",
                                                "sep", "oct", "nov", "dec"};
  for (int m = 0; m < 12; ++m)
    if (same_ignoring_case(name, MONTHS[m])) return m + 1;
  return 0;
}

// A file that cannot be opened or read is not taken for the placeholder, so it stays in the list
// as a message.
bool is_high_water_mark(const std::string& path) {
  BoundedFile file;
  if (file.open(path) != BF_OK) return false;
  std::string header(MSG_HEADER_SIZE, '\0');
  if (file.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(header.data()),
                                header.size())) != BF_OK)
    return false;
  const std::string_view subject =
      field_text(header, MSG_SUBJECT_OFFSET, MSG_SUBJECT_SIZE);
  return std::any_of(
      std::begin(HIGH_WATER_SUBJECTS), std::end(HIGH_WATER_SUBJECTS),
      [&](std::string_view s) { return same_ignoring_case(subject, s); });
}

}  // namespace

// A date word packs the years since 1980 above bit 9, the month in bits 5 to 8 and the day in the
// low five: 0x1E6E is year 15, month 3, day 14, so 14 March 1995. Years before 1987 are refused.
// The day needs no upper check, since five bits cannot exceed 31.
bool msg_stamp_is_plausible(const DosStamp& stamp) {
  if (stamp.date == 0 && stamp.time == 0) return false;
  const int day = stamp.date & 31;
  const int month = (stamp.date >> 5) & 15;
  const int year = stamp.date >> 9;
  const int hours = stamp.time >> 11;
  const int minutes = (stamp.time >> 5) & 63;
  return day >= 1 && month >= 1 && month <= 12 && year >= 7 && hours <= 23 &&
         minutes <= 59;
}

// Takes "14 Mar 95  10:20:30" as well as "Tue 14 Mar 95 10:20". On failure stamp keeps its old
// value.
bool msg_date_text_to_stamp(std::string_view text, DosStamp& stamp) {
  skip_spaces(text);
  // SEAdog's leading weekday name.
  if (!text.empty() && !is_digit(text.front())) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return false;
    text.remove_prefix(space);
    skip_spaces(text);
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!take_number(text, 2, day)) return false;
  skip_spaces(text);
  const int month = month_number(text.substr(0, 3));
  if (month == 0) return false;
  // At least three characters are left here, because month_number() matches only a name of exactly
  // three.
  text.remove_prefix(3);
  skip_spaces(text);
  if (!take_number(text, 2, year)) return false;
  skip_spaces(text);
  if (!take_number(text, 2, hour) || !take_char(text, ':') ||
      !take_number(text, 2, minute))
    return false;
  // Seconds may be missing, but a second colon must be followed by digits.
  if (take_char(text, ':') && !take_number(text, 2, second)) return false;
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return false;
  // Two digits cover 1980 to 2079: 80 becomes 1980 and 79 becomes 2079.
  year += year >= 80 ? 1900 : 2000;
  stamp = make_dos_stamp(LocalTime{year, month, day, hour, minute, second});
  return true;
}

// Returns 0 for a name that is not a message's, so "0.msg" is none either. "12.MSG" gives 12, and
// "007.msg" gives 7.
std::uint32_t msg_file_number(std::string_view name) {
  constexpr std::string_view EXTENSION = ".msg";
  if (name.size() <= EXTENSION.size() ||
      !same_ignoring_case(name.substr(name.size() - EXTENSION.size()),
                          EXTENSION))
    return 0;
  name.remove_suffix(EXTENSION.size());
  std::uint64_t number = 0;
  for (const char c : name) {
    if (!is_digit(c)) return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the 64-bit number cannot wrap however long the name is.
    if (number > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(number);
}

// Counts the bytes of the control lines at the front: byte 1, "PID: x", CR and then "Hello" gives
// 8. The count stops at the first line without a leading byte 1, so later control lines stay in
// the text. A control line without a CR takes all the rest.
std::size_t msg_kludge_length(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == '\x01') {
    const std::size_t cr = text.find('\r', at);
    if (cr == std::string_view::npos) return text.size();
    at = cr + 1;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return at;
}

// One pass over the directory: the names are checked first, and only a
// message's name costs a status call (relative to the open directory).
int MsgDirArea::open(const std::string& directory) {
  // A reader copy reads its source's list only.
  if (source_ != nullptr) return MA_CANNOT_OPEN;
  close();
  const std::optional<std::string> found = find_base_file(directory);
  if (!found || !is_directory(*found)) return MA_NO_AREA;
  DIR* dir = opendir(found->c_str());
  if (dir == nullptr) return MA_CANNOT_OPEN;
  std::vector<std::pair<std::uint32_t, std::string>> numbered;
  int result = MA_OK;
  try {
    while (const dirent* entry = readdir(dir)) {
      const std::uint32_t number = msg_file_number(entry->d_name);
      if (number == 0) continue;
      // Shorter files are no messages: the kit skips them too.
      struct stat st;
      // Flags of 0 follow symbolic links, so a link to a regular file counts. A file that vanished
      // since readdir() is skipped.
      if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 ||
          !S_ISREG(st.st_mode) ||
          st.st_size < static_cast<off_t>(MSG_HEADER_SIZE))
        continue;
      numbered.emplace_back(number, entry->d_name);
    }
    // readdir() promises no order. Sorting by number puts 9.msg before 10.msg; equal numbers, such
    // as 01.msg and 1.msg, are ordered by name.
    std::sort(numbered.begin(), numbered.end());
    // Dropping the placeholder moves the rest up, so 2.msg may become message 1.
    if (!numbered.empty() && numbered.front().first == 1 &&
        is_high_water_mark(join_path(*found, numbered.front().second)))
      numbered.erase(numbered.begin());
    if (numbered.size() > 0xFFFFFFFFu) result = MA_BAD_AREA;
    files_.reserve(numbered.size());
    for (auto& [number, name] : numbered) files_.push_back(std::move(name));
    directory_ = *found;
  } catch (const std::bad_alloc&) {
    result = MA_NO_MEMORY;
  }
  // Reached after an allocation failure too, so the directory handle is released either way.
  closedir(dir);
  if (result != MA_OK) {
    close();
    return result;
  }
  open_ = true;
  return MA_OK;
}

std::unique_ptr<MessageArea> MsgDirArea::reader_copy(
    std::size_t window_size) const {
  if (!is_open()) return nullptr;
  try {
    return std::unique_ptr<MessageArea>(new MsgDirArea(base(), window_size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void MsgDirArea::close() {
  open_ = false;
  // The list belongs to the source, which other copies may still be reading.
  if (source_ != nullptr) return;
  directory_.clear();
  std::vector<std::string>().swap(files_);
}

int MsgDirArea::open_message(std::uint32_t number, AreaMessage& message) const {
  if (!is_open() || number < 1 || number > count()) return MA_NO_MESSAGE;
  BoundedFile file;
  const MsgDirArea& area = base();
  const int opened =
      file.open(join_path(area.directory_, area.files_[number - 1]));
  // The file was there at open(). Its position stays taken, so the other messages keep their
  // numbers.
  if (opened == BF_MISSING) return MA_BAD_MESSAGE;
  if (opened != BF_OK) return MA_READ_FAILED;
  // Checked again because the file may have changed since the scan. The upper bound lets the text
  // length fit 32 bits.
  if (file.size() < MSG_HEADER_SIZE ||
      file.size() - MSG_HEADER_SIZE > 0xFFFFFFFFu)
    return MA_BAD_MESSAGE;
  std::string bytes;
  try {
    bytes.resize(file.size());
  } catch (const std::bad_alloc&) {
    return MA_NO_MEMORY;
  }
  if (file.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                bytes.size())) != BF_OK)
    return MA_READ_FAILED;

  const std::string_view header =
      std::string_view(bytes).substr(0, MSG_HEADER_SIZE);
  // The binary stamp is preferred, then the date text, then the all-zero stamp.
  DosStamp written = stamp_at(header, MSG_WRITTEN_STAMP_OFFSET);
  if (!msg_stamp_is_plausible(written) &&
      !msg_date_text_to_stamp(
          field_text(header, MSG_DATE_TEXT_OFFSET, MSG_DATE_TEXT_SIZE),
          written))
    written = DosStamp{};
  DosStamp arrived = stamp_at(header, MSG_ARRIVED_STAMP_OFFSET);
  if (!msg_stamp_is_plausible(arrived)) arrived = written;

  std::string_view text = std::string_view(bytes).substr(MSG_HEADER_SIZE);
  // The text ends at the first NUL, or at the end of the file when there is none.
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  text.remove_prefix(msg_kludge_length(text));
  // The text moves to the front of the buffer, which the message keeps.
  const std::size_t length = text.size();
  // Source and target overlap in one buffer, hence memmove. The views into bytes are stale from
  // here on; only length is used.
  std::memmove(bytes.data(), text.data(), length);
  bytes.resize(length);

  // Filled in only after the last check, so an earlier failure leaves message untouched.
  message.number = number;
  message.date_written = written;
  message.date_arrived = arrived;
  message.text_length = static_cast<std::uint32_t>(length);
  message.text_offset = 0;
  message.stored_length = 0;
  message.held = std::move(bytes);
  return MA_OK;
}

int MsgDirArea::read_text(const AreaMessage& message, std::string& text) const {
  if (!is_open() || message.number == 0) return MA_NO_MESSAGE;
  try {
    // No file is read here, so the text matches text_length even if the file has changed since.
    text.assign(message.held);
  } catch (const std::bad_alloc&) {
    return MA_NO_MEMORY;
  }
  return MA_OK;
}
