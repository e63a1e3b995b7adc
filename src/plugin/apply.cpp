/*
 * Runs a filter plug-in over a raster surface band by band and merges the results into a copy of
 * the source. run_plugin_filter resolves the parameters, derives the area and band size, and hands
 * batches of bands to oneTBB. filter_band reads one band with its margin as floats, lets the
 * plug-in change them in place, blends the inner part with the unfiltered values and returns it as
 * a surface of whole tiles. The tasks share a read-only BandJob and one RunGuard, whose stop flag
 * a failing band raises. Merging happens on the calling thread after a batch has ended, so the
 * output needs no lock.
 */
#include "plugin/apply.hpp"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/memory.hpp"

namespace qv::plugin {

using K = PluginError::Kind;
using raster::ColorMode;
using raster::SampleType;

namespace {

constexpr int64_t kTile = raster::kTileSize;

// Rounds towards minus infinity, because plain integer division would put pixels just left of or
// above the origin into tile 0. With b = 256, a = -1 and a = -256 both give -1, and a = -257 gives
// -2. b must be positive.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

const char* mode_name(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap: return "bitmap";
    case ColorMode::Grayscale: return "grayscale";
    case ColorMode::Indexed: return "indexed";
    case ColorMode::Rgb: return "rgb";
    case ColorMode::Cmyk: return "cmyk";
    case ColorMode::Lab: return "lab";
    case ColorMode::Multichannel: return "multichannel";
    case ColorMode::Duotone: return "duotone";
  }
  return "rgb";
}

uint32_t depth_bits(SampleType s) { return s == SampleType::U8 ? 8 : s == SampleType::U16 ? 16 : 32; }

// What every band of one run shares, read-only.
struct BandJob {
  nlohmann::json params;
  // The surfaces are borrowed, not copied, so source and selection must outlive the parallel
  // bands.
  const raster::Surface& source;
  // The union of the canvas and the source's content bounds; band_buffer takes pixels beyond it
  // from the nearest edge.
  geom::Rect extent;
  geom::Rect canvas;
  // Null means no selection, and the filter then applies at full strength.
  const raster::Surface* selection;
  uint32_t overlap;
  raster::PixelFormat format;
};

// The padded band buffer; margins outside the extent repeat the extent's edge pixels.
PluginResult<std::vector<float>> band_buffer(const BandJob& job, const geom::Rect& padded, uint32_t channels) {
  const geom::Rect inside = geom::rect_intersect(padded, job.extent);
  const bool whole = padded.x0 >= job.extent.x0 && padded.y0 >= job.extent.y0 && padded.x1 <= job.extent.x1 &&
                     padded.y1 <= job.extent.y1;
  // A band wholly inside the extent needs no edge repetition. One wholly outside must also leave
  // here, because the clamps below need at least one row and one column in `inside`.
  if (whole || inside.empty()) {
    auto r = raster::read_region(job.source, padded);
    if (!r) return base::unexpected(PluginError{K::Exceeded, "memory budget (band too large)"});
    return std::move(*r);
  }
  auto c = raster::read_region(job.source, inside);
  if (!c) return base::unexpected(PluginError{K::Exceeded, "memory budget (band too large)"});
  const auto w = static_cast<size_t>(padded.width()), h = static_cast<size_t>(padded.height());
  const auto cw = static_cast<size_t>(inside.width());
  std::vector<float> out(w * h * channels);
  for (size_t y = 0; y < h; ++y) {
    // Clamping to `inside` equals clamping to the extent, since the two share an edge on each side
    // where the padded band sticks out. With the extent starting at 0 and padded.x0 = -8, columns
    // 0 to 8 of the buffer all take source column 0.
    const int64_t sy = std::clamp<int64_t>(padded.y0 + static_cast<int64_t>(y), inside.y0, inside.y1 - 1) - inside.y0;
    for (size_t x = 0; x < w; ++x) {
      const int64_t sx = std::clamp<int64_t>(padded.x0 + static_cast<int64_t>(x), inside.x0, inside.x1 - 1) - inside.x0;
      std::memcpy(&out[(y * w + x) * channels], &(*c)[(static_cast<size_t>(sy) * cw + static_cast<size_t>(sx)) * channels],
                  channels * sizeof(float));
    }
  }
  return out;
}

std::string band_params_text(const BandJob& job, const geom::Rect& padded, uint32_t channels) {
  nlohmann::json p = job.params;
  // Added to a copy of the resolved parameters, so a parameter of the same name is overwritten and
  // the shared job stays unchanged. Width, height, x and y describe the padded buffer, not the
  // inner band, and x and y can be negative where the margin passes the origin.
  p["_image"] = {
      {"alpha", job.format.alpha},
      {"canvasHeight", static_cast<uint64_t>(job.canvas.height())},
      {"canvasWidth", static_cast<uint64_t>(job.canvas.width())},
      {"channels", channels},
      {"depth", depth_bits(job.format.sample)},
      {"height", static_cast<uint64_t>(padded.height())},
      {"mode", mode_name(job.format.mode)},
      {"overlap", job.overlap},
      {"width", static_cast<uint64_t>(padded.width())},
      {"x", static_cast<int64_t>(padded.x0)},
      {"y", static_cast<int64_t>(padded.y0)},
  };
  // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
  // default handler would throw out of the band task.
  return p.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Filters one band and returns a surface holding just the tiles that the band touches. It changes
// nothing shared, so several bands can run at once.
PluginResult<raster::Surface> filter_band(const BandJob& job, const RunGuard& guard, const LoadedPlugin& plugin,
                                          const geom::Rect& band) {
  const uint32_t channels = plugin_channels(job.format);
  const geom::Rect padded = geom::rect_grown(band, job.overlap);
  const uint64_t width = static_cast<uint64_t>(padded.width()), height = static_cast<uint64_t>(padded.height());
  const uint64_t values = width * height * channels;
  const std::string text = band_params_text(job, padded, channels);
  // Checked before the pixels are read, so an oversized band costs no allocation. The first bound
  // keeps the buffer below 2^29 floats, or 2 GiB; the second asks that pixels and parameter text
  // together fit the plug-in's memory limit.
  if (values >= (uint64_t{1} << 29) || values * 4 + text.size() > plugin.limits.max_memory_bytes) {
    return base::unexpected(PluginError{K::Exceeded, "memory budget (band too large)"});
  }
  auto buffer = band_buffer(job, padded, channels);
  if (!buffer) return base::unexpected(buffer.error());
  // The call gets the buffer as writable bytes and leaves its result there, so the blend needs
  // this copy of the input.
  const std::vector<float> unfiltered = *buffer;
  std::optional<PluginError> failed;
  try {
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(buffer->data()), buffer->size() * sizeof(float));
    failed = run_band_call(plugin, guard, bytes, text, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           channels, plugin_format_code(job.format));
  } catch (...) {
    failed = PluginError{K::Trapped, "the runtime panicked"};
  }
  if (failed) return base::unexpected(std::move(*failed));

  const auto bw = static_cast<size_t>(band.width()), bh = static_cast<size_t>(band.height());
  const size_t ov = job.overlap;
  // Integer formats hold values from 0 to 1, so every channel is clamped. Float formats keep
  // values outside that range, except for alpha, which is the last channel.
  const bool clamp_all = job.format.sample != SampleType::F32;
  const bool clamp_alpha = !clamp_all && job.format.alpha;
  std::vector<float> blended(bw * bh * channels);
  std::vector<float> coverage(bw, 1.0f);
  for (size_t r = 0; r < bh; ++r) {
    if (job.selection) {
      const geom::Rect row{band.x0, band.y0 + static_cast<int32_t>(r), band.x1, band.y0 + static_cast<int32_t>(r) + 1};
      auto sel = raster::read_region(*job.selection, row);
      const size_t sc = raster::samples_per_pixel(job.selection->format);
      // Only the first sample of each selection pixel counts. If the row cannot be read, its
      // coverage is 0 and the row keeps its unfiltered values.
      for (size_t c = 0; c < bw; ++c) coverage[c] = sel ? std::clamp((*sel)[c * sc], 0.0f, 1.0f) : 0.0f;
    }
    for (size_t c = 0; c < bw; ++c) {
      for (size_t k = 0; k < channels; ++k) {
        // Skips the margin: with an overlap of 8 and a band 256 pixels wide, the padded width is
        // 272 and the inner pixel (0, 0) is pixel 8 * 272 + 8 = 2184 of the buffer.
        const size_t at = ((r + ov) * width + (c + ov)) * channels + k;
        const float u = unfiltered[at];
        float f = (*buffer)[at];
        // A NaN or infinity from the plug-in falls back to the input value, so that sample stays
        // unfiltered.
        if (!std::isfinite(f)) f = u;
        if (clamp_all || (clamp_alpha && k + 1 == channels)) f = std::clamp(f, 0.0f, 1.0f);
        // Linear mix by coverage: input 0.2, filtered 0.6 and coverage 0.5 give 0.4.
        blended[(r * bw + c) * channels + k] = u + (f - u) * coverage[c];
      }
    }
  }
  raster::Surface result = raster::new_surface_with_default(job.format, raster::default_pixel_values(job.source));
  // The caller merges whole tiles, but a band may cover only part of a tile. The source's tiles
  // are therefore put in first, so that the pixels around the band survive write_region. The - 1
  // turns the exclusive end into the last pixel: y1 = 256 ends in tile row 0.
  for (int64_t ty = floor_div(band.y0, kTile); ty <= floor_div(band.y1 - 1, kTile); ++ty) {
    for (int64_t tx = floor_div(band.x0, kTile); tx <= floor_div(band.x1 - 1, kTile); ++tx) {
      const raster::TileKey key{static_cast<int32_t>(tx), static_cast<int32_t>(ty)};
      auto it = job.source.tiles.find(key);
      if (it != job.source.tiles.end()) {
        raster::insert_tile(result, key, it->second);
      } else {
        (void)raster::tile_mut(result, key);
      }
    }
  }
  if (!raster::write_region(result, band, blended)) {
    return base::unexpected(PluginError{K::Exceeded, "memory budget (band too large)"});
  }
  return result;
}

}  // namespace

