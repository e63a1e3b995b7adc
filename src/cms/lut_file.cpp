// Readers and writer of 3D LUT files. The readers work on views into the caller's text: one pass over
// the lines, no copies of lines or words, since a 129-point `.cube` has over two million data lines.
#include "cms/lut_file.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "base/hex.hpp"
#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "cms/text_util.hpp"

namespace qv::cms {
namespace {

base::unexpected<LutError> fail(std::string message) {
  return base::unexpected(LutError{std::move(message)});
}

// ---- Unicode white space on UTF-8 bytes ------------------------------------------------------------
// White_Space is U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. Invalid UTF-8 is never white space.

// Byte length of the white-space character that starts at p, or 0.
size_t space_at(const char* p, const char* end) {
  const auto b0 = uint8_t(p[0]);
  if (b0 < 0x80) return (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) ? 1 : 0;
  const auto n = end - p;
  if (b0 == 0xC2) return n >= 2 && (uint8_t(p[1]) == 0x85 || uint8_t(p[1]) == 0xA0) ? 2 : 0;
  if (n < 3) return 0;
  const auto b1 = uint8_t(p[1]), b2 = uint8_t(p[2]);
  switch (b0) {
    case 0xE1:
      return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
    case 0xE2:
      if (b1 == 0x80) return (b2 <= 0x8A && b2 >= 0x80) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
    case 0xE3:
      return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
    default:
      return 0;
  }
}

// Byte length of the white-space character that ends just before p, or 0.
size_t space_before(const char* begin, const char* p) {
  const auto n = p - begin;
  if (n >= 1 && uint8_t(p[-1]) < 0x80) return space_at(p - 1, p);
  if (n >= 2 && uint8_t(p[-2]) == 0xC2) return space_at(p - 2, p);
  if (n >= 3) return space_at(p - 3, p);
  return 0;
}

// First byte at or after p that does not start a white-space character.
const char* skip_space(const char* p, const char* end) {
  while (p < end) {
    const size_t k = space_at(p, end);
    if (k == 0) break;
    p += k;
  }
  return p;
}

std::string_view trim(std::string_view s) {
  const char* b = skip_space(s.data(), s.data() + s.size());
  const char* e = s.data() + s.size();
  while (e > b) {
    const size_t k = space_before(b, e);
    if (k == 0) break;
    e -= k;
  }
  return {b, size_t(e - b)};
}

// Takes the next word (a run between white space) off the front of `rest`; empty when none is left.
std::string_view next_word(std::string_view& rest) {
  const char* e = rest.data() + rest.size();
  const char* p = skip_space(rest.data(), e);
  const char* w = p;
  // Printable ASCII is the common case and never white space.
  while (p < e && ((uint8_t(*p) > 0x20 && uint8_t(*p) < 0x80) || space_at(p, e) == 0)) ++p;
  rest = {p, size_t(e - p)};
  return {w, size_t(p - w)};
}

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// A title as the user is shown it: control characters (ESC sequences, BEL, NUL...) become spaces before
// the trimming and quote stripping, so a title never carries them and the ends are found as if they were
// white space.
std::string clean_title(std::string_view raw) {
  const std::string visible = replace_control_chars(raw, " ");
  return std::string(strip_quotes(trim(visible)));
}

// Calls fn(line) for every line of `.cube` and `.3dl` text: split at "\n" (a "\r" before it dropped),
// cut at the first '#', trimmed, empty lines skipped. Stops at the first error fn returns.
template <typename Fn>
std::optional<LutError> for_each_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (auto err = fn(line)) return err;
  }
  return std::nullopt;
}

// ---- Numbers ---------------------------------------------------------------------------------------

// Unsigned decimal integer: one optional '+', then digits only, at most 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, uint64_t{10}, &v) || __builtin_add_overflow(v, uint64_t(c - '0'), &v))
      return std::nullopt;
  }
  return v;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}


