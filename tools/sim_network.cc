/*
 * Simulates a FidoNet zone and the echomail that reaches one node in it, called "us". simulate()
 * drives the work: it makes the systems, picks our node and its links, plans changes to the
 * topology, builds a distribution tree for each of two areas, and then writes messages in time
 * order while applying the changes between them. A message climbs its area's tree from its origin
 * to us, and that walk yields its PATH, SEEN-BY and incoming link. Systems are referred to by
 * their index in net.systems, so that vector must not grow or be reordered once make_systems has
 * filled it. All random choices come from one Rng, so adding, removing or moving a draw changes
 * everything drawn after it.
 */
#include "tools/sim_network.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <queue>
#include <set>

namespace sim {

// This is the SplitMix64 step. The state only ever has an odd constant added to it, so it runs
// through all 2^64 values before repeating; the shifts and multiplications then mix a copy and
// leave the state alone.
std::uint64_t Rng::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Gives 0 to n - 1. With n equal to 0 it returns 0 and draws nothing, so such a call does not move
// the sequence on.
std::uint32_t Rng::below(std::uint32_t n) {
  return n == 0 ? 0 : static_cast<std::uint32_t>(next() % n);
}

// Both ends are included: range(1, 2) calls below(2) and gives 1 or 2. lo must not exceed hi,
// because the width is converted to an unsigned number.
int Rng::range(int lo, int hi) {
  return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1)));
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result can be
// 0 but stays below 1.
double Rng::unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

std::tm utc_time(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return tm;
}

std::string addr_text(const Addr& a) {
  return std::to_string(a.net) + "/" + std::to_string(a.node);
}

// Point 0 is the node itself and is left out: net 5020, node 1 ends in "5020/1", and its point 2
// in "5020/1.2".
std::string full_addr_text(const Addr& a) {
  std::string text = std::to_string(ZONE) + ":" + addr_text(a);
  if (a.point != 0) text += "." + std::to_string(a.point);
  return text;
}

// A negative time means that the change does not happen. A system is listed from the second it
// joins up to, but not including, the second it vanishes.
bool listed_at(const System& s, std::int64_t t) {
  return (s.joined < 0 || s.joined <= t) && (s.vanished < 0 || s.vanished > t);
}

