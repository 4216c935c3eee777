#include "lib/echo_scan.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/echo_sort.h"
#include "lib/line_split.h"
#include "platform/pending_file.h"

namespace {

constexpr std::string_view SEEN_PREFIX = "SEEN-BY: ";
constexpr std::string_view SEEN_PREFIX_LF = "\nSEEN-BY: ";
constexpr std::string_view PATH_PREFIX = "\x01PATH: ";
constexpr std::string_view PATH_PREFIX_LF = "\n\x01PATH: ";
constexpr std::string_view ORIGIN_PREFIX = " * Origin:";
constexpr std::string_view ORIGIN_PREFIX_LF = "\n * Origin:";

constexpr std::size_t ORIGIN_CUT = 79;  // the Origin reading looks no further

std::uint64_t element_key(int key, NodeAddr addr) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key)) << 32) |
         (static_cast<std::uint32_t>(addr.net) << 16) | addr.node;
}

std::uint32_t addr_key(NodeAddr addr) {
  return (static_cast<std::uint32_t>(addr.net) << 16) | addr.node;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Leading and trailing spaces and tabs removed, as trim_blanks does.
std::string_view trim_view(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Inlined, so that the prefix is a constant and the comparison a few loads.
__attribute__((always_inline)) inline bool starts_with(std::string_view line,
                                                       std::string_view prefix) {
  // Most lines differ in the first byte: no call for them.
  if (line.size() < prefix.size()) return false;
  if (prefix.empty()) return true;
  return line[0] == prefix[0] &&
         std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// The rest of the line after whichever of the two prefixes it begins with.
__attribute__((always_inline)) inline bool take_prefixed(
    std::string_view line, std::string_view plain, std::string_view with_lf,
    std::string_view& rest) {
  if (starts_with(line, plain)) {
    rest = line.substr(plain.size());
    return true;
  }
  if (starts_with(line, with_lf)) {
    rest = line.substr(with_lf.size());
    return true;
  }
  return false;
}

void report_no_memory(ScanDialect dialect, CollectorLog& log) {
  log.end_progress();
  if (dialect == SCAN_INBOUND)
    log.err("$ Недостаточно памяти !\n");
  else
    log.log("$ Недостаточно памяти !\n");
}

}  // namespace

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

// ---- SeenRecordList ----

namespace {

std::size_t id_hash(std::uint64_t id, std::size_t mask) {
  return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

}  // namespace

std::size_t SeenRecordList::find_slot(std::uint64_t id) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = id_hash(id, mask);; at = (at + 1) & mask)
    if (slots_[at].index_plus_one == 0 || slots_[at].id == id) return at;
}

SeenElement* SeenRecordList::find(int key, NodeAddr addr) {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[find_slot(element_key(key, addr))];
  return slot.index_plus_one == 0 ? nullptr : &items_[slot.index_plus_one - 1];
}

bool SeenRecordList::contains_addr_with_key(int key, NodeAddr addr) const {
  if (slots_.empty()) return false;
  return slots_[find_slot(element_key(key, addr))].index_plus_one != 0;
}

int SeenRecordList::append(int key, const SeenRecord& rec) {
  try {
    items_.push_back({key, rec});
    if (2 * items_.size() > slots_.size()) {
      reindex();
      return SCAN_OK;
    }
  } catch (const std::bad_alloc&) {
    if (!items_.empty() && 2 * items_.size() > slots_.size()) items_.pop_back();
    return SCAN_NO_MEMORY;
  }
  const std::uint64_t id = element_key(key, rec.addr);
  Slot& slot = slots_[find_slot(id)];
  // Of two elements with one key and address the first is found, as before.
  if (slot.index_plus_one == 0)
    slot = {id, static_cast<std::uint32_t>(items_.size())};
  return SCAN_OK;
}

void SeenRecordList::sort_by_addr() {
  sort_by_node_addr(std::span<SeenElement>(items_),
                    [](const SeenElement& e) { return e.rec.addr; });
  reindex();
}

void SeenRecordList::remove_keys(int key_a, int key_b) {
  std::erase_if(items_, [&](const SeenElement& e) {
    return e.key == key_a || e.key == key_b;
  });
  reindex();
}

void SeenRecordList::clear() {
  items_.clear();
  slots_.clear();
}

// Rebuilds the table for the elements as they stand, with room to grow.
void SeenRecordList::reindex() {
  std::size_t size = 64;
  while (size < 2 * items_.size()) size *= 2;
  std::vector<Slot> slots(size);
  slots_.swap(slots);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::uint64_t id = element_key(items_[i].key, items_[i].rec.addr);
    Slot& slot = slots_[find_slot(id)];
    if (slot.index_plus_one == 0)
      slot = {id, static_cast<std::uint32_t>(i + 1)};
  }
}

