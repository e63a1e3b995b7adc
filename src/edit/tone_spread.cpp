// The Equalize and Average pipeline and kernels.
#include "edit/tone_spread.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "edit/pixel_color.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

// Smallest number of pixels worth splitting further in the loops over float pixels. The byte
// passes need no such value, since there one unit of work is already a whole tile's span.
constexpr size_t kGrain = 4096;

// Clamping comes first so that the index stays within 0..255 even for colours beyond the display
// range: 1.2 lands in bin 255. Rounding is to the nearest bin, so 0.5 becomes 127.5 and then bin
// 128.
size_t bin_of(float v) { return static_cast<size_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

using Histogram = std::array<uint64_t, 256>;

// The cumulative table of a histogram of colour samples: the lowest bin present maps to 0, the rest
// spread over 0..1 by their counts; none when nothing was counted.
std::optional<std::array<float, 256>> equalize_table(const Histogram& hist) {
  // `low` ends up as the count of the first bin that isn't empty, not as its index. With 2 samples
  // in bin 10 and 1 each in bins 20 and 30, low is 2 and total is 4.
  uint64_t total = 0, low = 0;
  for (uint64_t c : hist) {
    if (low == 0) low = c;
    total += c;
  }
  if (total == 0) return std::nullopt;
  std::array<float, 256> lut{};
  uint64_t cumulative = 0;
  for (size_t k = 0; k < 256; ++k) {
    cumulative += hist[k];
    // In that example bin 10 maps to (2 - 2) / 2 = 0, bin 20 to 0.5 and bin 30 to 1. When all
    // samples share one bin, total equals low and the division would be by zero, so the table is
    // the identity and a flat colour stays as it is.
    lut[k] = total > low ? std::clamp(static_cast<float>(static_cast<double>(cumulative - std::min(cumulative, low)) /
                                                         static_cast<double>(total - low)),
                                      0.0f, 1.0f)
                         : static_cast<float>(k) / 255.0f;
  }
  return lut;
}

using Kernel = void (*)(std::span<float>, std::span<const float>);

// ---- The 8-bit RGBA pass: whole layers without a selection, the common case, worked on the stored
// bytes tile by tile. Samples k / 255 are their own histogram bins and convert to display RGBA as they
// are, so the result equals the general path's, without a float copy of the layer.

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// The part of the area inside one stored tile, in the tile's own pixels.
struct TileSpan {
  raster::TileKey key;
  // Points into the surface's tile map, so a span must not be used after its tile has been
  // replaced there.
  const raster::SharedTile* tile;
  // Half-open ranges, counted from the tile's top left corner.
  int32_t x0, x1, y0, y1;
};

// Intersects each stored tile with the area and skips those that don't meet it. `covered` receives
// the number of area pixels that have a stored tile; tiles don't overlap, so the callers can take
// area minus covered as the count of pixels that hold the default.
std::vector<TileSpan> stored_spans(const raster::Surface& s, const geom::Rect& area, uint64_t& covered) {
  std::vector<TileSpan> out;
  covered = 0;
  for (const auto& [key, tile] : s.tiles) {
    // Tile origins are computed in 64 bits, since a key times the tile size could leave the 32-bit
    // range before it is clipped to the area.
    const int64_t ox = int64_t{key.tx} * raster::kTileSize, oy = int64_t{key.ty} * raster::kTileSize;
    const int64_t x0 = std::max<int64_t>(area.x0, ox), x1 = std::min<int64_t>(area.x1, ox + raster::kTileSize);
    const int64_t y0 = std::max<int64_t>(area.y0, oy), y1 = std::min<int64_t>(area.y1, oy + raster::kTileSize);
    if (x0 >= x1 || y0 >= y1) continue;
    out.push_back({key, &tile, int32_t(x0 - ox), int32_t(x1 - ox), int32_t(y0 - oy), int32_t(y1 - oy)});
    covered += uint64_t(x1 - x0) * uint64_t(y1 - y0);
  }
  return out;
}

// fn(pixel bytes of one row of the span, pixel count) for every row of the span.
template <class Byte, class Fn>
void for_span_rows(Byte* tile, const TileSpan& sp, Fn&& fn) {
  for (int32_t y = sp.y0; y < sp.y1; ++y)
    fn(tile + (size_t(y) * raster::kTileSize + size_t(sp.x0)) * 4, size_t(sp.x1 - sp.x0));
}

// Sums over the area's stored pixels in parallel, then the pixels where no tile is stored, which all
// hold the default pixel.
template <class Acc, class Row, class Absent>
Acc reduce_area(const raster::Surface& s, const std::vector<TileSpan>& spans, uint64_t absent, Row row,
                Absent add_absent) {
  // Each task adds into its own accumulator, starting from zeros, and the accumulators are joined
  // afterwards. The sums are integers, so the result doesn't depend on how the work was split.
  Acc acc = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, spans.size()), Acc{},
      [&](const tbb::blocked_range<size_t>& r, Acc a) {
        for (size_t i = r.begin(); i != r.end(); ++i)
          for_span_rows((*spans[i].tile)->data(), spans[i], [&](const uint8_t* p, size_t n) { row(a, p, n); });
        return a;
      },
      [](Acc a, const Acc& b) {
        for (size_t k = 0; k < a.size(); ++k) a[k] += b[k];
        return a;
      });
  // Pixels without a tile are added as one default pixel times their count, so an almost empty
  // layer costs little.
  if (absent > 0) add_absent(acc, s.default_pixel.data(), absent);
  return acc;
}

