// Coverage of one round dab.
#include "paint/dab_mask.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "paint/round_dab_row.hpp"

namespace qv::paint {
namespace {

constexpr int64_t kParallelRowsArea = int64_t{1} << 18;

// Brush noise: a grain fixed to document pixels, the same for every stroke.
float noise_at(int32_t px, int32_t py) {
  const uint64_t key =
      ((static_cast<uint64_t>(static_cast<uint32_t>(px)) << 32) | static_cast<uint32_t>(py)) ^
      0x78c2590a171e1bc3ull;
  return static_cast<float>(splitmix64(key) >> 40) / 16777216.0f;
}

// Runs `row` for every row; the rows of a large dab are shared out on the pool (each writes only its own
// row, so the result is the same on any number of threads).
template <typename Row>
void each_row(int64_t w, int64_t h, const Row& row) {
  if (w * h < kParallelRowsArea) {
    for (int64_t j = 0; j < h; ++j) row(j);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, h, 8), [&](const tbb::blocked_range<int64_t>& r) {
    for (int64_t j = r.begin(); j < r.end(); ++j) row(j);
  });
}

// Bilinear value of a pyramid level at (lx, ly) in texel units (texel centres at +0.5); texels outside
// the level count as 0.
double sample_level(const TipLevel& level, double lx, double ly) {
  const double fx0 = std::floor(lx), fy0 = std::floor(ly);
  const double fx = lx - fx0, fy = ly - fy0;
  const int64_t x0 = static_cast<int64_t>(fx0), y0 = static_cast<int64_t>(fy0);
  const int64_t w = static_cast<int64_t>(level.width), h = static_cast<int64_t>(level.height);
  auto texel = [&](int64_t x, int64_t y) {
    return x < 0 || y < 0 || x >= w || y >= h
               ? 0.0
               : static_cast<double>(level.values[static_cast<size_t>(y * w + x)]);
  };
  const double top = texel(x0, y0) + (texel(x0 + 1, y0) - texel(x0, y0)) * fx;
  const double bottom = texel(x0, y0 + 1) + (texel(x0 + 1, y0 + 1) - texel(x0, y0 + 1)) * fx;
  return top + (bottom - top) * fy;
}

}  // namespace

PreparedBrush prepare_brush_tip(const BrushSettings& settings) {
  PreparedBrush out{settings, nullptr, nullptr, nullptr};
  auto pyramid = [](const TipShape& tip) {
    return tip.sampled && tip.sampled->valid()
               ? std::make_shared<const TipMipChain>(build_tip_mipmaps(*tip.sampled))
               : nullptr;
  };
  out.main_tip = pyramid(settings.tip);
  if (settings.dual_brush.enabled) out.dual_tip = pyramid(settings.dual_brush.tip);
  const Texture& t = settings.texture;
  if (t.enabled) {
    FloatTile pattern;
    if (const GrayTile* tile = t.pattern.tile.get(); tile && tile->valid()) {
      pattern = {tile->width, tile->height, {}};
      pattern.samples.reserve(tile->data.size());
      for (uint16_t v : tile->data) pattern.samples.push_back(v / 65535.0f);
    } else {
      const ProceduralPattern& p = t.pattern.procedural;
      pattern = procedural_texture(p.style, p.size, p.seed);
    }
    const float b = std::clamp(t.brightness, -1.0f, 1.0f), c = std::clamp(t.contrast, -1.0f, 1.0f);
    // Brightness and contrast 0 leave the pattern exactly as it is (the formula would round).
    if (b != 0 || c != 0 || t.invert)
      for (float& x : pattern.samples) {
        const float v = std::clamp((x - 0.5f) * (1 + c) + 0.5f + b, 0.0f, 1.0f);
        x = t.invert ? 1 - v : v;
      }
    out.texture = std::make_shared<const FloatTile>(std::move(pattern));
  }
  return out;
}