namespace {

constexpr std::int64_t DAY = 86400;

const char* const FIRST_NAMES[] = {
    "Alexey", "Sergey", "Dmitry", "Andrey", "Igor", "Oleg", "Pavel", "Yuri",
    "Victor", "Boris", "Mikhail", "Nikolay", "Vladimir", "Roman", "Denis",
    "Eugene", "Konstantin", "Maxim", "Anton", "Gleb", "Ilya", "Kirill",
    "Leonid", "Stanislav", "Vadim", "Arkady", "Timur", "Fedor", "Olga", "Irina",
    "Natalia", "Elena"};
const char* const LAST_NAMES[] = {
    "Ivanov", "Petrov", "Sidorov", "Smirnov", "Kuznetsov", "Popov", "Volkov",
    "Sokolov", "Lebedev", "Kozlov", "Novikov", "Morozov", "Pavlov", "Orlov",
    "Zaitsev", "Golubev", "Vinogradov", "Bogdanov", "Vorobiev", "Fedorov",
    "Mikhailov", "Belyaev", "Tarasov", "Belov", "Komarov", "Kiselev",
    "Makarov", "Andreev", "Kovalev", "Ilyin", "Gusev", "Titov"};
const char* const NAME_PARTS[] = {
    "Black", "Silver", "Night", "Old", "Red", "Quiet", "Blue", "Lost", "Happy",
    "Iron", "Northern", "Last", "Crazy", "Little", "Green", "Deep", "Grey"};
const char* const NAME_NOUNS[] = {
    "Cat", "Station", "Harbour", "Lair", "Point", "Tower", "Garden", "Bridge",
    "Fortress", "Corner", "Library", "Forge", "Valley", "Island", "Attic",
    "Basement", "Bay"};
const char* const CITIES[] = {
    "Moscow", "St_Petersburg", "Kiev", "Minsk", "Novosibirsk", "Ekaterinburg",
    "Samara", "Kazan", "Riga", "Tallinn", "Vilnius", "Kharkov", "Odessa",
    "Perm", "Tomsk", "Omsk", "Ufa", "Tula", "Tver", "Pskov"};
const char* const SUBJECTS[] = {
    "Binkley or not binkley", "Nodelist of the week", "Modem for sale",
    "Strange SEEN-BY", "Tosser settings", "Who is the hub here?",
    "New point software", "Linux and fido", "Dupes again", "Mail is late",
    "Echo rules", "Routing question", "Old BBS memories", "Hardware help",
    "Happy new year", "Moderator message", "Packet passwords",
    "Squish or JAM?", "Nightly event", "Line noise"};
const char* const PHRASES[] = {
    "Hello All!", "I think the problem is in the routing.",
    "My uplink changed again last week.",
    "The tosser put everything into the bad area.",
    "Has anyone seen this message before?", "Mail comes twice via two links.",
    "The nodelist says my node is Hold, but I am online every night.",
    "Please check your SEEN-BY lines.",
    "This echo travels well over here.",
    "I have switched to a new modem, 33600 at last.",
    "Let us not start the old argument about tossers again.",
    "The event runs at 04:00 and calls my uplink.",
    "I would like to subscribe a few of my points.",
    "Thank you for the answer.", "See you at the next meeting.",
    "Does anybody still run a BBS on DOS?",
    "The packet was renamed to .bad by my tosser.",
    "Our net coordinator is away for two weeks."};
const char* const TOPICS[] = {"GENERAL", "TECH"};

template <std::size_t N>
const char* pick(Rng& rng, const char* const (&items)[N]) {
  return items[rng.below(N)];
}

std::string person(Rng& rng) {
  return std::string(pick(rng, FIRST_NAMES)) + " " + pick(rng, LAST_NAMES);
}

// Builds the nodelist's systems: regions, nets with a host and hubs, nodes.
void make_systems(Network& net, Rng& rng) {
  // With 1100 nodes this gives 50 nets in 10 regions; the smallest network still has 3 nets, which
  // leaves hubs outside our own net to choose a second link from.
  const int target = std::max(20, net.options.nodes);
  const int net_count = std::max(3, target / 22);
  const int region_count = std::max(1, net_count / 5);
  const int region_pool[] = {45, 46, 48, 50, 51, 53, 54, 55, 56, 57, 58, 59,
                             60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71};
  std::vector<int> regions;
  for (int i = 0; i < region_count; ++i) {
    const int pool = static_cast<int>(sizeof region_pool / sizeof region_pool[0]);
    // Regions past the end of the pool continue at 72 + i, above its largest entry 71, so no
    // region number repeats.
    regions.push_back(i < pool ? region_pool[i] : 72 + i);
  }
  std::set<int> used_nets;
  int remaining = target;
  for (int n = 0; n < net_count; ++n) {
    const int region = regions[static_cast<std::size_t>(n % region_count)];
    int number = 0;
    // Draws again until the number is new. Net numbers must be unique, because hubs are looked up
    // by net and systems later by net and node.
    do {
      number = region * 100 + rng.range(0, 99);
      if (number > 65535) number = 1000 + rng.range(0, 60000);
    } while (!used_nets.insert(number).second);
    // Sizes vary from 0.4 to 1.6 times the average, so an average of 22 gives 8 to 35 systems. The
    // last net takes what is left. The minimum of 4 can push the total above the target.
    const int size = n + 1 == net_count
                         ? std::max(4, remaining)
                         : std::max(4, static_cast<int>(target / net_count *
                                                        (0.4 + 1.2 * rng.unit())));
    remaining -= size;
    System host;
    host.addr = {static_cast<std::uint16_t>(number), 0, 0};
    host.keyword = Keyword::HOST;
    host.region = region;
    net.systems.push_back(host);
    // Node numbers ascend through the hubs, as most segments list them.
    std::set<int> numbers;
    // The host is node 0 and counts towards size, so size - 1 numbers are needed. The range is at
    // least 8 times the size, which keeps repeated draws rare and lets the loop end.
    while (static_cast<int>(numbers.size()) < size - 1)
      numbers.insert(rng.range(1, std::max(60, size * 8)));
    const int hubs = 1 + (size > 30) + (size > 80);
    int index = 0;
    // Rounds up, so that the hubs are spread evenly and their number comes out right. A net of 35
    // has 34 nodes and 2 hubs; per_hub is 17, and the nodes at index 0 and 17 become hubs. Index 0
    // is a hub in any net, so each net has one.
    const int per_hub = (size - 1 + hubs - 1) / hubs;
    for (const int number_of_node : numbers) {
      System s;
      s.addr = {static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(number_of_node), 0};
      s.region = region;
      if (index % per_hub == 0) {
        s.keyword = Keyword::HUB;
      } else {
        // Gives about 7% Pvt, 4% Hold, 4% Down and 85% ordinary nodes.
        const double r = rng.unit();
        s.keyword = r < 0.07 ? Keyword::PVT : r < 0.11 ? Keyword::HOLD
                  : r < 0.15 ? Keyword::DOWN : Keyword::NODE;
      }
      net.systems.push_back(s);
      ++index;
    }
  }
  for (System& s : net.systems) {
    s.sysop = person(rng);
    s.city = pick(rng, CITIES);
    s.name = std::string(pick(rng, NAME_PARTS)) + "_" + pick(rng, NAME_NOUNS);
  }
}

bool is_hub(const System& s) {
  return s.keyword == Keyword::HUB || s.keyword == Keyword::HOST;
}

// The echo hub of every net: its first hub.
std::vector<int> net_hubs(const Network& net) {
  std::vector<int> hubs;
  for (std::size_t i = 0; i < net.systems.size(); ++i)
    if (net.systems[i].keyword == Keyword::HUB &&
        (hubs.empty() || net.systems[static_cast<std::size_t>(hubs.back())].addr.net !=
                             net.systems[i].addr.net))
      hubs.push_back(static_cast<int>(i));
  return hubs;
}

int hub_of_net(const Network& net, const std::vector<int>& hubs, std::uint16_t number) {
  for (const int h : hubs)
    if (net.systems[static_cast<std::size_t>(h)].addr.net == number) return h;
  return -1;
}

// The child must have no parent at this point, or it would stay in the old parent's list as well.
// Call detach first when moving a system.
void attach(AreaTree& tree, int child, int parent) {
  tree.parent[static_cast<std::size_t>(child)] = parent;
  tree.subscribed[static_cast<std::size_t>(child)] = 1;
  tree.children[static_cast<std::size_t>(parent)].push_back(child);
}

// Leaves the subscribed flag and the child's own children as they are, so a whole branch can be
// moved by detaching and attaching its top. A caller that removes a system for good clears the
// flag itself.
void detach(AreaTree& tree, int child) {
  const int parent = tree.parent[static_cast<std::size_t>(child)];
  if (parent >= 0) {
    auto& siblings = tree.children[static_cast<std::size_t>(parent)];
    siblings.erase(std::find(siblings.begin(), siblings.end(), child));
  }
  tree.parent[static_cast<std::size_t>(child)] = -1;
}

// Climbs from candidate to the root. A system counts as part of its own subtree, so MOVE cannot
// choose the moving system as its own parent.
bool in_subtree(const AreaTree& tree, int candidate, int top) {
  for (int c = candidate; c >= 0; c = tree.parent[static_cast<std::size_t>(c)])
    if (c == top) return true;
  return false;
}

// Who subscribes and who feeds whom at the start. Systems that join later are
// attached when they join.
void build_tree(Network& net, AreaTree& tree, int area, Rng& rng) {
  const std::size_t n = net.systems.size();
  tree.parent.assign(n, -1);
  tree.subscribed.assign(n, 0);
  tree.children.assign(n, {});
  tree.subscribed[static_cast<std::size_t>(net.us)] = 1;
  for (const int link : net.links) attach(tree, link, net.us);
  const std::vector<int> hubs = net_hubs(net);
  // Starts from the first two links, our own hub and the hub of another net, so net.links must
  // hold both by now. Downlinks are not part of the backbone.
  std::vector<int> backbone(net.links.begin(), net.links.begin() + 2);
  for (const int h : hubs) {
    if (tree.subscribed[static_cast<std::size_t>(h)]) continue;
    if (area == 1 && !rng.chance(0.8)) continue;
    // Favours hubs attached early, which keeps the tree from growing into one long chain: with 2
    // entries both can be chosen, with 10 only the first 2 + 5 = 7.
    const int parent = backbone[rng.below(static_cast<std::uint32_t>(
        std::min<std::size_t>(backbone.size(), 2 + backbone.size() / 2)))];
    attach(tree, h, parent);
    backbone.push_back(h);
  }
  const double share = area == 0 ? 0.8 : 0.45;
  for (std::size_t i = 0; i < n; ++i) {
    if (tree.subscribed[i] || net.systems[i].joined >= 0) continue;
    // Hosts, further hubs and the echo hubs passed over in area 1 get their chance here, at 95%;
    // ordinary systems join by the area's share.
    if (!rng.chance(is_hub(net.systems[i]) ? 0.95 : share)) continue;
    const int own_hub = hub_of_net(net, hubs, net.systems[i].addr.net);
    int parent = own_hub;
    // The subscription test matters for a hub passed over above: its own hub is itself, so without
    // the test it would become its own parent. Another 12% of systems are fed from outside their
    // net's hub by choice.
    if (parent < 0 || !tree.subscribed[static_cast<std::size_t>(parent)] || rng.chance(0.12))
      parent = backbone[rng.below(static_cast<std::uint32_t>(backbone.size()))];
    else if (rng.chance(0.15)) {
      // Some nodes take the echo from a neighbour of their net.
      std::vector<int> local;
      for (std::size_t j = 0; j < i; ++j)
        if (tree.subscribed[j] && net.systems[j].addr.net == net.systems[i].addr.net &&
            static_cast<int>(j) != net.us)
          local.push_back(static_cast<int>(j));
      if (!local.empty()) parent = local[rng.below(static_cast<std::uint32_t>(local.size()))];
    }
    attach(tree, static_cast<int>(i), parent);
  }
}

// One planned change to the zone. It is offered to both trees, and each may ignore it, for example
// when the system does not take that area.
struct Event {
  std::int64_t time;
  enum Kind { JOIN, VANISH, MOVE } kind;
  int system;
};

// Links that must not move or vanish: the backbone keeps the model readable
// and every link of ours stays in every tree.
bool is_fixed(const Network& net, const std::vector<int>& hubs, int s) {
  if (s == net.us) return true;
  if (std::find(net.links.begin(), net.links.end(), s) != net.links.end()) return true;
  return std::find(hubs.begin(), hubs.end(), s) != hubs.end();
}

// Hands out changes to about 16% of the systems that are not fixed: 5% join late, 5% vanish and 6%
// move. The join and vanish times are also stored in the systems, where listed_at() reads them.
std::vector<Event> plan_events(Network& net, Rng& rng) {
  const std::vector<int> hubs = net_hubs(net);
  const std::int64_t span = net.options.end_time - net.start_time;
  // Many systems share a few moments, so the topology stands still in between: 10 weeks give 3 + 2
  // = 5 moments. They fall between 12% and 72% of the period, leaving a quiet stretch at the end.
  const int change_count = 3 + net.options.weeks / 4;
  std::vector<std::int64_t> moments;
  for (int i = 0; i < change_count; ++i)
    moments.push_back(net.start_time + static_cast<std::int64_t>(span * (0.12 + 0.6 * rng.unit())));
  std::sort(moments.begin(), moments.end());
  std::vector<Event> events;
  const std::size_t n = net.systems.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int s = static_cast<int>(i);
    if (is_fixed(net, hubs, s) || net.systems[i].keyword == Keyword::HOST) continue;
    const double r = rng.unit();
    const std::int64_t when = moments[rng.below(static_cast<std::uint32_t>(moments.size()))];
    if (r < 0.05) {
      net.systems[i].joined = when;
      events.push_back({when, Event::JOIN, s});
    } else if (r < 0.10) {
      net.systems[i].vanished = when;
      events.push_back({when, Event::VANISH, s});
    } else if (r < 0.16) {
      events.push_back({when, Event::MOVE, s});
    }
  }
  // The sort is stable, so events of the same moment stay in index order and the result does not
  // depend on the library's sort.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.time < b.time; });
  return events;
}

