#include "tools/sim_squish.h"

#include <cstdio>
#include <ctime>
#include <fstream>

namespace sim {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void put_text(std::string& out, const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width - 1);
  field.resize(width, '\0');
  out += field;
}

std::tm broken_down(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return tm;
}

// The to-field hash of the index, with the Squish kit's OR folding.
std::uint32_t to_hash(const std::string& to) {
  std::uint32_t h = 0;
  for (const unsigned char c0 : to) {
    if (c0 == 0) break;
    const unsigned char c = (c0 >= 'A' && c0 <= 'Z') ? static_cast<unsigned char>(c0 + 32) : c0;
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h |= g >> 24;
      h |= g;
    }
  }
  return h & 0x7FFFFFFFu;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "echomap_sim: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

constexpr std::uint32_t FRAME_ID = 0xAFAE4453u;
constexpr std::uint32_t HEADER_SIZE = 256;
constexpr std::uint32_t FRAME_HEADER_SIZE = 28;
constexpr std::uint32_t XMSG_SIZE = 238;
constexpr std::uint32_t ATTR_UID = 0x00020000u;

}  // namespace

std::uint16_t dos_date(std::int64_t t) {
  const std::tm tm = broken_down(t);
  return static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

std::uint16_t dos_time(std::int64_t t) {
  const std::tm tm = broken_down(t);
  return static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

std::string fts_date(std::int64_t t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = broken_down(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, months[tm.tm_mon],
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

bool write_squish_base(const std::string& base, const std::vector<SquishMessage>& messages) {
  std::string frames;
  std::string index;
  std::vector<std::uint32_t> offsets;
  std::uint32_t offset = HEADER_SIZE;
  for (const SquishMessage& m : messages) {
    offsets.push_back(offset);
    offset += FRAME_HEADER_SIZE + XMSG_SIZE + static_cast<std::uint32_t>(m.control.size() + m.text.size());
  }
  const std::uint32_t end = offset;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const SquishMessage& m = messages[i];
    const std::uint32_t length = XMSG_SIZE + static_cast<std::uint32_t>(m.control.size() + m.text.size());
    put32(frames, FRAME_ID);
    put32(frames, i + 1 < messages.size() ? offsets[i + 1] : 0);
    put32(frames, i > 0 ? offsets[i - 1] : 0);
    put32(frames, length);  // frame_length
    put32(frames, length);  // msg_length
    put32(frames, static_cast<std::uint32_t>(m.control.size()));
    put16(frames, 0);  // normal frame
    put16(frames, 0);
    const std::uint32_t umsgid = static_cast<std::uint32_t>(i + 1);
    put32(frames, m.attr | ATTR_UID);
    put_text(frames, m.from, 36);
    put_text(frames, m.to, 36);
    put_text(frames, m.subject, 72);
    for (const std::uint16_t w : m.orig) put16(frames, w);
    for (const std::uint16_t w : m.dest) put16(frames, w);
    put16(frames, dos_date(m.written));
    put16(frames, dos_time(m.written));
    put16(frames, dos_date(m.arrived));
    put16(frames, dos_time(m.arrived));
    put16(frames, 0);  // utc_ofs
    put32(frames, 0);  // replyto
    for (int r = 0; r < 9; ++r) put32(frames, 0);
    put32(frames, umsgid);
    put_text(frames, fts_date(m.written), 20);
    frames += m.control;
    frames += m.text;
    put32(index, offsets[i]);
    put32(index, umsgid);
    put32(index, to_hash(m.to) | ((m.attr & 0x4) ? 0x80000000u : 0));
  }
  std::string header;
  put16(header, HEADER_SIZE);
  put16(header, 0);
  const std::uint32_t count = static_cast<std::uint32_t>(messages.size());
  put32(header, count);      // num_msg
  put32(header, count);      // high_msg
  put32(header, 0);          // skip_msg
  put32(header, 0);          // high_water
  put32(header, count + 1);  // uid
  header.append(80, '\0');
  put32(header, count ? offsets.front() : 0);
  put32(header, count ? offsets.back() : 0);
  put32(header, 0);
  put32(header, 0);
  put32(header, end);
  put32(header, 0);  // max_msg
  put16(header, 0);  // keep_days
  put16(header, FRAME_HEADER_SIZE);
  header.resize(HEADER_SIZE, '\0');
  return write_file(base + ".sqd", header + frames) && write_file(base + ".sqi", index);
}

}  // namespace sim
