// Shadow, glow, satin and bevel maps.
#include "compose/fx_shade.hpp"

#include <algorithm>
#include <cmath>

#include "color/luma.hpp"
#include "compose/fx_distance.hpp"
#include "compose/levels_curves.hpp"
#include "compose/pattern.hpp"

namespace qv::compose {

namespace {

// Turns a coverage map into the weight maps of shadows, glows, satin and bevels. The first three
// shift, spread, blur or measure distance from the coverage, then apply a contour; satin and the
// inner variants are finally multiplied by the coverage to stay inside the shape. Bevels take two
// stages: bevel_height builds a height field, and bevel_maps lights its slopes into highlight and
// shadow. bevel_effect_maps chooses the passes by style and, for embosses, merges an inside and an
// outside one. The functions share no mutable state.
constexpr float kDegToRad = 0.017453292f;
// Heights at or below this count as flat when bevel_maps decides which pixels outside the shape
// are lit.
constexpr float kBevelHeightEps = 0.00001f;

Map inverted(const Map& m) {
  Map out = m;
  for (float& v : out.values) v = 1.0f - v;
  return out;
}

void multiply_by(Map& m, const Map& shape) {
  const size_t n = std::min(m.size(), shape.size());
  for (size_t i = 0; i < n; ++i) m[i] *= shape[i];
}

}  // namespace

std::optional<std::vector<float>> contour_table(const doc::Contour& contour) {
  const auto* c = std::get_if<doc::CustomContour>(&contour);
  // No table means the contour changes nothing; that covers contours that aren't custom and custom
  // ones with fewer than two points.
  if (!c || c->points.size() < 2) return std::nullopt;
  return curve_lut(c->points);
}

Map apply_table(Map map, const std::optional<std::vector<float>>& table) {
  if (!table || table->empty()) return map;
  for (float& v : map.values) v = tone_lookup(*table, v);
  return map;
}

Map apply_contour(Map map, const doc::Contour& contour) {
  return apply_table(std::move(map), contour_table(contour));
}

std::optional<std::vector<float>> contour_with_range(const doc::Contour& contour, float range) {
  auto T = contour_table(contour);
  // A non-finite or practically full range leaves the contour's own table, which may be none.
  if (!std::isfinite(range) || std::max(range, 0.01f) >= 0.999f) return T;
  const float rho = std::max(range, 0.01f);
  std::vector<float> out(kToneTableSize);
  for (size_t i = 0; i < kToneTableSize; ++i) {
    // The range squeezes the whole curve into the low inputs: at 0.5, entry 1024 reads the curve
    // at about 0.5, and entries past the middle read its end. The floor of 0.01 on rho bounds the
    // division. Without a contour the ramp itself is stored, since the range alone still changes
    // the map.
    const float t = std::clamp(static_cast<float>(i) / 4095.0f / rho, 0.0f, 1.0f);
    out[i] = T ? tone_lookup(*T, t) : t;
  }
  return out;
}

Map shadow_map(const Map& shape, const doc::Shadow& shadow, bool inner, float global_angle) {
  const auto [dx, dy] =
      doc::light_offset(shadow.use_global_light ? global_angle : shadow.angle, shadow.distance);
  // An inner shadow is cast by what lies outside the shape, so it shifts the inverted coverage and
  // fills uncovered edges with 1; a drop shadow fills them with 0.
  Map M = inner ? shifted(inverted(shape), static_cast<float>(dx), static_cast<float>(dy), 1.0f)
                : shifted(shape, static_cast<float>(dx), static_cast<float>(dy), 0.0f);
  // dilate by 0 is a copy; skipping it saves a whole map.
  if (const float r = std::round(shadow.size * shadow.spread); r > 0.0f) M = dilate(M, r);
  // Spread divides the size between solid growth and softness: size 20 at spread 0.25 dilates by 5
  // and blurs by 15.
  const float b = shadow.size * (1.0f - shadow.spread);
  if (std::isfinite(b)) blur(M, b);
  M = apply_contour(std::move(M), shadow.contour);
  // The coverage is multiplied in after the contour, because a contour that lifts 0 would
  // otherwise show the shadow outside the shape.
  if (inner) multiply_by(M, shape);
  return M;
}

Map glow_map(const Map& shape, const doc::Glow& glow, bool inner) {
  const bool edge = inner && glow.source == doc::GlowSource::Edge;
  const bool center = inner && !edge;
  Map M;
  if (glow.technique == doc::GlowTechnique::Softer) {
    const float r = std::round(glow.size * glow.spread);
    const float b = glow.size * (1.0f - glow.spread);
    // Both inner sources start from the inverted shape; the centre source inverts the result back.
    M = inner ? inverted(shape) : shape;
    if (r > 0.0f) M = dilate(M, r);
    if (std::isfinite(b)) blur(M, b);
    if (center)
      for (float& v : M.values) v = 1.0f - v;
  } else {
    // The other technique takes its falloff from exact distances instead of a blur.
    const std::vector<float> D =
        inner ? inside_distance(shape, DistanceMode::Exact) : outside_distance(shape, DistanceMode::Exact);
    // The glow is full up to v, then falls to 0 over u. Size 10 at spread 0.2 gives v = 2 and u =
    // 8, so a distance of 6 yields 0.5. The floor on u avoids dividing by zero at full spread.
    const float v = glow.spread * glow.size;
    const float u = std::max(glow.size - v, 0.001f);
    M = Map(shape.width, shape.height);
    for (size_t i = 0; i < M.size(); ++i) {
      const float m = D[i] <= v ? 1.0f : std::clamp(1.0f - (D[i] - v) / u, 0.0f, 1.0f);
      // The centre source flips the falloff, so the glow strengthens with depth instead of fading.
      M[i] = center ? 1.0f - m : m;
    }
  }
  M = apply_table(std::move(M), contour_with_range(glow.contour, glow.range));
  if (inner) multiply_by(M, shape);
  return M;
}

Map satin_map(const Map& shape, const doc::Satin& satin) {
  const auto [dx, dy] = doc::light_offset(satin.angle, satin.distance);
  // Two copies move in opposite directions and are blurred alike; their absolute difference is the
  // sheen. Values of 0.75 and 0.5 give 0.25, or 0.75 when inverted, and where the copies agree the
  // difference is 0.
  Map A = shifted(shape, static_cast<float>(dx), static_cast<float>(dy), 0.0f);
  Map B = shifted(shape, -static_cast<float>(dx), -static_cast<float>(dy), 0.0f);
  blur(A, satin.size);
  blur(B, satin.size);
  for (size_t i = 0; i < A.size(); ++i) {
    const float d = std::fabs(A[i] - B[i]);
    A[i] = satin.invert ? 1.0f - d : d;
  }
  A = apply_contour(std::move(A), satin.contour);
  multiply_by(A, shape);
  return A;
}

// The y part is negated because rows count downwards: an angle of 90 degrees at altitude 0 points
// to smaller rows. The z part is also the brightness of a flat surface.
Light light_vector(float angle_deg, float altitude_deg) {
  const float A = angle_deg * kDegToRad, E = altitude_deg * kDegToRad;
  return {std::cos(A) * std::cos(E), -std::sin(A) * std::cos(E), std::sin(E)};
}

BevelPair bevel_maps(const Map& shape, const Map& height, const Light& L, float se, float depth, bool outer,
                     bool emboss, const doc::Contour* gloss) {
  BevelPair out{Map(shape.width, shape.height), Map(shape.width, shape.height)};
  const int64_t W = static_cast<int64_t>(shape.width), H = static_cast<int64_t>(shape.height);
  const float hl_div = std::max(1.0f - se, 0.001f), sh_div = std::max(se, 0.001f);
  std::vector<float> region(shape.size());
  for (int64_t y = 0; y < H; ++y) {
    for (int64_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y * W + x);
      // The slope is half the difference of the two neighbours, scaled by depth; a negative depth
      // turns hills into hollows.
      const float gx = (height.at(x + 1, y) - height.at(x - 1, y)) * 0.5f * depth;
      const float gy = (height.at(x, y + 1) - height.at(x, y - 1)) * 0.5f * depth;
      // This is the light's dot product with the unit normal built from (-gx, -gy, 1).
      const float shade = (-gx * L.x - gy * L.y + L.z) / std::sqrt(gx * gx + gy * gy + 1.0f);
      // With se equal to L.z, as bevel_effect_maps passes it, flat ground gives 0 and gets neither
      // highlight nor shadow.
      const float k = shade - se;
      // Each side is scaled by its own available span. With se = 0.5, a shade of 0.8 gives
      // highlight 0.6 and a shade of 0.2 gives shadow 0.6.
      if (k > 0.0f)
        out.highlight[i] = std::min(k / hl_div, 1.0f);
      else
        out.shadow[i] = std::clamp(-k / sh_div, 0.0f, 1.0f);
      float R;
      if (!outer) {
        // Inside, the coverage itself is the region, so soft edges stay soft; the outer region is
        // strictly 0 or 1.
        R = shape[i];
      } else {
        const auto raised = [&](int64_t u, int64_t v) {
          return u >= 0 && v >= 0 && static_cast<size_t>(u) < height.width &&
                 static_cast<size_t>(v) < height.height && height.at(u, v) > kBevelHeightEps;
        };
        // A central difference reaches one pixel beyond raised ground, so an emboss also keeps
        // flat pixels that touch a raised neighbour.
        const bool near =
            emboss && (raised(x + 1, y) || raised(x - 1, y) || raised(x, y + 1) || raised(x, y - 1));
        R = shape[i] < 1.0f - kInsideEps && (height.at(x, y) > kBevelHeightEps || near) ? 1.0f : 0.0f;
      }
      region[i] = R;
    }
  }
  // The gloss contour runs before the region is applied, so lifting 0 can't paint pixels outside
  // it.
  if (gloss) {
    out.highlight = apply_contour(std::move(out.highlight), *gloss);
    out.shadow = apply_contour(std::move(out.shadow), *gloss);
  }
  for (size_t i = 0; i < region.size(); ++i) {
    out.highlight[i] *= region[i];
    out.shadow[i] *= region[i];
  }
  return out;
}