// ---- AddrList ----

namespace {

constexpr std::size_t FIRST_SLOTS = 64;

std::size_t slot_hash(std::uint32_t value, std::size_t mask) {
  return static_cast<std::size_t>((value * 0x9E3779B1u) >> 7) & mask;
}

}  // namespace

// The slot that holds value, or the empty one where it would go.
std::size_t AddrList::find_slot(std::uint32_t value) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t wanted =
      (static_cast<std::uint64_t>(generation_) << 32) | value;
  for (std::size_t at = slot_hash(value, mask);; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == wanted || (slot >> 32) != generation_) return at;
  }
}

void AddrList::grow_slots() {
  std::vector<std::uint64_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? FIRST_SLOTS : 2 * old.size(), 0);
  if (generation_ == 0) generation_ = 1;
  for (const NodeAddr a : items_) {
    const std::uint32_t value = addr_key(a);
    slots_[find_slot(value)] =
        (static_cast<std::uint64_t>(generation_) << 32) | value;
  }
}

bool AddrList::contains(NodeAddr addr) const {
  if (slots_.empty()) return false;
  const std::uint32_t value = addr_key(addr);
  return slots_[find_slot(value)] ==
         ((static_cast<std::uint64_t>(generation_) << 32) | value);
}

bool AddrList::append_unique(NodeAddr addr) {
  try {
    // At most half full, so a probe ends soon at an empty slot.
    if (2 * (items_.size() + 1) > slots_.size()) grow_slots();
    const std::uint32_t value = addr_key(addr);
    const std::size_t at = find_slot(value);
    const std::uint64_t stored =
        (static_cast<std::uint64_t>(generation_) << 32) | value;
    if (slots_[at] == stored) return true;
    items_.push_back(addr);
    slots_[at] = stored;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void AddrList::sort_by_addr() { sort_node_addrs(items_, sort_keys_); }

void AddrList::clear() {
  items_.clear();
  if (++generation_ == 0) {
    // After 2^32 - 1 lists the generations start again from a clean table.
    std::fill(slots_.begin(), slots_.end(), 0);
    generation_ = 1;
  }
}

int add_unique(AddrList& list, NodeAddr addr, ScanDialect dialect,
               CollectorLog& log) {
  if (list.append_unique(addr)) return 0;
  report_no_memory(dialect, log);
  return 1;
}

// ---- the readings of one line ----

namespace {

void report_no_net(long number, ScanDialect dialect, CollectorLog& log) {
  log.end_progress();
  if (dialect == SCAN_INBOUND)
    log.log("$ Ошибка при разборке сообщения \n$ Неопределен номер сети!\n");
  else
    log.log(format_text(
        "$ Ошибка при разборке сообщения #%ld\n$ Неопределен номер сети!\n",
        number));
}

// parse_u16 of an entry's number, without the call for the usual case of
// a number that begins with a digit (then no blank or sign can come first).
std::uint16_t entry_number(std::string_view text) {
  if (text.empty() || !is_digit(text[0])) return parse_u16(text);
  std::uint16_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) break;
    value = static_cast<std::uint16_t>(value * 10u + (c - '0'));
  }
  return value;
}

// string_view::find for a character that is as a rule a few bytes away (the
// end of an entry, its slash): a library call per entry would cost more
// than the bytes it reads.
std::size_t near_find(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == c) return i;
  return std::string_view::npos;
}