uint32_t plugin_format_code(raster::PixelFormat format) {
  static constexpr uint32_t kModeNumber[8] = {0, 1, 2, 3, 4, 9, 7, 8};  // in ColorMode order
  // Sixteen bits with alpha and mode index 5 give 16 | 0x100 | (9 << 16) = 0x90110. The & 7 keeps
  // the index inside the table.
  return depth_bits(format.sample) | (format.alpha ? 0x100u : 0u) |
         (kModeNumber[static_cast<uint8_t>(format.mode) & 7] << 16);
}

size_t plugin_batch_size(const PluginLimits& limits, size_t threads, uint64_t available_bytes) {
  // At least 1, so that a limit of 0 does not divide by zero. With 1 GiB available, a limit of 256
  // MiB and 16 threads, four bands run at once.
  const uint64_t per_band = std::max<uint64_t>(limits.max_memory_bytes, 1);
  return static_cast<size_t>(std::clamp<uint64_t>(available_bytes / per_band, 1, std::max<size_t>(threads, 1)));
}

uint32_t plugin_channels(raster::PixelFormat format) { return static_cast<uint32_t>(raster::samples_per_pixel(format)); }

geom::Rect plugin_filter_area(const LoadedPlugin& plugin, const raster::Surface& source, const geom::Rect& canvas,
                              const raster::Surface* selection) {
  geom::Rect area;
  if (plugin.manifest.area == PluginArea::Canvas) {
    area = canvas;
  } else {
    const geom::Rect b = raster::surface_content_bounds(source);
    if (b.empty()) return {};
    const geom::Rect extent = geom::rect_union(canvas, b);
    // Pixels up to `overlap` away from the content can see it in their context, so the filter may
    // change them too. The result is clipped to the canvas and content together.
    area = geom::rect_intersect(geom::rect_grown(b, plugin.manifest.overlap), extent);
  }
  if (selection) area = geom::rect_intersect(area, raster::surface_content_bounds(*selection));
  // Any empty intersection becomes the same all-zero rectangle, whatever its corners were.
  return area.empty() ? geom::Rect{} : area;
}

