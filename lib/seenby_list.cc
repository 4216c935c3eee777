/*
 * Merges the addresses of sighting records into one entry per node, and moves that list to and
 * from its 13-byte file records. While building, an address is turned into a small number that
 * indexes two parallel arrays, one with what the tree knows of it and one with its place in the
 * list. The built list is in order of first appearance, so it has to be sorted before it is saved.
 * Readers load it and then narrow it with the filter.
 */
#include "lib/seenby_list.h"

#include <algorithm>
#include <new>

#include "core/le_bytes.h"
#include "lib/addr_index.h"
#include "lib/echo_sort.h"
#include "lib/grow_io.h"

namespace {

// What the builder needs of a tree node: is it there, and does it own a record.
enum TreeFact : std::uint32_t { NODE_PLAIN = 1, NODE_WITH_RECORD = 2 };

}  // namespace

// The tree is numbered before the records are read, since trust depends on its facts. The list
// must start empty: entries already in it have no number here and would be added a second time.
int build_seenby_list(
    SeenByList& list, const PathTree& tree,
    std::span<const SightingRecord> records, bool check,
    const std::function<void(int trusted, int suspect)>& on_record) {
  try {
    // One look-up per entry: every address, tree node or not, gets a number
    // whose tree fact (0: no node) and list entry lie in plain arrays.
    AddrIndex numbers(tree.size() + 1024);
    std::vector<std::uint8_t> fact;
    std::vector<std::uint32_t> entry_at;
    fact.reserve(tree.size() + 1024);
    entry_at.reserve(tree.size() + 1024);
    // insert() gives back the number an address already has, or `next` if it is new. Both arrays
    // then grow by one, so their length stays equal to the count of numbers handed out.
    const auto number = [&](std::uint32_t key) {
      const auto next = static_cast<std::uint32_t>(fact.size());
      const std::uint32_t at = numbers.insert(key, next);
      if (at == next) {
        fact.push_back(0);
        entry_at.push_back(AddrIndex::NONE);
      }
      return at;
    };
    for (const PathNode* n = tree.head(); n != nullptr; n = n->next())
      fact[number(addr_key(n->net, n->node))] =
          n->has_own_record() ? NODE_WITH_RECORD : NODE_PLAIN;
    int trusted = 0;
    int suspect = 0;
    for (const SightingRecord& record : records) {
      bool record_trusted = false;
      // The PATH follows the SEEN-BY addresses, so with a seen_count of 3 it starts at byte 12. A
      // record without a PATH is not trusted as a whole. find() is used here so that the look-up
      // creates no number.
      if (record.path_count > 0) {
        const std::uint8_t* first =
            record.addresses.data() + 4u * record.seen_count;
        const std::uint32_t at =
            numbers.find(addr_key(load_u16le(first), load_u16le(first + 2)));
        record_trusted = at != AddrIndex::NONE && fact[at] == NODE_WITH_RECORD;
      }
      // PATH addresses are merged like SEEN-BY ones, so `addresses` must hold 4 bytes for each of
      // both counts.
      const std::size_t total =
          static_cast<std::size_t>(record.seen_count) + record.path_count;
      for (std::size_t i = 0; i < total; ++i) {
        const std::uint8_t* p = record.addresses.data() + 4 * i;
        const std::uint16_t net = load_u16le(p);
        const std::uint16_t node = load_u16le(p + 2);
        const std::uint32_t key = addr_key(net, node);
        const std::uint32_t numbered = number(key);
        const char mark = record_trusted || fact[numbered] != 0 ? ' ' : '*';
        const std::uint32_t at = entry_at[numbered];
        if (at == AddrIndex::NONE) {
          entry_at[numbered] = static_cast<std::uint32_t>(list.size());
          SeenByEntry entry;
          entry.net = net;
          entry.node = node;
          entry.via_net = record.net;
          entry.via_node = record.node;
          entry.date = record.date;
          if (mark == ' ') {
            ++trusted;
          } else {
            ++suspect;
            // With `check` off the entry looks trusted from here on, although it was counted as
            // suspect.
            entry.mark = check ? '*' : ' ';
          }
          list.push_back(entry);
          continue;
        }
        SeenByEntry& entry = list[at];
        if (entry.date > record.date && entry.mark == mark) continue;
        // A suspect sighting never changes a trusted entry, however new it is.
        if (entry.mark == ' ' && mark == '*') continue;
        // Trust outweighs age: a suspect entry dated 500 that meets a trusted sighting dated 300
        // becomes trusted with date 300 and that record's via. The node moves from one counter to
        // the other.
        if (entry.mark == '*' && mark == ' ') {
          entry.mark = ' ';
          entry.date = record.date;
          entry.via_net = record.net;
          entry.via_node = record.node;
          ++trusted;
          --suspect;
          continue;
        }
        // At equal dates the record that came first keeps the via.
        if (record.date > entry.date) {
          entry.date = record.date;
          entry.via_net = record.net;
          entry.via_node = record.node;
        }
      }
      on_record(trusted, suspect);
    }
  } catch (const std::bad_alloc&) {
    return SB_FAILED;
  }
  return SB_OK;
}