// Applies one event to one tree; returns whether that tree changed.
bool apply_event(Network& net, AreaTree& tree, int area, const Event& e, Rng& rng) {
  const std::size_t s = static_cast<std::size_t>(e.system);
  const std::vector<int> hubs = net_hubs(net);
  switch (e.kind) {
    case Event::JOIN: {
      // A new system takes area 0 with 85% and area 1 with 50%. If its net's hub does not carry
      // the area, it goes under net.links[0], which is in both trees throughout.
      if (!rng.chance(area == 0 ? 0.85 : 0.5)) return false;
      int parent = hub_of_net(net, hubs, net.systems[s].addr.net);
      if (parent < 0 || !tree.subscribed[static_cast<std::size_t>(parent)]) parent = net.links[0];
      attach(tree, e.system, parent);
      return true;
    }
    case Event::VANISH: {
      if (!tree.subscribed[s]) return false;
      const int parent = tree.parent[s];
      // This has to be a copy, because detach removes entries from tree.children[s] during the
      // loop. The children pass to the vanishing system's own parent, so they keep their feed.
      const std::vector<int> orphans = tree.children[s];
      for (const int c : orphans) {
        detach(tree, c);
        attach(tree, c, parent);
      }
      detach(tree, e.system);
      tree.subscribed[s] = 0;
      return true;
    }
    case Event::MOVE: {
      if (!tree.subscribed[s]) return false;
      // A new parent must carry the area, differ from the present one and lie outside the moving
      // branch, or the branch would be cut off in a loop. The choice is limited to hubs and the
      // system's own net.
      std::vector<int> candidates;
      for (std::size_t j = 0; j < net.systems.size(); ++j)
        if (tree.subscribed[j] && static_cast<int>(j) != tree.parent[s] &&
            !in_subtree(tree, static_cast<int>(j), e.system) &&
            (is_hub(net.systems[j]) || net.systems[j].addr.net == net.systems[s].addr.net) &&
            static_cast<int>(j) != net.us)
          candidates.push_back(static_cast<int>(j));
      if (candidates.empty()) return false;
      detach(tree, e.system);
      attach(tree, e.system, candidates[rng.below(static_cast<std::uint32_t>(candidates.size()))]);
      return true;
    }
  }
  return false;
}

