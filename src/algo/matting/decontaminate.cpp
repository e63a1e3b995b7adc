// Colour decontamination along a matte's edge, a 256 x 256 part of the matte per task.
#include "algo/matting/decontaminate.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "algo/matting/guided_filter.hpp"
#include "base/memory.hpp"
#include "raster/pixel_format.hpp"

namespace qv::algo {

namespace {

// Cuts the mask's rectangle into parts, lets pool tasks work out each part's new pixels, and
// writes them into a copy of the surface once every task has ended. A task reads a window reaching
// 4r beyond its part and takes box means of alpha-weighted colours and of the weights. Mean colour
// over mean weight is the target that partly covered pixels move toward. Tasks read only the input
// surface, never the copy, so neighbouring parts can't see each other's changes. Each fills its
// own record, and they share just a progress counter and a stop flag.
constexpr int32_t kPart = 256;
constexpr float kPartlyLow = 0.02f, kFully = 0.98f;
// A mean weight at or below this counts as no source colour, which also keeps the later division
// away from zero. One opaque pixel in a 7 x 7 window gives 1/49, about 0.02, and counts.
constexpr float kMinWeight = 0.0001f;

struct Record {
  geom::Rect rect;
  std::vector<float> values;  // empty when no value of the part changed
};

// Takes 64-bit positions anywhere on the plane. Outside the mask coverage is 0, so pixels there
// never serve as colour sources.
float coverage_at(const RegionMask& mask, int64_t x, int64_t y) {
  const geom::Rect& m = mask.rect;
  if (x < m.x0 || y < m.y0 || x >= m.x1 || y >= m.y1) return 0.0f;
  return float(mask.coverage[size_t(y - m.y0) * size_t(m.width()) + size_t(x - m.x0)]) / 255.0f;
}

// In mask bytes this is 6 to 249: 5/255 is 0.0196 and 250/255 is 0.9804.
bool partly(float c) {
  return c > kPartlyLow && c < kFully;
}

// One part T of the matte: the new values of T, or none when nothing in it changes.
void decontaminate_part(const raster::Surface& pixels, const RegionMask& mask, const geom::Rect& t, int32_t r,
                        float strength, Record& rec) {
  // Stops at the first partly covered pixel; a part without one skips the costly read and means.
  bool any = false;
  for (int64_t y = t.y0; y < t.y1 && !any; ++y)
    for (int64_t x = t.x0; x < t.x1 && !any; ++x) any = partly(coverage_at(mask, x, y));
  if (!any) return;
  const int64_t far = int64_t{4} * r;
  // The margin gives pixels at the part's rim their full 4r window, so part borders leave no
  // seams. The sums are 64-bit because a rectangle near the int32 limits would overflow.
  const geom::Rect e{static_cast<int32_t>(std::max<int64_t>(int64_t{t.x0} - far, INT32_MIN)),
                     static_cast<int32_t>(std::max<int64_t>(int64_t{t.y0} - far, INT32_MIN)),
                     static_cast<int32_t>(std::min<int64_t>(int64_t{t.x1} + far, INT32_MAX)),
                     static_cast<int32_t>(std::min<int64_t>(int64_t{t.y1} + far, INT32_MAX))};
  std::vector<float> src;
  if (!raster::read_region_into(pixels, e, src)) return;
  const raster::PixelFormat f = pixels.format;
  const size_t spp = raster::samples_per_pixel(f), colours = raster::channel_count(f.mode);
  const size_t ew = size_t(e.width()), eh = size_t(e.height()), ch = colours + 1;
  // Weighted colours and their weights: fully covered pixels only, each by its own alpha.
  std::vector<float> weighted(ew * eh * ch, 0.0f);
  for (size_t yy = 0; yy < eh; ++yy)
    for (size_t xx = 0; xx < ew; ++xx) {
      // Skipped pixels keep zero colour and zero weight, so they don't pull the mean.
      if (coverage_at(mask, e.x0 + int64_t(xx), e.y0 + int64_t(yy)) < kFully) continue;
      const size_t i = yy * ew + xx;
      const float w = f.alpha ? src[i * spp + spp - 1] : 1.0f;
      for (size_t k = 0; k < colours; ++k) weighted[i * ch + k] = w * src[i * spp + k];
      weighted[i * ch + colours] = w;
    }
  // The means are needed over the part alone.
  const size_t tw = size_t(t.width()), th = size_t(t.height());
  const BoxPart part{size_t(t.x0 - e.x0), size_t(t.y0 - e.y0), tw, th};
  // Both the colour and weight means divide by the same window count, which cancels in the target:
  // opaque pixels of 0.2 and 0.6 in a 49-pixel window give (0.8/49) / (2/49) = 0.4.
  const std::vector<float> nearm = box_mean_part(weighted, ew, eh, size_t(r), ch, part);
  const std::vector<float> farm = box_mean_part(weighted, ew, eh, size_t(far), ch, part);
  std::vector<float> values(tw * th * spp);
  bool changed = false;
  for (size_t ty = 0; ty < th; ++ty)
    for (size_t tx = 0; tx < tw; ++tx) {
      const size_t xx = tx + size_t(t.x0 - e.x0), yy = ty + size_t(t.y0 - e.y0), i = yy * ew + xx;
      float* out = values.data() + (ty * tw + tx) * spp;
      const float* v = src.data() + i * spp;
      // Every sample is copied first, so alpha and unaffected pixels are written back as read.
      std::copy_n(v, spp, out);
      const float c = coverage_at(mask, t.x0 + int64_t(tx), t.y0 + int64_t(ty));
      // Coverage of 0.75 or less gets the full strength, and above that it fades: 0.9 gives 0.4 of
      // it.
      const float u = partly(c) ? std::clamp((1.0f - c) * 4.0f, 0.0f, 1.0f) * strength : 0.0f;
      if (u == 0.0f) continue;
      const size_t j = ty * tw + tx;
      const float wn = nearm[j * ch + colours], wf = farm[j * ch + colours];
      // The wide window serves only where the near one has too little weight; with neither, the
      // pixel keeps its colour.
      const float* means = wn > kMinWeight ? &nearm[j * ch] : wf > kMinWeight ? &farm[j * ch] : nullptr;
      if (!means) continue;
      const float weight = wn > kMinWeight ? wn : wf;
      for (size_t k = 0; k < colours; ++k) {
        const float target = means[k] / weight;
        out[k] = v[k] + (target - v[k]) * u;
        changed = changed || out[k] != v[k];
      }
    }
  if (changed) rec.values = std::move(values);
}

}  // namespace

base::expected<raster::Surface, std::string> decontaminate_colors(const raster::Surface& pixels,
                                                                  const RegionMask& mask, float radius,
                                                                  float amount, const FilterControl& control) {
  raster::Surface out = pixels;
  const geom::Rect& rect = mask.rect;
  const float strength = (std::isfinite(amount) ? std::clamp(amount, 0.0f, 100.0f) : 0.0f) / 100.0f;
  // coverage_at indexes without a bounds check, so a coverage array that doesn't match the
  // rectangle must be turned away here.
  if (rect.empty() || mask.coverage.size() != rect.area() || strength <= 0.0f) return out;
  const float clamped = std::isfinite(radius) ? std::clamp(radius, 3.0f, 4096.0f) : 3.0f;
  const int32_t r = static_cast<int32_t>(std::ceil(clamped));
  std::vector<Record> records;
  // 64-bit counters can step past an edge near INT32_MAX. The last part is cut short: a width of
  // 600 gives 256, 256 and 88.
  for (int64_t y = rect.y0; y < rect.y1; y += kPart)
    for (int64_t x = rect.x0; x < rect.x1; x += kPart)
      records.push_back({geom::Rect{int32_t(x), int32_t(y), int32_t(std::min<int64_t>(x + kPart, rect.x1)),
                                    int32_t(std::min<int64_t>(y + kPart, rect.y1))},
                         {}});
  // Each running part holds its read window, the weighted planes and their two means.
  const size_t spp = raster::samples_per_pixel(pixels.format);
  const size_t ch = raster::channel_count(pixels.format.mode) + 1;
  // The window's side is 256 + 2 * 4r. With r = 3, four samples and ch = 4 that is 280 * 280 * 20
  // * 4 bytes, about 6.3 MB a part.
  const uint64_t side = uint64_t{kPart} + 8 * uint64_t(r);
  const uint64_t per_part = side * side * (spp + 4 * ch) * sizeof(float);
  const uint64_t running = std::min<uint64_t>(records.size(), uint64_t(tbb::this_task_arena::max_concurrency()));
  if (auto short_of = base::memory_shortfall("Color Decontaminate", per_part * running))
    return base::unexpected(*short_of);
  std::atomic<size_t> done{0};
  std::atomic<bool> stopped{false};
  // While waiting, the calling thread takes only tasks from inside this region, not unrelated pool
  // work.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, records.size(), [&](size_t k) {
      // Once one task sees the cancel, later ones return without asking again; a part already
      // under way finishes. Both callbacks may run on several threads at once, and progress values
      // can arrive out of order.
      if (stopped.load(std::memory_order_relaxed) || (control.is_cancelled && control.is_cancelled())) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      decontaminate_part(pixels, mask, records[k].rect, r, strength, records[k]);
      if (control.report_progress)
        control.report_progress(float(done.fetch_add(1) + 1) / float(records.size()));
    });
  });
  // Checked before any write, so a cancelled run yields no half-changed surface.
  if (stopped.load()) return base::unexpected(std::string("cancelled"));
  for (const Record& rec : records)
    if (!rec.values.empty()) (void)raster::write_region(out, rec.rect, rec.values);
  return out;
}

}  // namespace qv::algo
