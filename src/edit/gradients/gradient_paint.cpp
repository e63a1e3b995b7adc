// The destructive gradient pass.
#include "edit/gradients/gradient_paint.hpp"

#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "edit/pixels/color.hpp"

namespace qv::edit {

using raster::kTileSize;

float gradient_paint_t(const GradientPaint& g, float px, float py) {
  const float dx = g.tx - g.fx, dy = g.ty - g.fy;
  // The floor keeps the divisions below finite when start and end coincide. The direction is then
  // (0,0), so a linear ramp sits at 0 everywhere, while a radial one jumps to 1 just outside the
  // start point.
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  const float ux = dx / len, uy = dy / len;
  const float rx = px - g.fx, ry = py - g.fy;
  const float along = rx * ux + ry * uy;
  const float across = ux * ry - uy * rx;
  float t = 0.0f;
  switch (g.style) {
    case vector::GradientStyle::Linear: t = along / len; break;
    case vector::GradientStyle::Radial: t = std::sqrt(rx * rx + ry * ry) / len; break;
    case vector::GradientStyle::Angle:
      // atan2 covers half a turn either way, so t lands in -0.5..0.5 and the negative half is
      // moved up by one turn: a quarter turn backwards, -0.25, becomes 0.75.
      t = std::fmod(std::atan2(across, along) / (2.0f * std::numbers::pi_v<float>), 1.0f);
      if (t < 0.0f) t += 1.0f;
      break;
    case vector::GradientStyle::Reflected: t = std::abs(along) / len; break;
    case vector::GradientStyle::Diamond: t = (std::abs(across) + std::abs(along)) / len; break;
  }
  t = std::clamp(t, 0.0f, 1.0f);  // NaN stays NaN and picks the last stop below
  // Reversing after the clamp keeps the result in 0..1 and swaps which end colour fills the area
  // beyond each end of the axis.
  return g.reverse ? 1.0f - t : t;
}

// Finds the first stop at or after t by a linear scan and blends from the stop before it, so the
// stops must be in ascending order of location. Two stops at one location make a hard edge: with
// stops at 0, 0.5, 0.5 and 1, t = 0.5 takes the second stop's colour and anything just above it
// starts from the third.
std::array<float, 4> render_stop_color(std::span<const RenderStop> stops, float t) {
  if (stops.empty()) return {0, 0, 0, 0};
  // Handling the front here means the loop can begin at 1 and look back to i - 1 without a bounds
  // test.
  if (stops.size() == 1 || t <= stops.front().location) return stops.front().rgba;
  for (size_t i = 1; i < stops.size(); ++i)
    if (stops[i].location >= t) {
      const RenderStop& a = stops[i - 1];
      const RenderStop& b = stops[i];
      const float span = b.location - a.location;
      // For stops at 0.2 and 0.6 and t = 0.3, f is 0.1 / 0.4 = 0.25. The guard avoids dividing by
      // a span that is not positive and falls back to the earlier stop's colour.
      const float f = span > 0.0f ? (t - a.location) / span : 0.0f;
      std::array<float, 4> out;
      for (size_t k = 0; k < 4; ++k) out[k] = a.rgba[k] + (b.rgba[k] - a.rgba[k]) * f;
      return out;
    }
  // Reached when t lies past the last stop or is NaN, since NaN fails each comparison above.
  return stops.back().rgba;
}

// Hashes the pixel's absolute coordinates, so the noise does not depend on the tile, thread or row
// kernel that paints it. The unsigned casts make negative coordinates and overflowing products
// wrap in a defined way.
float gradient_dither(int32_t x, int32_t y) {
  uint32_t h = (static_cast<uint32_t>(y) * 0x85ebca77u) ^ (static_cast<uint32_t>(x) * 0x9e3779b1u);
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  // The low 16 bits scale to 0..1, are centred on zero and shrink to at most half of one 8-bit
  // step either way, enough to break up banding without moving a channel by more than one level.
  return (static_cast<float>(h & 0xffffu) / 65535.0f - 0.5f) / 255.0f;
}

namespace {

// Source over backdrop with the mode's blend function; the destination alpha is never kept.
std::array<float, 4> composite(color::BlendMode mode, const std::array<float, 4>& d, const std::array<float, 4>& s,
                               float as) {
  // Normal and Dissolve use the source colour unchanged; the other modes compute a blended colour,
  // which counts only to the extent that the backdrop is present.
  const auto b = mode == color::BlendMode::Normal || mode == color::BlendMode::Dissolve
                     ? std::array<float, 3>{s[0], s[1], s[2]}
                     : color::blend_rgb(mode, {d[0], d[1], d[2]}, {s[0], s[1], s[2]});
  // The source alpha comes from the argument, already scaled by the caller, and s[3] is not read.
  // With as = 0.5 over d[3] = 0.5, ar is 0.75 and the blended, source and backdrop colours weigh
  // 0.25 each, a third apiece after the division.
  const float ar = as + (1.0f - as) * d[3];
  // Nothing on either side would divide by zero below, so the result is transparent black.
  if (ar <= 0.0f) return {0, 0, 0, 0};
  std::array<float, 4> out;
  for (int i = 0; i < 3; ++i) out[i] = (as * d[3] * b[i] + as * (1.0f - d[3]) * s[i] + (1.0f - as) * d[3] * d[i]) / ar;
  out[3] = ar;
  return out;
}

// Gives the selection strength of one pixel from the first sample of its selection pixel. No
// selection means full strength.
float coverage_at(const raster::Surface* selection, const raster::SharedTile* tile, size_t index) {
  if (!selection) return 1.0f;
  // A selection stores no tile where it is uniform, so a missing tile reads the surface's default
  // pixel, at offset 0 whatever the index.
  const std::span<const uint8_t> bytes = tile ? (*tile)->bytes() : std::span<const uint8_t>(selection->default_pixel);
  const size_t bpp = raster::bytes_per_pixel(selection->format);
  const size_t off = tile ? index * bpp : 0;
  // An offset past the end of the bytes counts as unselected instead of reading out of range.
  return off < bytes.size() ? raster::decode_sample(bytes.subspan(off), selection->format.sample, 0) : 0.0f;
}

// The ramp's constants for one paint, computed once with the same operations gradient_paint_t and
// render_stop_color use per pixel, so that the row kernels below give the same bits.
struct RampSetup {
  // The start point, the unit direction and the floored axis length, as gradient_paint_t derives
  // them.
  float fx, fy, ux, uy, len;
  vector::GradientStyle style;
  bool reverse, dither;
  // A view, not a copy: the caller's stops must outlive this setup.
  std::span<const RenderStop> stops;
  std::vector<std::array<float, 4>> delta;  // b.rgba - a.rgba for each segment ending at stop i (i >= 1)
  std::vector<float> span;                  // b.location - a.location, likewise
};

// Also accepts an empty stop list, which leaves both segment tables empty; the row kernels
// themselves need at least one stop.
RampSetup ramp_setup(const GradientPaint& g, std::span<const RenderStop> stops) {
  RampSetup r;
  const float dx = g.tx - g.fx, dy = g.ty - g.fy;
  r.len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  r.ux = dx / r.len;
  r.uy = dy / r.len;
  r.fx = g.fx;
  r.fy = g.fy;
  r.style = g.style;
  r.reverse = g.reverse;
  r.dither = g.dither;
  r.stops = stops;
  // Sized like the stops so that one index serves both; entry 0 stays zero because no segment ends
  // at the first stop.
  r.delta.resize(stops.size());
  r.span.resize(stops.size());
  for (size_t i = 1; i < stops.size(); ++i) {
    for (size_t k = 0; k < 4; ++k) r.delta[i][k] = stops[i].rgba[k] - stops[i - 1].rgba[k];
    r.span[i] = stops[i].location - stops[i - 1].location;
  }
  return r;
}

#if defined(__x86_64__)
// Eight pixels of one row at once for the styles without angles; blends where the scalar code
// branches, and no fused multiply-adds, so each lane rounds exactly as gradient_paint_t,
// render_stop_color and gradient_dither do. Writes the finished RGBA8 pixels of every group of eight
// whose colours are all opaque and returns, per group, whether it did; a group with any translucent
// lane is left to the caller, which composites it pixel by pixel.
[[gnu::target("avx2")]] void ramp_row_avx2(const RampSetup& r, int32_t x0, int32_t y, size_t groups, uint8_t* out,
                                           uint8_t* written) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 ux = _mm256_set1_ps(r.ux), uy = _mm256_set1_ps(r.uy), len = _mm256_set1_ps(r.len);
  // The half is added before the start is subtracted, in the same order as the scalar path.
  // Regrouping these would change the rounding and could show as a seam between vector and scalar
  // pixels.
  const float ry_s = (static_cast<float>(y) + 0.5f) - r.fy;
  const __m256 ry = _mm256_set1_ps(ry_s);
  // These products depend on the row alone, so they are taken out of the loop over groups.
  const __m256 ry_uy = _mm256_mul_ps(ry, uy), ux_ry = _mm256_mul_ps(ux, ry), ry2 = _mm256_mul_ps(ry, ry);
  // Only the sign bit is set, so andnot with this value clears the sign of a lane and gives its
  // absolute value.
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i yhash = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(y) * 0x85ebca77u));
  // Must be at least 1: front and back are read unconditionally, and n - 1 below would wrap for an
  // empty list.
  const size_t n = r.stops.size();
  const RenderStop& front = r.stops.front();
  const RenderStop& back = r.stops.back();
  const __m256 front_loc = _mm256_set1_ps(front.location);
  for (size_t g = 0; g < groups; ++g) {
    const int32_t xg = x0 + static_cast<int32_t>(g * 8);
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(xg), lane);
    const __m256 px = _mm256_add_ps(_mm256_cvtepi32_ps(xi), _mm256_set1_ps(0.5f));
    const __m256 rx = _mm256_sub_ps(px, _mm256_set1_ps(r.fx));
    __m256 t;
    switch (r.style) {
      case vector::GradientStyle::Radial:
        t = _mm256_div_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(rx, rx), ry2)), len);
        break;
      case vector::GradientStyle::Reflected: {
        const __m256 along = _mm256_add_ps(_mm256_mul_ps(rx, ux), ry_uy);
        t = _mm256_div_ps(_mm256_andnot_ps(sign, along), len);
        break;
      }
      case vector::GradientStyle::Diamond: {
        const __m256 along = _mm256_add_ps(_mm256_mul_ps(rx, ux), ry_uy);
        const __m256 across = _mm256_sub_ps(ux_ry, _mm256_mul_ps(uy, rx));
        t = _mm256_div_ps(_mm256_add_ps(_mm256_andnot_ps(sign, across), _mm256_andnot_ps(sign, along)), len);
        break;
      }
      // Linear. Angle would land here too and come out as a linear ramp, so the caller keeps that
      // style on the scalar path.
      default: t = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(rx, ux), ry_uy), len); break;
    }
    // std::clamp(t, 0, 1): NaN passes through both tests.
    t = _mm256_blendv_ps(t, zero, _mm256_cmp_ps(t, zero, _CMP_LT_OQ));
    t = _mm256_blendv_ps(t, one, _mm256_cmp_ps(one, t, _CMP_LT_OQ));
    if (r.reverse) t = _mm256_sub_ps(one, t);

    // The first stop at or after t ends the segment; none (or NaN) gives the last stop, t at or before
    // the first stop (or a single stop) the first one.
    __m256 c[4], a_loc = zero, span = zero, d[4] = {zero, zero, zero, zero};
    // Lanes that no stop reaches, past the end or NaN, keep this last colour.
    for (int k = 0; k < 4; ++k) c[k] = _mm256_set1_ps(back.rgba[k]);
    __m256 matched = zero;
    // Walks from the last stop down so that the lowest matching stop writes last and wins, as in
    // the scalar search. With stops at 0, 0.3, 0.6 and 1 and t = 0.2, segments 3, 2 and 1 match in
    // turn and segment 1 remains. A single stop skips the loop.
    for (size_t i = n - 1; i >= 1; --i) {
      const __m256 m = _mm256_cmp_ps(_mm256_set1_ps(r.stops[i].location), t, _CMP_GE_OQ);
      matched = _mm256_or_ps(matched, m);
      a_loc = _mm256_blendv_ps(a_loc, _mm256_set1_ps(r.stops[i - 1].location), m);
      span = _mm256_blendv_ps(span, _mm256_set1_ps(r.span[i]), m);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        c[k] = _mm256_blendv_ps(c[k], _mm256_set1_ps(r.stops[i - 1].rgba[k]), m);
        d[k] = _mm256_blendv_ps(d[k], _mm256_set1_ps(r.delta[i][k]), m);
      }
    }
    // Unmatched lanes still have a zero span here, so this may give infinity or NaN; the mask on
    // the next line turns those lanes to 0.
    __m256 f = _mm256_div_ps(_mm256_sub_ps(t, a_loc), span);
    f = _mm256_and_ps(f, _mm256_cmp_ps(span, zero, _CMP_GT_OQ));
    // A single stop colours each lane whatever t is, NaN included, which a comparison alone would
    // miss.
    const __m256 first = n == 1 ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : _mm256_cmp_ps(t, front_loc, _CMP_LE_OQ);
    // Lanes that have a segment and are not at or before the first stop; the others must not take
    // the interpolated value.
    const __m256 interp = _mm256_andnot_ps(first, matched);
    for (int k = 0; k < 4; ++k) {
      c[k] = _mm256_blendv_ps(c[k], _mm256_add_ps(c[k], _mm256_mul_ps(d[k], f)), interp);
      c[k] = _mm256_blendv_ps(c[k], _mm256_set1_ps(front.rgba[k]), first);
    }
    // One flag per group of eight. A NaN alpha fails the comparison and so sends the group to the
    // scalar path.
    written[g] = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_cmp_ps(c[3], one, _CMP_GE_OQ)) == 0xff);
    if (!written[g]) continue;
    if (r.dither) {
      // The low 32 bits of a signed and an unsigned product are equal, so this matches the
      // unsigned hash in gradient_dither.
      __m256i h = _mm256_xor_si256(yhash, _mm256_mullo_epi32(xi, _mm256_set1_epi32(static_cast<int32_t>(0x9e3779b1u))));
      h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 15));
      h = _mm256_mullo_epi32(h, _mm256_set1_epi32(0x2c1b3c6d));
      h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 12));
      // The mask leaves at most 65535, so the signed conversion is exact and cannot come out
      // negative.
      const __m256 u = _mm256_cvtepi32_ps(_mm256_and_si256(h, _mm256_set1_epi32(0xffff)));
      const __m256 noise =
          _mm256_div_ps(_mm256_sub_ps(_mm256_div_ps(u, _mm256_set1_ps(65535.0f)), _mm256_set1_ps(0.5f)), _mm256_set1_ps(255.0f));
      // Noise goes on the three colour channels only; alpha stays opaque.
      for (int k = 0; k < 3; ++k) {
        __m256 v = _mm256_add_ps(c[k], noise);
        v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
        c[k] = _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
      }
    }
    // encode_u8 on each channel: NaN and below zero store 0.
    __m256i px32 = _mm256_set1_epi32(static_cast<int32_t>(0xff000000u));
    for (int k = 0; k < 3; ++k) {
      // The operand order matters: max returns its second operand when either is NaN, which is how
      // NaN becomes zero.
      __m256 v = _mm256_min_ps(_mm256_max_ps(c[k], zero), one);
      // Adding a half before truncation rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
      v = _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
      px32 = _mm256_or_si256(px32, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 8 * k));
    }
    // Eight pixels of four bytes, stored unaligned because a clipped row can start at any pixel of
    // the tile.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g * 32), px32);
  }
}

