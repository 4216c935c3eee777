// floor_scan: the least any reader of echomail must do, as the yardstick of
// the collectors' benchmarks. One pass over the files through a 128 KiB
// buffer: every carriage return and line feed is found with vector compares,
// each line's first bytes are tested for "SEEN-BY: ", "\x01PATH: " and
// " * Origin: ", and every byte of every SEEN-BY line is checked for a digit,
// a blank or a slash. It prints what it counted, so that no work can be left
// out by the compiler.
//
//   floor_scan file...
//
// AVX2 when the processor has it (checked at run time), else SSE2; other
// machines get the plain loop.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FLOOR_X86 1
#endif

namespace {

constexpr std::size_t BUFFER = 128 << 10;

struct Counts {
  std::uint64_t lines = 0;
  std::uint64_t seen_by = 0;
  std::uint64_t path = 0;
  std::uint64_t origin = 0;
  std::uint64_t odd_bytes = 0;  // in SEEN-BY lines: not digit, blank, slash
};

// A byte of a SEEN-BY line that is no digit, blank or slash.
bool odd_byte(unsigned char c) {
  return !((c >= '0' && c <= '9') || c == ' ' || c == '/');
}

bool starts(const unsigned char* line, std::size_t length, const char* prefix,
            std::size_t prefix_length) {
  return length >= prefix_length &&
         std::memcmp(line, prefix, prefix_length) == 0;
}

// Each kernel gives, for 64 bytes, the bit mask of the line ends and the
// number of odd bytes.
struct PlainKernel {
  static std::uint64_t ends(const unsigned char* p) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i)
      mask |= std::uint64_t{p[i] == '\r' || p[i] == '\n'} << i;
    return mask;
  }
  static unsigned odd(const unsigned char* p) {
    unsigned odd = 0;
    for (unsigned i = 0; i < 64; ++i) odd += odd_byte(p[i]);
    return odd;
  }
};

#ifdef FLOOR_X86

struct Sse2Kernel {
  static std::uint64_t ends(const unsigned char* p) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
      mask |= std::uint64_t{m} << (16 * i);
    }
    return mask;
  }
  static unsigned odd(const unsigned char* p) {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i slash = _mm_set1_epi8('/');
    unsigned good = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i d = _mm_sub_epi8(v, zero);
      // d <= 9 as an unsigned byte: min(d, 9) == d.
      const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
      const __m128i ok = _mm_or_si128(
          digit,
          _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, slash)));
      good += static_cast<unsigned>(
          __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(ok))));
    }
    return 64 - good;
  }
};

struct Avx2Kernel {
  __attribute__((target("avx2"))) static std::uint64_t ends(
      const unsigned char* p) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 2; ++i) {
      const __m256i v =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(
          _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf))));
      mask |= std::uint64_t{m} << (32 * i);
    }
    return mask;
  }
  __attribute__((target("avx2"))) static unsigned odd(const unsigned char* p) {
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i slash = _mm256_set1_epi8('/');
    unsigned good = 0;
    for (unsigned i = 0; i < 2; ++i) {
      const __m256i v =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      const __m256i d = _mm256_sub_epi8(v, zero);
      const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d);
      const __m256i ok = _mm256_or_si256(
          digit, _mm256_or_si256(_mm256_cmpeq_epi8(v, space),
                                 _mm256_cmpeq_epi8(v, slash)));
      good += static_cast<unsigned>(
          __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(ok))));
    }
    return 64 - good;
  }
};

#endif

// The odd bytes of line[from, to): whole blocks through the kernel, the
// rest byte by byte.
template <typename Kernel>
__attribute__((always_inline)) inline std::uint64_t odd_bytes(
    const unsigned char* p, std::size_t from, std::size_t to) {
  std::uint64_t odd = 0;
  for (; from + 64 <= to; from += 64) odd += Kernel::odd(p + from);
  for (; from < to; ++from) odd += odd_byte(p[from]);
  return odd;
}

