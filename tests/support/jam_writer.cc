/*
 * Assembles the files of a JAM base as strings in memory and then writes them out, so a test can
 * also take the bytes and damage them first. Each message adds a header with its subfields to one
 * string, its text to a second and an 8-byte record to a third; the offsets that link them are the
 * string lengths just before each append. A separate path turns Squish control data and text into
 * a message for this builder. Dates are computed by plain calendar arithmetic, so the machine's
 * time zone plays no part.
 */
#include "tests/support/jam_writer.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/fixture_bytes.h"

namespace {

constexpr std::uint32_t kDeleted = 0x80000000;
constexpr std::uint32_t kNoHeader = 0xFFFFFFFF;
constexpr std::uint32_t kCreated = 1700000000;

// The length is given because the signature includes its NUL; appending the bare literal would add
// only three bytes.
void append_signature(std::string& bytes) { bytes.append("JAM\0", 4); }

// Days from 1970-01-01 to a Gregorian date. Years are counted from March, so that a leap day falls
// at the end of its year and January and February belong to the year before. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Each subfield is an 8-byte head and its data, packed without padding or terminator, so a reader
// can find the next one only through the stored length.
std::string subfield_bytes(const std::vector<JamFixtureSubfield>& subfields) {
  std::string bytes;
  for (const JamFixtureSubfield& s : subfields) {
    append_u16le(bytes, s.id);
    append_u16le(bytes, 0);  // HiID
    append_u32le(bytes, static_cast<std::uint32_t>(s.data.size()));
    bytes += s.data;
  }
  return bytes;
}

std::string message_header(const JamFixtureMessage& m, std::uint32_t number,
                           std::uint32_t txt_offset,
                           const std::string& subfields) {
  std::string h;
  append_signature(h);
  append_u16le(h, 1);  // Revision
  append_u16le(h, 0);  // ReservedWord
  append_u32le(h, static_cast<std::uint32_t>(subfields.size()));
  append_u32le(h, 0);           // TimesRead
  append_u32le(h, 0xFFFFFFFF);  // MsgIdCRC
  append_u32le(h, 0xFFFFFFFF);  // ReplyCRC
  append_u32le(h, 0);           // ReplyTo
  append_u32le(h, 0);           // Reply1st
  append_u32le(h, 0);           // ReplyNext
  append_u32le(h, m.date_written);
  append_u32le(h, 0);  // DateReceived
  append_u32le(h, m.date_processed);
  append_u32le(h, number);
  append_u32le(h, m.attribute | (m.deleted ? kDeleted : 0));
  append_u32le(h, 0);  // Attribute2
  append_u32le(h, txt_offset);
  append_u32le(h, static_cast<std::uint32_t>(m.text.size()));
  append_u32le(h, 0xFFFFFFFF);  // PasswordCRC
  append_u32le(h, 0);           // Cost
  // Guards the fixed part before the subfields are joined on: 8 bytes of signature and words plus
  // 17 double words make 76, so a field added or dropped above is caught here.
  if (h.size() != 76) throw std::logic_error("JAM message header size");
  return h + subfields;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Tested once at the end, since a failed open leaves the stream in a failed state and the write
  // then does nothing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A text shorter than the prefix simply compares unequal, but `at` must not exceed the text's
// length, or compare() throws.
bool starts_with(const std::string& text, std::size_t at,
                 const std::string& prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

std::uint32_t jam_date(int year, int month, int day, int hour, int minute,
                       int second) {
  // The day count is 64-bit, so the sum is formed in 64 bits before it is narrowed. 2023-11-14
  // 22:13:20 gives 19675 * 86400 + 80000 = 1700000000.
  return static_cast<std::uint32_t>(days_from_civil(year, month, day) * 86400 +
                                    hour * 3600 + minute * 60 + second);
}

std::uint32_t jam_date_of_stamp(std::uint32_t stamp) {
  const unsigned date = stamp & 0xFFFF;
  const unsigned time = stamp >> 16;
  return jam_date(static_cast<int>((date >> 9) + 1980), (date >> 5) & 0x0F,
                  date & 0x1F, time >> 11, (time >> 5) & 0x3F,
                  (time & 0x1F) * 2);
}

JamFixtureFiles jam_fixture_bytes(const JamFixture& fixture) {
  JamFixtureFiles f;
  std::uint32_t active = 0;
  // Counted ahead of the main loop because the base header, which stores the number, is written
  // first.
  for (const JamFixtureMessage& m : fixture.messages)
    active += !m.no_header && !m.deleted;
  append_signature(f.jhr);
  append_u32le(f.jhr, kCreated);  // DateCreated
  append_u32le(f.jhr, static_cast<std::uint32_t>(fixture.messages.size()));
  append_u32le(f.jhr, active);
  append_u32le(f.jhr, 0xFFFFFFFF);  // PasswordCRC of no password
  append_u32le(f.jhr, fixture.base_msg_num);
  // The 24 bytes so far are padded to the full base header, so the first message header lands at
  // offset 1024, and a second one at 1100 if the first has no subfields.
  f.jhr.resize(1024, '\0');
  for (std::size_t r = 0; r < fixture.messages.size(); ++r) {
    const JamFixtureMessage& m = fixture.messages[r];
    // The index slot is still used up, so later messages keep numbers that match their place: with
    // base number 1, the message after a headerless first record is number 2.
    if (m.no_header) {
      append_u32le(f.jdx, kNoHeader);
      append_u32le(f.jdx, kNoHeader);
      f.header_offsets.push_back(0);
      continue;
    }
    const std::uint32_t at = static_cast<std::uint32_t>(f.jhr.size());
    f.header_offsets.push_back(at);
    // The text offset is the length of jdt before this message's text is added, so the header has
    // to be built before the append below.
    f.jhr += message_header(
        m, fixture.base_msg_num + static_cast<std::uint32_t>(r),
        static_cast<std::uint32_t>(f.jdt.size()), subfield_bytes(m.subfields));
    f.jdt += m.text;
    append_u32le(f.jdx, jam_crc32("all"));
    append_u32le(f.jdx, at);
  }
  return f;
}

void write_jam_fixture(const std::string& base_path, const JamFixture& fixture,
                       bool upper_case) {
  const JamFixtureFiles f = jam_fixture_bytes(fixture);
  write_file(base_path + (upper_case ? ".JHR" : ".jhr"), f.jhr);
  write_file(base_path + (upper_case ? ".JDT" : ".jdt"), f.jdt);
  write_file(base_path + (upper_case ? ".JDX" : ".jdx"), f.jdx);
  write_file(base_path + (upper_case ? ".JLR" : ".jlr"), "");
}

JamFixtureMessage jam_message_from_squish(const std::string& control,
                                          const std::string& text,
                                          std::uint32_t stamp_written,
                                          std::uint32_t stamp_arrived) {
  JamFixtureMessage m;
  m.date_written = jam_date_of_stamp(stamp_written);
  m.date_processed = jam_date_of_stamp(stamp_arrived);
  // The kludges of the control block, each up to the next 0x01 (or a NUL).
  const std::string block = control.substr(0, control.find('\0'));
  // Searching from at + 1 steps over the 0x01 that opens the current kludge. On the last one next
  // is npos, and substr() cuts the oversized length at the end of the block.
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t next = block.find('\x01', at + 1);
    std::string kludge = block.substr(at, next - at);
    at = next == std::string::npos ? block.size() : next;
    if (!kludge.empty() && kludge[0] == '\x01') kludge.erase(0, 1);
    if (starts_with(kludge, 0, "MSGID: "))
      m.subfields.push_back({JAM_FIXTURE_MSGID, kludge.substr(7)});
    else if (starts_with(kludge, 0, "PID: "))
      m.subfields.push_back({JAM_FIXTURE_PID, kludge.substr(5)});
    else if (!kludge.empty())
      m.subfields.push_back({JAM_FIXTURE_KLUDGE, kludge});
  }
  // The SEEN-BY and PATH lines at the end of the text, in text order.
  std::size_t end = text.size();
  std::vector<JamFixtureSubfield> trailing;
  // Walks backwards over whole CR-ended lines and stops at the first that is neither kind; a text
  // not ending in CR loses nothing. "Hi\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r" leaves "Hi\r".
  // Inserting at the front of trailing restores the text order.
  while (end > 0 && text[end - 1] == '\r') {
    std::size_t start = end - 1;
    while (start > 0 && text[start - 1] != '\r') --start;
    const std::string line = text.substr(start, end - 1 - start);
    if (starts_with(line, 0, "SEEN-BY: "))
      trailing.insert(trailing.begin(), {JAM_FIXTURE_SEENBY, line.substr(9)});
    else if (starts_with(line, 0, "\x01PATH: "))
      trailing.insert(trailing.begin(), {JAM_FIXTURE_PATH, line.substr(7)});
    else
      break;
    end = start;
  }
  m.text = text.substr(0, end);
  m.subfields.insert(m.subfields.end(), trailing.begin(), trailing.end());
  return m;
}

// An empty text returns the start value 0xFFFFFFFF, the same value the headers above store as the
// CRC of no password.
std::uint32_t jam_crc32(const std::string& text) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return crc;
}