void sort_seenby_list(SeenByList& list) {
  sort_by_node_addr(std::span<SeenByEntry>(list), [](const SeenByEntry& e) {
    return NodeAddr{e.net, e.node};
  });
}

// The fields are packed without padding, which puts the 4-byte date at the odd offset 9; the
// byte-wise stores fix the order as little-endian.
std::vector<std::uint8_t> encode_seenby_list(const SeenByList& list) {
  std::vector<std::uint8_t> bytes(list.size() * SNL_RECORD_SIZE);
  std::uint8_t* p = bytes.data();
  for (const SeenByEntry& e : list) {
    store_u16le(p, e.net);
    store_u16le(p + 2, e.node);
    store_u16le(p + 4, e.via_net);
    store_u16le(p + 6, e.via_node);
    p[8] = static_cast<std::uint8_t>(e.mark);
    store_u32le(p + 9, e.date);
    p += SNL_RECORD_SIZE;
  }
  return bytes;
}

int save_seenby_list(const std::string& base_name, const SeenByList& list) {
  return write_replacing(base_name + ".snl", encode_seenby_list(list)) ? 0 : 1;
}

int decode_seenby_list(std::span<const std::uint8_t> bytes, SeenByList& list) {
  // The division drops an incomplete tail: 30 bytes give 2 entries and 4 bytes are left unread.
  const std::size_t count = bytes.size() / SNL_RECORD_SIZE;
  try {
    // Reserving the full count here keeps the push_back calls below from allocating, so memory can
    // run out only inside this try.
    list.reserve(list.size() + count);
  } catch (const std::bad_alloc&) {
    print_text("Недостаточно памяти!\n");
    return SB_NO_MEMORY;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + i * SNL_RECORD_SIZE;
    SeenByEntry e;
    e.net = load_u16le(p);
    e.node = load_u16le(p + 2);
    e.via_net = load_u16le(p + 4);
    e.via_node = load_u16le(p + 6);
    e.mark = static_cast<char>(p[8]);
    e.date = load_u32le(p + 9);
    list.push_back(e);
  }
  return SB_OK;
}

int load_seenby_list(const std::string& base_name, SeenByList& list) {
  const std::string name = base_name + ".snl";
  std::vector<std::uint8_t> bytes;
  const int read = read_whole_file(name, bytes);
  if (read == READ_CANNOT_OPEN) {
    print_with_name("Ошибка при открытии %s\n", name);
    return SB_READ_ERROR;
  }
  if (read == READ_NO_MEMORY) {
    print_text("Недостаточно памяти!\n");
    return SB_NO_MEMORY;
  }
  if (read != READ_OK) {
    print_with_name("Ошибка при чтении %s\n", name);
    return SB_READ_ERROR;
  }
  return decode_seenby_list(bytes, list);
}

// Entries must pass the address and date test first, then the mark test; a suspect_mode other than
// 1 or -1 lets both marks through.
void filter_seenby_list(SeenByList& list, const NodeList* patterns,
                        const FilterSettings& settings) {
  const auto rejected = [&](const SeenByEntry& e) {
    if (!node_selected({e.net, e.node}, e.date, patterns, settings))
      return true;
    if (settings.suspect_mode == 1 && e.mark != ' ') return true;
    return settings.suspect_mode == -1 && e.mark == ' ';
  };
  list.erase(std::remove_if(list.begin(), list.end(), rejected), list.end());
}