// Whole-layer Equalize of an RGBA8 layer; false when the layer is of another format or the mapped
// default pixel would have to be stored (the general path then runs).
bool equalize_bytes(raster::Surface& s, const geom::Rect& area, bool) {
  if (s.format != kRgba8) return false;
  uint64_t covered = 0;
  const std::vector<TileSpan> spans = stored_spans(s, area, covered);
  const uint64_t absent = area.area() - covered;
  // One histogram per channel, so that the three counts of a pixel never wait on each other.
  using Channels = std::array<uint64_t, 3 * 256>;
  const Channels counts = reduce_area<Channels>(
      s, spans, absent,
      [](Channels& h, const uint8_t* p, size_t n) {
        // Pixels with zero alpha don't count, as in equalize_colors; otherwise invisible colours
        // would shift the table.
        for (size_t i = 0; i < n; ++i, p += 4)
          if (p[3]) ++h[p[0]], ++h[256 + p[1]], ++h[512 + p[2]];
      },
      [](Channels& h, const uint8_t* d, uint64_t count) {
        if (d[3]) h[d[0]] += count, h[256 + d[1]] += count, h[512 + d[2]] += count;
      });
  Histogram hist{};
  // The channels are counted apart but mapped through one shared table, so the three histograms
  // are folded together here.
  for (size_t k = 0; k < 256; ++k) hist[k] = counts[k] + counts[256 + k] + counts[512 + k];
  const std::optional<std::array<float, 256>> table = equalize_table(hist);
  if (!table) return true;  // nothing counted: nothing changes
  std::array<uint8_t, 256> lut{};
  for (size_t k = 0; k < 256; ++k) lut[k] = raster::encode_u8((*table)[k]);
  const uint8_t* d = s.default_pixel.data();
  // Tested before the surface is touched, so that after false the general path starts from an
  // unchanged layer. The default's colour matters even at alpha 0, because the table is applied to
  // transparent pixels too.
  if (absent > 0 && (lut[d[0]] != d[0] || lut[d[1]] != d[1] || lut[d[2]] != d[2])) return false;

  // One slot per span: tasks write their own slots and leave the surface's tile map alone while
  // others still read through it.
  std::vector<raster::SharedTile> mapped(spans.size());
  const size_t bytes = raster::tile_byte_size(s.format);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, spans.size()), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      mapped[i] = raster::SharedTile::uninitialised(bytes);
      uint8_t* out = raster::unshare_tile(mapped[i]).data();
      // The span may cover just part of the tile and the new tile starts uninitialised, so all
      // bytes are copied first. Pixels outside the area, and every alpha byte, keep their values
      // this way.
      std::memcpy(out, (*spans[i].tile)->data(), bytes);
      for_span_rows(out, spans[i], [&](uint8_t* p, size_t n) {
        for (size_t k = 0; k < n; ++k, p += 4) p[0] = lut[p[0]], p[1] = lut[p[1]], p[2] = lut[p[2]];
      });
    }
  });
  // Runs after the parallel loop has ended, as inserting replaces the tiles that the spans point
  // to.
  for (size_t i = 0; i < spans.size(); ++i) raster::insert_tile(s, spans[i].key, std::move(mapped[i]));
  return true;
}

