/*
 * Joins two files on the text "net/node". The truth lines of one area fill a map from node to
 * uplink and a set of passed nodes, then the .ptr is cut into fixed-size records that name their
 * parent by record index. Each record's parent is turned back into text and compared with the map,
 * and the hits are counted apart for starred and for unmarked records.
 */
#include "tools/sim_score.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace sim {

namespace {

// One record of the .ptr file as far as the score needs it (docs/formats/ptr.md).
struct TreeRecord {
  std::uint16_t net = 0, node = 0;
  std::uint32_t parent = 0xFFFFFFFFu;
  char mark = ' ';
};

constexpr std::size_t PTR_RECORD_SIZE = 35;

// Goes from the highest byte down, so 34 12 gives 0x1234; the caller keeps at + width inside
// bytes.
std::uint32_t load_le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string text_of(std::uint16_t net, std::uint16_t node) {
  return std::to_string(net) + "/" + std::to_string(node);
}

}  // namespace

int score_tree(const std::string& truth_path, const std::string& tag, const std::string& ptr_path) {
  std::ifstream truth(truth_path);
  if (!truth) {
    std::fprintf(stderr, "echomap_sim: cannot read %s\n", truth_path.c_str());
    return 1;
  }
  std::map<std::string, std::string> uplink;
  std::set<std::string> passed;
  std::string line;
  while (std::getline(truth, line)) {
    std::istringstream in(line);
    std::string kind, area, node, parent;
    in >> kind >> area >> node >> parent;
    if (area != tag) continue;
    if (kind == "uplink") uplink[node] = parent;
    if (kind == "passed") passed.insert(node);
  }
  std::ifstream ptr(ptr_path, std::ios::binary);
  if (!ptr) {
    std::fprintf(stderr, "echomap_sim: cannot read %s\n", ptr_path.c_str());
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(ptr)), std::istreambuf_iterator<char>());
  // The division drops an incomplete tail: 80 bytes give 2 records, and every offset read below
  // stays inside the data.
  std::vector<TreeRecord> records(bytes.size() / PTR_RECORD_SIZE);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t at = i * PTR_RECORD_SIZE;
    records[i].net = static_cast<std::uint16_t>(load_le(bytes, at + 10, 2));
    records[i].node = static_cast<std::uint16_t>(load_le(bytes, at + 12, 2));
    records[i].parent = load_le(bytes, at + 18, 4);
    records[i].mark = bytes[at + 24];
  }
  int stars = 0, stars_right = 0, recent = 0, recent_right = 0;
  for (const TreeRecord& r : records) {
    const std::string self = text_of(r.net, r.node);
    std::string parent = "-";
    // The low 16 bits are the record index. No parent, or an index past the end, leaves "-", which
    // counts as right only if the truth also has "-".
    if (r.parent != 0xFFFFFFFFu && (r.parent & 0xFFFF) < records.size()) {
      const TreeRecord& p = records[r.parent & 0xFFFF];
      parent = text_of(p.net, p.node);
    }
    const auto real = uplink.find(self);
    const bool right = real != uplink.end() && real->second == parent;
    // A starred node counts here even if it is in passed; other marks than star and blank are left
    // out.
    if (r.mark == '*') {
      ++stars;
      stars_right += right;
    } else if (r.mark == ' ' && passed.count(self)) {
      ++recent;
      recent_right += right;
    }
  }
  std::printf("%s: %d of %d \"*\" nodes (%d%%) hang under their real uplink;"
              " %d of %d nodes of recent paths do\n",
              tag.c_str(), stars_right, stars, stars ? stars_right * 100 / stars : 100, recent_right,
              recent);
  return 0;
}

}  // namespace sim
