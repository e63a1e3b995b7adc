/*
 * Turns a layer's rendered pixels and its filter mask into one filter-effects entry of separately
 * compressed planes. The layer is converted to the export format, read over its content bounds
 * grown by the given rectangle, cleaned up where transparent, quantised, split into planes and
 * encoded one by one. The mask follows the same path over its own rectangle. If a pixel or mask
 * read fails on the way, no entry is returned instead of a partial one.
 */
#include "io/psd/filter_cache.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "io/psd/planes.hpp"

namespace qv::io {
namespace {

// The entry holds 24 + 2 = 26 plane slots, numbered 0 to 25, so transparency takes the last one.
constexpr uint32_t kMaxChannels = 24;
constexpr size_t kTransparencySlot = 25;

// An empty `r0` must not stretch the bounds towards its coordinates. `a` is not tested, so callers
// pass one that is not empty. For example, (10, 10, 20, 20) grown by (0, 0, 15, 15) gives (0, 0,
// 20, 20).
geom::Rect grown(const geom::Rect& a, const geom::Rect& r0) {
  if (r0.empty()) return a;
  return {std::min(a.x0, r0.x0), std::min(a.y0, r0.y0), std::max(a.x1, r0.x1), std::max(a.y1, r0.y1)};
}

// PSD order is top, left, bottom, right, so y comes before x.
psd::PsdRect psd_rect(const geom::Rect& r) { return {r.y0, r.x0, r.y1, r.x1}; }

uint16_t depth_of(raster::SampleType s) { return uint16_t(8 * raster::bytes_per_sample(s)); }

// RLE (4-byte row counts) at 8 and 16 bits, ZIP with prediction at 32; raw when that cannot encode.
psd::FilterPlane encode_plane(const std::vector<uint8_t>& plane, const geom::Rect& r, raster::SampleType sample) {
  const uint16_t depth = depth_of(sample);
  const psd::ChannelLayout layout{1, uint64_t(r.width()), uint64_t(r.height()), depth, true};
  const psd::Compression preferred = psd::Compression::of(
      sample == raster::SampleType::F32 ? psd::CompressionKind::ZipPrediction : psd::CompressionKind::Rle);
  // The compression returned is the one that succeeded, so a plane's tag matches its bytes.
  if (auto encoded = psd::encode_channel_data(preferred, plane, layout)) return {preferred, std::move(*encoded)};
  const psd::Compression raw = psd::Compression::of(psd::CompressionKind::Raw);
  if (auto encoded = psd::encode_channel_data(raw, plane, layout)) return {raw, std::move(*encoded)};
  return {raw, plane};
}

raster::Surface in_format(const raster::Surface& s, raster::PixelFormat format) {
  return s.format == format ? s : color::convert_surface_format(s, format);
}

// The layer's samples over `e`, quantised to `format`: fully transparent pixels read as white so that
// what compresses is what other readers expect.
std::optional<std::vector<uint8_t>> layer_samples(const raster::Surface& pixels, const geom::Rect& e,
                                                  raster::PixelFormat format) {
  auto values = raster::read_region(pixels, e);
  if (!values) return std::nullopt;
  // Samples are interleaved with alpha last, which makes px[n] the alpha of a pixel with n colour
  // channels.
  const size_t n = raster::channel_count(format.mode);
  const size_t spp = n + 1;
  const color::PixelSamples white = color::rgba_to_pixel(format, {1, 1, 1, 1});
  std::vector<float>& v = *values;
  // Each step writes only its own pixel, so the parallel loop needs no locking. Alpha itself is
  // left alone.
  tbb::parallel_for(size_t{0}, v.size() / spp, [&](size_t p) {
    float* px = v.data() + p * spp;
    if (px[n] <= 0.0f) std::copy_n(white.values.begin(), n, px);
  });
  // Writing the floats to a surface of the target format and reading the raw bytes back does the
  // quantising.
  raster::Surface quantised = raster::new_surface(format);
  if (!raster::write_region(quantised, e, v)) return std::nullopt;
  auto raw = raster::read_region_raw(quantised, e);
  if (!raw) return std::nullopt;
  // 16-bit Lab keeps a and b around 32896 in the document and around 32768 in the file.
  if (format.mode == raster::ColorMode::Lab && format.sample == raster::SampleType::U16) {
    // Only channels 1 and 2 are scaled, by 256/257; lightness and alpha stay. 65535 becomes 65280.
    std::vector<uint8_t>& b = *raw;
    tbb::parallel_for(size_t{0}, b.size() / (2 * spp), [&](size_t p) {
      for (size_t c = 1; c <= 2; ++c) {
        uint16_t s;
        std::memcpy(&s, b.data() + (p * spp + c) * 2, 2);
        const double scaled = std::round(double(s) * 256.0 / 257.0);
        s = uint16_t(std::clamp(scaled, 0.0, 65535.0));
        std::memcpy(b.data() + (p * spp + c) * 2, &s, 2);
      }
    });
  }
  return std::move(*raw);
}

std::optional<std::vector<uint8_t>> mask_plane(const raster::Surface* mask, const geom::Rect& m,
                                               raster::SampleType sample) {
  if (!mask) {
    // The size is checked before reserving, so a rectangle too large to hold gives nothing instead
    // of a failed allocation.
    const auto bytes = base::buffer_bytes(m.area(), raster::bytes_per_sample(sample));
    if (!bytes) return std::nullopt;
    std::vector<uint8_t> plane;
    plane.reserve(*bytes);
    for (uint64_t i = 0; i < m.area(); ++i) push_opaque_sample_be(sample, plane);
    return plane;
  }
  const raster::Surface grey = in_format(*mask, {raster::ColorMode::Grayscale, sample, false});
  auto raw = raster::read_region_raw(grey, m);
  if (!raw) return std::nullopt;
  return std::move(split_planes(*raw, 1, sample, {})[0]);
}

}  // namespace

std::optional<psd::FilterEffect> build_filter_effects_entry(const std::string& id, const raster::Surface& pixels,
                                                           const raster::Surface* mask, const geom::Rect& r0,
                                                           raster::PixelFormat format) {
  const raster::Surface layer = in_format(pixels, format);
  const geom::Rect b = raster::surface_content_bounds(layer);
  if (b.empty()) return std::nullopt;
  // `b` is known not to be empty here, as grown requires, so `e` is not empty either.
  const geom::Rect e = grown(b, r0);
  const auto samples = layer_samples(layer, e, format);
  if (!samples) return std::nullopt;

  const size_t n = raster::channel_count(format.mode);
  // CMYK planes hold ink as its complement, as in layer channels.
  std::vector<uint8_t> invert(n + 1, 0);
  // The last flag stays 0, so transparency is not inverted along with the inks.
  if (format.mode == raster::ColorMode::Cmyk) std::fill_n(invert.begin(), n, uint8_t{1});
  const auto planes = split_planes(*samples, n + 1, format.sample, invert);

  psd::FilterEffect entry;
  entry.id = id;
  entry.version = 1;
  entry.rect = psd_rect(e);
  entry.depth = depth_of(format.sample);
  entry.max_channels = kMaxChannels;
  // Unused slots keep a default plane: RGB fills 0, 1, 2 and 25, grayscale only 0 and 25.
  entry.planes.resize(kMaxChannels + 2);
  for (size_t c = 0; c < n; ++c) entry.planes[c] = encode_plane(planes[c], e, format.sample);
  entry.planes[kTransparencySlot] = encode_plane(planes[n], e, format.sample);

  geom::Rect m = r0;
  if (mask) {
    const geom::Rect mb = raster::surface_content_bounds(*mask);
    if (!mb.empty()) m = grown(mb, r0);
  }
  // With no mask content and an empty `r0`, a single pixel stands in so that the mask plane has
  // something to encode.
  if (m.empty()) m = {0, 0, 1, 1};
  const auto plane = mask_plane(mask, m, format.sample);
  if (!plane) return std::nullopt;
  entry.extra = std::pair{psd_rect(m), encode_plane(*plane, m, format.sample)};
  return entry;
}

}  // namespace qv::io