// Whole-layer Average of an RGBA8 layer whose transparency is not locked: the exact alpha-weighted
// sums in integers, then one fill.
bool average_bytes(raster::Surface& s, const geom::Rect& area, bool keep_alpha) {
  // The pass ends in a fill that writes one alpha everywhere, which a transparency lock forbids.
  if (s.format != kRgba8 || keep_alpha) return false;
  uint64_t covered = 0;
  const std::vector<TileSpan> spans = stored_spans(s, area, covered);
  using Sums = std::array<uint64_t, 4>;  // Σ a, Σ R·a, Σ G·a, Σ B·a over the bytes
  const Sums sums = reduce_area<Sums>(
      s, spans, area.area() - covered,
      [](Sums& a, const uint8_t* p, size_t n) {
        // Row sums are gathered in locals before they go to the accumulator. One product is at
        // most 255 · 255 = 65025, which fits 32 bits; the sums need 64.
        uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
        for (size_t i = 0; i < n; ++i, p += 4) sa += p[3], sr += uint32_t{p[0]} * p[3], sg += uint32_t{p[1]} * p[3], sb += uint32_t{p[2]} * p[3];
        a[0] += sa, a[1] += sr, a[2] += sg, a[3] += sb;
      },
      [](Sums& a, const uint8_t* d, uint64_t count) {
        a[0] += count * d[3], a[1] += count * d[0] * d[3], a[2] += count * d[1] * d[3], a[3] += count * d[2] * d[3];
      });
  if (sums[0] == 0) return true;  // nothing has weight: nothing changes
  // The 255 brings byte colours to 0..1. Two pixels with red 255 at alpha 255 and red 0 at alpha
  // 85 give Σa = 340 and ΣR·a = 65025, so red is 65025 / 86700 = 0.75 and alpha is 340 / 510,
  // about 0.67.
  const double weight = 255.0 * double(sums[0]);
  const std::array<float, 4> mean{float(double(sums[1]) / weight), float(double(sums[2]) / weight),
                                  float(double(sums[3]) / weight),
                                  float(double(sums[0]) / (255.0 * double(area.area())))};
  return raster::fill_region(s, area, mean).has_value();
}

using BytePass = bool (*)(raster::Surface&, const geom::Rect&, bool keep_alpha);

// Shared body of both commands. Inside commit_edit it works out the area, checks the layer, tries
// the byte pass when there is no selection, and otherwise reads the area as floats, runs the
// kernel and blends its result back by weight. Each failed check returns an error instead of an
// edit result.
CommandResult run_tone_pass(Engine& engine, const char* label, Kernel kernel, BytePass byte_pass) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::LayerId id = *slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    geom::Rect area{0, 0, static_cast<int32_t>(copy.width), static_cast<int32_t>(copy.height)};
    if (copy.selection) {
      const geom::Rect b = raster::surface_content_bounds(*copy.selection);
      // The selection's bounds may reach past the canvas, so they are clipped to it; a selection
      // wholly outside leaves an empty area.
      area = {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, area.x1), std::min(b.y1, area.y1)};
    }
    // The layer is looked up by id in the copy that is being edited; a pointer taken from the
    // slot's document would not lead into that copy.
    doc::Layer* layer = doc::find_layer(copy, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    if (layer->locks.locks_pixels())
      return base::unexpected(CommandError::failed(fmt::format(doc::kLayerLockedMessage, layer->name)));
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return base::unexpected(CommandError::failed("not a pixel layer"));
    if (area.empty()) return edit_result(label);
    // The byte passes know no weights, so a selection rules them out. False means the pass didn't
    // handle the layer and the float path below takes over; true also covers the case where
    // nothing had to change.
    if (!copy.selection && byte_pass(*surface, area, layer->locks.transparency)) {
      raster::drop_default_tiles(*surface);
      return edit_result(label);
    }

    // This buffer is both the source and what is written back, so entries the blend loop skips
    // return with the samples they were read with.
    auto samples = raster::read_region(*surface, area);
    if (!samples) return base::unexpected(CommandError::failed(samples.error().message));
    const raster::PixelFormat f = surface->format;
    const size_t spp = raster::samples_per_pixel(f);
    const size_t n = area.area();
    std::vector<float> weights(n, 1.0f);
    if (copy.selection) {
      auto w = raster::read_region(*copy.selection, area);
      if (!w) return base::unexpected(CommandError::failed(w.error().message));
      weights = std::move(*w);
    }
    std::vector<float> rgba(n * 4);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const color::Rgba c = color::pixel_to_rgba(f, {&(*samples)[i * spp], spp});
        std::copy(c.begin(), c.end(), &rgba[i * 4]);
      }
    });
    // The kernel overwrites its input, while the blend below still needs the original colours;
    // hence the copy.
    std::vector<float> result = rgba;
    kernel(result, weights);
    const bool keep_alpha = layer->locks.transparency;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const float w = weights[i];
        // Unselected pixels skip the trip through display RGBA and back, which could alter their
        // stored samples by rounding.
        if (!(w > 0)) continue;
        const float* o = &rgba[i * 4];
        const float* k = &result[i * 4];
        std::array<float, 4> c{};
        // Linear mix by coverage: an original of 0.8 and a kernel value of 0.4 at weight 0.25 give
        // 0.7.
        for (size_t ch = 0; ch < 4; ++ch) c[ch] = o[ch] + w * (k[ch] - o[ch]);
        // With transparency locked the old alpha goes back in before encoding, whatever the kernel
        // made of it.
        if (keep_alpha) c[3] = o[3];
        encode_color_for_mode(f.alpha, f.mode, c[0], c[1], c[2], c[3], {&(*samples)[i * spp], spp});
      }
    });
    if (auto written = raster::write_region(*surface, area, *samples); !written)
      return base::unexpected(CommandError::failed(written.error().message));
    raster::drop_default_tiles(*surface);
    return edit_result(label);
  });
}

}  // namespace

