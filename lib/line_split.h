#pragma once
// The lines of a message text in one pass: a line ends at a carriage return
// or a NUL (the kludges and the text of a base are cut at both; a packet's
// text at a CR or a line feed); the last
// line may end at the end of the text, and a terminator at the very end
// leaves no empty line after it. The line ends are found sixteen bytes at a
// time with vector compares where the machine has them (every x86-64 does),
// so a text costs about one look at each byte and no copy.

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace line_split_detail {

// Bit i set when p[i] is a carriage return or `other`, for the 64 bytes at
// p.
template <char other>
inline std::uint64_t end_mask(const char* p) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i second = _mm_set1_epi8(other);
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, second))));
    mask |= std::uint64_t{m} << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i)
    mask |= std::uint64_t{p[i] == '\r' || p[i] == other} << i;
  return mask;
#endif
}

template <char other, typename Visit>
bool for_each_line_ending_at(std::string_view text, Visit& visit) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t start = 0;
  std::size_t block = 0;
  for (; block + 64 <= n; block += 64) {
    for (std::uint64_t mask = end_mask<other>(p + block);
         mask != 0; mask &= mask - 1) {
      const std::size_t end =
          block + static_cast<unsigned>(__builtin_ctzll(mask));
      if (!visit(std::string_view(p + start, end - start))) return false;
      start = end + 1;
    }
  }
  for (; block < n; ++block) {
    if (p[block] != '\r' && p[block] != other) continue;
    if (!visit(std::string_view(p + start, block - start))) return false;
    start = block + 1;
  }
  if (start < n) return visit(std::string_view(p + start, n - start));
  return true;
}

}  // namespace line_split_detail

// Calls visit(line) for each line in order while it returns true; returns
// false when visit stopped the walk.
template <typename Visit>
bool for_each_text_line(std::string_view text, Visit visit) {
  return line_split_detail::for_each_line_ending_at<'\0'>(text, visit);
}

// The lines of a packet's message text: a carriage return or a line feed
// ends a line (a CR LF pair leaves an empty line between them), and the
// text's last byte, its NUL, ends the last one.
template <typename Visit>
bool for_each_packet_line(std::string_view text, Visit visit) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return line_split_detail::for_each_line_ending_at<'\n'>(text, visit);
}
