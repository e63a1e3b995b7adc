// The row loop of blend_over: four pixels at a time as SIMD lanes (one pixel per lane, one vector per
// channel), the remainder one pixel at a time. Both run the same formula text, so every pixel gets
// exactly blend_over's bits wherever it falls in the row.
#include "color/blend.hpp"

#include "color/blend_names.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "base/fault.hpp"

namespace qv::color {

namespace {

using formula::transpose4;
using formula::Vec4f;

// Copies instead of casting the pointer, because a float span promises only float alignment while
// Vec4f wants 16 bytes.
Vec4f load4(const float* p) {
  Vec4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store4(float* p, Vec4f v) { std::memcpy(p, &v, sizeof v); }

// The mode is a template argument, so the compiler can settle the formula switch once per
// instantiation instead of for each pixel. dst is both backdrop and result.
template <BlendMode M>
void row(float* dst, const float* src, size_t pixels) {
  size_t i = 0;
  // Written as i + 4 <= pixels because pixels - 4 would wrap for rows shorter than four. Ten
  // pixels make two rounds here and leave two for the loop below.
  for (; i + 4 <= pixels; i += 4) {
    float* d = dst + i * 4;
    const float* s = src + i * 4;
    Vec4f br = load4(d), bg = load4(d + 4), bb = load4(d + 8), ba = load4(d + 12);
    Vec4f sr = load4(s), sg = load4(s + 4), sb = load4(s + 8), sa = load4(s + 12);
    // Until this call br, bg, bb and ba each hold one whole pixel; only afterwards do they hold
    // the channels their names say.
    transpose4(br, bg, bb, ba);
    transpose4(sr, sg, sb, sa);
    const auto blended = formula::blend<Vec4f>(M, {br, bg, bb}, {sr, sg, sb});
    auto out = formula::over<Vec4f>(blended, {br, bg, bb, ba}, {sr, sg, sb, sa});
    transpose4(out[0], out[1], out[2], out[3]);
    store4(d, out[0]);
    store4(d + 4, out[1]);
    store4(d + 8, out[2]);
    store4(d + 12, out[3]);
  }
  for (; i < pixels; ++i) {
    float* d = dst + i * 4;
    const float* s = src + i * 4;
    // The backdrop is passed by value, so overwriting d afterwards cannot disturb the calculation.
    const Rgba o = blend_over(M, {d[0], d[1], d[2], d[3]}, {s[0], s[1], s[2], s[3]});
    std::memcpy(d, o.data(), sizeof o);
  }
}

using RowFn = void (*)(float*, const float*, size_t);

template <size_t... I>
constexpr std::array<RowFn, sizeof...(I)> make_rows(std::index_sequence<I...>) {
  return {&row<static_cast<BlendMode>(I)>...};
}

constexpr auto kRows = make_rows(std::make_index_sequence<kBlendModeCount>{});

}  // namespace

void blend_over_row(BlendMode mode, std::span<float> backdrop, std::span<const float> source) {
  QV_ASSERT(backdrop.size() == source.size() && backdrop.size() % 4 == 0,
            "blend row length mismatch");
  const auto index = static_cast<size_t>(mode);
  // An enum value cast from a stored number can lie outside the table, and calling through it
  // would jump to an arbitrary address.
  QV_ASSERT(index < kRows.size(), "blend mode out of range");
  // The spans count floats, row counts pixels, hence the division by four.
  kRows[index](backdrop.data(), source.data(), backdrop.size() / 4);
}

// ---------------------------------------------------------------- names

namespace {

// Must keep the order of BlendMode and kBlendModeNames, since one index serves all three.
constexpr std::array<std::string_view, 28> kBlendDisplay{
    "Pass Through",  "Normal",       "Dissolve",   "Darken",     "Multiply",    "Color Burn",
    "Linear Burn",   "Darker Color", "Lighten",    "Screen",     "Color Dodge", "Linear Dodge (Add)",
    "Lighter Color", "Overlay",      "Soft Light", "Hard Light", "Vivid Light", "Linear Light",
    "Pin Light",     "Hard Mix",     "Difference", "Exclusion",  "Subtract",    "Divide",
    "Hue",           "Saturation",   "Color",      "Luminosity"};

}  // namespace

std::string normalize_mode_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')') continue;
    // Lowers ASCII by hand, so the result does not depend on the locale and the bytes of UTF-8
    // characters pass unchanged.
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// normalized must already have gone through normalize_mode_name; a raw "Color Burn" matches
// nothing. Both spellings are compared because they can differ: "Linear Dodge (Add)" becomes
// "lineardodgeadd", while "LinearDodge" becomes "lineardodge".
bool blend_mode_name_matches(std::string_view normalized, BlendMode mode) {
  const size_t i = static_cast<size_t>(mode);
  return i < kBlendModeNames.size() &&
         (normalized == normalize_mode_name(kBlendDisplay[i]) || normalized == normalize_mode_name(kBlendModeNames[i]));
}

std::string_view blend_mode_display_name(size_t index) {
  return index < kBlendDisplay.size() ? kBlendDisplay[index] : std::string_view();
}
std::string_view blend_mode_identifier(size_t index) {
  return index < kBlendModeNames.size() ? kBlendModeNames[index] : std::string_view();
}

std::optional<color::BlendMode> parse_blend_mode(std::string_view text) {
  const std::string n = normalize_mode_name(text);
  // Text made only of ignored characters, such as "(-)", ends here too.
  if (n.empty()) return std::nullopt;
  for (size_t i = 0; i < kBlendModeNames.size(); ++i)
    if (blend_mode_name_matches(n, static_cast<color::BlendMode>(i))) return static_cast<color::BlendMode>(i);
  return std::nullopt;
}

}  // namespace qv::color