uint64_t plugin_band_tiles(const PluginLimits& limits, uint32_t channels) {
  const uint64_t budget = std::min(limits.max_memory_bytes / 2, limits.band_buffer_bytes);
  // One tile takes 256 * 256 floats of 4 bytes per channel, hence 262144. Four channels make 1 MiB
  // per tile, so a budget of 64 MiB gives 64 tiles. The result is at least 1, which plugin_bands
  // needs to move forward.
  const uint64_t tile_bytes = uint64_t{channels} * 262'144;
  return budget < tile_bytes ? 1 : std::min<uint64_t>(budget / tile_bytes, 1024);
}

// Cuts along the tile grid, so no two bands share a tile and merging cannot overwrite another
// band's pixels. `tiles` must be at least 1. For x 100 to 700, y 0 to 300 and 2 tiles, the columns
// are 100 to 512 and 512 to 700 and the rows 0 to 256 and 256 to 300, which makes four bands.
std::vector<geom::Rect> plugin_bands(const geom::Rect& area, uint64_t tiles) {
  std::vector<geom::Rect> bands;
  if (area.empty()) return bands;
  const int64_t c0 = floor_div(area.x0, kTile), c1 = floor_div(int64_t{area.x1} - 1, kTile);
  const int64_t r0 = floor_div(area.y0, kTile), r1 = floor_div(int64_t{area.y1} - 1, kTile);
  const auto step = static_cast<int64_t>(tiles);
  for (int64_t ty = r0; ty <= r1; ++ty) {
    for (int64_t tx = c0; tx <= c1; tx += step) {
      bands.push_back(geom::Rect{
          static_cast<int32_t>(std::max<int64_t>(kTile * tx, area.x0)),
          static_cast<int32_t>(std::max<int64_t>(kTile * ty, area.y0)),
          static_cast<int32_t>(std::min<int64_t>(kTile * std::min(tx + step, c1 + 1), area.x1)),
          static_cast<int32_t>(std::min<int64_t>(kTile * ty + kTile, area.y1)),
      });
    }
  }
  return bands;
}