// The inner map already carries the coverage from bevel_maps and is not scaled again; only the
// outer one is weighted by what the shape leaves free. With s = 0.25, inner 0.1 and outer 0.4 the
// sum is 0.1 + 0.75 × 0.4 = 0.4.
Map merge_emboss_maps(std::span<const float> s, Map inner, Map outer) {
  const size_t k = std::min({s.size(), inner.size(), outer.size()});
  Map out(inner.width, inner.height);
  for (size_t i = 0; i < k; ++i)
    out[i] = (s[i] > kInsideEps ? inner[i] : 0.0f) + (1.0f - std::min(s[i], 1.0f)) * outer[i];
  return out;
}

// bevel_height also picks its ramp from this code, so changing a style's placement changes its
// profile as well.
uint8_t bevel_placement(doc::BevelStyle style) {
  switch (style) {
    case doc::BevelStyle::OuterBevel:
      return 1;
    case doc::BevelStyle::Emboss:
    case doc::BevelStyle::PillowEmboss:
      return 2;
    default:
      return 0;
  }
}

namespace {

bool is_emboss(doc::BevelStyle s) {
  return s == doc::BevelStyle::Emboss || s == doc::BevelStyle::PillowEmboss;
}

// An emboss straddles the edge, so it gets half the size, rounded up: 5 becomes 3.
float smooth_size(const doc::Bevel& bevel) {
  const float S = std::max(bevel.size, 1.0f);
  return is_emboss(bevel.style) ? std::ceil(S * 0.5f) : S;
}

// Heights run over about 0 to 1, and this factor turns them back into pixels. A chiselled inner
// bevel of size 10 and depth 1 rises 0.1 per pixel, which times 10 is a slope of 1.
float amplitude(const doc::Bevel& bevel) {
  const float S = std::max(bevel.size, 1.0f);
  const float a = (bevel.technique == doc::BevelTechnique::Smooth ? smooth_size(bevel) : S) * bevel.depth;
  return bevel.up ? a : -a;
}

}  // namespace

