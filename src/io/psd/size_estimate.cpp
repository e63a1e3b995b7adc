#include "io/psd/size_estimate.hpp"

#include <algorithm>

#include "cms/profile.hpp"
#include "io/psd/export.hpp"
#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "vector/fill.hpp"

namespace qv::io {
namespace {

// Unsigned 64-bit sums and products that stick at "overflowed" once any step wraps.
class Tally {
 public:
  uint64_t mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    overflow_ |= __builtin_mul_overflow(a, b, &r);
    return r;
  }
  uint64_t mul(std::initializer_list<uint64_t> factors) {
    uint64_t r = 1;
    for (uint64_t f : factors) r = mul(r, f);
    return r;
  }
  void add(uint64_t& to, uint64_t v) { overflow_ |= __builtin_add_overflow(to, v, &to); }
  bool overflowed() const { return overflow_; }

 private:
  bool overflow_ = false;
};

uint64_t length(const doc::SharedBytes& bytes) { return bytes ? bytes->size() : 0; }

// How a surface's extent is measured: its content bounds (every tile read), or the area of its tiles,
// which holds the content and costs no pixel reads.
using BoundsOf = geom::Rect (*)(const raster::Surface&);

std::pair<uint64_t, uint64_t> bounds_size(const raster::Surface& surface, BoundsOf bounds_of) {
  const geom::Rect r = bounds_of(surface);
  return {static_cast<uint64_t>(r.width()), static_cast<uint64_t>(r.height())};
}

// The pixel extent the layer's channels are written with; none for groups and adjustments.
std::pair<uint64_t, uint64_t> layer_extent(const doc::Layer& layer, uint64_t w, uint64_t h,
                                           BoundsOf bounds_of) {
  const auto cached = [&](const std::optional<raster::Surface>& s) {
    return s ? bounds_size(*s, bounds_of) : std::pair<uint64_t, uint64_t>{0, 0};
  };
  if (const auto* s = std::get_if<raster::Surface>(&layer.content)) return bounds_size(*s, bounds_of);
  if (const auto* t = std::get_if<doc::TextContent>(&layer.content)) return cached(t->cache);
  if (const auto* s = std::get_if<vector::ShapeContent>(&layer.content)) return cached(s->cache);
  if (const auto* s = std::get_if<doc::SmartObject>(&layer.content)) return cached(s->cache);
  if (const auto* fill = std::get_if<vector::Fill>(&layer.content)) {
    if (layer.fill_cache && vector::compare_fill(layer.fill_cache->fill, *fill)) {
      const auto [cw, ch] = bounds_size(layer.fill_cache->surface, bounds_of);
      return {std::max(w, cw), std::max(h, ch)};
    }
    return {w, h};
  }
  return {0, 0};
}

void add_metadata_tail(const doc::Document& d, Tally& t, uint64_t& m) {
  if (d.icc_profile && d.icc_profile->icc_bytes) t.add(m, d.icc_profile->icc_bytes->size());
  if (d.metadata.xmp) t.add(m, d.metadata.xmp->size());
  t.add(m, length(d.metadata.exif));
  for (const doc::PsdImageResource& r : d.metadata.psd_resources) {
    t.add(m, r.name.size());
    t.add(m, length(r.data));
  }
  for (const doc::PsdGlobalBlock& b : d.metadata.psd_global_blocks) t.add(m, length(b.data));
}

// The estimate's terms: pixel bytes, channel rows and metadata; with the largest single layer's pixel
// bytes and rows, and how many layers have pixels.
struct Parts {
  uint64_t pixels = 0, rows = 0, metadata = 0;
  uint64_t largest_layer = 0, largest_rows = 0, layers = 0;
  // Pixels the export makes before it writes: fills without a cache of the same fill rendered over
  // the canvas, surfaces converted to the file's layer format.
  uint64_t rendered = 0;
};

std::optional<uint64_t> estimate_with(const doc::Document& d, BoundsOf bounds_of, Parts* parts = nullptr) {
  Tally t;
  const uint64_t w = d.width, h = d.height;
  const uint64_t bps = raster::bytes_per_sample(d.depth);
  uint64_t p = 0, r = 0, m = 1048576;

  if (d.mode == raster::ColorMode::Multichannel) {
    const uint64_t ch = std::clamp<uint64_t>(d.channels.size(), 1, 56);
    const uint64_t sample = d.depth == raster::SampleType::U8 ? 1 : 2;
    p = t.mul({ch, w, h, sample});
    r = t.mul(ch, h);
  } else {
    uint64_t channels = 4;  // colour channels plus transparency
    if (d.mode == raster::ColorMode::Bitmap || d.mode == raster::ColorMode::Grayscale ||
        d.mode == raster::ColorMode::Duotone)
      channels = 2;
    else if (d.mode == raster::ColorMode::Cmyk)
      channels = 5;
    for (const doc::LayerEntry& entry : doc::collect_layer_paths(d)) {
      const doc::Layer& layer = *entry.layer;
      t.add(m, 65536);
      t.add(m, layer.name.size());
      for (const doc::PsdBlock& block : layer.psd_blocks) t.add(m, length(block.data));
      if (const auto* smart = std::get_if<doc::SmartObject>(&layer.content))
        if (const auto* embedded = std::get_if<doc::SmartSource::Embedded>(&smart->source.value))
          t.add(m, length(embedded->data));
      const auto [bw, bh] = layer_extent(layer, w, h, bounds_of);
      const uint64_t layer_bytes = t.mul({bw, bh, channels, bps});
      t.add(p, layer_bytes);
      if (parts && layer_bytes) {
        parts->largest_layer = std::max(parts->largest_layer, layer_bytes);
        parts->largest_rows = std::max(parts->largest_rows, bh);
        ++parts->layers;
        const auto* fill = std::get_if<vector::Fill>(&layer.content);
        const auto* surface = std::get_if<raster::Surface>(&layer.content);
        if ((fill && !(layer.fill_cache && vector::compare_fill(layer.fill_cache->fill, *fill))) ||
            (surface && surface->format != doc::layer_pixel_format(d)))
          t.add(parts->rendered, layer_bytes);
      }
      t.add(r, t.mul(bh, channels));
      if (layer.mask) {
        const auto [mw, mh] = bounds_size(layer.mask->surface, bounds_of);
        t.add(p, t.mul({mw, mh, bps}));
        t.add(r, mh);
      }
    }
    const uint64_t slots = 56 - (channels - 1) - 1;
    const uint64_t alphas = std::min<uint64_t>(slots, d.channels.size());
    const uint64_t quick = d.quick_mask && d.channels.size() < slots ? 1 : 0;
    const uint64_t total = alphas + quick + channels;
    t.add(p, t.mul({total, w, h, bps}));
    t.add(r, t.mul(total, h));
    for (uint64_t i = 0; i < std::min<uint64_t>(alphas + quick, d.channels.size()); ++i)
      t.add(m, d.channels[i].name.size());
  }
  add_metadata_tail(d, t, m);
  if (parts) parts->pixels = p, parts->rows = r, parts->metadata = m;
  uint64_t estimate = p;
  t.add(estimate, p / 64 + (p % 64 ? 1 : 0));
  t.add(estimate, t.mul(8, r));
  t.add(estimate, m);
  if (t.overflowed()) return std::nullopt;
  return estimate;
}

}  // namespace