// Gives a few busy writers and many quiet ones: weights run from 1 for a draw of 0 down to about
// 0.04 for 39. Systems that are not chosen keep weight 0, so they stay silent, and so do we.
std::vector<double> writer_weights(const Network& net, int area, Rng& rng) {
  std::vector<double> w(net.systems.size(), 0.0);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (static_cast<int>(i) == net.us) continue;
    if (!rng.chance(area == 0 ? 0.5 : 0.4)) continue;
    w[i] = 1.0 / std::pow(1.0 + rng.below(40), 0.9);
  }
  // Raises each link to at least 0.3, whatever was drawn for it, so that all our links can write
  // in both areas.
  for (const int link : net.links) w[static_cast<std::size_t>(link)] = std::max(w[static_cast<std::size_t>(link)], 0.3);
  return w;
}

// Picks an index with a chance in proportion to its weight, or -1 when no allowed system has any.
// With weights 1, 0 and 0.5 and a unit draw of 0.8, x starts at 1.2, falls to 0.2 and then to
// -0.3, so index 2 is taken.
int pick_weighted(const std::vector<double>& w, const std::vector<char>& allowed, Rng& rng) {
  double total = 0;
  for (std::size_t i = 0; i < w.size(); ++i)
    if (allowed[i]) total += w[i];
  if (total <= 0) return -1;
  double x = rng.unit() * total;
  int last = -1;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!allowed[i] || w[i] <= 0) continue;
    last = static_cast<int>(i);
    x -= w[i];
    if (x < 0) return last;
  }
  // Reached only when rounding leaves x at 0 or just above after the last subtraction; the last
  // system that could be picked is then used.
  return last;
}