Map bevel_height(const Map& shape, const doc::Bevel& bevel, const TextureGeometry& g,
                 const PatternCache* patterns) {
  const float S = std::max(bevel.size, 1.0f);
  const float Hs = smooth_size(bevel);
  const float a = amplitude(bevel);
  Map K;
  if (bevel.technique == doc::BevelTechnique::Smooth) {
    K = shape;
    blur(K, Hs);
  } else {
    const std::vector<float> Din = inside_distance(shape, DistanceMode::Exact);
    const std::vector<float> Dout = outside_distance(shape, DistanceMode::Exact);
    const uint8_t place = bevel_placement(bevel.style);
    K = Map(shape.width, shape.height);
    for (size_t i = 0; i < K.size(); ++i) {
      // The ramp depends on the placement: interior climbs from 0 at the edge to 1 at depth S,
      // below falls from 1 at the edge to 0 at distance S, and an emboss passes through 0.5 at the
      // edge. With S = 10, a pixel 2.5 inside an emboss gets 0.75 and one 2.5 outside gets 0.25.
      if (place == 0)
        K[i] = std::clamp(Din[i] / S, 0.0f, 1.0f);
      else if (place == 1)
        K[i] = 1.0f - std::clamp(Dout[i] / S, 0.0f, 1.0f);
      else if (Din[i] > 0.0f)
        K[i] = 0.5f + 0.5f * std::min(Din[i] / (S * 0.5f), 1.0f);
      else
        K[i] = 0.5f - 0.5f * std::clamp(Dout[i] / (S * 0.5f), 0.0f, 1.0f);
    }
    if (bevel.technique == doc::BevelTechnique::ChiselSoft) blur(K, std::max(S * 0.25f, 1.0f));
  }
  if (bevel.contour) {
    auto T = contour_with_range(bevel.contour->contour, bevel.contour->range);
    // With no table to use, an identity ramp stands in, so the height goes through the lookup
    // either way.
    if (!T) {
      T.emplace(kToneTableSize);
      for (size_t i = 0; i < kToneTableSize; ++i) (*T)[i] = static_cast<float>(i) / 4095.0f;
    }
    K = apply_table(std::move(K), T);
  }
  if (bevel.texture && patterns) {
    const doc::BevelTexture& t = *bevel.texture;
    if (const PatternTileRef tile = patterns->tile(t.id, t.name)) {
      // q is the pixel size inside the amplitude, and dividing by it cancels that size when the
      // slopes are scaled later. With size 10, bevel depth 2 and texture depth 1 on a chisel, k is
      // 0.1 and the amplitude 20, so white adds 2 pixels of relief. A depth near zero can't be
      // divided by and uses Hs.
      const float q = std::fabs(bevel.depth) > 0.000001f ? std::max(std::fabs(a / bevel.depth), 0.001f)
                                                         : std::max(Hs, 1.0f);
      const float k = t.depth / q;
      double ox = t.phase[0], oy = t.phase[1];
      // A linked texture moves with the given origin; an unlinked one stays fixed to the document,
      // shifted by its phase alone.
      if (t.link) {
        ox += g.origin_x;
        oy += g.origin_y;
      }
      const double s = std::isfinite(t.scale) && t.scale > 0.001f ? 1.0 / static_cast<double>(t.scale) : 1.0;
      for (size_t r = 0; r < K.height; ++r) {
        for (size_t c = 0; c < K.width; ++c) {
          const double X = static_cast<double>(g.x0 + static_cast<int64_t>(c)) + 0.5 - ox;
          const double Y = static_cast<double>(g.y0 + static_cast<int64_t>(r)) + 0.5 - oy;
          const auto p = tile->sample(X * s, Y * s);
          // Alpha is applied before the inversion, so transparent texels count as black and, when
          // inverted, raise the height fully.
          float lum = color::luma(p[0], p[1], p[2]) * p[3];
          if (t.invert) lum = 1.0f - lum;
          K[r * K.width + c] += k * lum;
        }
      }
    }
  }
  // Softening comes last so that it also smooths the contour and the texture; values below 1 are
  // skipped.
  if (bevel.soften >= 1.0f) blur(K, bevel.soften);
  return K;
}

