// Text utilities shared by every subsystem: UTF-8 repair and decoding, Unicode white-space
// trimming and the upper-case keyword prefix test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvern::text {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Appends `s` to `out`, replacing each invalid byte sequence with U+FFFD (one replacement per
// maximal ill-formed subpart, as the Unicode standard recommends).
void append_repaired_utf8(std::string& out, std::string_view s);

// `s` with invalid sequences replaced by U+FFFD.
std::string repair_utf8(std::string_view s);

// Decodes the code point at `s[i]` and advances `i`; an invalid sequence yields U+FFFD and
// advances past its maximal ill-formed subpart; `ok`, when given, tells which happened.
// Requires i < s.size().
char32_t decode_utf8(std::string_view s, std::size_t& i, bool* ok = nullptr);

// Number of code points in `s` (invalid sequences count as one each).
std::size_t count_chars(std::string_view s);

// True for the characters with the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// `s` without leading and trailing Unicode white space; the inside is untouched.
std::string_view trim_unicode(std::string_view s);

// True when the full Unicode upper-casing of `s` begins with `upper_ascii_prefix`, which must be
// upper-case ASCII letters. Only as much of `s` as the prefix needs is looked at.
bool upper_starts_with(std::string_view s, std::string_view upper_ascii_prefix);

}  // namespace halvern::text
