#include "tools/sim_packet.h"

#include <cstdio>
#include <ctime>
#include <fstream>

namespace sim {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put_cstr(std::string& out, const std::string& text, std::size_t limit) {
  out += text.substr(0, limit - 1);
  out.push_back('\0');
}

constexpr std::uint16_t PRODUCT_CODE = 0x00FE;  // "no product code assigned"

}  // namespace

std::string encode_packet(const Packet& p) {
  const std::time_t tt = static_cast<std::time_t>(p.created);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::string h;
  put16(h, p.orig.node);
  put16(h, p.dest.node);
  if (p.kind == PacketKind::TYPE_2_2) {
    put16(h, p.orig.point);
    put16(h, p.dest.point);
    h.append(8, '\0');  // no date in a 2.2 header
    put16(h, 2);        // sub-version
  } else {
    put16(h, static_cast<std::uint32_t>(tm.tm_year + 1900));
    put16(h, static_cast<std::uint32_t>(tm.tm_mon));
    put16(h, static_cast<std::uint32_t>(tm.tm_mday));
    put16(h, static_cast<std::uint32_t>(tm.tm_hour));
    put16(h, static_cast<std::uint32_t>(tm.tm_min));
    put16(h, static_cast<std::uint32_t>(tm.tm_sec));
    put16(h, 0);  // baud
  }
  put16(h, 2);  // packet type
  put16(h, p.orig.net);
  put16(h, p.dest.net);
  h.push_back(static_cast<char>(PRODUCT_CODE & 0xFF));
  h.push_back(1);        // revision
  h.append(8, '\0');     // no password
  put16(h, p.orig.zone);  // 34
  put16(h, p.dest.zone);  // 36
  switch (p.kind) {
    case PacketKind::TYPE_2:
      // The fill of an old type 2 writer; the product byte at 42 is what
      // tells readers that no 2+ fields follow.
      h.append(4, '\0');
      h.push_back(0x29);
      h.append(15, '\0');
      break;
    case PacketKind::TYPE_2PLUS:
      put16(h, 0);       // aux net
      put16(h, 0x0100);  // capability word, byte-swapped copy
      h.push_back(static_cast<char>(PRODUCT_CODE >> 8));
      h.push_back(0);    // minor revision
      put16(h, 0x0001);  // capability word: type 2+
      put16(h, p.orig.zone);
      put16(h, p.dest.zone);
      put16(h, p.orig.point);
      put16(h, p.dest.point);
      h.append(4, '\0');
      break;
    case PacketKind::TYPE_2_2:
      put_cstr(h, "fidonet", 8);
      put_cstr(h, "fidonet", 8);
      h.append(4, '\0');
      break;
  }
  for (const PackedMessage& m : p.messages) {
    put16(h, 2);
    put16(h, m.orig_node);
    put16(h, m.dest_node);
    put16(h, m.orig_net);
    put16(h, m.dest_net);
    put16(h, m.attr);
    put16(h, 0);  // cost
    std::string date = m.date_time.substr(0, 19);
    date.resize(20, '\0');
    h += date;
    put_cstr(h, m.to, 36);
    put_cstr(h, m.from, 36);
    put_cstr(h, m.subject, 72);
    h += m.text;
    h.push_back('\0');
  }
  put16(h, 0);
  return h;
}

bool write_packet(const std::string& path, const Packet& packet) {
  const std::string bytes = encode_packet(packet);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "echomap_sim: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
