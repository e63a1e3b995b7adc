// Per-pixel compositing.
#include "compose/pixel.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace qv::compose {

namespace {

thread_local bool t_lab_flag = false;
std::atomic<float> g_text_gamma{kDefaultTextGamma};

// The backdrop is tested first, so white stays white even under a black source; the source test
// then keeps the division from a zero divisor. b = 0.8, s = 0.5 gives 1 - 0.4 = 0.6.
float burn_edge(float b, float s) {
  if (b >= 1.0f - kBlendEdge) return 1.0f;
  if (s <= 0.0f) return 0.0f;
  return 1.0f - std::min((1.0f - b) / s, 1.0f);
}

float dodge_edge(float b, float s) {
  if (b <= kBlendEdge) return 0.0f;
  if (s >= 1.0f) return 1.0f;
  return std::min(b / (1.0f - s), 1.0f);
}

// Burns with 2s up to one half and dodges above it: b = 0.8, s = 0.25 gives 0.6, and b = 0.2, s =
// 0.75 gives 0.4. There is no backdrop edge rule here, so s = 0 gives 0 even on white.
float vivid(float b, float s) {
  if (s <= 0.5f) {
    if (s <= 0.0f) return 0.0f;
    return 1.0f - std::min((1.0f - b) / (2.0f * s), 1.0f);
  }
  if (s >= 1.0f) return 1.0f;
  return std::min(b / (2.0f * (1.0f - s)), 1.0f);
}

float vivid_edge(float b, float s) {
  if (s <= 0.5f) {
    if (b >= 1.0f - kBlendEdge) return 1.0f;
  } else if (b <= kBlendEdge) {
    return 0.0f;
  }
  return vivid(b, s);
}

float srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float srgb_encode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

}  // namespace

Rgb blend_with_edge(BlendMode mode, const Rgb& b, const Rgb& s) {
  Rgb out;
  switch (mode) {
    case BlendMode::ColorBurn:
      for (int i = 0; i < 3; ++i) out[i] = burn_edge(b[i], s[i]);
      return out;
    case BlendMode::ColorDodge:
      for (int i = 0; i < 3; ++i) out[i] = dodge_edge(b[i], s[i]);
      return out;
    case BlendMode::VividLight:
      for (int i = 0; i < 3; ++i) out[i] = vivid(b[i], s[i]);
      return out;
    case BlendMode::HardMix:
      // The threshold sits just under one half, so a value that rounding leaves slightly below 0.5
      // still becomes 1.
      for (int i = 0; i < 3; ++i) out[i] = vivid_edge(b[i], s[i]) >= 0.499999f ? 1.0f : 0.0f;
      return out;
    default:
      return color::blend_rgb(mode, b, s);
  }
}