// Calls take(addr) for each entry of a SEEN-BY or PATH line, in order, and
// returns SCAN_OK, SCAN_NO_NET at the first entry without a net (nothing
// printed), or what take() returns when it is not SCAN_OK.
template <typename Take>
int for_each_entry(std::string_view text, Take take) {
  std::uint16_t net = 0;
  // The working text shrinks from the front; blanks are skipped as
  // trim_blanks does, and an entry ends at the first space, or at the first
  // tab when the rest holds no space.
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view trimmed = trim_view(rest);
    std::size_t cut = near_find(trimmed, ' ');
    if (cut == std::string_view::npos) cut = trimmed.find('\t');
    const std::string_view entry = trimmed.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view()
                                         : trimmed.substr(cut + 1);
    std::uint16_t node;
    const std::size_t slash = near_find(entry, '/');
    if (slash != std::string_view::npos) {
      net = entry_number(entry.substr(0, slash));
      node = entry_number(entry.substr(slash + 1));
    } else {
      node = entry_number(entry);
    }
    if (net == 0) return SCAN_NO_NET;
    if (const int r = take(NodeAddr{net, node}); r != SCAN_OK) return r;
  }
  return SCAN_OK;
}

}  // namespace

namespace {

// What the quick check makes of a character.
enum CharClass : std::uint8_t { CH_OTHER, CH_SPACE, CH_SLASH, CH_PLAIN_ONLY };

constexpr std::array<std::uint8_t, 256> CHAR_CLASSES = [] {
  std::array<std::uint8_t, 256> t{};
  t[' '] = CH_SPACE;
  t['/'] = CH_SLASH;
  // Blanks other than spaces and the signs: the number conversion and the
  // splitting treat them specially, so the plain walk reads such a line.
  for (const unsigned char c : {'\t', '\n', '\v', '\f', '\r', '+', '-'})
    t[c] = CH_PLAIN_ONLY;
  return t;
}();

}  // namespace

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The vector flags of surely_fine() below, thirty-two bytes at a time, for
// t[i, n) with i >= 4; moves i past the bytes it read. True when a flag
// was found. Only on processors that have AVX2 (checked once at run time).
__attribute__((target("avx2"), always_inline)) inline __m256i wide_load(
    const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 0xFF where the byte is a digit.
__attribute__((target("avx2"), always_inline)) inline __m256i wide_digit(
    __m256i v) {
  const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
}

__attribute__((target("avx2"))) bool wide_flags(const unsigned char* t,
                                                std::size_t n, std::size_t& i) {
  const __m256i one_digit = _mm256_set1_epi8('1');
  const __m256i eight = _mm256_set1_epi8(8);
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  __m256i any = _mm256_setzero_si256();
  const auto block = [&](std::size_t at) __attribute__((target("avx2"),
                                                        always_inline)) {
    const __m256i c = wide_load(t + at);
    const __m256i before = wide_load(t + at - 1);
    const __m256i d1 = _mm256_sub_epi8(c, one_digit);
    const __m256i one_to_nine =
        _mm256_cmpeq_epi8(_mm256_min_epu8(d1, eight), d1);
    const __m256i starts_badly = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(c, blank), one_to_nine),
        _mm256_cmpeq_epi8(before, blank));
    const __m256i long_run = _mm256_and_si256(
        _mm256_and_si256(wide_digit(c), wide_digit(before)),
        _mm256_and_si256(_mm256_and_si256(wide_digit(wide_load(t + at - 2)),
                                          wide_digit(wide_load(t + at - 3))),
                         wide_digit(wide_load(t + at - 4))));
    any = _mm256_or_si256(
        any, _mm256_or_si256(_mm256_cmpeq_epi8(c, tab),
                             _mm256_or_si256(starts_badly, long_run)));
  };
  for (; i + 32 <= n; i += 32) block(i);
  // The last block overlaps bytes already seen (n >= 36, so its four bytes
  // before exist): a flag depends only on its byte and the four before it.
  if (i < n && n >= 4 + 32) {
    block(n - 32);
    i = n;
  }
  return _mm256_movemask_epi8(any) != 0;
}

bool have_wide_flags() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}
#endif