// The PATH and SEEN-BY of a message entering at `origin`, as the tossers
// along the way build them: each adds itself to PATH and itself and the links
// it forwards to to SEEN-BY.
void route(const Network& net, const AreaTree& tree, int origin, EchoMessage& m) {
  // The flags keep an address from entering SEEN-BY twice, since a system turns up both as a
  // parent and as a child along the way. The list stays in order of first sight and is not sorted.
  std::vector<char> seen(net.systems.size(), 0);
  auto see = [&](int s) {
    if (seen[static_cast<std::size_t>(s)]) return;
    seen[static_cast<std::size_t>(s)] = 1;
    m.seen_by.push_back(net.systems[static_cast<std::size_t>(s)].addr);
  };
  int last = -1;
  // Stops before us, so PATH ends with our link, while we enter SEEN-BY as that link's parent. For
  // A under hub H under us, PATH is A, H and SEEN-BY holds both, their other children and us.
  for (int s = origin; s >= 0 && s != net.us; s = tree.parent[static_cast<std::size_t>(s)]) {
    m.path.push_back(net.systems[static_cast<std::size_t>(s)].addr);
    see(s);
    for (const int c : tree.children[static_cast<std::size_t>(s)]) see(c);
    if (tree.parent[static_cast<std::size_t>(s)] >= 0) see(tree.parent[static_cast<std::size_t>(s)]);
    last = s;
  }
  // last is the direct child of ours that handed the message over. Only links are attached to us,
  // so the search finds it, and m.link is its position in net.links.
  m.link = static_cast<int>(std::find(net.links.begin(), net.links.end(), last) - net.links.begin());
}

