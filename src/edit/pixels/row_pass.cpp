// Banded region readers and banded palette quantisation.
#include "edit/pixels/row_pass.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "compose/composite.hpp"

namespace qv::edit {

using namespace engine;
namespace {

// Counts source rows in the reduced readers, which round it up to a multiple of the step, and
// exact rows per band in quantize_in_bands.
constexpr int64_t kBandRows = 64;

CommandError too_large() {
  return CommandError::failed("the region is too large to read");
}

// Whether `count` floats fit in one buffer.
bool floats_fit(uint64_t count) {
  return base::buffer_bytes(count, sizeof(float)).has_value();
}

using BandReader = std::function<RgbImage(const geom::Rect&)>;

// The buffer starts as transparent black, and an empty rectangle skips the read and goes straight
// to flattening.
RgbImage read_layer_band(const raster::Surface& surface, const geom::Rect& r) {
  const uint32_t w = static_cast<uint32_t>(r.width()), h = static_cast<uint32_t>(r.height());
  std::vector<float> rgba(size_t{w} * h * 4, 0.0f);
  if (!r.empty()) color::read_region_rgba(surface, r, rgba);
  return flatten_on_gray_rgb(rgba, w, h);
}

RgbImage read_composite_band(const doc::Document& document, const geom::Rect& r) {
  const compose::RgbaBuffer buf = compose::composite_region(document, r);
  return flatten_on_gray_rgb(buf.pixels, static_cast<uint32_t>(r.width()), static_cast<uint32_t>(r.height()));
}

// Works the same for layers and composites because `band` does the reading. It is called from
// several tasks at once when s >= 2, so it must only read shared state.
base::expected<RgbImage, CommandError> read_region_rgb(const geom::Rect& region, uint32_t s,
                                                       const BandReader& band) {
  const int64_t w = region.width(), h = region.height();
  // Full resolution is a single read with no bands, so the RGBA buffer of the whole region has to
  // be representable.
  if (s <= 1) {
    if (!floats_fit(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4))
      return base::unexpected(too_large());
    return band(region);
  }
  const int64_t step = s;
  // Rounded up, so a partial box at the right or bottom edge still gives a pixel: 100 source
  // columns at step 8 give 13.
  const int64_t ow = (w + step - 1) / step, oh = (h + step - 1) / step;
  RgbImage out;
  if (ow == 0 || oh == 0) return out;
  // Output rows per band. A band is step * t source rows, so no box straddles two bands: step 8
  // gives t = 8 and 64 rows, step 10 gives 7 and 70, step 100 gives 1 and 100.
  const int64_t t = step <= kBandRows ? (kBandRows + step - 1) / step : 1;
  const int64_t band_rows = std::min(h, step * t);
  // Checked before anything is allocated: three floats per output pixel, and four per source pixel
  // of one band.
  if (!floats_fit(static_cast<uint64_t>(ow) * static_cast<uint64_t>(oh) * 3) ||
      !floats_fit(static_cast<uint64_t>(w) * static_cast<uint64_t>(band_rows) * 4))
    return base::unexpected(too_large());
  out.width = static_cast<uint64_t>(ow);
  out.height = static_cast<uint64_t>(oh);
  out.pixels.assign(static_cast<size_t>(ow * oh), algo::Rgb{0, 0, 0});
  const int64_t bands = (oh + t - 1) / t;
  tbb::parallel_for(int64_t{0}, bands, [&](int64_t i) {
    // Worked in 64 bits and cut to the region. With y0 = 10, height 100 and step 8, the bands are
    // rows 10 to 74 and 74 to 110, where the uncut end would be 114.
    const int64_t top = int64_t{region.y0} + step * t * i;
    const int64_t bottom =
        std::min<int64_t>(region.y1, int64_t{region.y0} + step * std::min(oh, t * (i + 1)));
    const geom::Rect r{region.x0, static_cast<int32_t>(top), region.x1, static_cast<int32_t>(bottom)};
    const RgbImage reduced = box_downsample_rgb(band(r), s);
    // Each band's rows land at their own place in the result, so scheduling cannot reorder them.
    const size_t offset = static_cast<size_t>(t * i * ow);
    // Bounded by the room left in the result, so a band can never write past its end.
    const size_t count = std::min(reduced.pixels.size(), out.pixels.size() - offset);
    std::copy_n(reduced.pixels.begin(), count, out.pixels.begin() + static_cast<ptrdiff_t>(offset));
  });
  return out;
}

}  // namespace

base::expected<RgbImage, CommandError> read_layer_region_rgb(const raster::Surface& surface,
                                                             const geom::Rect& region, uint32_t s) {
  return read_region_rgb(region, s, [&](const geom::Rect& r) { return read_layer_band(surface, r); });
}

base::expected<RgbImage, CommandError> read_composite_region_rgb(const doc::Document& document,
                                                                 const geom::Rect& region, uint32_t s) {
  return read_region_rgb(region, s, [&](const geom::Rect& r) { return read_composite_band(document, r); });
}

// Each task writes only its own slice of the result, so no locking is needed, but `quantize`
// itself must bear being called concurrently.
std::vector<uint8_t> quantize_in_bands(std::span<const float> pixels, uint32_t width,
                                       const QuantizeRows& quantize) {
  const size_t count = pixels.size() / 4;
  std::vector<uint8_t> out(count, 0);
  if (count == 0 || width == 0) return out;
  const size_t band = size_t{width} * kBandRows;
  // The last band may be short: 150 rows of 100 pixels make three bands, the last with 2200
  // pixels, or 22 rows.
  const size_t bands = (count + band - 1) / band;
  tbb::parallel_for(size_t{0}, bands, [&](size_t i) {
    const size_t first = band * i, last = std::min(count, band * (i + 1));
    const std::vector<uint8_t> idx =
        quantize(pixels.subspan(first * 4, (last - first) * 4), width, static_cast<uint32_t>(kBandRows * i));
    // Comes before the copy because a longer result would spill into the next band's slice or past
    // the end.
    QV_ASSERT(idx.size() == last - first, "quantised band has the wrong length");
    std::copy(idx.begin(), idx.end(), out.begin() + static_cast<ptrdiff_t>(first));
  });
  return out;
}

}  // namespace qv::edit
