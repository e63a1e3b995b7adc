// The lens-correction render: answers per pixel, one source read per tile, bicubic taps inside it.
#include "algo/lens_resample.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "color/display_convert.hpp"

namespace qv::algo {

namespace {

// Restores the type that lens_model_mapping erased, so the context must point to a LensCorrection
// that is still alive.
LensSample map_through_model(const void* context, double x, double y) {
  return map_lens_correction(*static_cast<const LensCorrection*>(context), x, y);
}

// Clamps a position into [lo, hi]; NaN takes the low end so that no NaN reaches floor or a cast.
double clamp_position(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// The four Catmull-Rom weights of one axis and the first tap, for a position already in sample space.
struct AxisTaps {
  int64_t first = 0;  // index of the tap at -1
  std::array<float, 4> w{};
};

[[gnu::always_inline]] inline AxisTaps axis_taps(double pos, int32_t lo, int32_t hi) {
  // Pixel centres lie at +0.5, so the shift makes whole numbers fall on samples. With a source of
  // 0 to 10, position 10 becomes 9.5 and is clamped to 9, which gives t = 0 and the last pixel
  // alone.
  const double s = clamp_position(pos - 0.5, static_cast<double>(lo), static_cast<double>(hi) - 1.0);
  // s lies within the source's 32-bit edges: floor by truncation and one step, without the long
  // no-SSE4.1 sequence std::floor becomes (the same value).
  const double cut = static_cast<double>(static_cast<int64_t>(s));
  // Truncation rounds towards zero, so only negative fractions need the step: -2.5 cuts to -2 and
  // becomes -3, leaving t = 0.5.
  const double i = cut > s ? cut - 1 : cut;
  const float t = static_cast<float>(s - i);
  const float t2 = t * t, t3 = t2 * t;
  AxisTaps a;
  a.first = static_cast<int64_t>(i) - 1;
  // The weights sum to 1, so flat areas keep their value. At t = 0.5 they are -0.0625, 0.5625,
  // 0.5625 and -0.0625; the negative outer ones can push a result beyond the range of its inputs,
  // hence the clamps further on.
  a.w[0] = -0.5f * t3 + t2 - 0.5f * t;
  a.w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
  a.w[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
  a.w[3] = 0.5f * t3 - 0.5f * t2;
  return a;
}

// The 4 x 4 taps of one position, as offsets into the window's samples.
struct Kernel {
  std::array<size_t, 4> col{}, row{};
  std::array<float, 4> wx{}, wy{};
};

// Clamps twice: the position into the source, then each tap into the part that was read. Taps
// beyond an edge repeat the edge pixel, so the weights still sum to 1.
[[gnu::always_inline]] inline Kernel kernel_at(const LensSampleWindow& w, double x, double y) {
  const AxisTaps ax = axis_taps(x, w.source.x0, w.source.x1);
  const AxisTaps ay = axis_taps(y, w.source.y0, w.source.y1);
  Kernel k;
  k.wx = ax.w;
  k.wy = ay.w;
  for (int n = 0; n < 4; ++n) {
    const int64_t cx = std::clamp<int64_t>(ax.first + n, w.read.x0, int64_t{w.read.x1} - 1);
    const int64_t cy = std::clamp<int64_t>(ay.first + n, w.read.y0, int64_t{w.read.y1} - 1);
    // Offsets already count interleaved floats, so apply_kernel only has to add the channel
    // number.
    k.col[n] = static_cast<size_t>(cx - w.read.x0) * w.channels;
    k.row[n] = static_cast<size_t>(cy - w.read.y0) * w.stride * w.channels;
  }
  return k;
}

// The kernel does not depend on the channel, so the caller builds it once per position and reuses
// it for alpha and the colours read there.
[[gnu::always_inline]] inline float apply_kernel(const LensSampleWindow& w, const Kernel& k, size_t channel) {
  float sum = 0;
  for (int r = 0; r < 4; ++r) {
    const float* row = w.samples + k.row[r] + channel;
    for (int c = 0; c < 4; ++c) sum += row[k.col[c]] * k.wx[c] * k.wy[r];
  }
  return sum;
}

bool finite_positions(const LensSample& s) {
  return std::isfinite(s.green_x) && std::isfinite(s.green_y) && std::isfinite(s.red_x) && std::isfinite(s.red_y) &&
         std::isfinite(s.blue_x) && std::isfinite(s.blue_y) && std::isfinite(s.gain);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

LensMapping lens_model_mapping(const LensCorrection& lens) { return LensMapping{map_through_model, &lens}; }

float sample_channel_bicubic(const LensSampleWindow& window, size_t channel, double x, double y) {
  return apply_kernel(window, kernel_at(window, x, y), channel);
}

namespace {

// The buffers one thread reuses from tile to tile: a tile's answers and source samples are hundreds of
// kilobytes, which fresh allocations would map and unmap for every tile on every thread.
struct TileScratch {
  std::vector<LensSample> answers;
  std::vector<float> samples;
};

// lens_resample_tile into `values` (resized to the tile).
void resample_tile_into(const LensTileJob& job, size_t index, std::vector<float>& values) {
  thread_local TileScratch scratch;
  const geom::Rect t = job.tiles.at(index);
  const size_t w = static_cast<size_t>(t.width()), h = static_cast<size_t>(t.height());
  const size_t oc = job.out_channels;
  // The caller's buffer may still hold an earlier tile, and resize does not clear it. Each path
  // below must therefore write all pixels, by fill or by sampling.
  values.resize(w * h * oc);
  const geom::Rect src = job.source_rect;

  std::vector<LensSample>& answers = scratch.answers;
  answers.assign(w * h, LensSample{});
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  const bool extend = job.edge == LensEdgeMode::EdgeExtension;
  for (size_t j = 0; j < h; ++j)
    for (size_t i = 0; i < w; ++i) {
      LensSample s = job.mapping(static_cast<double>(t.x0) + static_cast<double>(i) + 0.5,
                                 static_cast<double>(t.y0) + static_cast<double>(j) + 0.5);
      // A default LensSample is invalid, so a NaN or infinite answer takes the fill colour and
      // never reaches the bounds below, where it would spoil the read rectangle.
      if (s.valid && !finite_positions(s)) s = LensSample{};
      answers[j * w + i] = s;
      if (!s.valid) continue;
      // The bounds take in the red and blue positions as well, because their taps come from the
      // same window as the green ones.
      for (const auto& [px, py] : {std::pair{s.green_x, s.green_y}, std::pair{s.red_x, s.red_y},
                                   std::pair{s.blue_x, s.blue_y}}) {
        double x = px, y = py;
        // Edge extension reads what a position clamps to, so its taps must be in the read even when
        // the position itself lies far beyond the source.
        if (extend) {
          x = std::clamp(x, static_cast<double>(src.x0), static_cast<double>(src.x1));
          y = std::clamp(y, static_cast<double>(src.y0), static_cast<double>(src.y1));
        }
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
      }
    }

  auto fill_all = [&] {
    for (size_t p = 0; p < w * h; ++p) std::copy_n(job.fill.begin(), oc, values.begin() + static_cast<ptrdiff_t>(p * oc));
  };
  // With no valid answer the bounds keep their infinite start values, so this test fails and the
  // source is not read.
  if (!(min_x <= max_x)) {
    fill_all();
    return;
  }
  auto edge_of = [](double v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
  };
  // The margins cover the four taps with room to spare. For a position of 10.2 the taps are 8 to
  // 11, while the read runs from 7 up to but not including 15. Clamping happens in double, before
  // the cast, so distant positions cannot overflow 32 bits.
  const geom::Rect read{edge_of(std::floor(min_x) - 3, src.x0, src.x1), edge_of(std::floor(min_y) - 3, src.y0, src.y1),
                        edge_of(std::ceil(max_x) + 4, src.x0, src.x1), edge_of(std::ceil(max_y) + 4, src.y0, src.y1)};
  // Reached when the positions all lie well past one side of the source. Coverage would be zero
  // there, so the fill is the right answer; edge extension does not get here, since its positions
  // were clamped into the source.
  if (read.empty()) {
    fill_all();
    return;
  }
  std::vector<float>& samples = scratch.samples;
  // A failed read is not reported to the caller: the tile simply becomes fill.
  if (!raster::read_region_into(*job.source, read, samples)) {
    fill_all();
    return;
  }
  const size_t sc = job.source_channels;
  const size_t cc = job.color_channels;
  // Colour is multiplied by alpha before filtering, so that the hidden colour of transparent
  // pixels does not bleed into their neighbours. The division by a below undoes it.
  if (job.source_alpha)
    for (size_t p = 0; p < samples.size(); p += sc)
      for (size_t k = 0; k < cc; ++k) samples[p + k] *= samples[p + sc - 1];

  const LensSampleWindow win{src, read, samples.data(), static_cast<size_t>(read.width()), sc};
  // Integer formats cannot hold the overshoot of the filter or the gain, so they are clamped to
  // 0..1. Float sources keep values outside that range.
  const bool clamp_values = job.source_sample != raster::SampleType::F32;
  const float fill_alpha = job.out_alpha ? job.fill[oc - 1] : 1.0f;
  std::array<float, kMaxLensChannels> v{};
  for (size_t p = 0; p < w * h; ++p) {
    float* o = values.data() + p * oc;
    const LensSample& s = answers[p];
    if (!s.valid) {
      std::copy_n(job.fill.begin(), oc, o);
      continue;
    }
    float c = 1;
    if (!extend) {
      const double mx = s.green_x, my = s.green_y;
      // Coverage falls from 1 to 0 over one pixel centred on the source edge, which smooths the
      // border. With a source of 0 to 100, position 0.5 gives 1, 0 gives 0.5 and -0.5 gives 0; the
      // two axes multiply, so a corner point gets 0.25.
      const double cx = std::clamp(std::min(mx - src.x0, src.x1 - mx) + 0.5, 0.0, 1.0);
      const double cy = std::clamp(std::min(my - src.y0, src.y1 - my) + 0.5, 0.0, 1.0);
      c = static_cast<float>(cx * cy);
    }
    const Kernel main = kernel_at(win, s.green_x, s.green_y);
    const float a = job.source_alpha ? clamp01(apply_kernel(win, main, sc - 1)) : 1.0f;
    for (size_t k = 0; k < cc; ++k) {
      float value;
      if (job.chromatic_aberration && k == 0)
        value = sample_channel_bicubic(win, k, s.red_x, s.red_y);
      else if (job.chromatic_aberration && k == 2)
        value = sample_channel_bicubic(win, k, s.blue_x, s.blue_y);
      else
        value = apply_kernel(win, main, k);
      // The threshold avoids dividing by an alpha of zero or close to it, where the colour would
      // be mostly rounding error.
      if (job.source_alpha) value = a > 1e-6f ? value / a : 0.0f;
      // The gain acts on the paper left uncovered: with a gain of 0.5, an ink value of 0.8 becomes
      // 1 - 0.2 * 0.5 = 0.9, which is darker.
      if (job.inverted_vignette)
        value = 1.0f - (1.0f - value) * s.gain;
      else if (!job.vignette_first_only || k == 0)
        value = value * s.gain;
      v[k] = clamp_values ? clamp01(value) : value;
    }
    if (c < 1 && job.edge == LensEdgeMode::FillColor) {
      // Mixes picture and fill by coverage, each weighted by its own alpha, then divides by the
      // combined alpha m to get plain colour again. With c = 0.5 and both alphas 1, m is 1 and the
      // result is an even mix.
      const float m = c * a + (1 - c) * fill_alpha;
      for (size_t k = 0; k < cc; ++k)
        o[k] = m > 1e-6f ? (job.fill[k] * fill_alpha * (1 - c) + v[k] * a * c) / m : 0.0f;
      if (job.out_alpha) o[cc] = m;
    } else {
      // Coverage goes into alpha alone. Scaling the colour too would darken the border once the
      // surface is composited.
      std::copy_n(v.begin(), cc, o);
      if (job.out_alpha) o[cc] = c * a;
    }
  }
}

}  // namespace

LensTileResult lens_resample_tile(const LensTileJob& job, size_t index) {
  LensTileResult out;
  out.rect = job.tiles.at(index);
  resample_tile_into(job, index, out.values);
  return out;
}

std::vector<geom::Rect> lens_tiles(const geom::Rect& output) {
  std::vector<geom::Rect> out;
  if (output.empty()) return out;
  // The counters are 64-bit so that adding 128 near the top of the 32-bit range cannot wrap. An
  // output 300 wide gives columns of 128, 128 and 44.
  for (int64_t y = output.y0; y < output.y1; y += 128)
    for (int64_t x = output.x0; x < output.x1; x += 128)
      out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y),
                     static_cast<int32_t>(std::min<int64_t>(x + 128, output.x1)),
                     static_cast<int32_t>(std::min<int64_t>(y + 128, output.y1))});
  return out;
}

raster::Surface render_lens_mapped_surface(const raster::Surface& source, const geom::Rect& source_area,
                                           const geom::Rect& output, const LensEdgeOptions& edge,
                                           const LensMapping& mapping) {
  raster::PixelFormat f = source.format;
  if (edge.mode == LensEdgeMode::Transparency) f.alpha = true;
  raster::Surface out = raster::new_surface(f);
  if (output.empty() || source_area.empty() || !mapping.map) return out;

  LensTileJob job;
  job.mapping = mapping;
  // The output and source counts are kept apart because Transparency may add an alpha channel: an
  // RGB source without alpha has 3 samples per pixel and its output 4.
  job.out_channels = static_cast<uint32_t>(raster::samples_per_pixel(f));
  job.out_alpha = f.alpha;
  job.source_rect = source_area;
  job.source = &source;
  job.source_sample = source.format.sample;
  job.source_alpha = source.format.alpha;
  job.source_channels = static_cast<uint32_t>(raster::samples_per_pixel(source.format));
  job.edge = edge.mode;
  job.color_channels = raster::channel_count(f.mode);
  // In the other modes fill stays all zeros, so invalid positions come out as zero samples, and
  // fully transparent where the output has alpha.
  if (edge.mode == LensEdgeMode::FillColor) {
    const color::PixelSamples fill = color::rgba_to_pixel(f, edge.color);
    std::copy_n(fill.values.begin(), std::min<size_t>(fill.count, kMaxLensChannels), job.fill.begin());
  }
  using raster::ColorMode;
  job.chromatic_aberration = f.mode == ColorMode::Rgb || f.mode == ColorMode::Indexed;
  job.inverted_vignette = f.mode == ColorMode::Cmyk;
  job.vignette_first_only = f.mode == ColorMode::Lab;

  // The 128-pixel cut, further cut at the surface's tile edges so that every stored tile is encoded by
  // one task: tiles then render and encode in parallel, and the bytes equal a run in tile order.
  struct Cell {
    raster::TileKey key;
    size_t first = 0, end = 0;  // its pieces in job.tiles
  };
  std::vector<Cell> cells;
  const raster::TileKey k0 = raster::tile_key_of(output.x0, output.y0);
  // The right and bottom edges are exclusive, so the last pixel is one less. Without the
  // subtraction, an output ending exactly on a tile edge would gain an empty row or column of
  // cells.
  const raster::TileKey k1 = raster::tile_key_of(output.x1 - 1, output.y1 - 1);
  for (int64_t ty = k0.ty; ty <= k1.ty; ++ty)
    for (int64_t tx = k0.tx; tx <= k1.tx; ++tx) {
      const raster::TileKey key{static_cast<int32_t>(tx), static_cast<int32_t>(ty)};
      const geom::Rect sub = geom::rect_intersect(raster::tile_area(key), output);
      // The pieces of a cell are pushed in one run, so first and end are enough to find them; end
      // is set after the loops.
      Cell cell{key, job.tiles.size(), 0};
      // Starts on the last 128-pixel line at or before the cell, counted from the output's corner.
      // With output.y0 = 10 and a cell starting at 256, y starts at 138, and the clamps cut that
      // piece to rows 256 to 266.
      for (int64_t y = output.y0 + (int64_t{sub.y0} - output.y0) / 128 * 128; y < sub.y1; y += 128)
        for (int64_t x = output.x0 + (int64_t{sub.x0} - output.x0) / 128 * 128; x < sub.x1; x += 128)
          job.tiles.push_back({static_cast<int32_t>(std::max<int64_t>(x, sub.x0)),
                               static_cast<int32_t>(std::max<int64_t>(y, sub.y0)),
                               static_cast<int32_t>(std::min<int64_t>(x + 128, sub.x1)),
                               static_cast<int32_t>(std::min<int64_t>(y + 128, sub.y1))});
      cell.end = job.tiles.size();
      cells.push_back(cell);
    }

  const size_t bpp = raster::bytes_per_pixel(f);
  std::vector<raster::SharedTile> encoded(cells.size());
  // Each task writes only its own slot of encoded and reads the shared job, so no lock is needed.
  tbb::parallel_for(size_t{0}, cells.size(), [&](size_t n) {
    const Cell& cell = cells[n];
    const geom::Rect area = raster::tile_area(cell.key);
    // A tile wholly inside the output is overwritten by its pieces, so its bytes need no initial
    // value. One that sticks out must start from the default pixel, because nothing writes the
    // part beyond the output.
    raster::SharedTile tile = geom::rect_intersect(area, output) == area
                                  ? raster::SharedTile::uninitialised(raster::tile_byte_size(f))
                                  : raster::new_default_tile(out);
    std::span<uint8_t> bytes = raster::unshare_tile(tile);
    thread_local std::vector<float> values;
    for (size_t i = cell.first; i < cell.end; ++i) {
      resample_tile_into(job, i, values);
      const geom::Rect& r = job.tiles[i];
      raster::encode_tile_part(f, bytes, area, r, values.data(), static_cast<size_t>(r.width()) * job.out_channels);
    }
    // Once the tile is known to be uniform, comparing its first pixel settles the rest. Returning
    // here leaves the slot empty, and the loop below skips it.
    if (raster::tile_is_uniform(tile, bpp) && std::memcmp(tile->data(), out.default_pixel.data(), bpp) == 0) return;
    encoded[n] = std::move(tile);
  });
  // Insertion changes the shared surface, so it runs on one thread after the parallel work has
  // finished.
  for (size_t n = 0; n < cells.size(); ++n)
    if (encoded[n]) raster::insert_tile(out, cells[n].key, std::move(encoded[n]));
  return out;
}

}  // namespace qv::algo