template <typename Kernel>
__attribute__((always_inline)) inline void line_found(const unsigned char* p,
                                                      std::size_t start,
                                                      std::size_t end,
                                                      Counts& counts) {
  const unsigned char* line = p + start;
  const std::size_t length = end - start;
  ++counts.lines;
  if (length == 0) return;
  if (line[0] == 'S' && starts(line, length, "SEEN-BY: ", 9)) {
    ++counts.seen_by;
    counts.odd_bytes += odd_bytes<Kernel>(p, start + 9, end);
  } else if (line[0] == 1 && starts(line, length, "\x01PATH: ", 7)) {
    ++counts.path;
  } else if (line[0] == ' ' && starts(line, length, " * Origin: ", 11)) {
    ++counts.origin;
  }
}

// The complete lines of bytes[0, n); returns where the unfinished last line
// begins (at_end: the end of the file ends that line too).
template <typename Kernel>
__attribute__((always_inline)) inline std::size_t scan_lines(
    const unsigned char* p, std::size_t n, bool at_end, Counts& counts) {
  std::size_t start = 0;
  std::size_t block = 0;
  for (; block + 64 <= n; block += 64) {
    for (std::uint64_t mask = Kernel::ends(p + block); mask != 0;
         mask &= mask - 1) {
      const std::size_t end = block + static_cast<unsigned>(__builtin_ctzll(mask));
      line_found<Kernel>(p, start, end, counts);
      start = end + 1;
    }
  }
  for (; block < n; ++block) {
    if (p[block] != '\r' && p[block] != '\n') continue;
    line_found<Kernel>(p, start, block, counts);
    start = block + 1;
  }
  if (at_end && start < n) {
    line_found<Kernel>(p, start, n, counts);
    start = n;
  }
  return start;
}

using ScanLines = std::size_t (*)(const unsigned char*, std::size_t, bool,
                                  Counts&);

std::size_t scan_plain(const unsigned char* p, std::size_t n, bool at_end,
                       Counts& counts) {
  return scan_lines<PlainKernel>(p, n, at_end, counts);
}

#ifdef FLOOR_X86
std::size_t scan_sse2(const unsigned char* p, std::size_t n, bool at_end,
                      Counts& counts) {
  return scan_lines<Sse2Kernel>(p, n, at_end, counts);
}

__attribute__((target("avx2"))) std::size_t scan_avx2(const unsigned char* p,
                                                      std::size_t n,
                                                      bool at_end,
                                                      Counts& counts) {
  return scan_lines<Avx2Kernel>(p, n, at_end, counts);
}
#endif

struct Kernels {
  ScanLines scan = scan_plain;
  const char* name = "plain";
};

Kernels pick_kernels() {
  Kernels k;
#ifdef FLOOR_X86
  k = {scan_sse2, "sse2"};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) k = {scan_avx2, "avx2"};
#endif
  return k;
}

bool scan_file(const Kernels& k, const char* name, std::vector<unsigned char>& buffer,
               Counts& counts) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) {
    std::perror(name);
    return false;
  }
  std::size_t kept = 0;  // the unfinished line carried to the next read
  for (;;) {
    if (kept == buffer.size()) buffer.resize(2 * buffer.size());  // long line
    const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
    if (got < 0) {
      std::perror(name);
      ::close(fd);
      return false;
    }
    const std::size_t n = kept + static_cast<std::size_t>(got);
    const std::size_t done = k.scan(buffer.data(), n, got == 0, counts);
    kept = n - done;
    std::memmove(buffer.data(), buffer.data() + done, kept);
    if (got == 0) break;
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: floor_scan file...\n", stderr);
    return 2;
  }
  const Kernels k = pick_kernels();
  std::vector<unsigned char> buffer(BUFFER);
  Counts counts;
  int status = 0;
  for (int i = 1; i < argc; ++i)
    if (!scan_file(k, argv[i], buffer, counts)) status = 1;
  std::printf("%s: %llu lines, %llu SEEN-BY, %llu PATH, %llu Origin, %llu odd\n",
              k.name, static_cast<unsigned long long>(counts.lines),
              static_cast<unsigned long long>(counts.seen_by),
              static_cast<unsigned long long>(counts.path),
              static_cast<unsigned long long>(counts.origin),
              static_cast<unsigned long long>(counts.odd_bytes));
  return status;
}
