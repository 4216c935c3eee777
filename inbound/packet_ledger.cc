#include "inbound/packet_ledger.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// XXH64 (Yann Collet's function, as its published description gives it).
constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian whatever the host's order: one load, swapped on a
// big-endian machine.
inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

std::uint64_t round64(std::uint64_t acc, std::uint64_t input) {
  acc += input * P2;
  acc = rotl(acc, 31);
  return acc * P1;
}

std::uint64_t merge_round(std::uint64_t acc, std::uint64_t val) {
  acc ^= round64(0, val);
  return acc * P1 + P4;
}

// The checksum over a file read in pieces: every piece but the last is a
// multiple of 32 bytes, so the stripes never straddle two pieces.
class Checksum64 {
 public:
  void update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    total_ += bytes.size();
    // The lanes in locals: stores into the members could alias the bytes
    // read (they are char-typed), which would keep the lanes in memory.
    std::uint64_t v0 = v_[0], v1 = v_[1], v2 = v_[2], v3 = v_[3];
    if (end - p >= 32) striped_ = true;
    for (; end - p >= 32; p += 32) {
      v0 = round64(v0, load64(p));
      v1 = round64(v1, load64(p + 8));
      v2 = round64(v2, load64(p + 16));
      v3 = round64(v3, load64(p + 24));
    }
    v_[0] = v0;
    v_[1] = v1;
    v_[2] = v2;
    v_[3] = v3;
    tail_.assign(p, end);
  }

  std::uint64_t digest() const {
    std::uint64_t h;
    if (striped_) {
      h = rotl(v_[0], 1) + rotl(v_[1], 7) + rotl(v_[2], 12) + rotl(v_[3], 18);
      for (const std::uint64_t v : v_) h = merge_round(h, v);
    } else {
      h = P5;
    }
    h += total_;
    const std::uint8_t* p = tail_.data();
    const std::uint8_t* const end = p + tail_.size();
    for (; end - p >= 8; p += 8) {
      h ^= round64(0, load64(p));
      h = rotl(h, 27) * P1 + P4;
    }
    if (end - p >= 4) {
      h ^= static_cast<std::uint64_t>(load32(p)) * P1;
      h = rotl(h, 23) * P2 + P3;
      p += 4;
    }
    for (; p < end; ++p) {
      h ^= *p * P5;
      h = rotl(h, 11) * P1;
    }
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
  }

 private:
  std::uint64_t v_[4] = {P1 + P2, P2, 0, 0 - P1};
  std::uint64_t total_ = 0;
  bool striped_ = false;
  std::vector<std::uint8_t> tail_;
};

constexpr std::string_view MAGIC = "ECHOMAP packet ledger 1";

// Names are kept byte for byte; what would break a line or a field is
// written as %XX.
bool needs_escape(unsigned char c) { return c <= 0x20 || c == '%' || c == 0x7f; }

void append_escaped(std::string& out, std::string_view name) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!needs_escape(c)) {
      out += ch;
      continue;
    }
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(std::string_view text, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (needs_escape(c)) return false;
      name += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    name += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return !name.empty();
}

// Takes the next field up to a blank; false when there is none.
bool next_field(std::string_view& line, std::string_view& field) {
  if (line.empty()) return false;
  const std::size_t blank = line.find(' ');
  field = line.substr(0, blank);
  line = blank == std::string_view::npos ? std::string_view()
                                         : line.substr(blank + 1);
  return !field.empty();
}

template <typename T>
bool read_number(std::string_view field, T& value, int base = 10) {
  const char* const end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::uint64_t packet_checksum(std::span<const std::uint8_t> bytes) {
  Checksum64 sum;
  sum.update(bytes);
  return sum.digest();
}

bool identify_packet_file(const std::string& path, const std::string& name,
                          PacketIdentity& out, std::vector<std::uint8_t>* bytes,
                          std::size_t keep_limit) {
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0) return false;
  // The buffer keeps its size from packet to packet, so that it is not
  // zeroed again for each.
  if (bytes != nullptr && st.st_size >= 0 &&
      static_cast<std::uint64_t>(st.st_size) <= keep_limit) {
    // Read in pieces, each summed while it is still in the cache. Room for
    // more than the size: a file that grew since fstat is read to its end
    // all the same. Every piece but the last is whole, as the sum wants.
    constexpr std::size_t PIECE = 256 << 10;  // a multiple of the stripe
    const std::size_t room =
        (static_cast<std::size_t>(st.st_size) / PIECE + 1) * PIECE;
    if (bytes->size() < room) bytes->resize(room);
    Checksum64 sum;
    std::size_t got = 0;
    for (;;) {
      // A file that keeps growing (a device under a packet's name) is not
      // followed beyond the limit: the reader meets it.
      if (got == bytes->size()) {
        if (got > keep_limit) return false;
        bytes->resize(bytes->size() * 2);
      }
      const std::size_t n =
          std::fread(bytes->data() + got, 1, PIECE, file.get());
      sum.update({bytes->data() + got, n});
      got += n;
      if (n < PIECE) break;
    }
    if (std::ferror(file.get())) return false;
    bytes->resize(got);
    out.name = name;
    out.size = got;
    out.mtime = static_cast<std::int64_t>(st.st_mtime);
    out.checksum = sum.digest();
    return true;
  }
  if (bytes != nullptr) bytes->clear();
  constexpr std::size_t PIECE = 1 << 20;  // a multiple of the 32-byte stripe
  // One buffer for every packet of the run: a fresh one would be mapped,
  // zeroed and faulted in again for each.
  thread_local std::vector<std::uint8_t> buffer(PIECE);
  Checksum64 sum;
  std::uint64_t size = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, PIECE, file.get());
    sum.update({buffer.data(), got});
    size += got;
    if (got < PIECE) break;
  }
  if (std::ferror(file.get())) return false;
  out.name = name;
  out.size = size;
  out.mtime = static_cast<std::int64_t>(st.st_mtime);
  out.checksum = sum.digest();
  return true;
}

