#include "common/text.h"

#include <cstring>

namespace halvern::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the run of ASCII bytes starting at `i`, eight bytes at a time where possible.
std::size_t ascii_run(std::string_view s, std::size_t i) {
  const std::size_t start = i;
  while (i + 8 <= s.size()) {
    std::uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    if (chunk & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i - start;
}

// Decodes one sequence; `ok` tells whether it was well formed. Advances `i` past the sequence,
// or past its maximal ill-formed subpart.
char32_t decode(std::string_view s, std::size_t& i, bool& ok) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  ok = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    ok = false;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      ok = false;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const bool in_range = k == 0 ? (b >= lo && b <= hi) : is_cont(b);
    if (!in_range) {
      i = j;
      ok = false;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i += ascii_run(s, i);
    if (i >= s.size()) break;
    bool ok;
    decode(s, i, ok);
    if (!ok) return false;
  }
  return true;
}

void append_repaired_utf8(std::string& out, std::string_view s) {
  std::size_t i = 0;
  std::size_t run_start = 0;  // start of the well-formed bytes not yet appended
  while (i < s.size()) {
    i += ascii_run(s, i);
    if (i >= s.size()) break;
    const std::size_t seq_start = i;
    bool ok;
    decode(s, i, ok);
    if (!ok) {
      out.append(s.data() + run_start, seq_start - run_start);
      out.append("\xEF\xBF\xBD");
      run_start = i;
    }
  }
  out.append(s.data() + run_start, s.size() - run_start);
}

std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_repaired_utf8(out, s);
  return out;
}

char32_t decode_utf8(std::string_view s, std::size_t& i, bool* ok) {
  bool well_formed;
  const char32_t cp = decode(s, i, well_formed);
  if (ok) *ok = well_formed;
  return cp;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const std::size_t run = ascii_run(s, i);
    if (run > 0) {
      i += run;
      n += run - 1;
      continue;
    }
    decode_utf8(s, i);
  }
  return n;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    bool ok;
    const char32_t cp = decode(s, next, ok);
    if (!ok || !is_unicode_space(cp)) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last sequence: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_cont(static_cast<unsigned char>(s[start]))) {
      --start;
    }
    std::size_t next = start;
    bool ok;
    const char32_t cp = decode(s, next, ok);
    if (!ok || next != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

namespace {

// The full upper-case mapping of `cp`, as far as it matters for a test against upper-case ASCII
// letters: ASCII letters, the few non-ASCII characters whose upper case begins with an ASCII
// letter (including the multi-character mappings of the special-casing table), and a marker
// that can never match for everything else.
std::string_view upper_mapping(char32_t cp, char (&one)[1]) {
  if (cp < 0x80) {
    one[0] = static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp);
    return {one, 1};
  }
  switch (cp) {
    case 0x00DF: return "SS";         // sharp s
    case 0x0131: return "I";          // dotless i
    case 0x017F: return "S";          // long s
    case 0x01F0: return "J\xCC\x8C";  // j with caron
    case 0x1E96: return "H\xCC\xB1";  // h with line below
    case 0x1E97: return "T\xCC\x88";  // t with diaeresis
    case 0x1E98: return "W\xCC\x8A";  // w with ring above
    case 0x1E99: return "Y\xCC\x8A";  // y with ring above
    case 0x1E9A: return "A\xCA\xBE";  // a with right half ring
    case 0xFB00: return "FF";
    case 0xFB01: return "FI";
    case 0xFB02: return "FL";
    case 0xFB03: return "FFI";
    case 0xFB04: return "FFL";
    case 0xFB05: return "ST";
    case 0xFB06: return "ST";
    default: return "\xFF";  // never equal to an ASCII letter
  }
}

}  // namespace

bool upper_starts_with(std::string_view s, std::string_view upper_ascii_prefix) {
  std::size_t matched = 0;
  std::size_t i = 0;
  while (matched < upper_ascii_prefix.size()) {
    if (i >= s.size()) return false;
    char one[1];
    const std::string_view up = upper_mapping(decode_utf8(s, i), one);
    for (char c : up) {
      if (matched == upper_ascii_prefix.size()) return true;
      if (c != upper_ascii_prefix[matched]) return false;
      ++matched;
    }
  }
  return true;
}

}  // namespace halvern::text
