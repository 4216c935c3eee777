#pragma once
// A deterministic, seeded model of a FidoNet-like zone: the systems of a
// nodelist (regions, hosts, hubs, nodes), the distribution trees of two echo
// conferences rooted at our node, and the echomail that travels along them
// over some simulated weeks while links move and nodes come and go. The
// model only holds what happened; sim_output.h writes it out as the files a
// node really has.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace sim {

// Every system of the model lives in zone 2, the zone the nodelist cleaner
// matches.
constexpr std::uint16_t ZONE = 2;

struct Addr {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  bool operator==(const Addr&) const = default;
};

std::string addr_text(const Addr& a);       // "net/node"
std::string full_addr_text(const Addr& a);  // "2:net/node[.point]"
// A simulated time as a UTC calendar time: the zone keeps no other clock.
std::tm utc_time(std::int64_t t);

// splitmix64: the same stream on every platform, unlike the distributions of
// the standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  std::uint32_t below(std::uint32_t n);  // 0 .. n-1; 0 when n is 0
  int range(int lo, int hi);             // lo .. hi inclusive
  double unit();                         // [0, 1)
  bool chance(double p) { return unit() < p; }

 private:
  std::uint64_t state_;
};

enum class Keyword { NODE, HUB, HOST, PVT, HOLD, DOWN };

struct System {
  Addr addr;
  Keyword keyword = Keyword::NODE;
  int region = 0;              // region number of its net
  std::string name, city, sysop;
  std::int64_t joined = -1;    // time it entered the nodelist; -1 from the start
  std::int64_t vanished = -1;  // time it left the nodelist; -1 never
  bool is_us = false;
};

struct Options {
  std::uint64_t seed = 1;
  int nodes = 300;       // systems in the nodelist at the start
  int messages = 400;    // echomail messages written over the weeks
  int weeks = 6;
  std::int64_t end_time = 1797465600;  // 2026-12-19 00:00 UTC
  std::string out_dir = "sample-net";
};

// One echomail message as it reached our node.
struct EchoMessage {
  int area = 0;
  std::int64_t written = 0;  // the author's clock
  std::int64_t arrived = 0;  // our clock
  int author_system = 0;     // the system it entered the echo at
  Addr author;               // the Origin address (a point of that system maybe)
  std::string from, to, subject;
  std::vector<std::string> body;  // visible lines
  std::vector<Addr> path;         // entry system first, our link last
  std::vector<Addr> seen_by;      // unsorted, unique
  int link = 0;                   // index into Network::links
  std::uint32_t msgid = 0;
  bool after_last_change = false;
};

struct NetmailMessage {
  int link = 0;
  std::int64_t written = 0;
  Addr from_addr;
  std::string from, to, subject;
  std::vector<std::string> body;
  std::uint32_t msgid = 0;
};

// The distribution tree of one conference at one moment: parent[i] is the
// system that feeds system i, -1 for our node and for systems that are not
// subscribed.
struct AreaTree {
  std::string tag;
  std::string base;  // base name relative to the output directory
  std::vector<int> parent;
  std::vector<char> subscribed;
  std::vector<std::vector<int>> children;
};

struct Network {
  Options options;
  std::int64_t start_time = 0;
  std::vector<System> systems;
  int us = 0;
  std::vector<int> links;  // our links, the default route first
  std::vector<AreaTree> areas;   // final state of each tree
  std::vector<std::int64_t> last_change;  // per area
  std::vector<EchoMessage> echomail;      // in arrival order
  std::vector<NetmailMessage> netmail;
  std::int64_t exchange_time = 0;  // messages that arrive after it are still in packets
  // Per area: systems that appeared in the PATH of a message written after
  // the last change of that area's tree.
  std::vector<std::vector<char>> passed_after_change;
  // Per area: subscribers that never wrote.
  std::vector<std::vector<char>> silent;
};

// Builds the whole simulation; the same options give the same network.
Network simulate(const Options& options);

// The systems the nodelist lists at time t.
bool listed_at(const System& s, std::int64_t t);

}  // namespace sim