// Whether a line certainly gives SCAN_OK. The "line" runs to the end of the
// text, CRs, later SEEN-BY and PATH lines included, as the plain walk reads
// it: entries end only at spaces (tabs are special, so a tab anywhere sends
// the line to the walk), and control characters and signs matter only at
// the start of an entry. When every entry begins with a digit 1 to 9 and no
// run of digits is longer than four, each net written is between 1 and
// 9999; then only the first entry must hold a slash. The flags are computed
// for every byte from its neighbours, without an early exit, so the loop
// runs on vectors.
bool surely_fine(std::string_view text) {
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n < 5) return false;
  // Byte-wide flags keep sixteen bytes to a vector register.
  using Flag = std::uint8_t;
  auto space = [](Flag c) { return static_cast<Flag>(c == ' '); };
  auto digit = [](Flag c) { return static_cast<Flag>(Flag(c - '0') < 10); };
  auto bad = [&](std::size_t i) {
    const Flag c = t[i];
    const Flag tab = static_cast<Flag>(c == '\t');
    const Flag starts_badly = static_cast<Flag>(
        space(t[i - 1]) & (space(c) ^ 1) & Flag(Flag(c - '1') >= 9));
    const Flag long_run = static_cast<Flag>(digit(c) & digit(t[i - 1]) &
                                            digit(t[i - 2]) & digit(t[i - 3]) &
                                            digit(t[i - 4]));
    return static_cast<Flag>(tab | starts_badly | long_run);
  };
  Flag found = 0;
  std::size_t i = 4;
#if defined(__SSE2__)
  // The head of a line long enough for the vectors, from one load of its
  // first sixteen bytes: the first four bytes' flags (an entry may begin
  // there too, the text before it counting as a blank), and whether the
  // first entry holds a slash, when it ends within those bytes.
  int head_slash = -1;  // unknown
  if (n >= 20) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i before =
        _mm_or_si128(_mm_slli_si128(c, 1), _mm_cvtsi32_si128(' '));
    const __m128i d1 = _mm_sub_epi8(c, _mm_set1_epi8('1'));
    const __m128i one_to_nine =
        _mm_cmpeq_epi8(_mm_min_epu8(d1, _mm_set1_epi8(8)), d1);
    const __m128i is_blank = _mm_cmpeq_epi8(c, blank);
    const __m128i starts_badly = _mm_andnot_si128(
        _mm_or_si128(is_blank, one_to_nine), _mm_cmpeq_epi8(before, blank));
    const unsigned head = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        starts_badly, _mm_cmpeq_epi8(c, _mm_set1_epi8('\t')))));
    if ((head & 0xF) != 0) return false;
    const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(is_blank));
    const unsigned slashes = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('/'))));
    const unsigned first = static_cast<unsigned>(__builtin_ctz(~spaces));
    const unsigned after = spaces & ~((2u << first) - 1);
    if (first < 16 && after != 0) {
      const unsigned end = static_cast<unsigned>(__builtin_ctz(after));
      const unsigned inside = ((1u << end) - 1) & ~((1u << first) - 1);
      head_slash = (slashes & inside) != 0;
    }
  } else
#endif
  {
    // The first four bytes: an entry may begin there too.
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned c = t[k];
      if (c == '\t') return false;
      if ((k == 0 || t[k - 1] == ' ') && c != ' ' && c - '1' >= 9) return false;
    }
  }
#if defined(__SSE2__)
  // The same flags sixteen bytes at a time: the byte and the four before
  // it come from five overlapping loads.
  {
    const __m128i zero_digit = _mm_set1_epi8('0');
    const __m128i one_digit = _mm_set1_epi8('1');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i eight = _mm_set1_epi8(8);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const auto load = [&](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
    };
    const auto digit = [&](__m128i v) {
      const __m128i d = _mm_sub_epi8(v, zero_digit);
      return _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    };
#if defined(__x86_64__) || defined(__i386__)
    if (n >= 36 && have_wide_flags() && wide_flags(t, n, i)) return false;
#endif
    __m128i any = _mm_setzero_si128();
    const auto block = [&](std::size_t at) {
      const __m128i c = load(at);
      const __m128i before = load(at - 1);
      // c - '1' >= 9 as an unsigned byte: not 1 to 9.
      const __m128i d1 = _mm_sub_epi8(c, one_digit);
      const __m128i not_one_to_nine =
          _mm_xor_si128(_mm_cmpeq_epi8(_mm_min_epu8(d1, eight), d1),
                        _mm_set1_epi8(-1));
      const __m128i starts_badly = _mm_andnot_si128(
          _mm_cmpeq_epi8(c, blank),
          _mm_and_si128(_mm_cmpeq_epi8(before, blank), not_one_to_nine));
      const __m128i long_run = _mm_and_si128(
          _mm_and_si128(digit(c), digit(before)),
          _mm_and_si128(_mm_and_si128(digit(load(at - 2)), digit(load(at - 3))),
                        digit(load(at - 4))));
      any = _mm_or_si128(
          any, _mm_or_si128(_mm_cmpeq_epi8(c, tab),
                            _mm_or_si128(starts_badly, long_run)));
    };
    for (; i + 16 <= n; i += 16) block(i);
    // The last block overlaps bytes already seen: a flag depends only on
    // its byte and the four before it.
    if (i < n && n >= 4 + 16) {
      block(n - 16);
      i = n;
    }
    if (_mm_movemask_epi8(any) != 0) return false;
  }