// Decimal exponent of the leading significant digit of a well-formed decimal number (the value is
// about 0.d x 10^result); its sign tells overflow from underflow. Zero mantissas give 0.
int64_t leading_exponent(std::string_view s) {
  size_t i = 0;
  int64_t lead = 0;
  bool seen_nonzero = false;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    if (seen_nonzero || s[i] != '0') seen_nonzero = true, ++lead;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(s[i]) && !seen_nonzero; ++i) {
      if (s[i] == '0')
        --lead;
      else
        seen_nonzero = true;
    }
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    int64_t exp = 0;
    for (; i < s.size() && is_digit(s[i]); ++i)
      exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), 1'000'000'000);
    lead += exp_negative ? -exp : exp;
  }
  return lead;
}

// Decimal floating point independent of locale: [sign] digits [. digits] [(e|E) [sign] digits] with at
// least one mantissa digit, or inf / infinity / nan in any letter case. Values too large for T become
// infinite and values too small become zero, as correctly rounded parsing gives them.
template <typename T>
std::optional<T> parse_number(std::string_view word) {
  std::string_view s = word;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  if (!is_digit(s.front()) && s.front() != '.') {
    if (base::ascii_iequal(s, "inf") || base::ascii_iequal(s, "infinity"))
      return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    if (base::ascii_iequal(s, "nan")) return std::numeric_limits<T>::quiet_NaN();
    return std::nullopt;
  }
  // For text that starts with a digit or a point, from_chars' decimal pattern is exactly the grammar
  // above (it takes no hex and no sign here), so a conversion that covers the whole word is a number.
  T v{};
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(s.data() - (negative ? 1 : 0), end, v, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc{}) return v;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  v = leading_exponent(s) > 0 ? std::numeric_limits<T>::infinity() : T(0);
  return negative ? -v : v;
}

bool starts_data_word(std::string_view w) {
  const char c = w.front();
  return is_digit(c) || c == '+' || c == '-' || c == '.';
}

bool ends_with_nocase(std::string_view s, std::string_view lower_suffix) {
  return s.size() >= lower_suffix.size() &&
         base::ascii_iequal(s.substr(s.size() - lower_suffix.size()), lower_suffix);
}

// ---- .cube 1D tables -------------------------------------------------------------------------------

// A 1D table of m triples (red, green and blue columns) becomes the equivalent 33-point 3D table.
LutResult<Lut3d> cube_from_1d(std::string title, const std::vector<float>& table, uint64_t m) {
  // Interpolation would turn an infinite entry into a clamped 0 or 1 at some nodes and NaN at others;
  // refuse it like any non-finite value in a 3D table.
  if (!std::all_of(table.begin(), table.end(), [](float v) { return std::isfinite(v); }))
    return fail("non-finite LUT value");
  constexpr uint64_t kSize = 33;
  // For each grid index and channel, the interpolated and clamped column value.
  std::array<std::array<float, 3>, kSize> column{};
  for (uint64_t i = 0; i < kSize; ++i) {
    const float t = std::min(float(i) / 32.0f, 1.0f) * float(m - 1);
    const uint64_t k = std::min(base::saturate_cast<uint64_t>(std::floor(t)), m - 2);
    const float f = t - float(k);
    for (int c = 0; c < 3; ++c) {
      const float v = table[3 * k + c] * (1.0f - f) + table[3 * (k + 1) + c] * f;
      column[i][c] = std::clamp(v, 0.0f, 1.0f);
    }
  }
  std::vector<float> data;
  data.reserve(kSize * kSize * kSize * 3);
  for (uint64_t b = 0; b < kSize; ++b)
    for (uint64_t g = 0; g < kSize; ++g)
      for (uint64_t r = 0; r < kSize; ++r) {
        data.push_back(column[r][0]);
        data.push_back(column[g][1]);
        data.push_back(column[b][2]);
      }
  return new_lut3d(std::move(title), std::move(data), kSize);
}

// ---- .look -----------------------------------------------------------------------------------------

// The text between the first <tag> and the first </tag> after it, trimmed and without surrounding
// double quotes. Plain text search: the format is XML-like, but files in the wild are not always XML.
std::optional<std::string_view> look_tag_text(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t body = start + open.size();
  const size_t end = text.find(close, body);
  if (end == std::string_view::npos) return std::nullopt;
  return trim(strip_quotes(trim(text.substr(body, end - body))));
}

