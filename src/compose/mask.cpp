// Feathered layer masks and their process-wide cache.
#include "compose/mask.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/hash.hpp"
#include "base/numeric.hpp"
#include "compose/lru_cache.hpp"
#include "compose/mask_blur.hpp"
#include "raster/box_blur.hpp"
#include "vector/coverage.hpp"
#include "vector/path.hpp"

namespace qv::compose {

namespace {

LruCache<raster::Surface>& mask_cache() {
  static auto* cache = new LruCache<raster::Surface>(kMaskCacheEntries);  // lives to the end of the process
  return *cache;
}

constexpr raster::PixelFormat kMaskFormat{raster::ColorMode::Grayscale, raster::SampleType::F32, false};

// Hashes the bit pattern, not the numeric value, so 0.0 and -0.0 give different keys although they
// compare equal.
void put_f32(base::SipHasher13& h, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  h.write(&bits, 4);
}
void put_f64(base::SipHasher13& h, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  h.write_u64(bits);
}
void put_i32(base::SipHasher13& h, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  h.write(b, 4);
}
void put_u8(base::SipHasher13& h, uint8_t v) { h.write(&v, 1); }
void put_point(base::SipHasher13& h, const geom::Point& p) {
  put_f64(h, p.x);
  put_f64(h, p.y);
}

// Every field of the vector mask, each with a fixed width, so two different masks never feed the same
// byte stream.
void put_vector_mask(base::SipHasher13& h, const std::optional<vector::VectorMask>& vm) {
  // The marker byte for an absent mask, 0xFF, differs from the 1 that opens a present one, so the
  // two cases part at the first byte.
  if (!vm) {
    put_u8(h, 0xFF);
    return;
  }
  put_u8(h, 1);
  put_u8(h, vm->enabled);
  put_u8(h, vm->linked);
  put_f32(h, vm->density);
  put_f32(h, vm->feather);
  put_u8(h, static_cast<uint8_t>(vm->path.fill_rule));
  put_u8(h, vm->path.inverted);
  // Both counts go in ahead of their lists; without them, subpaths of 1 and 2 knots could not be
  // told from 2 and 1 by length alone.
  h.write_u64(vm->path.subpaths.size());
  for (const auto& sp : vm->path.subpaths) {
    put_u8(h, sp.closed);
    put_u8(h, static_cast<uint8_t>(sp.op));
    h.write_u64(sp.knots.size());
    for (const auto& k : sp.knots) {
      put_point(h, k.anchor);
      put_point(h, k.in_ctrl);
      put_point(h, k.out_ctrl);
      put_u8(h, k.smooth);
    }
  }
}

// How far, in pixels, a feather can spread an edge: a feather of 2.5 gives ceil(7.5) + 2 = 10, and
// 0 still gives 2.
int64_t blur_margin(float feather) { return static_cast<int64_t>(std::ceil(3.0 * feather)) + 2; }

}  // namespace

// The finite test comes first because clamp would pass NaN through and turn infinity into 1000;
// both become 0 here.
float effective_feather(float feather) { return std::isfinite(feather) ? std::clamp(feather, 0.0f, 1000.0f) : 0.0f; }

void feather_plane(std::span<float> plane, uint32_t width, uint32_t height, float sigma) {
  // Written as a negated comparison so that a NaN sigma also returns early.
  if (width == 0 || height == 0 || !(sigma > 0.0f)) return;
  const double s = sigma;
  // Halving the box width gives the radius: sigma 2 has width floor(sqrt(17)) = 4, so r = 2 and
  // each mean covers 5 values. A sigma of 0.5 has width 1 and r = 0, which leaves the plane as it
  // is.
  const uint32_t r = base::saturate_cast<uint32_t>(raster::gaussian_box_width(s)) / 2;
  if (r == 0) return;
  std::vector<float> scratch;
  box_blur_lines(scratch, r, plane, width, height, width, LineIndex::Row);
  // For columns the line length is `height` and the line count is `width`; the last size stays the
  // row stride in both calls.
  box_blur_lines(scratch, r, plane, height, width, width, LineIndex::Column);
}

std::optional<raster::Surface> rasterize_layer_mask(const doc::Layer& layer, const geom::Rect& rect) {
  const bool vector_on = layer.vector_mask && layer.vector_mask->enabled;
  const bool pixel_on = layer.mask && layer.mask->enabled;
  const float S = vector_on ? effective_feather(layer.vector_mask->feather) : 0.0f;
  const float V = pixel_on ? effective_feather(layer.mask->feather) : 0.0f;
  // An enabled pixel mask without feather yields no surface on its own, but it is still multiplied
  // in when a vector mask is enabled. Returning here keeps such requests out of the cache and its
  // miss count.
  if (!vector_on && !(V > 0.0f)) return std::nullopt;

  // Whatever the result depends on must go into this key, or a stale surface would be returned
  // after an edit. Disabled masks are hashed too, so editing one costs a new rendering.
  base::SipHasher13 h;
  h.write_u64(layer.id);
  put_i32(h, rect.x0);
  put_i32(h, rect.y0);
  put_i32(h, rect.x1);
  put_i32(h, rect.y1);
  put_vector_mask(h, layer.vector_mask);
  if (layer.mask) {
    const doc::Mask& m = *layer.mask;
    put_u8(h, m.enabled);
    put_f32(h, m.density);
    put_f32(h, m.feather);
    put_u8(h, static_cast<uint8_t>(m.surface.format.mode));
    put_u8(h, static_cast<uint8_t>(m.surface.format.sample));
    put_u8(h, m.surface.format.alpha);
    for (float v : raster::default_pixel_values(m.surface)) put_f32(h, v);
    // Tile ids are never reused, so the key follows the mask's pixels without reading them.
    for (const auto& [key, tile] : m.surface.tiles) {
      put_i32(h, key.tx);
      put_i32(h, key.ty);
      h.write_u64(raster::tile_id(tile));
    }
  }
  const uint64_t key = h.finish();

  if (std::optional<raster::Surface> kept = mask_cache().find(key)) return kept;

  // Outside value: the vector mask far from its path, times the pixel mask's default value.
  float v = 1.0f;
  if (vector_on) {
    // Samples one pixel a million units up and left of the rectangle: an origin of 0 gives
    // -1000000 to -999999. The 64-bit arithmetic with saturation keeps extreme origins from
    // overflowing.
    const geom::Rect far{base::saturate_i32(int64_t{rect.x0} - 1000000),
                         base::saturate_i32(int64_t{rect.y0} - 1000000), 0, 0};
    const geom::Rect one{far.x0, far.y0, base::saturate_i32(int64_t{far.x0} + 1),
                         base::saturate_i32(int64_t{far.y0} + 1)};
    v = vector::vector_mask_coverage(*layer.vector_mask, one)[0];
  }
  // Kept before the pixel mask's default is multiplied in, because the choice of region below
  // needs the vector mask's far value alone.
  const float vf = v;
  if (pixel_on) {
    const std::vector<float> d = raster::default_pixel_values(layer.mask->surface);
    const float L = d.empty() ? 1.0f : d[0];
    // Density pulls the value towards 1: a default of 0 at density 0.75 gives 1 - 1 * 0.75 = 0.25.
    v = (1.0f - (1.0f - L) * layer.mask->density) * v;
  }

  geom::Rect B;
  if (vector_on) {
    if (auto pb = vector::path_bounds(layer.vector_mask->path)) {
      auto f = [](double x) { return base::saturate_cast<int32_t>(std::floor(x)); };
      auto c = [](double x) { return base::saturate_cast<int32_t>(std::ceil(x)); };
      // Rounds outwards, then adds two pixels: bounds from 3.4 to 9.2 become 1 to 12.
      B = {base::saturate_i32(int64_t{f(pb->x0)} - 2), base::saturate_i32(int64_t{f(pb->y0)} - 2),
           base::saturate_i32(int64_t{c(pb->x1)} + 2), base::saturate_i32(int64_t{c(pb->y1)} + 2)};
      if (!B.empty()) B = geom::rect_grown(B, blur_margin(S));
    }
  }
  // When the vector mask is 0 far from its path, the product is 0 there whatever was painted, so
  // the painted area need not widen the region.
  if (pixel_on && vf > 0.0f) {
    geom::Rect M = raster::surface_content_bounds(layer.mask->surface);
    if (!M.empty()) {
      M = geom::rect_grown(M, blur_margin(V));
      B = B.empty() ? M : geom::rect_union(B, M);
    }
  }
  // Clipping comes before the blur, which repeats the values at line ends, so pixels near an edge
  // can depend on `rect`; that is one reason the rectangle is part of the key.
  const geom::Rect R = geom::rect_intersect(B, rect);

  const float outside[1] = {v};
  raster::Surface out = raster::new_surface_with_default(kMaskFormat, outside);
  if (!R.empty()) {
    const auto w = static_cast<uint32_t>(R.width());
    const auto hgt = static_cast<uint32_t>(R.height());
    std::vector<float> plane;
    if (vector_on) {
      const auto cov = vector::vector_mask_coverage(*layer.vector_mask, R);
      plane.assign(cov.begin(), cov.end());
    } else {
      // Ones are the neutral factor for the product below; S is 0 in this case, so the next blur
      // returns at once.
      plane.assign(size_t{w} * hgt, 1.0f);
    }
    feather_plane(plane, w, hgt, S);
    if (pixel_on) {
      std::vector<float> m;
      doc::read_mask_region(*layer.mask, R, m);
      if (m.size() == plane.size()) {
        // Each mask is blurred by its own feather before the multiplication; blurring the product
        // instead would mix the two feathers.
        feather_plane(m, w, hgt, V);
        for (size_t i = 0; i < plane.size(); ++i) plane[i] *= m[i];
      }
    }
    // The region is bounded by the canvas a caller passes; a refusal leaves the constant surface.
    (void)raster::write_region(out, R, plane);
  }

  // Constant surfaces from an empty region are stored as well, so a repeated request for one is
  // also a hit.
  mask_cache().insert(key, out);
  return out;
}

// Drops the entries but leaves the miss count running, so a test should compare differences in the
// count.
void mask_cache_clear() { mask_cache().clear(); }

size_t mask_cache_size() {
  return mask_cache().size();
}

// Counts stores, not failed lookups: two threads that render the same key at once add 2.
uint64_t mask_cache_misses() {
  return mask_cache().misses();
}

}  // namespace qv::compose