// The same evaluation on sixteen pixels, with mask registers in place of blends. GCC 12 warns of the
// undefined source vector inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Here groups counts sixteens, but the flags in written still stand for eights, so it needs room
// for 2 * groups entries. As in the AVX2 kernel, there must be at least one stop and the style
// must not be Angle.
[[gnu::target("avx512f")]] void ramp_row_avx512(const RampSetup& r, int32_t x0, int32_t y, size_t groups,
                                                uint8_t* out, uint8_t* written) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  const __m512 ux = _mm512_set1_ps(r.ux), uy = _mm512_set1_ps(r.uy), len = _mm512_set1_ps(r.len);
  const __m512 ry = _mm512_set1_ps((static_cast<float>(y) + 0.5f) - r.fy);
  const __m512 ry_uy = _mm512_mul_ps(ry, uy), ux_ry = _mm512_mul_ps(ux, ry), ry2 = _mm512_mul_ps(ry, ry);
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i yhash = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(y) * 0x85ebca77u));
  const size_t n = r.stops.size();
  const RenderStop& front = r.stops.front();
  const RenderStop& back = r.stops.back();
  for (size_t g = 0; g < groups; ++g) {
    const int32_t xg = x0 + static_cast<int32_t>(g * 16);
    const __m512i xi = _mm512_add_epi32(_mm512_set1_epi32(xg), lane);
    const __m512 rx = _mm512_sub_ps(_mm512_add_ps(_mm512_cvtepi32_ps(xi), _mm512_set1_ps(0.5f)), _mm512_set1_ps(r.fx));
    __m512 t;
    switch (r.style) {
      case vector::GradientStyle::Radial:
        t = _mm512_div_ps(_mm512_sqrt_ps(_mm512_add_ps(_mm512_mul_ps(rx, rx), ry2)), len);
        break;
      case vector::GradientStyle::Reflected:
        t = _mm512_div_ps(_mm512_abs_ps(_mm512_add_ps(_mm512_mul_ps(rx, ux), ry_uy)), len);
        break;
      case vector::GradientStyle::Diamond: {
        const __m512 along = _mm512_add_ps(_mm512_mul_ps(rx, ux), ry_uy);
        const __m512 across = _mm512_sub_ps(ux_ry, _mm512_mul_ps(uy, rx));
        t = _mm512_div_ps(_mm512_add_ps(_mm512_abs_ps(across), _mm512_abs_ps(along)), len);
        break;
      }
      // Linear, the one style left once the caller has excluded Angle.
      default: t = _mm512_div_ps(_mm512_add_ps(_mm512_mul_ps(rx, ux), ry_uy), len); break;
    }
    // The blend takes its second source where the mask bit is set. Ordered comparisons are false
    // for NaN, so NaN lanes pass through unchanged.
    t = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(t, zero, _CMP_LT_OQ), t, zero);
    t = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(one, t, _CMP_LT_OQ), t, one);
    if (r.reverse) t = _mm512_sub_ps(one, t);

    const __mmask16 first = n == 1 ? __mmask16(0xffff) : _mm512_cmp_ps_mask(t, _mm512_set1_ps(front.location), _CMP_LE_OQ);
    // Neighbouring pixels mostly share one segment: when every lane does (or every lane is before the
    // first stop, or past the last), its constants are used as they are instead of being blended in
    // lane by lane. Either way each lane takes the values the blends would give it.
    int shared = -1;  // the segment's end stop, 0 for the last stop everywhere
    // Besides a positive end stop and 0, shared can be -2, each lane takes the first stop, or -1,
    // the lanes differ and need the blends. A group with only some lanes at the first stop stays
    // at -1.
    if (first == 0xffff) {
      shared = -2;
    } else if (first == 0) {
      // The first stop at or after t: lanes a stop does not reach are past it, so the first stop that
      // reaches any lane decides whether all share its segment.
      shared = 0;
      // With stops at 0, 0.5 and 1, lanes between 0.40 and 0.45 all match stop 1 and share its
      // segment. Lanes from 0.48 to 0.52 match it only in part, giving -1. If no stop reaches any
      // lane, shared stays 0.
      for (size_t i = 1; i < n; ++i) {
        const __mmask16 m = _mm512_cmp_ps_mask(_mm512_set1_ps(r.stops[i].location), t, _CMP_GE_OQ);
        if (m == 0) continue;
        shared = m == 0xffff ? static_cast<int>(i) : -1;
        break;
      }
    }
    __m512 c0, c1, c2, c3;
    if (shared == -2) {
      c0 = _mm512_set1_ps(front.rgba[0]), c1 = _mm512_set1_ps(front.rgba[1]), c2 = _mm512_set1_ps(front.rgba[2]),
      c3 = _mm512_set1_ps(front.rgba[3]);
    } else if (shared == 0) {
      c0 = _mm512_set1_ps(back.rgba[0]), c1 = _mm512_set1_ps(back.rgba[1]), c2 = _mm512_set1_ps(back.rgba[2]),
      c3 = _mm512_set1_ps(back.rgba[3]);
    } else if (shared > 0) {
      const size_t i = static_cast<size_t>(shared);
      const RenderStop& a = r.stops[i - 1];
      // One span serves the whole group, so an ordinary branch does the guard that the mixed case
      // needs a mask for.
      const __m512 f = r.span[i] > 0.0f ? _mm512_div_ps(_mm512_sub_ps(t, _mm512_set1_ps(a.location)), _mm512_set1_ps(r.span[i]))
                                        : zero;
      c0 = _mm512_add_ps(_mm512_set1_ps(a.rgba[0]), _mm512_mul_ps(_mm512_set1_ps(r.delta[i][0]), f));
      c1 = _mm512_add_ps(_mm512_set1_ps(a.rgba[1]), _mm512_mul_ps(_mm512_set1_ps(r.delta[i][1]), f));
      c2 = _mm512_add_ps(_mm512_set1_ps(a.rgba[2]), _mm512_mul_ps(_mm512_set1_ps(r.delta[i][2]), f));
      c3 = _mm512_add_ps(_mm512_set1_ps(a.rgba[3]), _mm512_mul_ps(_mm512_set1_ps(r.delta[i][3]), f));
    } else {
      c0 = _mm512_set1_ps(back.rgba[0]), c1 = _mm512_set1_ps(back.rgba[1]), c2 = _mm512_set1_ps(back.rgba[2]),
      c3 = _mm512_set1_ps(back.rgba[3]);
      __m512 d0 = zero, d1 = zero, d2 = zero, d3 = zero, a_loc = zero, span = zero;
      __mmask16 matched = 0;
      // Descending for the same reason as in the AVX2 kernel: the earliest matching stop has to
      // write last.
      for (size_t i = n - 1; i >= 1; --i) {
        const __mmask16 m = _mm512_cmp_ps_mask(_mm512_set1_ps(r.stops[i].location), t, _CMP_GE_OQ);
        matched |= m;
        const RenderStop& a = r.stops[i - 1];
        a_loc = _mm512_mask_blend_ps(m, a_loc, _mm512_set1_ps(a.location));
        span = _mm512_mask_blend_ps(m, span, _mm512_set1_ps(r.span[i]));
        c0 = _mm512_mask_blend_ps(m, c0, _mm512_set1_ps(a.rgba[0]));
        c1 = _mm512_mask_blend_ps(m, c1, _mm512_set1_ps(a.rgba[1]));
        c2 = _mm512_mask_blend_ps(m, c2, _mm512_set1_ps(a.rgba[2]));
        c3 = _mm512_mask_blend_ps(m, c3, _mm512_set1_ps(a.rgba[3]));
        d0 = _mm512_mask_blend_ps(m, d0, _mm512_set1_ps(r.delta[i][0]));
        d1 = _mm512_mask_blend_ps(m, d1, _mm512_set1_ps(r.delta[i][1]));
        d2 = _mm512_mask_blend_ps(m, d2, _mm512_set1_ps(r.delta[i][2]));
        d3 = _mm512_mask_blend_ps(m, d3, _mm512_set1_ps(r.delta[i][3]));
      }
      // Integer promotion widens the complement, so the cast brings the result back to sixteen
      // lanes.
      const __mmask16 interp = static_cast<__mmask16>(matched & ~first);
      // Lanes whose span is not positive get f = 0 directly, and their division result is never
      // used.
      const __m512 f = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(span, zero, _CMP_GT_OQ), _mm512_sub_ps(t, a_loc), span);
      // Lanes outside interp keep their colour: the last stop's where nothing matched, or one
      // replaced just below where the first stop applies.
      c0 = _mm512_mask_add_ps(c0, interp, c0, _mm512_mul_ps(d0, f));
      c1 = _mm512_mask_add_ps(c1, interp, c1, _mm512_mul_ps(d1, f));
      c2 = _mm512_mask_add_ps(c2, interp, c2, _mm512_mul_ps(d2, f));
      c3 = _mm512_mask_add_ps(c3, interp, c3, _mm512_mul_ps(d3, f));
      c0 = _mm512_mask_blend_ps(first, c0, _mm512_set1_ps(front.rgba[0]));
      c1 = _mm512_mask_blend_ps(first, c1, _mm512_set1_ps(front.rgba[1]));
      c2 = _mm512_mask_blend_ps(first, c2, _mm512_set1_ps(front.rgba[2]));
      c3 = _mm512_mask_blend_ps(first, c3, _mm512_set1_ps(front.rgba[3]));
    }
    const bool opaque = _mm512_cmp_ps_mask(c3, one, _CMP_GE_OQ) == 0xffff;
    // Both halves share one verdict, so a single translucent pixel sends all sixteen to the
    // caller's scalar path.
    written[2 * g] = written[2 * g + 1] = static_cast<uint8_t>(opaque);
    if (!opaque) continue;
    __m512 c[3] = {c0, c1, c2};
    if (r.dither) {
      // Same hash and noise as the scalar dither; any change to the constants or shifts has to be
      // made in all three places.
      __m512i h = _mm512_xor_si512(yhash, _mm512_mullo_epi32(xi, _mm512_set1_epi32(static_cast<int32_t>(0x9e3779b1u))));
      h = _mm512_xor_si512(h, _mm512_srli_epi32(h, 15));
      h = _mm512_mullo_epi32(h, _mm512_set1_epi32(0x2c1b3c6d));
      h = _mm512_xor_si512(h, _mm512_srli_epi32(h, 12));
      const __m512 u = _mm512_cvtepi32_ps(_mm512_and_si512(h, _mm512_set1_epi32(0xffff)));
      const __m512 noise = _mm512_div_ps(_mm512_sub_ps(_mm512_div_ps(u, _mm512_set1_ps(65535.0f)), _mm512_set1_ps(0.5f)),
                                         _mm512_set1_ps(255.0f));
      for (__m512& v : c) {
        v = _mm512_add_ps(v, noise);
        v = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, zero, _CMP_LT_OQ), v, zero);
        v = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(one, v, _CMP_LT_OQ), v, one);
      }
    }
    __m512i px32 = _mm512_set1_epi32(static_cast<int32_t>(0xff000000u));
    for (int k = 0; k < 3; ++k) {
      // Zero is the second operand of max so that NaN is stored as 0, as in the AVX2 kernel.
      __m512 v = _mm512_min_ps(_mm512_max_ps(c[k], zero), one);
      v = _mm512_add_ps(_mm512_mul_ps(v, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f));
      px32 = _mm512_or_si512(px32, _mm512_slli_epi32(_mm512_cvttps_epi32(v), static_cast<unsigned>(8 * k)));
    }
    _mm512_storeu_si512(out + g * 64, px32);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

