/*
 * Formats floats as text and decodes, repairs, trims and compares byte strings. The UTF-8 readers
 * share one decoding step, utf8_sequence, which judges the bytes at one position; its callers deal
 * with ASCII bytes first, because it reports those as ill-formed. No function keeps state between
 * calls. The trimming functions return views into the caller's bytes, so those bytes must outlive
 * the result.
 */
#include "base/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace qv::base {
namespace {

// Runs to_chars at the argument's own width: 0.1f gives "0.1", whereas the same value widened to
// double would give "0.10000000149011612".
template <typename F>
std::string format_impl(F v) {
  // NaN and infinity leave before the fraction test below, since "inf" has no point or exponent
  // and would become "inf.0".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // Keep a visible fraction on integral values; leave exponent forms alone.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string format_float(double v) { return format_impl(v); }
std::string format_float(float v) { return format_impl(v); }

size_t utf8_sequence(std::string_view s, size_t i, size_t& bad_len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t need;
  // The bounds apply to the first continuation byte only. Raising lo after E0 or F0 shuts out
  // overlong forms, and lowering hi after F4 shuts out code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad_len = 1;
    return 0;
  }
  // Stops at the first byte that does not fit, or at the end of the text. For E2 82 41, 82 fits
  // and 41 does not, so k ends at 2: the bad prefix is two bytes long and 41 is read afresh as
  // "A".
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const unsigned char t = b(i + k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) break;
  }
  // The loop passes need only when every continuation byte fitted.
  if (k > need) return need + 1;
  bad_len = k;  // the lead byte and the continuation bytes that fitted so far
  return 0;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i++];
      continue;
    }
    size_t bad = 0;
    const size_t len = utf8_sequence(s, i, bad);
    if (len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kUtf8Replacement;
      // bad is at least 1 whenever the length is 0, so the loop always advances.
      i += bad;
    }
  }
  return out;
}

size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  if (static_cast<unsigned char>(s[0]) < 0x80) return 1;
  size_t bad = 0;
  return utf8_sequence(s, 0, bad);
}

char32_t utf8_next(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t bad = 0;
  const size_t len = utf8_sequence(s, i, bad);
  if (len == 0) {
    i += bad;
    return 0xFFFD;
  }
  // The shift leaves just the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. For
  // E2 82 AC, 0xE2 & 0x0F is 2, then six bits from each following byte give 0x82 and 0x20AC.
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte takes the bits above the low six: U+00E9 gives C3 (0xC0 | 3), then A9 (0x80 |
    // 0x29).
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const size_t n = utf8_sequence_length(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // Every other space starts with one of four lead bytes: the common case, a byte of a word, is
  // decided here without comparing it against the table below.
  if (c != 0xC2 && (c < 0xE1 || c > 0xE3)) return 0;
  if (s.starts_with("\xC2\x85") || s.starts_with("\xC2\xA0")) return 2;
  static constexpr std::string_view three[] = {
      "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (std::string_view t : three)
    if (s.starts_with(t)) return 3;
  return 0;
}

std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  // Text made only of white space must leave here, as the length below needs a first byte to keep.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::string_view trim_unicode_space(std::string_view s) {
  while (size_t n = space_at_front(s)) s.remove_prefix(n);
  // The length of the last character is not known from the back, so tails of 1, 2 and 3 bytes are
  // tried. A tail counts only if the space fills it exactly: for " a" the two-byte tail starts
  // with a space of length 1, so nothing is cut. After each cut the search starts again at one
  // byte.
  for (bool more = true; more;) {
    more = false;
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}})
      if (s.size() >= n && space_at_front(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        more = true;
        break;
      }
  }
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool list_contains_name(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // For 0x80 to 0xFF, c >> 6 is 2 or 3, so the lead byte is C2 or C3 and two bytes are enough.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace qv::base
