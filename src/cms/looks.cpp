// Creative looks as formulas over RGB in 32-bit floats, sampled on a 33-point grid.
#include "cms/looks.hpp"

#include <algorithm>
#include <array>

#include "cms/luma.hpp"

namespace qv::cms {
namespace {

struct Rgb {
  float r, g, b;
};

float clamp01(float x) {
  return std::clamp(x, 0.0f, 1.0f);
}

// Smoothstep of the clamped value: an S-curve that keeps 0, 0.5 and 1.
float smooth(float x) {
  // For example, 0.25 becomes 0.0625 * 2.5 = 0.15625.
  const float c = clamp01(x);
  return c * c * (3.0f - 2.0f * c);
}

float luma(Rgb c) {
  return cms::luma(c.r, c.g, c.b);
}

// Black becomes (0.08, 0.02, 0) and white (1, 0.99, 0.85).
Rgb warm(Rgb c) {
  return {0.92f * c.r + 0.08f, 0.97f * c.g + 0.02f, 0.85f * c.b};
}

Rgb cool(Rgb c) {
  return {0.86f * c.r, 0.97f * c.g + 0.01f, 0.9f * c.b + 0.1f};
}

// Shadows pulled toward teal and highlights toward orange, mixed in at a quarter, plus some contrast.
Rgb teal_orange(Rgb c) {
  const float y = luma(c);
  // Serves as the blend weight between the shadow tint (0) and the highlight tint (1).
  const float s = smooth(y);
  // The tints scale with luma, so black stays black. At white they are 1.1 capped to 1, then 0.682
  // and 0.33, which is orange; as s nears 0 red fades out and green and blue remain.
  const float tint_r = std::min(1.1f * y * s, 1.0f);
  const float tint_g = std::min(1.1f * y * (0.5f * (1.0f - s) + 0.62f * s), 1.0f);
  const float tint_b = std::min(1.1f * y * (0.3f * s + 0.55f * (1.0f - s)), 1.0f);
  // The last term adds 30% of the S-curve's deviation, which is zero at 0, 0.5 and 1.
  return {0.75f * c.r + 0.25f * tint_r + 0.3f * (smooth(c.r) - c.r),
          0.75f * c.g + 0.25f * tint_g + 0.3f * (smooth(c.g) - c.g),
          0.75f * c.b + 0.25f * tint_b + 0.3f * (smooth(c.b) - c.b)};
}

// Half a partly desaturated colour plus half the S-curved luma; the weights add up to 1, so white
// stays white.
Rgb bleach_bypass(Rgb c) {
  const float y = luma(c);
  const float contrast = 0.5f * smooth(y);
  return {0.5f * (0.55f * y + 0.45f * c.r) + contrast, 0.5f * (0.55f * y + 0.45f * c.g) + contrast,
          0.5f * (0.55f * y + 0.45f * c.b) + contrast};
}

// Desaturated by a fifth toward luma, contrast lowered and black lifted, then tinted warm.
Rgb faded_film(Rgb c) {
  const float y = luma(c);
  // Maps 0 to 0.08 and 1 to 0.92.
  const auto fade = [y](float x) { return 0.84f * (0.8f * x + 0.2f * y) + 0.08f; };
  return {fade(c.r) + 0.02f, 0.96f * fade(c.g) + 0.02f, 0.88f * fade(c.b) + 0.02f};
}

// Mostly luma, weighted toward blue: white becomes (0.35, 0.5, 0.8).
Rgb day_for_night(Rgb c) {
  const float y = luma(c);
  return {0.35f * y, 0.05f * c.g + 0.45f * y, 0.15f * c.b + 0.65f * y};
}

Rgb mono_contrast(Rgb c) {
  // Applying the curve twice steepens the middle: a luma of 0.25 falls to 0.156, then to about
  // 0.066.
  const float v = smooth(smooth(luma(c)));
  return {v, v, v};
}

Rgb cross_process(Rgb c) {
  // Can leave 0..1 (black gives green -0.03, white gives red 1.05) and relies on the clamp in
  // builtin_look.
  return {1.05f * smooth(c.r), 1.1f * c.g - 0.03f, 0.7f * c.b + 0.15f};
}

struct LookDef {
  BuiltinLook look;
  Rgb (*formula)(Rgb);
};

// The order here is the order of the user's list, since kLookList is copied from it.
constexpr std::array<LookDef, 8> kLooks{{
    {{"warm", "Warm Filter"}, warm},
    {{"cool", "Cool Filter"}, cool},
    {{"tealOrange", "Teal & Orange"}, teal_orange},
    {{"bleachBypass", "Bleach Bypass"}, bleach_bypass},
    {{"fadedFilm", "Faded Film"}, faded_film},
    {{"dayForNight", "Day for Night"}, day_for_night},
    {{"monoContrast", "Mono High Contrast"}, mono_contrast},
    {{"crossProcess", "Cross Process"}, cross_process},
}};

// A constant with static storage, so the span from builtin_looks stays valid for the whole run.
constexpr std::array<BuiltinLook, kLooks.size()> kLookList = [] {
  std::array<BuiltinLook, kLooks.size()> list{};
  for (size_t i = 0; i < kLooks.size(); ++i) list[i] = kLooks[i].look;
  return list;
}();

}  // namespace

std::span<const BuiltinLook> builtin_looks() {
  return kLookList;
}

std::optional<Lut3d> builtin_look(std::string_view id) {
  const auto it =
      std::find_if(kLooks.begin(), kLooks.end(), [id](const LookDef& d) { return d.look.id == id; });
  if (it == kLooks.end()) return std::nullopt;
  constexpr int kSize = 33;
  Lut3d lut{std::string(it->look.title), {}, kSize};
  lut.data.reserve(kSize * kSize * kSize * 3);
  for (int b = 0; b < kSize; ++b)
    for (int g = 0; g < kSize; ++g)
      for (int r = 0; r < kSize; ++r) {
        // 0.03125 is exactly 1/32, so index 32 lands on 1.0 without rounding. Red runs fastest,
        // and the loops append 33^3 * 3 = 107811 values, as the declared size requires.
        const Rgb out = it->formula({float(r) * 0.03125f, float(g) * 0.03125f, float(b) * 0.03125f});
        lut.data.push_back(clamp01(out.r));
        lut.data.push_back(clamp01(out.g));
        lut.data.push_back(clamp01(out.b));
      }
  return lut;
}

}  // namespace qv::cms
