#pragma once
// Byte scans that the parser runs over whole components, sixteen bytes at a
// time where SSE2 is there. Internal to trellis/url.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trellis::url {

// True when `text` holds an ASCII tab or newline (U+0009, U+000A, U+000D).
inline bool contains_tab_or_newline(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  if (size >= 16) {
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const auto any = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                       _mm_cmpeq_epi8(v, cr));
      return _mm_movemask_epi8(hit) != 0;
    };
    for (; i + 16 <= size; i += 16) {
      if (any(i)) return true;
    }
    return i < size && any(size - 16);  // the last bytes, overlapping
  }
#endif
  // Eight bytes at a time for short texts: a byte of the word equals one of
  // the three when the word XORed with that byte repeated has a zero byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const auto any_in_word = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    const auto has_zero = [&](std::uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
    return has_zero(word ^ (kOnes * '\t')) || has_zero(word ^ (kOnes * '\n')) ||
           has_zero(word ^ (kOnes * '\r'));
  };
  if (size - i >= 8) {
    for (; i + 8 <= size; i += 8) {
      if (any_in_word(i)) return true;
    }
    return i < size && any_in_word(size - 8);
  }
  for (; i < size; ++i) {
    if (data[i] == '\t' || data[i] == '\n' || data[i] == '\r') return true;
  }
  return false;
}

// The longest prefix of `text` made of ASCII lower-case letters, digits,
// "." and "-" (the usual domain, which needs no mapping), and where its last
// "." is (npos for none).
struct PlainDomainPrefix {
  std::size_t length;
  std::size_t last_dot;
};
inline PlainDomainPrefix plain_domain_prefix(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::size_t last_dot = std::string_view::npos;
#if defined(__SSE2__)
  const __m128i below_a = _mm_set1_epi8('a' - 1);
  const __m128i above_z = _mm_set1_epi8('z' + 1);
  const __m128i below_0 = _mm_set1_epi8('0' - 1);
  const __m128i above_9 = _mm_set1_epi8('9' + 1);
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i dash = _mm_set1_epi8('-');
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // Signed compares: bytes from 0x80 on are negative and so in neither range.
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, below_a), _mm_cmplt_epi8(v, above_z));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, below_0), _mm_cmplt_epi8(v, above_9));
    const __m128i dots = _mm_cmpeq_epi8(v, dot);
    const __m128i plain =
        _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(dots, _mm_cmpeq_epi8(v, dash)));
    const unsigned plain_mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
    const unsigned prefix = plain_mask == 0xffff ? 16u : static_cast<unsigned>(__builtin_ctz(~plain_mask));
    const unsigned dot_mask =
        static_cast<unsigned>(_mm_movemask_epi8(dots)) & ((1u << prefix) - 1u);
    if (dot_mask != 0) last_dot = i + 31 - static_cast<std::size_t>(__builtin_clz(dot_mask));
    if (prefix != 16) return {i + prefix, last_dot};
  }
#endif
  for (; i < size; ++i) {
    const char c = data[i];
    if (c == '.') {
      last_dot = i;
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      break;
    }
  }
  return {i, last_dot};
}

}  // namespace trellis::url
