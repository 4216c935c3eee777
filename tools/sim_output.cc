/*
 * Turns a finished Network into a directory of files: message bases, inbound packets, nodelist
 * editions, two configuration files and a truth file. The model is only read here. Echomail is
 * split by exchange_time: what arrived before it goes into the bases as our node stored it, the
 * rest into packets as the link sent it, and both go through the same kludge and body builders.
 * write_network makes the subdirectories first, because the writers expect them, then runs the
 * writers in turn until one fails. summary counts with the same split, so its figures match the
 * files.
 */
#include "tools/sim_output.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/sim_packet.h"
#include "tools/sim_squish.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Counts the whole control line, prefix included, but not the CR that ends it.
constexpr std::size_t LINE_LIMIT = 79;

// Binary mode keeps the CR, CRLF and 0x1A bytes of the callers as they are on every platform. The
// stream is closed before it is tested, so an error while flushing the last bytes is reported too;
// a failed open ends in the same test.
bool write_text(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "echomap_sim: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

// Model names carry underscores, as nodelist fields do; the Origin line shows them as words, so
// Big_Board becomes Big Board.
std::string spaced(std::string name) {
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

std::string underscored(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// Pads with zeros to eight digits, so 0x1a2b gives 00001a2b. Both the MSGID serial and the packet
// file names use it.
std::string hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// The name and city come from the system, the address from the author, so a message from a point
// shows its system's name with the point's own address.
std::string origin_line(const System& s, const Addr& author) {
  std::string line = " * Origin: " + spaced(s.name) + ", " + spaced(s.city);
  if (author.point != 0) line += ", point";
  return line + " (" + full_addr_text(author) + ")";
}

// The text after the kludges: body, tear line, Origin, SEEN-BY, PATH.
std::string echo_body(const Network& net, const EchoMessage& m, bool stored_here) {
  const System& author = net.systems[static_cast<std::size_t>(m.author_system)];
  std::string text;
  for (const std::string& line : m.body) text += line + "\r";
  text += "--- SimEdit 1.3\r";
  text += origin_line(author, m.author) + "\r";
  std::vector<Addr> seen = m.seen_by;
  std::vector<Addr> path = m.path;
  if (stored_here) {
    // Our tosser adds itself and the links it forwards to before it stores
    // the message.
    auto add = [&seen](const Addr& a) {
      if (std::find(seen.begin(), seen.end(), a) == seen.end()) seen.push_back(a);
    };
    // Only SEEN-BY is checked for duplicates, since an address we add may be in the list already.
    // PATH simply gets us as its last hop.
    add(net.systems[static_cast<std::size_t>(net.us)].addr);
    for (const int link : net.links) add(net.systems[static_cast<std::size_t>(link)].addr);
    path.push_back(net.systems[static_cast<std::size_t>(net.us)].addr);
  }
  // SEEN-BY is a set, so sorting is harmless and groups the nodes of a net into short tokens. PATH
  // must keep its order, because the order is the route.
  text += control_lines("SEEN-BY:", seen, /*sort=*/true);
  text += control_lines("\x01PATH:", path, /*sort=*/false);
  return text;
}

// Each line ends in the caller's separator: CR inside packet text, NUL for a base, where
// write_bases strips it again.
std::string kludges(const Addr& author, std::uint32_t msgid, char separator) {
  std::string k;
  k += "\x01MSGID: " + full_addr_text(author) + " " + hex8(msgid) + separator;
  k += std::string("\x01PID: SimEdit 1.3") + separator;
  // The literal is split after \x01 because C is a hex digit and would otherwise be read as part
  // of the escape.
  k += std::string("\x01" "CHRS: CP866 2") + separator;
  return k;
}

// Writes one base per area, with messages in the order of net.echomail, which is arrival order. An
// area with no stored message still gets a base, an empty one.
bool write_bases(const Network& net, const fs::path& dir) {
  const Addr us = net.systems[static_cast<std::size_t>(net.us)].addr;
  for (std::size_t a = 0; a < net.areas.size(); ++a) {
    std::vector<SquishFixtureMessage> base;
    for (const EchoMessage& m : net.echomail) {
      // A message that arrived exactly at exchange_time is left to write_packets, whose test is
      // the exact complement, so each message lands on one side only.
      if (m.area != static_cast<int>(a) || m.arrived >= net.exchange_time) continue;
      SquishFixtureMessage s;
      s.from = m.from;
      s.to = m.to;
      s.subject = m.subject;
      s.orig[0] = ZONE;
      s.orig[1] = m.author.net;
      s.orig[2] = m.author.node;
      s.orig[3] = m.author.point;
      s.dest[0] = ZONE;
      s.dest[1] = us.net;
      s.dest[2] = us.node;
      s.date_written = dos_stamp(m.written);
      s.date_arrived = dos_stamp(m.arrived);
      s.attr = 0x00010000u;  // scanned: already sent on to our downlinks
      std::string control = kludges(m.author, m.msgid, '\0');
      // With the NULs gone the kludges run together, and the \x01 that opens each one is what
      // separates them: \x01MSGID: ...\x01PID: ...\x01CHRS: ...
      control.erase(std::remove(control.begin(), control.end(), '\0'), control.end());
      s.control = control;
      s.text = echo_body(net, m, /*stored_here=*/true);
      base.push_back(std::move(s));
    }
    if (!write_squish_base((dir / net.areas[a].base).string(), base)) return false;
  }
  return true;
}

// Builds one packet per link, addressed from that link to us, with its waiting echomail first and
// its netmail after. The loop index is a position in net.links, which is also what the link field
// of a message holds; the system index has to be looked up through it.
bool write_packets(const Network& net, const fs::path& dir) {
  const Addr us = net.systems[static_cast<std::size_t>(net.us)].addr;
  const PacketKind kinds[] = {PacketKind::TYPE_2_PLUS, PacketKind::TYPE_2_2, PacketKind::TYPE_2};
  for (std::size_t l = 0; l < net.links.size(); ++l) {
    const System& link = net.systems[static_cast<std::size_t>(net.links[l])];
    Packet p;
    // The kinds rotate, so the first three links between them cover all three packet formats and
    // the fourth starts again with TYPE_2_PLUS.
    p.kind = kinds[l % 3];
    p.orig = {ZONE, link.addr.net, link.addr.node, 0};
    p.dest = {ZONE, us.net, us.node, 0};
    // The file name is made from this time, so the 61 second step keeps packets from overwriting
    // each other. With the default end_time, link 0 gives 6b2317f0.pkt and link 1 gives
    // 6b23182d.pkt.
    p.created = net.options.end_time - 3600 + static_cast<std::int64_t>(l) * 61;
    // The header addresses describe this one hop, link to us. The author's own address travels
    // only in the text, in the MSGID and Origin lines.
    auto packed = [&](const std::string& text, const std::string& from, const std::string& to,
                      const std::string& subject, std::int64_t written, std::uint16_t attr) {
      PackedMessage pm;
      pm.orig_node = link.addr.node;
      pm.orig_net = link.addr.net;
      pm.dest_node = us.node;
      pm.dest_net = us.net;
      pm.attr = attr;
      pm.date_time = fts_date(written);
      pm.from = from;
      pm.to = to;
      pm.subject = subject;
      pm.text = text;
      p.messages.push_back(std::move(pm));
    };
    for (const EchoMessage& m : net.echomail) {
      if (m.arrived < net.exchange_time || m.link != static_cast<int>(l)) continue;
      // The AREA line must come first, ahead of the kludges. The body is built with stored_here
      // false, so SEEN-BY and PATH are as the link sent them, without our additions.
      const std::string text = "AREA:" + net.areas[static_cast<std::size_t>(m.area)].tag + "\r" +
                               kludges(m.author, m.msgid, '\r') + echo_body(net, m, false);
      packed(text, m.from, m.to, m.subject, m.written, 0);
    }
    for (const NetmailMessage& n : net.netmail) {
      if (n.link != static_cast<int>(l)) continue;
      // INTL takes the destination first and the origin second.
      std::string text = "\x01INTL " + full_addr_text(us) + " " + full_addr_text(n.from_addr) + "\r";
      text += kludges(n.from_addr, n.msgid, '\r');
      for (const std::string& line : n.body) text += line + "\r";
      text += "--- SimEdit 1.3\r";
      packed(text, n.from, n.to, n.subject, n.written, 0x0001);  // private
    }
    // The first three links get a packet even with nothing to send, so each format is present when
    // there are that many links. Later links are skipped when empty.
    if (p.messages.empty() && l >= 3) continue;
    const std::string name = hex8(static_cast<std::uint32_t>(p.created)) + ".pkt";
    if (!write_text(dir / "inbound" / name, encode_packet(p))) return false;
  }
  return true;
}

// Builds one comma-separated line. A plain node has an empty keyword, so its line starts with a
// comma; a host is listed under its net number and as Net_ plus that number instead of its own
// name.
std::string nodelist_entry(const System& s) {
  std::string keyword;
  switch (s.keyword) {
    case Keyword::HOST: keyword = "Host"; break;
    case Keyword::HUB: keyword = "Hub"; break;
    case Keyword::PVT: keyword = "Pvt"; break;
    case Keyword::HOLD: keyword = "Hold"; break;
    case Keyword::DOWN: keyword = "Down"; break;
    case Keyword::NODE: break;
  }
  const unsigned number = s.keyword == Keyword::HOST ? s.addr.net : s.addr.node;
  // Phone, speed and flags all derive from the address, so a system keeps them from one edition to
  // the next. Net 10, node 5 gives h = 79190 + 523645 = 602835, hence 7-735-060-2835, speed 9600
  // as h divides by 3, and the CM,XA,V34,IBN flags as h is odd. Large node numbers wrap in
  // unsigned arithmetic, which is well defined.
  const unsigned h = (static_cast<unsigned>(s.addr.net) * 7919u + s.addr.node * 104729u) % 10000000u;
  char phone[40];
  std::snprintf(phone, sizeof phone, "7-%03u-%03u-%04u", 300 + h % 600, h / 10000 % 1000, h % 10000);
  const bool unlisted = s.keyword == Keyword::PVT;
  std::string line = keyword + "," + std::to_string(number) + "," +
                     (s.keyword == Keyword::HOST ? "Net_" + std::to_string(s.addr.net) : s.name) +
                     "," + s.city + "," + underscored(s.sysop) + "," +
                     (unlisted ? "-Unpublished-" : phone) + "," +
                     (unlisted ? "300" : h % 3 ? "33600" : "9600");
  line += unlisted ? ",CM,IBN" : h % 2 ? ",CM,XA,V34,IBN" : ",XA,V32B,V42B";
  return line + "\r\n";
}

// The nodelist of the zone as it stood at time t: one edition.
std::string nodelist_at(const Network& net, std::int64_t t) {
  static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
  static const char* const months[] = {"January", "February", "March", "April", "May", "June",
                                       "July", "August", "September", "October", "November",
                                       "December"};
  const std::tm tm = utc_time(t);
  char head[160];
  // The closing number comes from the seed and the day of the year: seed 1 with tm_yday 351 gives
  // 977 + 351 = 1328, printed as 01328 under day number 352.
  std::snprintf(head, sizeof head,
                ";A Simulated Zone Nodelist for %s, %s %d, %d -- Day number %03d : %05u\r\n",
                days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900,
                tm.tm_yday + 1, static_cast<unsigned>(net.options.seed * 977 + tm.tm_yday) % 65536);
  std::string out = head;
  out += ";A\r\n;A Made by echomap_sim for the sample network of ECHOMAP.\r\n;A\r\n";
  out += "Zone,2,Simulated_Zone,Europe,Zone_Coordinator,7-000-000-0000,33600,CM,XA,V34\r\n;\r\n";
  int region = -1;
  for (const System& s : net.systems) {
    if (!listed_at(s, t)) continue;
    // A Region line is written whenever the region differs from that of the previous listed
    // system. This relies on net.systems being grouped by region; otherwise a region would be
    // opened twice. A region with no listed system gets no line.
    if (s.region != region) {
      region = s.region;
      out += "Region," + std::to_string(region) + ",Region_" + std::to_string(region) +
             ",Europe,Region_Coordinator,7-000-000-" + std::to_string(1000 + region) +
             ",33600,CM,XA,V34\r\n;\r\n";
    }
    if (s.keyword == Keyword::HOST && &s != &net.systems.front()) out += ";\r\n";
    out += nodelist_entry(s);
  }
  out += ";S End of the simulated zone\r\n";
  // Ctrl-Z, the DOS end-of-file mark, follows the last line.
  out.push_back('\x1A');
  return out;
}

// Writes up to three weekly editions, oldest first, and fewer when the simulation covers fewer
// weeks.
bool write_nodelists(const Network& net, const fs::path& dir) {
  const int editions = std::min(3, net.options.weeks);
  for (int k = editions - 1; k >= 0; --k) {
    // One second is taken off so that an end_time at midnight belongs to the day just finished.
    // The default, 2026-12-19 00:00, gives 18 December and NODELIST.352, with NODELIST.345 and
    // NODELIST.338 for the weeks before.
    const std::int64_t t = net.options.end_time - static_cast<std::int64_t>(k) * 7 * 86400 - 1;
    char name[32];
    std::snprintf(name, sizeof name, "NODELIST.%03d", utc_time(t).tm_yday + 1);
    if (!write_text(dir / "nodelist" / name, nodelist_at(net, t))) return false;
  }
  return true;
}

std::string config_file(const Network& net) {
  const Addr us = net.systems[static_cast<std::size_t>(net.us)].addr;
  std::string out = "; em_inbound configuration of " + full_addr_text(us) + ".\n";
  // The links go on the command line as the node list: their packets have
  // not been through our tosser, so their SEEN-BY does not list them yet.
  std::string links;
  for (const int link : net.links)
    links += (links.empty() ? "" : ",") + addr_text(net.systems[static_cast<std::size_t>(link)].addr);
  out += "; Run from this directory: em_inbound em_inbound.cfg " + links + " root:" + addr_text(us) + "\n";
  for (const int link : net.links)
    out += "LINK " + full_addr_text(net.systems[static_cast<std::size_t>(link)].addr) + "\n";
  // These paths, like the area bases below, are relative to the output directory, so the tool has
  // to be started from there.
  out += "NETFILE inbound\nTEMPFILE .\n";
  for (const AreaTree& area : net.areas) out += "ECHOAREA " + area.tag + " " + area.base + "\n";
  return out;
}

std::string link_file(const Network& net) {
  std::string out = "; Links of " + full_addr_text(net.systems[static_cast<std::size_t>(net.us)].addr) +
                    " for em_via: the first takes everything not routed below.\n";
  out += "; An optional number after a link is its hop limit.\n";
  for (std::size_t i = 0; i < net.links.size(); ++i) {
    out += full_addr_text(net.systems[static_cast<std::size_t>(net.links[i])].addr);
    // The first two links have no hop limit; from the third on each is limited to 2.
    if (i >= 2) out += " 2";
    out += "\n";
  }
  return out;
}

// Records what the simulation knows to be true, one space-separated fact per line with its kind as
// the first word, so that results worked out from the other files can be compared with it.
std::string truth_file(const Network& net) {
  std::ostringstream out;
  const Options& o = net.options;
  out << "# echomap_sim truth: seed " << o.seed << ", " << o.nodes << " nodes, " << o.messages
      << " messages, " << o.weeks << " weeks\n";
  out << "us " << addr_text(net.systems[static_cast<std::size_t>(net.us)].addr) << "\n";
  for (const int link : net.links)
    out << "link " << addr_text(net.systems[static_cast<std::size_t>(link)].addr) << "\n";
  out << "exchange " << net.exchange_time << "\n";
  for (std::size_t a = 0; a < net.areas.size(); ++a) {
    const AreaTree& tree = net.areas[a];
    out << "area " << tree.tag << " " << tree.base << "\n";
    out << "last-change " << tree.tag << " " << net.last_change[a] << "\n";
    for (std::size_t i = 0; i < net.systems.size(); ++i) {
      // Our node is the root and its parent is -1, which must not be used as an index below. Every
      // other subscribed system is expected to have a parent.
      if (!tree.subscribed[i] || static_cast<int>(i) == net.us) continue;
      out << "uplink " << tree.tag << " " << addr_text(net.systems[i].addr) << " "
          << addr_text(net.systems[static_cast<std::size_t>(tree.parent[i])].addr) << "\n";
    }
    for (std::size_t i = 0; i < net.systems.size(); ++i)
      if (net.passed_after_change[a][i])
        out << "passed " << tree.tag << " " << addr_text(net.systems[i].addr) << "\n";
    for (std::size_t i = 0; i < net.systems.size(); ++i)
      if (net.silent[a][i]) out << "silent " << tree.tag << " " << addr_text(net.systems[i].addr) << "\n";
  }
  // Times are tested against zero because -1 stands for an event that did not happen.
  for (const System& s : net.systems)
    if (s.vanished >= 0) out << "vanished " << addr_text(s.addr) << "\n";
  for (const System& s : net.systems)
    if (s.joined >= 0) out << "joined " << addr_text(s.addr) << "\n";
  return out.str();
}

}  // namespace

// Lists addresses in the short form where a net is written once and then only node numbers follow:
// 10/1, 10/5, 20/3 under SEEN-BY: becomes "SEEN-BY: 10/1 5 20/3". The list is taken by value, so
// sorting leaves the caller's copy alone. Points are not written, duplicates are kept, and an
// empty list gives an empty string with no bare prefix.
std::string control_lines(const std::string& prefix, std::vector<Addr> addrs, bool sort) {
  if (sort)
    std::sort(addrs.begin(), addrs.end(), [](const Addr& a, const Addr& b) {
      return a.net != b.net ? a.net < b.net : a.node < b.node;
    });
  std::string out;
  std::string line;
  // No 16-bit net equals -1, so the first address is written in full.
  int line_net = -1;
  for (const Addr& a : addrs) {
    std::string token = a.net == line_net ? std::to_string(a.node) : addr_text(a);
    // The 1 is the space before the token: a line of 75 characters still takes a 3-character
    // token, one of 76 wraps. The token is then rebuilt with its net, because a reader starts each
    // line without a current net.
    if (!line.empty() && line.size() + 1 + token.size() > LINE_LIMIT) {
      out += line + "\r";
      line.clear();
      token = addr_text(a);
    }
    if (line.empty()) line = prefix;
    line += " " + token;
    line_net = a.net;
  }
  if (!line.empty()) out += line + "\r";
  return out;
}

bool write_network(const Network& net) {
  const fs::path dir = net.options.out_dir;
  std::error_code ec;
  for (const char* sub : {"echo", "inbound", "nodelist"}) {
    // A directory that already exists is not an error, so a second run into the same place works
    // and replaces files of the same name.
    fs::create_directories(dir / sub, ec);
    if (ec) {
      std::fprintf(stderr, "echomap_sim: cannot create %s: %s\n", (dir / sub).string().c_str(),
                   ec.message().c_str());
      return false;
    }
  }
  // The chain stops at the first failure, and files written before it stay on disk.
  return write_bases(net, dir) && write_packets(net, dir) && write_nodelists(net, dir) &&
         write_text(dir / "em_inbound.cfg", config_file(net)) &&
         write_text(dir / "links.lst", link_file(net)) && write_text(dir / "truth.txt", truth_file(net));
}

std::string summary(const Network& net) {
  std::ostringstream out;
  std::size_t in_base = 0, in_packets = 0;
  // The conditional yields one of the two counters itself, and the increment applies to that one.
  for (const EchoMessage& m : net.echomail) (m.arrived < net.exchange_time ? in_base : in_packets)++;
  std::size_t listed = 0, subscribed = 0;
  for (const System& s : net.systems) listed += listed_at(s, net.options.end_time);
  // The break counts a system once even if it subscribes to several areas.
  for (std::size_t i = 0; i < net.systems.size(); ++i)
    for (const AreaTree& t : net.areas) if (t.subscribed[i]) { ++subscribed; break; }
  out << "our node " << full_addr_text(net.systems[static_cast<std::size_t>(net.us)].addr) << ", "
      << net.links.size() << " links\n";
  out << net.systems.size() << " systems ever listed, " << listed << " in the last nodelist, "
      << subscribed << " subscribed now\n";
  out << in_base << " echomail messages in the bases, " << in_packets << " in packets, "
      << net.netmail.size() << " netmail messages in packets\n";
  return out.str();
}

}  // namespace sim