PluginResult<raster::Surface> run_plugin_filter(const LoadedPlugin& plugin, const raster::Surface& source,
                                                const geom::Rect& canvas, const raster::Surface* selection,
                                                const nlohmann::json& params, const std::atomic<bool>* cancelled) {
  // Parameters are resolved before the area is looked at, so bad ones are reported even when there
  // is nothing to filter.
  auto resolved = resolve_plugin_params(plugin.manifest.params, params);
  if (!resolved) return base::unexpected(resolved.error());
  const geom::Rect area = plugin_filter_area(plugin, source, canvas, selection);
  raster::Surface output = source;
  if (area.empty()) return output;
  const uint32_t channels = plugin_channels(source.format);
  const uint64_t tiles = plugin_band_tiles(plugin.limits, channels);
  const uint64_t ov = plugin.manifest.overlap;
  // The size in bytes of a full band with its margins, not clipped to the area, so the verdict
  // does not depend on how small the area is. Four channels, 16 tiles and an overlap of 32 give 4
  // * 320 * 4160 * 4 = 21299200 bytes.
  const uint64_t whole_band = uint64_t{channels} * (256 + 2 * ov) * (tiles * 256 + 2 * ov) * 4;
  if (whole_band > plugin.limits.max_memory_bytes / 2) {
    return base::unexpected(PluginError{K::Exceeded, "memory budget (a band does not fit in the plug-in's memory)"});
  }
  const std::vector<geom::Rect> bands = plugin_bands(area, tiles);
  // One guard serves the whole run, so its time limit and stop flag are shared by all batches
  // rather than renewed for each.
  RunGuard guard = RunGuard::with_time_limit(plugin.limits.time_limit_ms);
  guard.cancelled = cancelled;
  const BandJob job{std::move(*resolved),
                    source,
                    geom::rect_union(canvas, raster::surface_content_bounds(source)),
                    canvas,
                    selection,
                    plugin.manifest.overlap,
                    source.format};
  const size_t n = plugin_batch_size(
      plugin.limits, static_cast<size_t>(std::max(1, oneapi::tbb::this_task_arena::max_concurrency())),
      base::available_memory_bytes());
  for (size_t first = 0; first < bands.size(); first += n) {
    const size_t count = std::min(n, bands.size() - first);
    // Each task writes just its own slot, so the vector needs no lock; the optional leaves a slot
    // empty until its band has finished.
    std::vector<std::optional<PluginResult<raster::Surface>>> results(count);
    oneapi::tbb::parallel_for(size_t{0}, count, [&](size_t i) {
      auto r = filter_band(job, guard, plugin, bands[first + i]);
      if (!r) guard.stop->store(true, std::memory_order_relaxed);
      results[i] = std::move(r);
    });
    // A band that ran out of time stops the others, which then report only that they were stopped: the
    // cause is the failure that is not such a knock-on stop.
    const PluginError knock_on{K::Failed, "stopped because another band failed"};
    // Takes the first failure in band order, but replaces a knock-on stop by a later, real one:
    // knock-on, Trapped, Exceeded yields Trapped. This works only while knock_on equals the error
    // that a stopped band reports.
    std::optional<PluginError> failure;
    for (auto& r : results)
      if (!*r && (!failure || *failure == knock_on)) failure = r->error();
    // Leaves before this batch is merged, and the earlier batches are dropped together with the
    // local output.
    if (failure) return base::unexpected(std::move(*failure));
    for (auto& r : results) {
      for (const auto& [key, tile] : (*r)->tiles) raster::insert_tile(output, key, tile);
    }
  }
  // Bands also create tiles where the source had none, so the clean-up waits until every batch is
  // merged.
  raster::drop_default_tiles(output);
  return output;
}

}  // namespace qv::plugin