float sample_texture(float scale, const FloatTile& pattern, int32_t px, int32_t py) {
  const float s = std::max(scale, 0.01f);
  const int64_t w = pattern.width, h = pattern.height;
  auto at = [&](int64_t x, int64_t y) {
    const int64_t xx = ((x % w) + w) % w, yy = ((y % h) + h) % h;
    return pattern.samples[static_cast<size_t>(yy * w + xx)];
  };
  if (s == 1.0f) return at(px, py);
  const double u = (px + 0.5) / s - 0.5, v = (py + 0.5) / s - 0.5;
  const double x0 = std::floor(u), y0 = std::floor(v);
  const float fx = static_cast<float>(u - x0), fy = static_cast<float>(v - y0);
  const int64_t ix = static_cast<int64_t>(x0), iy = static_cast<int64_t>(y0);
  const float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
  const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

float texture_blend(std::string_view mode, float a, float b, float c) {
  if (!(a > 0)) return 0;
  const float d = b * c + (1 - c), e = 1 - b;
  float r;
  if (mode == "subtract") {
    r = std::max(a - c * e, 0.0f);
  } else if (mode == "darken") {
    r = d == d ? std::min(a, d) : a;
  } else if (mode == "overlay") {
    r = a < 0.5f ? a + c * (2 * a * b - a) : a + c * (1 - 2 * e * (1 - a) - a);
  } else if (mode == "colorDodge") {
    r = a + c * (std::min(a / std::max(e, 0.001f), 1.0f) - a);
  } else if (mode == "colorBurn") {
    r = a + c * (1 - std::min((1 - a) / std::max(b, 0.001f), 1.0f) - a);
  } else if (mode == "linearBurn") {
    r = a + c * (std::max(b + a - 1, 0.0f) - a);
  } else if (mode == "hardMix") {
    r = a + c * ((b + a > 1 ? 1.0f : 0.0f) - a);
  } else if (mode == "linearHeight") {
    r = std::clamp((b - (1 - c * a)) * 4 + 0.5f, 0.0f, 1.0f) * a;
  } else if (mode == "height") {
    r = b >= 1 - c * a ? a : 0.0f;
  } else {  // multiply
    r = a * d;
  }
  return std::clamp(r, 0.0f, 1.0f);
}

geom::Rect dab_rect(const Dab& dab, bool sampled) {
  // A square bitmap may be rotated, so a sampled tip needs the diagonal.
  const double extent =
      sampled ? static_cast<double>(dab.radius * 1.4142135f) : static_cast<double>(dab.radius);
  const int32_t r = base::saturate_cast<int32_t>(std::ceil(extent));
  const int32_t cx = base::saturate_cast<int32_t>(std::floor(dab.x)),
                cy = base::saturate_cast<int32_t>(std::floor(dab.y));
  return {base::saturating_add_i32(cx, -int64_t{r} - 1), base::saturating_add_i32(cy, -int64_t{r} - 1),
          base::saturating_add_i32(cx, int64_t{r} + 2), base::saturating_add_i32(cy, int64_t{r} + 2)};
}

void render_dab_mask(const PreparedBrush& brush, const Dab& d, const geom::Rect& rect,
                     std::vector<float>& out, DabTip tip) {
  const BrushSettings& brush_settings = brush.settings;
  const bool main = tip == DabTip::Main;
  const Texture& texture = brush_settings.texture;
  const FloatTile* pattern = main && texture.each_tip && brush.texture ? brush.texture.get() : nullptr;
  const struct {
    float hardness;
    bool aliased, noise, wet_edges;
  } s{main ? brush_settings.hardness : brush_settings.dual_brush.hardness, main && brush_settings.aliased,
      main && brush_settings.noise, main && brush_settings.wet_edges};
  const int64_t w = rect.width(), h = rect.height();
  out.assign(static_cast<size_t>(w * h), 0.0f);
  if (w == 0 || h == 0) return;
  double cx = d.x, cy = d.y;
  if (s.aliased) {
    // Odd diameters centre on a pixel's middle, even ones on a pixel corner, so hard dabs are symmetric.
    const double diameter = std::round(2.0 * d.radius);
    const double n = std::isfinite(diameter) ? std::max(diameter, 1.0) : 1.0;
    if (std::fmod(n, 2.0) == 0.0) {
      cx = std::round(cx);
      cy = std::round(cy);
    } else {
      cx = std::floor(cx) + 0.5;
      cy = std::floor(cy) + 0.5;
    }
  }
  const bool project = main && d.projection_scale < 0.999f;
  const double k = project ? 1.0 / std::max(d.projection_scale, 0.05f) - 1.0 : 0.0;
  const double cp = std::cos(d.projection_angle), sp = std::sin(d.projection_angle);
  const double radius = d.radius;
  const double rho = std::min(1.0, std::max(static_cast<double>(d.roundness), 0.5 / radius));
  const double b = std::max(radius * rho, 0.5);
  const double core = std::clamp(static_cast<double>(s.hardness), 0.0, 1.0) * b;
  const bool falloff = b - core >= 0.001;
  const double ca = std::cos(d.angle), sa = std::sin(d.angle);
  const double outer = b + 0.5;
  const TipMipChain* sampled = main ? brush.main_tip.get() : brush.dual_tip.get();
  if (!s.aliased && !s.noise && !s.wet_edges && !project && !pattern && !sampled) {
    // The common soft or hard round dab: each row is cut to the span where q < b + 0.5 (q is quadratic
    // in the pixel's x), and the span is shaded a row at a time on the vector unit.
    const double qa = rho * rho * ca * ca + sa * sa;
    const float fouter = static_cast<float>(outer), fcore = static_cast<float>(core);
    const float inv = falloff ? static_cast<float>(1.0 / (b - core)) : 0.0f;
    const float frho = static_cast<float>(rho), fca = static_cast<float>(ca), fsa = static_cast<float>(sa);
    const float flow = d.flow;
    each_row(w, h, [&](int64_t j) {
      const double y_up = -(rect.y0 + j + 0.5 - cy);
      const double qb = 2 * y_up * ca * sa * (rho * rho - 1);
      const double qc = y_up * y_up * (rho * rho * sa * sa + ca * ca) - outer * outer;
      const double disc = qb * qb - 4 * qa * qc;
      if (!(disc >= 0)) return;
      const double root = std::sqrt(disc);
      // Pixel i has dx = x0 + i + 0.5 - cx; one pixel of margin each side, the shading decides the rest.
      const double base = rect.x0 + 0.5 - cx;
      const int64_t lo =
          std::max<int64_t>(0, static_cast<int64_t>(std::floor((-qb - root) / (2 * qa) - base)) - 1);
      const int64_t hi =
          std::min<int64_t>(w, static_cast<int64_t>(std::ceil((-qb + root) / (2 * qa) - base)) + 2);
      RoundRow shade{
          static_cast<float>(base), static_cast<float>(y_up), fca, fsa, frho, fouter, fcore, inv, flow};
      shade_round_row(shade, out.data() + j * w, lo, hi);
    });
    return;
  }
  // The round tip: anti-aliased edge one pixel wide, smoothstep from the hard core (or hard when aliased).
  auto round_coverage = [&](double q) {
    if (s.aliased) return q <= b ? 1.0 : 0.0;
    double c = std::clamp(outer - q, 0.0, 1.0);
    if (falloff && q > core) {
      const double z = std::clamp((q - core) / (b - core), 0.0, 1.0);
      c *= 1.0 - z * z * (3.0 - 2.0 * z);
    }
    return c;
  };
  // A sampled tip: the pyramid level where one texel covers about one pixel, read bilinearly.
  double w0 = 1, h0 = 1, tip_scale = 1;
  const TipLevel* level = nullptr;
  if (sampled) {
    w0 = static_cast<double>(sampled->front().width);
    h0 = static_cast<double>(sampled->front().height);
    const double m = std::max(w0, h0), diameter = 2.0 * radius;
    tip_scale = m / diameter;
    const double ratio = std::max(1.0, m / std::max(1.0, diameter * std::max(0.25, rho)));
    const double l = std::floor(std::log2(ratio));
    const size_t index =
        l >= static_cast<double>(sampled->size() - 1) ? sampled->size() - 1 : static_cast<size_t>(l);
    level = &(*sampled)[index];
  }
  each_row(w, h, [&](int64_t j) {
    const int32_t py = static_cast<int32_t>(rect.y0 + j);
    const double y_up = -(py + 0.5 - cy);
    float* row = out.data() + j * w;
    for (int64_t i = 0; i < w; ++i) {
      const int32_t px = static_cast<int32_t>(rect.x0 + i);
      double dx = px + 0.5 - cx, yy = y_up;
      if (project) {
        const double t = (cp * dx + sp * yy) * k;
        dx += cp * t;
        yy += sp * t;
      }
      double u = dx * ca + yy * sa, v = yy * ca - dx * sa;
      if (d.flip_x) u = -u;
      if (d.flip_y) v = -v;
      double c, o;
      if (sampled) {
        // The tip's larger side spans the dab's diameter; texels outside the level count as 0.
        const double tu = u * tip_scale + w0 / 2.0, tv = (-v / rho) * tip_scale + h0 / 2.0;
        if (tu < -1 || tv < -1 || tu > w0 + 1.0 || tv > h0 + 1.0 || !(tu == tu) || !(tv == tv)) continue;
        const double value = sample_level(*level, (tu / w0) * static_cast<double>(level->width) - 0.5,
                                          (tv / h0) * static_cast<double>(level->height) - 0.5);
        c = s.aliased ? (value >= 0.5 ? 1.0 : 0.0) : value;
        o = 1.0 - value;
      } else {
        const double q = std::sqrt((u * rho) * (u * rho) + v * v);
        if (!(q < outer)) continue;
        c = round_coverage(q);
        o = q / b;
      }
      if (c <= 0) continue;
      float cf = static_cast<float>(c);
      if (s.noise && cf < 1.0f) cf += ((noise_at(px, py) < cf ? 1.0f : 0.0f) - cf) * 0.7f;
      if (pattern)
        cf =
            texture_blend(texture.mode, cf, sample_texture(texture.scale, *pattern, px, py), d.texture_depth);
      if (s.wet_edges) {
        const float z = std::clamp((static_cast<float>(o) - 0.5f) * 2.0f, 0.0f, 1.0f);
        cf *= 0.5f + 0.5f * z * z * (3.0f - 2.0f * z);
      }
      row[i] = cf * d.flow;
    }
  });
}

}  // namespace qv::paint
