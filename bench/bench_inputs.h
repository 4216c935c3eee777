#pragma once
// The generated inputs of the benchmarks, shared by the micro-benchmarks and
// the goals runner: echomail texts as a tosser leaves them, packets of them,
// and .isp files of large distribution trees.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lib/isp_file.h"
#include "lib/node_addr.h"

namespace bench_inputs {

inline std::string entry_list(std::mt19937& rng, int count) {
  std::string lines;
  std::string line = "SEEN-BY:";
  int net = 0;
  for (int i = 0; i < count; ++i) {
    const int next_net = 5000 + static_cast<int>(rng() % 60);
    std::string token = next_net == net ? std::to_string(rng() % 3000)
                                        : std::to_string(next_net) + "/" +
                                              std::to_string(rng() % 3000);
    if (line.size() + token.size() + 1 > 78) {
      lines += line + "\r";
      line = "SEEN-BY:";
      token = std::to_string(next_net) + "/" + std::to_string(rng() % 3000);
    }
    net = next_net;
    line += " " + token;
  }
  return lines + line + "\r";
}

// One message text as a tosser leaves it: body, tearline, Origin, SEEN-BY,
// PATH.
inline std::string echomail_text(std::mt19937& rng) {
  std::string text;
  while (text.size() < 1200) {
    std::string line;
    while (line.size() < 60) line += "lorem ipsum dolor ";
    text += line + "\r";
  }
  const int entry = static_cast<int>(rng() % 300);
  text += "--- bench\r * Origin: Somewhere (2:" +
          std::to_string(5000 + entry % 60) + "/" + std::to_string(entry) +
          ")\r";
  text += entry_list(rng, 100 + static_cast<int>(rng() % 201));
  text += "\x01PATH: " + std::to_string(5000 + entry % 60) + "/" +
          std::to_string(entry) + " 5020/1 5020/2\r";
  return text;
}

inline void put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Writes an input file whole; a benchmark without its input is no use.
inline void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A type 2+ header from 2:5020/1 to 2:5020/99.
inline std::string packet_header() {
  std::string h(58, '\0');
  auto set = [&](std::size_t at, unsigned v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>(v >> 8);
  };
  set(0, 1);
  set(2, 99);
  set(18, 2);
  set(20, 5020);
  set(22, 5020);
  set(34, 2);
  set(36, 2);
  set(40, 0x0100);
  set(44, 0x0001);
  set(46, 2);
  set(48, 2);
  return h;
}

// A packet message of the text: the packed header, then the text after an
// AREA line.
inline std::string packet_message(const std::string& area,
                                  const std::string& text) {
  std::string m;
  put16(m, 2);
  m.append(32, '\0');
  m += std::string("All") + '\0' + "Some Author" + '\0' + "Subject line" + '\0';
  m += "AREA:" + area + "\r";
  m += text;
  m.push_back('\0');
  return m;
}

// A packet message in one of the three areas of the inbound benchmarks
// (SU.GENERAL, R50.SYSOP, FIDO.TEST): a body of 1200 to 2000 bytes, MSGID,
// tearline, Origin, three SEEN-BY lines and a PATH.
inline std::string inbound_message(std::mt19937& random) {
  static const char* const areas[] = {"SU.GENERAL", "R50.SYSOP", "FIDO.TEST"};
  std::string m;
  put16(m, 2);
  m.append(32, '\0');
  m += std::string("All") + '\0' + "Some Author" + '\0' + "Subject line" + '\0';
  m += std::string("AREA:") + areas[random() % 3] + "\r";
  m += "\x01MSGID: 2:5020/1 12345678\r";
  const std::size_t body = 1200 + random() % 800;
  for (std::size_t n = 0; n < body; n += 64)
    m += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do.\r";
  m += "--- generator\r * Origin: A node (2:" +
       std::to_string(5000 + random() % 50) + "/" +
       std::to_string(random() % 500) + ")\r";
  for (int line = 0; line < 3; ++line) {
    m += "SEEN-BY:";
    m += " " + std::to_string(5000 + random() % 40) + "/" +
         std::to_string(random() % 300);
    for (int k = 0; k < 11; ++k) m += " " + std::to_string(random() % 3000);
    m += "\r";
  }
  m += "\x01PATH: " + std::to_string(5000 + random() % 40) + "/" +
       std::to_string(random() % 300) + " 5020/1 463/68 " +
       std::to_string(random() % 1000) + "\r";
  m.push_back('\0');
  return m;
}

// A distribution tree of `size` nodes over nets of 200 nodes: the collecting
// system first, `hubs` links under it, every other node under one of the
// hubs. `moved` of the nodes later change hubs (the topology of the newer
// messages differs).
struct Network {
  std::vector<NodeAddr> addr;
  std::vector<int> parent;
  std::vector<std::vector<int>> children;
};

inline Network make_network(int size, int hubs, std::mt19937& rng) {
  Network net;
  for (int i = 0; i < size; ++i) {
    net.addr.push_back({static_cast<std::uint16_t>(100 + i / 200 * 7),
                        static_cast<std::uint16_t>(1 + i % 200)});
    net.parent.push_back(i == 0      ? -1
                         : i <= hubs ? 0
                                     : 1 + static_cast<int>(rng() % hubs));
  }
  net.children.resize(size);
  for (int i = 1; i < size; ++i) net.children[net.parent[i]].push_back(i);
  return net;
}

// One record per writer: PATH from the writer to the root; SEEN-BY what the
// forwarding systems add: the route and the links of every node on it, up to
// `seen` entries, then a sample of the rest of the network when the route
// alone is short (in small networks).
inline std::vector<std::uint8_t> make_isp(const Network& net,
                                   const std::vector<int>& writers, int seen,
                                   std::mt19937& rng) {
  IspData data;
  const int size = static_cast<int>(net.addr.size());
  std::vector<int> mark(size, -1);
  for (int w : writers) {
    IspNode node;
    node.addr = net.addr[w];
    node.date = 1700000000 + static_cast<std::int32_t>(rng() % (60 * 86400));
    std::vector<int> chosen;
    for (int y = w; y != -1; y = net.parent[y]) {
      node.path.push_back(net.addr[y]);
      if (mark[y] != w) chosen.push_back(y), mark[y] = w;
      for (int c : net.children[y])
        if (static_cast<int>(chosen.size()) < seen && mark[c] != w)
          chosen.push_back(c), mark[c] = w;
    }
    while (static_cast<int>(chosen.size()) < std::min(seen, size)) {
      const int y = static_cast<int>(rng() % size);
      if (mark[y] != w) chosen.push_back(y), mark[y] = w;
    }
    std::sort(chosen.begin(), chosen.end());
    for (int y : chosen) node.seen.push_back(net.addr[y]);
    data.newest_date = std::max(data.newest_date, node.date);
    data.nodes.push_back(std::move(node));
  }
  std::vector<std::uint8_t> bytes;
  if (encode_isp(data, bytes) != ISP_OK) std::abort();
  return bytes;
}

}  // namespace bench_inputs