#endif
  constexpr std::size_t BLOCK = 32;
  for (; i + BLOCK <= n; i += BLOCK)
    for (std::size_t k = 0; k < BLOCK; ++k) found |= bad(i + k);
  if (i < n && n >= 4 + BLOCK) {
    // The last block overlaps bytes already seen: a flag depends only on
    // its byte and the four before it.
    i = n - BLOCK;
    for (std::size_t k = 0; k < BLOCK; ++k) found |= bad(i + k);
  } else {
    for (; i < n; ++i) found |= bad(i);
  }
  if (found != 0) return false;
#if defined(__SSE2__)
  if (head_slash >= 0) return head_slash == 1;
#endif
  std::size_t at = 0;
  while (at < n && t[at] == ' ') ++at;
  for (; at < n && t[at] != ' '; ++at)
    if (t[at] == '/') return true;
  return false;
}

}  // namespace

int check_entries(std::string_view text) {
  if (surely_fine(text)) return SCAN_OK;
  const char* p = text.data();
  const char* end = p + text.size();
  while (end > p && end[-1] == ' ') --end;
  bool have_net = false;
  bool first = true;
  while (true) {
    while (p < end && *p == ' ') ++p;
    if (p == end) return first && !text.empty() ? SCAN_NO_NET : SCAN_OK;
    first = false;
    // The net is the value of the digits the entry begins with, when the
    // entry holds a slash; an entry without one keeps the net.
    std::uint16_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
      value = static_cast<std::uint16_t>(value * 10u + (*p - '0'));
    bool slash = false;
    for (; p < end; ++p) {
      const std::uint8_t c = CHAR_CLASSES[static_cast<unsigned char>(*p)];
      if (c == CH_SPACE) break;
      if (c == CH_SLASH) slash = true;
      if (c == CH_PLAIN_ONLY)
        return for_each_entry(text, [](NodeAddr) { return SCAN_OK; });
    }
    if (slash) have_net = value != 0;
    if (!have_net) return SCAN_NO_NET;
  }
}

int parse_entries(std::string_view text, AddrList& list, long number,
                  ScanDialect dialect, CollectorLog& log) {
  const int r = for_each_entry(text, [&](NodeAddr addr) {
    return add_unique(list, addr, dialect, log) == 0 ? SCAN_OK : SCAN_NO_MEMORY;
  });
  if (r == SCAN_NO_NET) report_no_net(number, dialect, log);
  return r;
}

FullAddr parse_origin(std::string_view line) {
  FullAddr author{};
  const std::size_t open = line.rfind('(');
  if (open == std::string_view::npos) return author;
  // The taken text in a buffer of its own: no allocation per message.
  const std::string_view taken = line.substr(open + 1, ORIGIN_CUT);
  char copy[ORIGIN_CUT];
  std::size_t length = 0;
  // A NUL inside the taken text ends it, as it ends the line.
  for (; length < taken.size() && taken[length] != '\0'; ++length) {
    const char c = taken[length];
    copy[length] =
        is_digit(c) || c == ':' || c == '/' || c == '.' || c == ')' ? c : ' ';
  }
  const std::string_view s(copy, length);

  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return author;
  std::size_t zone_start = colon;
  while (zone_start > 0 && is_digit(s[zone_start - 1])) --zone_start;
  author.zone = parse_u16(s.substr(zone_start, colon - zone_start));

  const std::size_t slash = s.find('/', colon + 1);
  if (slash == std::string_view::npos) return author;
  author.net = parse_u16(s.substr(colon + 1, slash - colon - 1));

  const std::size_t dot = s.find('.', slash + 1);
  if (dot == std::string_view::npos) {
    const std::size_t close = s.find(')', slash + 1);
    if (close == std::string_view::npos) return author;
    author.node = parse_u16(s.substr(slash + 1, close - slash - 1));
    return author;
  }
  author.node = parse_u16(s.substr(slash + 1, dot - slash - 1));
  const std::size_t close = s.find(')', dot + 1);
  if (close == std::string_view::npos) return author;
  author.point = parse_u16(s.substr(dot + 1, close - dot - 1));
  return author;
}