// What `new_lut3d` refuses in a table, in its order of checks; nothing for a valid table.
std::optional<std::string> lut_problem(const std::vector<float>& data, uint64_t size) {
  if (size < kLutMinSize || size > kLutMaxSize) return "unsupported LUT size " + std::to_string(size);
  // The size is bounded above, so this cannot overflow; keep it checked all the same.
  const auto nodes = base::checked_product(size, size, size);
  QV_ASSERT(nodes.has_value(), "LUT node count overflows");
  if (data.size() != *nodes * 3)
    return "expected " + std::to_string(*nodes) + " entries, found " + std::to_string(data.size() / 3);
  if (!std::all_of(data.begin(), data.end(), [](float v) { return std::isfinite(v); }))
    return "non-finite LUT value";
  return std::nullopt;
}

// Appends v with exactly six decimals, rounded half to even from its exact value, the way
// std::to_chars(fixed, 6) prints it. For |v| < 1e9 the float times 10^6 is exact in a double (24 + 14
// significant bits), so integer arithmetic gives the same digits several times faster, which matters
// for the 6.4 million values of a 129-point table.
void append_fixed6(std::string& out, float v) {
  const double scaled = std::fabs(double(v)) * 1e6;
  if (!(scaled < 1e15)) {
    std::array<char, 64> buf;
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 6);
    QV_ASSERT(res.ec == std::errc{}, "LUT value does not fit the number buffer");
    out.append(buf.data(), size_t(res.ptr - buf.data()));
    return;
  }
  const double whole = std::floor(scaled);
  const double frac = scaled - whole;  // exact
  auto n = static_cast<uint64_t>(whole);
  if (frac > 0.5 || (frac == 0.5 && n % 2 == 1)) ++n;
  // Sign, integer part, point and six fraction digits; 32 bytes hold any of them below 1e9.
  std::array<char, 32> buf;
  char* p = buf.data();
  if (std::signbit(v)) *p++ = '-';
  p = std::to_chars(p, buf.data() + buf.size(), n / 1000000).ptr;
  *p++ = '.';
  uint64_t f = n % 1000000;
  for (int k = 5; k >= 0; --k, f /= 10) p[k] = char('0' + f % 10);
  out.append(buf.data(), size_t(p + 6 - buf.data()));
}

}  // namespace

LutResult<Lut3d> new_lut3d(std::string title, std::vector<float> data, uint64_t size) {
  if (auto problem = lut_problem(data, size)) return fail(std::move(*problem));
  return Lut3d{std::move(title), std::move(data), size};
}

Lut3d identity_lut3d(uint64_t n) {
  QV_ASSERT(n <= kLutMaxSize, "identity LUT size above 129");
  const uint64_t d = std::max<uint64_t>(n, 2) - 1;
  Lut3d lut{"Identity", {}, n};
  lut.data.reserve(n * n * n * 3);
  const auto coord = [d](uint64_t i) { return std::min(float(i) / float(d), 1.0f); };
  for (uint64_t b = 0; b < n; ++b)
    for (uint64_t g = 0; g < n; ++g)
      for (uint64_t r = 0; r < n; ++r) {
        lut.data.push_back(coord(r));
        lut.data.push_back(coord(g));
        lut.data.push_back(coord(b));
      }
  return lut;
}

LutResult<Lut3d> load_lut_file(std::string_view name, std::string_view text) {
  if (ends_with_nocase(name, ".3dl")) return parse_3dl_lut(text);
  if (ends_with_nocase(name, ".look")) return parse_look_lut(text);
  const std::string_view content = trim(text);
  if (!content.empty() && content.front() == '<') return parse_look_lut(text);
  return parse_cube_lut(text);
}