std::optional<uint64_t> psd_size_estimate(const doc::Document& d) {
  return estimate_with(d, raster::surface_content_bounds);
}

uint64_t psd_save_memory_estimate(const doc::Document& document) {
  const std::optional<uint64_t> file = estimate_with(document, raster::layer_tiles_bounds);
  if (!file) return UINT64_MAX;
  // The merged planes: colour channels and transparency (the estimate's own count for the mode) and
  // the alpha channels, each the canvas at the document's depth.
  Tally t;
  const uint64_t bps = raster::bytes_per_sample(document.depth);
  const uint64_t colour = document.mode == raster::ColorMode::Multichannel
                              ? std::clamp<uint64_t>(document.channels.size(), 1, 56)
                              : raster::channel_count(document.mode) + 1;
  const uint64_t planes = colour + std::min<uint64_t>(document.channels.size(), 56) + (document.quick_mask ? 1 : 0);
  uint64_t need = *file;
  t.add(need, t.mul({planes, document.width, document.height, bps}));
  return t.overflowed() ? UINT64_MAX : need;
}

PsdBandedSave psd_banded_save_estimate(const doc::Document& document) {
  PsdBandedSave out;
  Parts parts;
  const std::optional<uint64_t> file = estimate_with(document, raster::layer_tiles_bounds, &parts);
  Tally t;
  const uint64_t w = document.width, h = document.height;
  const uint64_t bps = raster::bytes_per_sample(document.depth);
  const uint64_t colour = raster::channel_count(document.mode) + 1;
  // The merged image's band: the composite in float RGBA (and as much again inside the compositor),
  // its planes, and one plane's rows coded.
  const uint64_t band_rows = std::min<uint64_t>(h, merged_stream_band_rows(w));
  uint64_t memory = 0;
  t.add(memory, t.mul({band_rows, w, 32}));
  t.add(memory, t.mul({band_rows, w, colour, bps}));
  t.add(memory, t.mul({band_rows, w, bps + 1}));
  // A layer band: its interleaved samples, their planes and the coded rows, about 32 MiB each; the row
  // counts of the merged planes and of one channel.
  t.add(memory, uint64_t{3} * (uint64_t{32} << 20));
  t.add(memory, t.mul({colour, h, 4}));
  t.add(memory, t.mul(parts.largest_rows, 4));
  t.add(memory, parts.metadata);
  t.add(memory, parts.rendered);
  // 32-bit channels are compressed in one call: the largest layer is held as samples, planes and
  // encoded planes together.
  if (document.depth == raster::SampleType::F32) t.add(memory, t.mul(3, parts.largest_layer));
  out.memory = t.overflowed() || !file ? UINT64_MAX : memory;

  // On disk: the file (bounded by its estimate) and beside it the merged image's spill files.
  uint64_t disk = file.value_or(UINT64_MAX);
  const uint64_t merged = t.mul({colour, w, h, bps});
  t.add(disk, merged);
  t.add(disk, merged / 64 + 1);
  out.disk = t.overflowed() || !file ? UINT64_MAX : disk;

  // Time: each layer's pixels read, split and coded, the canvas composited over every layer, and the
  // merged image written twice (spilled, then copied).
  uint64_t work = parts.pixels;
  t.add(work, t.mul({w, h, std::max<uint64_t>(parts.layers, 1), kCompositeBytesPerLayerPixel}));
  t.add(work, t.mul(2, merged));
  out.seconds = t.overflowed() ? UINT64_MAX : work / kBandedBytesPerSecond;
  return out;
}

bool psd_size_exceeds_limit(const doc::Document& document) {
  // The estimate grows with every extent, and tile areas hold the content: when the estimate from the
  // tiles is within the limit, so is the exact one, and no layer's pixels need reading. Only a document
  // near or past the limit pays for the content scan.
  if (const auto upper = estimate_with(document, raster::layer_tiles_bounds);
      upper && *upper <= kPsdSizeLimit)
    return false;
  const std::optional<uint64_t> estimate = psd_size_estimate(document);
  return !estimate || *estimate > kPsdSizeLimit;
}

}  // namespace qv::io