int PacketLedger::load(const std::string& path) {
  loaded_.clear();
  entries_.clear();
  by_checksum_.clear();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LEDGER_MISSING;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr || !S_ISREG(st.st_mode)) {
    if (f != nullptr) std::fclose(f);
    return LEDGER_CANNOT_READ;
  }
  std::string text;
  char piece[65536];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return LEDGER_CANNOT_READ;
  const int result = decode(text);
  loaded_ = std::move(text);
  return result;
}

int PacketLedger::decode(std::string_view text) {
  entries_.clear();
  by_checksum_.clear();
  bool damaged = false;
  bool ended = false;
  std::size_t declared = 0;
  bool first = true;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    // A last line without its line end was cut off.
    if (nl == std::string_view::npos) {
      damaged = true;
      break;
    }
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (first) {
      first = false;
      if (line == MAGIC) continue;
      damaged = true;
      break;
    }
    if (ended) {
      damaged = true;
      break;
    }
    std::string_view f[6];
    std::size_t fields = 0;
    while (fields < 6 && next_field(line, f[fields])) ++fields;
    if (fields == 2 && f[0] == "end" && line.empty() &&
        read_number(f[1], declared)) {
      ended = true;
      continue;
    }
    Entry e;
    const bool ok = fields == 6 && line.empty() && read_number(f[0], e.seen) &&
                    read_number(f[1], e.parts) && e.parts >= 1 &&
                    e.parts <= 3 && read_number(f[2], e.id.size) &&
                    read_number(f[3], e.id.mtime) && f[4].size() == 16 &&
                    read_number(f[4], e.id.checksum, 16) &&
                    unescape(f[5], e.id.name);
    if (!ok) {
      damaged = true;
      continue;
    }
    by_checksum_.emplace(e.id.checksum, entries_.size());
    entries_.push_back(std::move(e));
  }
  if (first) damaged = true;  // an empty file is no ledger either
  if (!ended || declared != entries_.size()) damaged = true;
  return damaged ? LEDGER_DAMAGED : LEDGER_OK;
}

const PacketLedger::Entry* PacketLedger::find(const PacketIdentity& id) const {
  const auto [from, to] = by_checksum_.equal_range(id.checksum);
  for (auto it = from; it != to; ++it) {
    const Entry& e = entries_[it->second];
    if (e.id.size == id.size && e.id.mtime == id.mtime && e.id.name == id.name)
      return &e;
  }
  return nullptr;
}

PacketLedger::Entry* PacketLedger::find(const PacketIdentity& id) {
  return const_cast<Entry*>(std::as_const(*this).find(id));
}

bool PacketLedger::counted(const PacketIdentity& id, unsigned parts) const {
  const Entry* e = find(id);
  return e != nullptr && (e->parts & parts) == parts;
}

void PacketLedger::record(const PacketIdentity& id, unsigned parts,
                          TimeValue now) {
  if (Entry* e = find(id)) {
    e->parts |= parts;
    e->seen = static_cast<std::int64_t>(now);
    return;
  }
  by_checksum_.emplace(id.checksum, entries_.size());
  entries_.push_back({id, parts, static_cast<std::int64_t>(now)});
}

void PacketLedger::touch(const PacketIdentity& id, TimeValue now) {
  if (Entry* e = find(id)) e->seen = static_cast<std::int64_t>(now);
}

std::string PacketLedger::encode(TimeValue now) const {
  std::vector<const Entry*> kept;
  for (const Entry& e : entries_)
    // Whole days, as every age of the package; a date in the future (a
    // clock set back) keeps its entry.
    if ((static_cast<std::int64_t>(now) - e.seen) / 86400 <= LEDGER_KEEP_DAYS)
      kept.push_back(&e);
  std::stable_sort(kept.begin(), kept.end(), [](const Entry* a, const Entry* b) {
    return a->id.name < b->id.name;
  });
  std::string out(MAGIC);
  out += '\n';
  char number[96];
  for (const Entry* e : kept) {
    std::snprintf(number, sizeof number, "%lld %u %llu %lld %016llX ",
                  static_cast<long long>(e->seen), e->parts,
                  static_cast<unsigned long long>(e->id.size),
                  static_cast<long long>(e->id.mtime),
                  static_cast<unsigned long long>(e->id.checksum));
    out += number;
    append_escaped(out, e->id.name);
    out += '\n';
  }
  std::snprintf(number, sizeof number, "end %zu\n", kept.size());
  out += number;
  return out;
}