Rgba composite(BlendMode mode, const Rgba& b, const Rgba& s, float opacity) {
  const float as = opacity * s[3];
  // Written as a negation so that a NaN alpha also leaves the backdrop as it is.
  if (!(as > 0.0f)) return b;
  const float ab = b[3];
  const float ar = as + ab * (1.0f - as);
  if (!(ar > 0.0f)) return {0, 0, 0, 0};
  if (mode == BlendMode::Normal || mode == BlendMode::PassThrough || mode == BlendMode::Dissolve) {
    // PassThrough and Dissolve share the plain mix below but never the Lab one.
    if (mode == BlendMode::Normal && t_lab_flag && ab > 0.0f) {
      const color::Lab ls = color::srgb_to_lab({s[0], s[1], s[2]});
      const color::Lab lb = color::srgb_to_lab({b[0], b[1], b[2]});
      const float ws = as / ar;
      const float wb = ab * (1.0f - as) / ar;
      const Rgb rgb = color::lab_to_srgb({ws * ls[0] + wb * lb[0], ws * ls[1] + wb * lb[1], ws * ls[2] + wb * lb[2]});
      return {rgb[0], rgb[1], rgb[2], ar};
    }
    Rgba out;
    for (int i = 0; i < 3; ++i) out[i] = (as * s[i] + ab * (1.0f - as) * b[i]) / ar;
    out[3] = ar;
    return out;
  }
  const Rgb bl = blend_with_edge(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
  Rgba out;
  // The weights are the overlap, the source alone and the backdrop alone, and they sum to ar. With
  // as = ab = 0.5 each is 0.25 and ar is 0.75, so each colour counts one third.
  for (int i = 0; i < 3; ++i) out[i] = (ab * as * bl[i] + (1.0f - ab) * as * s[i] + ab * (1.0f - as) * b[i]) / ar;
  out[3] = ar;
  return out;
}

Rgba composite_gamma(BlendMode mode, const Rgba& b, const Rgba& s, float opacity, float gamma) {
  return GammaComposite(mode, gamma)(b, s, opacity);
}

Rgba GammaComposite::operator()(const Rgba& b, const Rgba& s, float opacity) {
  if (gamma_ == 1.0f) return composite(mode_, b, s, opacity);
  const float as = opacity * s[3];
  if (!(as > 0.0f)) return b;
  const float ab = b[3];
  const float ar = as + ab * (1.0f - as);
  if (!(ar > 0.0f)) return {0, 0, 0, 0};
  const Rgb bc{b[0], b[1], b[2]}, sc{s[0], s[1], s[2]};
  // Compared bit for bit: a NaN kept is the same NaN again, and -0 is not taken for 0. Inline, as a
  // call to the library's memcmp per pixel cost as much as the blend.
  const auto same = [](const Rgb& x, const Rgb& y) {
    return std::bit_cast<std::array<uint32_t, 3>>(x) == std::bit_cast<std::array<uint32_t, 3>>(y);
  };
  // Mode and gamma are fixed at construction, so equal colours mean equal encodings. Alpha is left
  // out of the key because it enters only in the mix below.
  if (!kept_ || !same(bc, backdrop_) || !same(sc, source_)) {
    const float inv = 1.0f / gamma_;
    // Negative input is raised to 0 first: a fractional power of a negative number is NaN.
    const auto enc = [inv](float v) { return std::pow(srgb_decode(std::max(v, 0.0f)), inv); };
    const Rgb bl = blend_with_edge(mode_, bc, sc);
    for (int i = 0; i < 3; ++i) {
      backdrop_enc_[i] = enc(bc[i]);
      source_enc_[i] = enc(sc[i]);
      blend_enc_[i] = enc(bl[i]);
    }
    backdrop_ = bc;
    source_ = sc;
    kept_ = true;
  }
  const float gamma = gamma_;
  const auto dec = [gamma](float w) { return srgb_encode(std::pow(std::max(w, 0.0f), gamma)); };
  Rgba out;
  for (int i = 0; i < 3; ++i) {
    const float w = (ab * (1.0f - as) * backdrop_enc_[i] + (1.0f - ab) * as * source_enc_[i] + ab * as * blend_enc_[i]) / ar;
    const uint32_t bits = std::bit_cast<uint32_t>(w);
    // The NaN test is needed because mixed_bits_ starts as a NaN pattern while decoded_ is still
    // 0. A decoding depends only on `w` and the gamma, so it stays valid when the colours change.
    if (bits != mixed_bits_[i] || std::isnan(w)) {
      mixed_bits_[i] = bits;
      decoded_[i] = dec(w);
    }
    out[i] = decoded_[i];
  }
  out[3] = ar;
  return out;
}

bool lab_document_flag() noexcept { return t_lab_flag; }

// The old value is saved before the flag is overwritten. Scopes must end on the thread that made
// them, innermost first.
LabDocumentScope::LabDocumentScope(bool value) noexcept : previous_(t_lab_flag) { t_lab_flag = value; }
LabDocumentScope::~LabDocumentScope() { t_lab_flag = previous_; }

// Relaxed order is enough, as the gamma is a single value that publishes no other data.
float text_gamma() noexcept { return g_text_gamma.load(std::memory_order_relaxed); }

void set_text_gamma(float gamma) noexcept {
  // Finiteness is tested first because clamp would pass a NaN through.
  const float g = std::isfinite(gamma) ? std::clamp(gamma, 1.0f, 2.2f) : kDefaultTextGamma;
  g_text_gamma.store(g, std::memory_order_relaxed);
}

}  // namespace qv::compose