BevelResult bevel_effect_maps(const Map& shape, const doc::Bevel& bevel, float global_angle,
                              float global_altitude, const TextureGeometry& geometry,
                              const PatternCache* patterns) {
  const auto [angle, altitude] = bevel.use_global_light ? std::pair{global_angle, global_altitude}
                                                        : std::pair{bevel.angle, bevel.altitude};
  const Light L = light_vector(angle, altitude);
  // The flat-surface brightness is the dividing line between highlight and shadow in the passes
  // below.
  const float se = L.z;
  const Map K = bevel_height(shape, bevel, geometry, patterns);
  const float a = amplitude(bevel);
  BevelResult out;
  out.placement = bevel_placement(bevel.style);
  switch (bevel.style) {
    case doc::BevelStyle::OuterBevel:
      out.maps = bevel_maps(shape, K, L, se, a, true, false, &bevel.gloss_contour);
      break;
    case doc::BevelStyle::Emboss:
    case doc::BevelStyle::PillowEmboss: {
      BevelPair in = bevel_maps(shape, K, L, se, a, false, false, &bevel.gloss_contour);
      // Pillow emboss negates the slope outside the shape only, so from the same height field the
      // surroundings are lit as if sloping the opposite way.
      const float a2 = bevel.style == doc::BevelStyle::PillowEmboss ? -a : a;
      BevelPair outer = bevel_maps(shape, K, L, se, a2, true, true, &bevel.gloss_contour);
      out.maps.highlight =
          merge_emboss_maps(shape.values, std::move(in.highlight), std::move(outer.highlight));
      out.maps.shadow = merge_emboss_maps(shape.values, std::move(in.shadow), std::move(outer.shadow));
      break;
    }
    default:
      out.maps = bevel_maps(shape, K, L, se, a, false, false, &bevel.gloss_contour);
      break;
  }
  return out;
}

}  // namespace qv::compose