// Works in three phases: list the tiles the rectangle touches, compute each in parallel into its
// own slot, then insert the results on the calling thread. The surface's tile map is only read
// while the tasks run, so they need no lock.
void paint_gradient_region(raster::Surface& surface, const geom::Rect& rect, const GradientPaint& paint,
                           std::span<const RenderStop> stops, const raster::Surface* selection,
                           raster::VectorLevel level) {
  if (rect.empty()) return;
  // NaN is tested first because clamp would let it through; it counts as zero opacity and paints
  // nothing.
  const float opacity = std::isnan(paint.opacity) ? 0.0f : std::clamp(paint.opacity, 0.0f, 1.0f);
  if (!(opacity > 0.0f)) return;
  const raster::PixelFormat format = surface.format;
  const size_t n = raster::samples_per_pixel(format);
  const size_t bpp = raster::bytes_per_pixel(format);
  const bool rgb8 = format.sample == raster::SampleType::U8 && format.mode == raster::ColorMode::Rgb;
  // The fast path needs each pixel to get the ramp colour at full strength, so a selection,
  // reduced opacity, another blend mode or another format rules it out.
  const bool whole_rgba8 = rgb8 && format.alpha && !selection && opacity >= 1.0f && paint.mode == color::BlendMode::Normal;

  std::vector<raster::TileKey> keys;
  const raster::TileKey first = raster::tile_key_of(rect.x0, rect.y0);
  // The rectangle's far edges are exclusive, so the last pixel inside is one less; without the
  // subtraction an edge on a tile border would add an untouched row or column of tiles.
  const raster::TileKey last = raster::tile_key_of(rect.x1 - 1, rect.y1 - 1);
  for (int32_t ty = first.ty; ty <= last.ty; ++ty)
    for (int32_t tx = first.tx; tx <= last.tx; ++tx) keys.push_back({tx, ty});
  // One slot per key, written only by that key's task. A slot left empty means the tile did not
  // change.
  std::vector<std::optional<raster::SharedTile>> done(keys.size());

  const RampSetup ramp = ramp_setup(paint, stops);
  // Both kernels read the first and last stop and have no arctangent, so an empty ramp or the
  // Angle style stays scalar. The requested level can lower the one used but not raise it above
  // the best level reported.
  const raster::VectorLevel vector_level = whole_rgba8 && !stops.empty() && paint.style != vector::GradientStyle::Angle
                                               ? std::min(level, raster::best_vector_level())
                                               : raster::VectorLevel::Scalar;
  // Fetched on the calling thread and installed in each task by a scope, so that colour
  // conversions on worker threads use the caller's transform.
  const color::DisplayTransformRef display = color::current_display_transform();
  tbb::parallel_for(size_t{0}, keys.size(), [&](size_t i) {
    const color::DisplayTransformScope scope(display);
    const raster::TileKey key = keys[i];
    const geom::Rect area = raster::tile_area(key);
    const geom::Rect clip = geom::rect_intersect(area, rect);
    // Stays null both without a selection and where the selection has no tile here; coverage_at
    // tells the two apart.
    const raster::SharedTile* sel_tile = nullptr;
    if (selection) {
      auto it = selection->tiles.find(key);
      if (it != selection->tiles.end()) sel_tile = &it->second;
    }
    raster::SharedTile tile;
    std::span<uint8_t> bytes;
    if (whole_rgba8) {
      // Full strength over RGBA8: opaque ramp colours replace the pixel outright, eight at a time where
      // the vector unit allows; translucent ones go over it exactly as below. A tile the rectangle
      // covers whole and that others share is written into fresh memory, reading the old bytes from the
      // shared tile, instead of being copied first and then overwritten.
      auto it = surface.tiles.find(key);
      // Holds a reference to the old tile so that src_base stays valid while its pixels are read.
      raster::SharedTile old;
      const uint8_t* src_base = nullptr;
      // Fresh memory is allowed only when the clip covers the whole tile, because pixels outside
      // the clip would otherwise keep undefined bytes.
      if (clip == area && it != surface.tiles.end() && !it->second.unique()) {
        old = it->second;
        tile = raster::SharedTile::uninitialised(raster::tile_byte_size(format));
        bytes = raster::unshare_tile(tile);
        src_base = old->data();
      } else {
        // A partly covered tile must keep its other pixels, so it starts from the existing
        // contents or the default tile. Source and destination are then the same bytes, which
        // works because each pixel is decoded before it is written.
        tile = it != surface.tiles.end() ? it->second : raster::new_default_tile(surface);
        bytes = raster::unshare_tile(tile);
        src_base = bytes.data();
      }
      // If the ramp is fully transparent across the clip this stays false and the tile is dropped,
      // leaving the surface as it was.
      bool painted = false;
      const size_t width = static_cast<size_t>(clip.x1 - clip.x0);
      std::array<uint8_t, kTileSize / 8> written{};
      for (int32_t y = clip.y0; y < clip.y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        const size_t off = (static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(clip.x0 - area.x0)) * 4;
        uint8_t* dst = bytes.data() + off;
        const uint8_t* src = src_base + off;
        size_t groups = 0;
#if defined(__x86_64__)
        if (vector_level == raster::VectorLevel::Avx512) {
          // Counted in eights to match the flags. A width of 250 gives 15 sixteens, hence 30
          // groups covering 240 pixels, and the last 10 go through the scalar loop.
          groups = width / 16 * 2;
          ramp_row_avx512(ramp, clip.x0, y, groups / 2, dst, written.data());
        } else if (vector_level == raster::VectorLevel::Avx2) {
          groups = width / 8;
          ramp_row_avx2(ramp, clip.x0, y, groups, dst, written.data());
        }
#endif
        // The scalar version of one pixel, for groups a kernel declined, the tail of a row, and
        // whole rows when no vector level is in use.
        auto pixel = [&](size_t j) {
          const int32_t x = clip.x0 + static_cast<int32_t>(j);
          std::array<float, 4> c = render_stop_color(stops, gradient_paint_t(paint, static_cast<float>(x) + 0.5f, py));
          if (paint.dither) {
            const float noise = gradient_dither(x, y);
            for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
          }
          std::array<float, 4> r;
          if (c[3] >= 1.0f) {
            r = {c[0], c[1], c[2], 1.0f};
            painted = true;
          } else {
            std::array<float, 4> d;
            // Reads from src, not dst: for a fresh tile dst still holds uninitialised bytes.
            raster::decode_run(raster::SampleType::U8, src + j * 4, d.data(), 4);
            r = c[3] > 0.0f ? composite(paint.mode, d, c, c[3]) : d;  // nothing drawn keeps the bytes
            painted = painted || c[3] > 0.0f;
          }
          // Stores even when nothing was drawn, since in a fresh tile this is what carries the old
          // pixel over.
          raster::encode_run(raster::SampleType::U8, r.data(), dst + j * 4, 4);
        };
        // A declined group has had none of its pixels written, so all eight are evaluated again
        // here.
        for (size_t g = 0; g < groups; ++g) {
          if (written[g]) {
            painted = true;
          } else {
            for (size_t j = g * 8; j < g * 8 + 8; ++j) pixel(j);
          }
        }
        // With no vector level groups is 0 and this loop covers the whole row.
        for (size_t j = groups * 8; j < width; ++j) pixel(j);
      }
      if (painted) done[i] = std::move(tile);
      return;
    }
    std::array<float, 8> samples{}, encoded{};
    for (int32_t y = clip.y0; y < clip.y1; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      for (int32_t x = clip.x0; x < clip.x1; ++x) {
        const size_t index = static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(x - area.x0);
        // Selection strength and opacity multiply: 0.5 coverage at 0.8 opacity gives 0.4, which
        // the stop's own alpha then scales further.
        const float weight = coverage_at(selection, sel_tile, index) * opacity;
        // Written as a negated test so that a NaN weight is skipped too; it also saves evaluating
        // the ramp outside the selection.
        if (!(weight > 0.0f)) continue;
        std::array<float, 4> s = render_stop_color(stops, gradient_paint_t(paint, static_cast<float>(x) + 0.5f, py));
        if (paint.dither) {
          const float noise = gradient_dither(x, y);
          for (int k = 0; k < 3; ++k) s[k] = std::clamp(s[k] + noise, 0.0f, 1.0f);
        }
        const float as = weight * s[3];
        if (!(as > 0.0f)) continue;
        // The tile is fetched and unshared at the first pixel that really changes, so a tile the
        // selection or a transparent ramp leaves alone is neither created nor copied. Empty bytes
        // serve as the marker for this.
        if (bytes.empty()) {
          auto it = surface.tiles.find(key);
          tile = it != surface.tiles.end() ? it->second : raster::new_default_tile(surface);
          bytes = raster::unshare_tile(tile);
        }
        uint8_t* px = bytes.data() + index * bpp;
        raster::decode_run(format.sample, px, samples.data(), n);
        std::array<float, 4> d;
        if (rgb8) {
          // A format without alpha counts as an opaque backdrop.
          d = {samples[0], samples[1], samples[2], format.alpha ? samples[3] : 1.0f};
        } else {
          const color::Rgba c = color::pixel_to_rgba(format, std::span<const float>(samples.data(), n));
          d = {c[0], c[1], c[2], c[3]};
        }
        // Full strength in Normal mode replaces the colour outright; compositing would give the
        // same colour up to rounding, after needless arithmetic.
        std::array<float, 4> r = as >= 1.0f && (paint.mode == color::BlendMode::Normal)
                                     ? std::array<float, 4>{s[0], s[1], s[2], 1.0f}
                                     : composite(paint.mode, d, s, as);
        // The backdrop's alpha is kept because the format has nowhere to store a new one.
        if (!format.alpha) r[3] = d[3];
        size_t count = 0;
        if (rgb8) {
          // Four values are copied in either case, and count decides whether the fourth is stored.
          std::copy_n(r.begin(), 4, encoded.begin());
          count = format.alpha ? 4 : 3;
        } else {
          count = encode_color_for_mode(format.alpha, format.mode, r[0], r[1], r[2], r[3], encoded);
        }
        // Taking the smaller count keeps the write within the pixel's own samples.
        raster::encode_run(format.sample, encoded.data(), px, std::min(n, count));
      }
    }
    if (!bytes.empty()) done[i] = std::move(tile);
  });
  // Runs after the parallel loop has finished, because inserting changes the tile map that the
  // tasks search.
  for (size_t i = 0; i < keys.size(); ++i)
    if (done[i]) raster::insert_tile(surface, keys[i], std::move(*done[i]));
}

}  // namespace qv::edit