int complete_lists(AddrList& seen, AddrList& path, NodeAddr root,
                   std::span<const NodeAddr> node_list, ScanDialect dialect,
                   CollectorLog& log) {
  if (root.net != 0 && add_unique(path, root, dialect, log) != 0)
    return SCAN_NO_MEMORY;
  for (const NodeAddr addr : node_list)
    if (add_unique(seen, addr, dialect, log) != 0) return SCAN_NO_MEMORY;
  return SCAN_OK;
}

// ---- the scratch file ----

ScanFileWriter::~ScanFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ScanFileWriter::open(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  // Never through a link planted under the name.
  file_ = create_exclusive(path, "wb");
  position_ = 0;
  return file_ != nullptr;
}

void ScanFileWriter::adopt(std::FILE* stream) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = stream;
  position_ = 0;
}

bool ScanFileWriter::write_addr(NodeAddr addr) {
  if (file_ == nullptr) return false;
  const unsigned char bytes[4] = {static_cast<unsigned char>(addr.net & 0xFF),
                                  static_cast<unsigned char>(addr.net >> 8),
                                  static_cast<unsigned char>(addr.node & 0xFF),
                                  static_cast<unsigned char>(addr.node >> 8)};
  if (std::fwrite(bytes, 1, 4, file_) != 4) return false;
  position_ += 4;
  return true;
}

bool ScanFileWriter::write_addrs(std::span<const NodeAddr> addrs) {
  if (file_ == nullptr) return false;
  if (addrs.empty()) return true;
  try {
    bytes_.resize(4 * addrs.size());
  } catch (const std::bad_alloc&) {
    // One entry at a time needs no buffer.
    for (const NodeAddr a : addrs)
      if (!write_addr(a)) return false;
    return true;
  }
  unsigned char* p = bytes_.data();
  for (const NodeAddr a : addrs) {
    *p++ = static_cast<unsigned char>(a.net & 0xFF);
    *p++ = static_cast<unsigned char>(a.net >> 8);
    *p++ = static_cast<unsigned char>(a.node & 0xFF);
    *p++ = static_cast<unsigned char>(a.node >> 8);
  }
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size())
    return false;
  position_ += bytes_.size();
  return true;
}

bool ScanFileWriter::close() {
  if (file_ == nullptr) return true;
  const bool ok = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}

bool lists_fit_record(const ScanFileWriter& scan, const AddrList& seen,
                      const AddrList& path) {
  return seen.size() <= 0xFFFF && path.size() <= 0xFFFF &&
         scan.position() <= 0xFFFFFFFFu;
}

int write_lists(ScanFileWriter& scan, const AddrList& seen,
                const AddrList& path, ScanDialect dialect, CollectorLog& log,
                std::uint32_t& offset) {
  offset = static_cast<std::uint32_t>(scan.position());
  if (!scan.write_addrs(seen.items())) {
    if (dialect == SCAN_INBOUND) {
      log.out("\nОшибка при записи временного файла!\n");
    } else {
      log.end_progress();
      log.log("$ Ошибка при записи временного файла!\n");
    }
    return SCAN_WRITE_FAILED;
  }
  if (!scan.write_addrs(path.items())) {
    log.end_progress();
    log.log("$ Ошибка при записи временного файла!\n");
    return SCAN_WRITE_FAILED;
  }
  return SCAN_OK;
}

// ---- em_collect's scan of one message ----