// m.from must already be set, because the closing line uses its first word. The greeting, the
// blank lines and the signature come on top of the 2 to 40 drawn lines.
void fill_text(EchoMessage& m, Rng& rng, const System& author_system) {
  m.to = rng.chance(0.7) ? "All" : person(rng);
  m.subject = pick(rng, SUBJECTS);
  if (rng.chance(0.4)) m.subject = "Re: " + m.subject;
  const int lines = rng.range(2, 40);
  if (m.to != "All") {
    m.body.push_back("Hello " + m.to.substr(0, m.to.find(' ')) + "!");
    m.body.push_back("");
  }
  for (int i = 0; i < lines; ++i) {
    std::string line = pick(rng, PHRASES);
    if (rng.chance(0.25)) line = " XX> " + line;
    m.body.push_back(line);
  }
  m.body.push_back("");
  m.body.push_back("Bye, " + m.from.substr(0, m.from.find(' ')) + ".");
  (void)author_system;
}

}  // namespace

Network simulate(const Options& options) {
  Network net;
  net.options = options;
  net.start_time = options.end_time - static_cast<std::int64_t>(options.weeks) * 7 * DAY;
  Rng rng(options.seed * 0x2545F4914F6CDD1DULL + 17);
  make_systems(net, rng);
  const std::vector<int> hubs = net_hubs(net);

  // Our node: an ordinary node of some net, fed by that net's hub and by a
  // hub of another net, feeding a couple of nodes of its own net.
  std::vector<int> plain;
  for (std::size_t i = 0; i < net.systems.size(); ++i)
    if (net.systems[i].keyword == Keyword::NODE) plain.push_back(static_cast<int>(i));
  net.us = plain[rng.below(static_cast<std::uint32_t>(plain.size()))];
  // This reference is used again for the netmail at the end, so nothing may be added to
  // net.systems in the meantime.
  System& us = net.systems[static_cast<std::size_t>(net.us)];
  us.is_us = true;
  // The order of net.links matters: entry 0 is our own net's hub, entry 1 the hub of another net,
  // and our downlinks follow. build_tree and apply_event rely on these positions.
  net.links.push_back(hub_of_net(net, hubs, us.addr.net));
  // The number of tries is limited so that the loop ends even if no second hub turns up.
  for (int tries = 0; tries < 100 && net.links.size() < 2; ++tries) {
    const int h = hubs[rng.below(static_cast<std::uint32_t>(hubs.size()))];
    if (h != net.links[0]) net.links.push_back(h);
  }
  std::vector<int> neighbours;
  for (const int p : plain)
    if (p != net.us && net.systems[static_cast<std::size_t>(p)].addr.net == us.addr.net)
      neighbours.push_back(p);
  const int downlinks = neighbours.empty() ? 0 : rng.range(1, 2);
  for (int i = 0; i < downlinks && !neighbours.empty(); ++i) {
    const std::size_t k = rng.below(static_cast<std::uint32_t>(neighbours.size()));
    net.links.push_back(neighbours[k]);
    // Removing the chosen neighbour keeps the same system from becoming a link twice.
    neighbours.erase(neighbours.begin() + static_cast<std::ptrdiff_t>(k));
  }
  for (const int link : net.links) net.systems[static_cast<std::size_t>(link)].keyword =
      net.systems[static_cast<std::size_t>(link)].keyword == Keyword::DOWN ? Keyword::NODE
          : net.systems[static_cast<std::size_t>(link)].keyword;
  us.keyword = Keyword::NODE;

  for (int a = 0; a < 2; ++a) {
    AreaTree tree;
    tree.tag = std::string("SIM.") + TOPICS[a];
    std::string lower = tree.tag;
    // The conversion to unsigned char is needed because tolower is undefined for negative values
    // other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    tree.base = "echo/" + lower;
    net.areas.push_back(std::move(tree));
  }
  const std::vector<Event> events = plan_events(net, rng);
  for (int a = 0; a < 2; ++a) build_tree(net, net.areas[static_cast<std::size_t>(a)], a, rng);

  std::vector<std::vector<double>> weights;
  for (int a = 0; a < 2; ++a) weights.push_back(writer_weights(net, a, rng));
  // Starting at start_time means that in an area whose tree is never changed, all messages count
  // as written after the last change.
  net.last_change.assign(2, net.start_time);
  net.passed_after_change.assign(2, std::vector<char>(net.systems.size(), 0));
  net.exchange_time = options.end_time - DAY;

  // Messages are written in time order; a min-heap lets a message that would
  // straddle a change be written again just after it.
  struct Draft { std::int64_t time; std::uint64_t order; int area; };
  // The comparison is reversed because priority_queue puts the largest element on top; this way
  // the earliest draft comes out first. order settles equal times, so the sequence is well
  // defined.
  auto later = [](const Draft& a, const Draft& b) {
    return a.time != b.time ? a.time > b.time : a.order > b.order;
  };
  std::priority_queue<Draft, std::vector<Draft>, decltype(later)> drafts(later);
  const std::int64_t span = options.end_time - net.start_time;
  for (int i = 0; i < options.messages; ++i)
    drafts.push({net.start_time + static_cast<std::int64_t>(rng.unit() * (span - 3 * 3600)),
                 static_cast<std::uint64_t>(i), rng.chance(0.65) ? 0 : 1});
  std::size_t next_event = 0;
  // Applies the next change of the topology to both trees.
  auto apply_next_event = [&] {
    // One event can change one tree and leave the other as it was, so the time of the last change
    // is kept per area.
    for (int a = 0; a < 2; ++a)
      if (apply_event(net, net.areas[static_cast<std::size_t>(a)], a, events[next_event], rng))
        net.last_change[static_cast<std::size_t>(a)] = events[next_event].time;
    ++next_event;
  };
  // Continues after the numbers given to the first drafts, so a draft pushed back never shares its
  // order with another.
  std::uint64_t order = static_cast<std::uint64_t>(options.messages);
  std::uint32_t msgid = static_cast<std::uint32_t>(rng.next());
  while (!drafts.empty()) {
    const Draft d = drafts.top();
    drafts.pop();
    while (next_event < events.size() && events[next_event].time <= d.time) apply_next_event();
    AreaTree& tree = net.areas[static_cast<std::size_t>(d.area)];
    // A copy of the subscriptions as they stand at this moment, after the events up to d.time have
    // been applied. We are taken out, so no message starts from us.
    std::vector<char> allowed = tree.subscribed;
    allowed[static_cast<std::size_t>(net.us)] = 0;
    const int origin = pick_weighted(weights[static_cast<std::size_t>(d.area)], allowed, rng);
    if (origin < 0) continue;
    EchoMessage m;
    m.area = d.area;
    m.written = d.time;
    m.author_system = origin;
    route(net, tree, origin, m);
    std::int64_t delay = 0;
    // Each system on the way holds the message for 2 to 90 minutes, so a PATH of 3 takes between 6
    // minutes and 4.5 hours.
    for (std::size_t h = 0; h < m.path.size(); ++h) delay += rng.range(120, 5400);
    m.arrived = d.time + delay;
    // Some authors' clocks run fast: arrival before writing.
    if (rng.chance(0.05)) m.written += rng.range(600, 7200);
    const std::int64_t dated = std::max(m.arrived, m.written);
    // A message must lie wholly between two changes, or its route would not fit the tree of its
    // dates. With a change at 10:00, one written at 9:30 and arriving at 10:10 is dropped and
    // drafted again for 10:01 to 11:00, with a new author and route. Each retry moves past at
    // least one event, so this comes to an end.
    if (next_event < events.size() && dated >= events[next_event].time) {
      drafts.push({events[next_event].time + rng.range(60, 3600), order++, d.area});
      continue;
    }
    // Messages still on their way at the end are dropped, so the result can hold fewer than
    // options.messages.
    if (m.arrived >= options.end_time) continue;
    const System& author = net.systems[static_cast<std::size_t>(origin)];
    m.author = author.addr;
    m.from = author.sysop;
    // About 15% come from a point of the system. author_system still names the node, which is what
    // PATH and the silent marks go by.
    if (rng.chance(0.15)) {
      m.author.point = static_cast<std::uint16_t>(rng.range(1, 12));
      m.from = person(rng);
    }
    // The number is taken only once a message is certain to be kept, so the kept ones are numbered
    // without gaps; the netmail carries on from there.
    m.msgid = msgid++;
    fill_text(m, rng, author);
    net.echomail.push_back(std::move(m));
  }
  while (next_event < events.size()) apply_next_event();
  // Leads from a PATH address back to the system's index. Net and node are enough, since PATH
  // holds no points, and at() finds each address because they were all copied from net.systems.
  std::map<std::pair<int, int>, std::size_t> index;
  for (std::size_t i = 0; i < net.systems.size(); ++i)
    index[{net.systems[i].addr.net, net.systems[i].addr.node}] = i;
  for (EchoMessage& m : net.echomail) {
    // This has to wait until all events are applied, because last_change is final only then. A
    // message written in the very second of the change counts as after it.
    m.after_last_change = m.written >= net.last_change[static_cast<std::size_t>(m.area)];
    if (!m.after_last_change) continue;
    for (const Addr& a : m.path)
      net.passed_after_change[static_cast<std::size_t>(m.area)][index.at({a.net, a.node})] = 1;
  }
  // Writing order is not arrival order, as delays differ. Messages arriving in the same second
  // keep the order in which they were made.
  std::stable_sort(net.echomail.begin(), net.echomail.end(),
                   [](const EchoMessage& a, const EchoMessage& b) { return a.arrived < b.arrived; });

  // Marks systems that take an area at the end of the period but wrote nothing in it at any time,
  // so no message could show them as an author.
  net.silent.assign(2, std::vector<char>(net.systems.size(), 0));
  for (int a = 0; a < 2; ++a) {
    std::vector<char> wrote(net.systems.size(), 0);
    for (const EchoMessage& m : net.echomail)
      if (m.area == a) wrote[static_cast<std::size_t>(m.author_system)] = 1;
    for (std::size_t i = 0; i < net.systems.size(); ++i)
      net.silent[static_cast<std::size_t>(a)][i] =
          net.areas[static_cast<std::size_t>(a)].subscribed[i] && !wrote[i] &&
          static_cast<int>(i) != net.us;
  }

  // A little netmail rides in the packets of the last exchange.
  for (int i = 0; i < 3; ++i) {
    NetmailMessage n;
    n.link = static_cast<int>(rng.below(static_cast<std::uint32_t>(net.links.size())));
    const System& from = net.systems[static_cast<std::size_t>(net.links[static_cast<std::size_t>(n.link)])];
    // Dated between 10 minutes and about 5.5 hours after the exchange, which itself lies a day
    // before the end, so the netmail stays inside the period.
    n.written = net.exchange_time + rng.range(600, 20000);
    n.from_addr = from.addr;
    n.from = from.sysop;
    n.to = us.sysop;
    n.subject = i == 0 ? "Your node in the nodelist" : i == 1 ? "Ping" : "Echo link";
    n.body = {"Hello " + us.sysop.substr(0, us.sysop.find(' ')) + "!", "",
              pick(rng, PHRASES), pick(rng, PHRASES), "", "Bye."};
    n.msgid = msgid++;
    net.netmail.push_back(std::move(n));
  }
  return net;
}

}  // namespace sim
