#include "tools/sim_packet.h"


#include "tests/support/fixture_bytes.h"
#include "tools/sim_network.h"

namespace sim {

namespace {

void put_cstr(std::string& out, const std::string& text, std::size_t limit) {
  out += text.substr(0, limit - 1);
  out.push_back('\0');
}

constexpr std::uint8_t PRODUCT_CODE = 0xFE;  // "no product code assigned"
constexpr std::uint8_t REVISION = 1;

// The packed message as a mailer writes it, with its own date, addresses and
// attributes (the tests' writer leaves those fixed).
std::string packed_message(const PackedMessage& m) {
  std::string out;
  append_u16le(out, 2);
  append_u16le(out, m.orig_node);
  append_u16le(out, m.dest_node);
  append_u16le(out, m.orig_net);
  append_u16le(out, m.dest_net);
  append_u16le(out, m.attr);
  append_u16le(out, 0);  // cost
  std::string date = m.date_time.substr(0, 19);
  date.resize(20, '\0');
  out += date;
  put_cstr(out, m.to, 36);
  put_cstr(out, m.from, 36);
  put_cstr(out, m.subject, 72);
  out += m.text;
  out.push_back('\0');
  return out;
}

}  // namespace

std::string encode_packet(const Packet& p) {
  PacketWriter writer(p.kind, p.orig, p.dest);
  // What the tests' writer fixes, a mailer of ours fills in: its product and
  // revision, and (except in a 2.2 header, which has none) the creation time.
  writer.set_header_byte(24, PRODUCT_CODE).set_header_byte(25, REVISION);
  if (p.kind != PacketKind::TYPE_2_2) {
    const std::tm tm = utc_time(p.created);
    const int fields[] = {tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
    for (std::size_t i = 0; i < 7; ++i)  // the last word is the baud rate
      writer.set_header_word(4 + 2 * i, static_cast<std::uint16_t>(fields[i]));
  }
  for (const PackedMessage& m : p.messages) writer.add_raw(packed_message(m));
  return writer.finish();
}

}  // namespace sim