LutResult<Lut3d> parse_cube_lut(std::string_view text) {
  std::string title;
  uint64_t size3 = 0;  // 0: none given
  std::optional<uint64_t> size1;
  std::vector<float> data;

  const auto err = for_each_line(text, [&](std::string_view line) -> std::optional<LutError> {
    std::string_view rest = line;
    const std::string_view first = next_word(rest);
    if (first == "TITLE") {
      title = clean_title(line.substr(5));
    } else if (first == "LUT_3D_SIZE" || first == "LUT_1D_SIZE") {
      const auto v = parse_unsigned(next_word(rest));
      if (!v) return LutError{first == "LUT_3D_SIZE" ? "bad LUT_3D_SIZE" : "bad LUT_1D_SIZE"};
      if (first == "LUT_3D_SIZE")
        size3 = *v;
      else
        size1 = *v;
    } else if (first == "DOMAIN_MIN" || first == "DOMAIN_MAX") {
      // Read for validation only: tables always cover 0..1. A bound of inf or nan is no domain at all.
      int numbers = 0;
      bool finite = true;
      for (auto w = next_word(rest); !w.empty(); w = next_word(rest)) {
        if (const auto v = parse_number<float>(w)) {
          ++numbers;
          finite = finite && std::isfinite(*v);
        }
      }
      if (numbers != 3 || !finite) return LutError{"bad line `" + std::string(line) + "`"};
    } else if (starts_data_word(first)) {
      const auto v0 = parse_number<float>(first);
      if (!v0) return LutError{"bad number in `" + std::string(line) + "`"};
      std::array<float, 3> triple{*v0, 0, 0};
      int numbers = 1;
      for (auto w = next_word(rest); !w.empty(); w = next_word(rest)) {
        if (const auto v = parse_number<float>(w)) {
          if (numbers < 3) triple[numbers] = *v;
          ++numbers;
        }
      }
      if (numbers != 3) return LutError{"bad data line `" + std::string(line) + "`"};
      data.insert(data.end(), triple.begin(), triple.end());
    }
    // Anything else, LUT_3D_INPUT_RANGE and LUT_1D_INPUT_RANGE included, is ignored.
    return std::nullopt;
  });
  if (err) return base::unexpected(*err);

  if (size3 != 0) return new_lut3d(std::move(title), std::move(data), size3);
  if (size1 && *size1 >= 2 && data.size() / 3 == *size1) return cube_from_1d(std::move(title), data, *size1);
  return fail("no LUT_3D_SIZE in .cube file");
}

LutResult<Lut3d> parse_look_lut(std::string_view text) {
  const auto size_text = look_tag_text(text, "size");
  const auto size = size_text ? parse_unsigned(*size_text) : std::nullopt;
  if (!size) return fail("no <size> in .look");
  const auto hex = look_tag_text(text, "data");
  if (!hex) return fail("no <data> in .look");

  // Hex digits in order, other characters skipped; two digits a byte, four bytes a little-endian float.
  // An odd last digit and a short last float are dropped.
  std::vector<float> values;
  values.reserve(hex->size() / 8);
  uint32_t bits = 0;
  unsigned nibbles = 0;
  for (const char c : *hex) {
    const int h = base::hex_digit(c);
    if (h < 0) continue;
    // Nibble n of the float: byte n / 2 (little-endian), high nibble first.
    const unsigned byte = nibbles / 2;
    const unsigned shift = 8 * byte + (nibbles % 2 == 0 ? 4 : 0);
    bits |= uint32_t(h) << shift;
    if (++nibbles == 8) {
      values.push_back(std::bit_cast<float>(bits));
      bits = 0;
      nibbles = 0;
    }
  }

  // RGBA quads lose their alpha. The node count is checked for overflow: a wrapped product could
  // otherwise match the value count of a huge declared size.
  const auto quads = base::checked_product(*size, *size, *size, 4);
  if (quads && values.size() == *quads) {
    size_t out = 0;
    for (size_t i = 0; i < values.size(); i += 4) {
      values[out++] = values[i];
      values[out++] = values[i + 1];
      values[out++] = values[i + 2];
    }
    values.resize(out);
  }
  const auto title = look_tag_text(text, "title");
  return new_lut3d(title ? clean_title(*title) : std::string(), std::move(values), *size);
}