// Works in two passes: the first builds the histogram from pixels with both weight and alpha, the
// second maps R, G and B of all pixels through the table. Pixels of weight 0 are mapped too, so
// the caller has to blend by weight, as run_tone_pass does.
void equalize_colors(std::span<float> rgba, std::span<const float> weights) {
  const size_t n = weights.size();
  const Histogram hist = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, n, kGrain), Histogram{},
      [&](const tbb::blocked_range<size_t>& r, Histogram h) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const float* p = &rgba[i * 4];
          if (!(weights[i] > 0) || !(p[3] > 0)) continue;
          ++h[bin_of(p[0])], ++h[bin_of(p[1])], ++h[bin_of(p[2])];
        }
        return h;
      },
      [](Histogram a, const Histogram& b) {
        for (size_t k = 0; k < 256; ++k) a[k] += b[k];
        return a;
      });
  const std::optional<std::array<float, 256>> table = equalize_table(hist);
  if (!table) return;
  const std::array<float, 256>& lut = *table;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i)
      for (size_t ch = 0; ch < 3; ++ch) rgba[i * 4 + ch] = lut[bin_of(rgba[i * 4 + ch])];
  });
}

// Colour is weighted by alpha times weight, so faint pixels pull the mean less, while alpha is
// averaged over weight alone. Opaque red and a fully transparent pixel, both of weight 1, give
// pure red at alpha 0.5.
void average_colors(std::span<float> rgba, std::span<const float> weights) {
  const size_t n = weights.size();
  using Sums = std::array<double, 5>;  // Σ a·w, Σ R·a·w, Σ G·a·w, Σ B·a·w, Σ w
  const Sums sums = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, n, kGrain), Sums{},
      [&](const tbb::blocked_range<size_t>& r, Sums s) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const float* p = &rgba[i * 4];
          const double w = weights[i], aw = double(p[3]) * w;
          s[0] += aw, s[1] += p[0] * aw, s[2] += p[1] * aw, s[3] += p[2] * aw, s[4] += w;
        }
        return s;
      },
      [](Sums a, const Sums& b) {
        for (size_t k = 0; k < 5; ++k) a[k] += b[k];
        return a;
      });
  // No visible weighted pixel means there is no mean colour, and the division below would be by
  // zero.
  if (!(sums[0] > 0)) return;
  const std::array<float, 4> mean{static_cast<float>(sums[1] / sums[0]), static_cast<float>(sums[2] / sums[0]),
                                  static_cast<float>(sums[3] / sums[0]),
                                  static_cast<float>(sums[0] / std::max(sums[4], 1e-9))};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
    // Fills pixels of weight 0 as well; keeping those unchanged is left to the caller's blend.
    for (size_t i = r.begin(); i != r.end(); ++i) std::copy(mean.begin(), mean.end(), &rgba[i * 4]);
  });
}

CommandResult run_equalize(Engine& engine, const json&) {
  return run_tone_pass(engine, "Equalize", equalize_colors, equalize_bytes);
}
CommandResult run_average(Engine& engine, const json&) {
  return run_tone_pass(engine, "Average", average_colors, average_bytes);
}

}  // namespace qv::edit