MessageCheck check_message(std::string_view text,
                           const ScanSettings& settings) {
  MessageCheck check;
  check.size = static_cast<std::uint32_t>(text.size());
  // Only the last Origin line read counts: it alone is taken apart.
  std::string_view origin;
  check.complete = for_each_text_line(text, [&](std::string_view line) {
    // Body lines are most lines: none of the prefixes starts like them.
    if (line.empty() || (line[0] != 'S' && line[0] != '\x01' &&
                         line[0] != ' ' && line[0] != '\n'))
      return true;
    std::string_view rest;
    int result = SCAN_OK;
    if (settings.collect_seen &&
        take_prefixed(line, SEEN_PREFIX, SEEN_PREFIX_LF, rest))
      result = check_entries(rest);
    else if (settings.collect_seen &&
             take_prefixed(line, PATH_PREFIX, PATH_PREFIX_LF, rest))
      result = for_each_entry(rest, [&](NodeAddr addr) {
        if (!check.has_path) check.first_path = addr;
        check.has_path = true;
        return SCAN_OK;
      });
    if (settings.collect_traffic && (starts_with(line, ORIGIN_PREFIX) ||
                                     starts_with(line, ORIGIN_PREFIX_LF))) {
      origin = line;
      check.has_origin = true;
    }
    return result == SCAN_OK;
  });
  if (check.has_origin) check.author = parse_origin(origin);
  return check;
}

bool may_make_record(const MessageCheck& check, const ScanSettings& settings,
                     NodeAddr& entry) {
  if (!check.complete || !settings.collect_seen) return false;
  if (!check.has_path && settings.root.net == 0) return false;  // no entry
  entry = check.has_path ? check.first_path : settings.root;
  return true;
}

void apply_message_check(const MessageCheck& check, long number,
                         TrafficRecord* traffic, CollectorLog& log) {
  if (traffic != nullptr) {
    traffic->size = check.size;
    if (check.has_origin) traffic->author = check.author;
  }
  if (!check.complete) report_no_net(number, SCAN_COLLECT, log);
}

// Most messages of a base entered at a node already recorded in the run, so
// their lists would be thrown away. A first pass therefore only checks the
// entries for their nets (the message that the check prints is the same),
// reads the Origin and finds the entry node; the lists are built in a second
// pass only for a message that makes a record.
int scan_message(std::string_view text, long number, TimeValue date,
                 SeenRecordList& collected, TrafficRecord* traffic,
                 ScanFileWriter& scan, const ScanSettings& settings,
                 CollectorLog& log) {
  const MessageCheck check = check_message(text, settings);
  apply_message_check(check, number, traffic, log);
  NodeAddr entry{};
  if (!may_make_record(check, settings, entry)) return SCAN_OK;
  // Messages come newest first: the first one of an entry node wins.
  if (collected.find(0, entry) != nullptr) return SCAN_OK;

  AddrList seen;
  AddrList path;
  int result = SCAN_OK;
  for_each_text_line(text, [&](std::string_view line) {
    std::string_view rest;
    if (take_prefixed(line, SEEN_PREFIX, SEEN_PREFIX_LF, rest))
      result = parse_entries(rest, seen, number, SCAN_COLLECT, log);
    else if (take_prefixed(line, PATH_PREFIX, PATH_PREFIX_LF, rest))
      result = parse_entries(rest, path, number, SCAN_COLLECT, log);
    return result == SCAN_OK;
  });
  if (result != SCAN_OK) return SCAN_NO_MEMORY;  // the nets were checked
  if (complete_lists(seen, path, settings.root, settings.node_list,
                     SCAN_COLLECT, log) != SCAN_OK)
    return SCAN_NO_MEMORY;
  if (!lists_fit_record(scan, seen, path)) {
    log.end_progress();
    log.log(format_text(
        "$ Ошибка при разборке сообщения #%ld\n$ Слишком много адресов!\n",
        number));
    return SCAN_OK;
  }
  seen.sort_by_addr();
  SeenRecord rec;
  rec.addr = entry;
  rec.date = date;
  rec.seen_count = static_cast<std::uint16_t>(seen.size());
  rec.path_count = static_cast<std::uint16_t>(path.size());
  rec.offset = static_cast<std::uint32_t>(scan.position());
  if (collected.append(0, rec) != SCAN_OK) {
    report_no_memory(SCAN_COLLECT, log);
    return SCAN_NO_MEMORY;
  }
  std::uint32_t offset = 0;
  return write_lists(scan, seen, path, SCAN_COLLECT, log, offset);
}