LutResult<Lut3d> parse_3dl_lut(std::string_view text) {
  // Entries in file order (blue index fastest), in 64-bit floats until the scale is known.
  std::vector<double> entries;
  const auto err = for_each_line(text, [&](std::string_view line) -> std::optional<LutError> {
    const char c = line.front();
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::nullopt;  // header keywords
    std::array<double, 3> triple{};
    int numbers = 0;
    std::string_view rest = line;
    for (auto w = next_word(rest); !w.empty(); w = next_word(rest)) {
      if (const auto v = parse_number<double>(w)) {
        if (numbers < 3) triple[numbers] = *v;
        ++numbers;
      }
    }
    // Only triples are entries; the shaper line of input positions and mesh headers have other counts.
    if (numbers == 3) entries.insert(entries.end(), triple.begin(), triple.end());
    return std::nullopt;
  });
  if (err) return base::unexpected(*err);

  const uint64_t n = entries.size() / 3;
  const auto r_size = static_cast<uint64_t>(std::llround(std::cbrt(double(n))));
  if (r_size <= 1 || r_size * r_size * r_size != n) return fail(std::to_string(n) + " rows is not a cube");
  if (r_size > kLutMaxSize) return fail("unsupported LUT size " + std::to_string(r_size));

  // Integer files store 10-, 12-, 14- or 16-bit codes; float files are already in 0..1.
  double top = 0;
  for (const double v : entries)
    if (v > top) top = v;  // NaN never compares greater
  double divisor = top;
  for (const double limit : {1.0, 1023.0, 4095.0, 16383.0, 65535.0}) {
    if (top <= limit) {
      divisor = limit;
      break;
    }
  }

  std::vector<float> data(entries.size());
  const uint64_t rr = r_size * r_size;
  for (uint64_t e = 0; e < n; ++e) {
    const uint64_t r = e / rr, g = (e / r_size) % r_size, b = e % r_size;
    const uint64_t dst = lut3d_index(r_size, r, g, b);
    for (uint64_t c = 0; c < 3; ++c) data[dst + c] = static_cast<float>(entries[3 * e + c] / divisor);
  }
  return new_lut3d({}, std::move(data), r_size);
}

namespace {

// The TITLE line: control characters (line breaks among them) and '#' become spaces and double quotes
// apostrophes, so the title stays on its line and within its quotes.
void append_cube_title(std::string& out, std::string_view title) {
  out += "TITLE \"";
  for (char c : replace_control_chars(title, " ")) {
    if (c == '"')
      c = '\'';
    else if (c == '#')
      c = ' ';
    out += c;
  }
  out += "\"\n";
}

void append_cube_values(std::string& out, const Lut3d& lut) {
  for (size_t i = 0; i < lut.data.size(); ++i) {
    append_fixed6(out, lut.data[i]);
    out += (i % 3 == 2) ? '\n' : ' ';
  }
}

}  // namespace

std::string write_cube_lut(const Lut3d& lut) {
  QV_ASSERT(!lut_problem(lut.data, lut.size), "write_cube_lut of an invalid table");
  std::string out;
  out.reserve(lut.title.size() + 32 + lut.data.size() * 10);
  // The reader ends a line at "\n", treats a lone "\r" as one in other programs, cuts comments at '#'
  // and strips quotes from the title's ends.
  if (!lut.title.empty()) append_cube_title(out, lut.title);
  out += "LUT_3D_SIZE " + std::to_string(lut.size) + "\n";
  append_cube_values(out, lut);
  return out;
}

std::string write_cube_lut_export(const Lut3d& lut, std::string_view comment) {
  QV_ASSERT(!lut_problem(lut.data, lut.size), "write_cube_lut_export of an invalid table");
  std::string out;
  out.reserve(lut.title.size() + comment.size() + 96 + lut.data.size() * 10);
  append_cube_title(out, lut.title);
  out += "# ";
  out += replace_control_chars(comment, " ");
  out += '\n';
  out += "LUT_3D_SIZE " + std::to_string(lut.size) + "\n";
  out += "DOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
  append_cube_values(out, lut);
  return out;
}

}  // namespace qv::cms
