/*
 * Counts how often each of 256 levels occurs per channel in a shrunken composite, and keeps the
 * last result in a cache. A request passes through the cached_histogram overloads, which settle on
 * a slot and a cache, to compute_histogram, which hides layers in a copy, composites it and fills
 * the bins. Bin list 0 holds the combined channel for RGB and CMYK but L for Lab. The cache fields
 * describe the histogram beside them, so they have to be replaced together.
 */
#include "ui/canvas/render/histogram_count.hpp"

#include <algorithm>
#include <cmath>

#include "color/color.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"

namespace qv::ui {

// The multiplied layer id spreads over the scope and space bits too, so the parts cannot be read
// back out of a key.
uint64_t histogram_key(HistogramScope scope, doc::LayerId layer, HistogramSpace space) {
  return ((uint64_t{static_cast<uint8_t>(scope)} + 1) << 60) ^ (uint64_t{layer} * 0x9E3779B97F4A7C15ull) ^
         (uint64_t{static_cast<uint8_t>(space)} << 56);
}

namespace {

// Visible exactly the layer and the groups that hold it; true when the list holds it.
bool show_only(std::vector<doc::Layer>& layers, doc::LayerId id) {
  bool found = false;
  // There is no early exit, since layers after the match still have to be hidden. A group is
  // entered before its own flag is set, because that flag depends on what was found inside.
  for (doc::Layer& l : layers) {
    bool inside = false;
    if (auto* g = std::get_if<doc::GroupContent>(&l.content)) inside = show_only(g->children, id);
    l.visible = l.id == id || inside;
    found = found || l.visible;
  }
  return found;
}

// Stops at the first match and leaves every other layer's visibility as it was; false means the id
// is not in the tree.
bool hide(std::vector<doc::Layer>& layers, doc::LayerId id) {
  for (doc::Layer& l : layers) {
    if (l.id == id) {
      l.visible = false;
      return true;
    }
    if (auto* g = std::get_if<doc::GroupContent>(&l.content))
      if (hide(g->children, id)) return true;
  }
  return false;
}

uint8_t level(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

Histogram compute_histogram(const doc::Document& document, HistogramScope scope, doc::LayerId layer,
                            HistogramSpace space) {
  // The visibility flags are changed on this copy, so the caller's document keeps its own.
  doc::Document copy = document;
  // An id that is not found hides everything in the first case, and leaves the whole document
  // counted in the second.
  if (scope == HistogramScope::LayerAlone)
    (void)show_only(copy.layers, layer);
  else
    (void)hide(copy.layers, layer);
  const compose::Rgba8Image image = compose::rgba_to_rgba8(compose::render_layer_preview(copy, kHistogramPreviewEdge));
  Histogram h;
  h.key = histogram_key(scope, layer, space);
  h.bins.assign(space == HistogramSpace::Rgb ? 4 : space == HistogramSpace::Cmyk ? 5 : 3, HistogramBins{});
  const uint8_t* px = image.bytes.data();
  const size_t n = image.bytes.size() / 4;
  for (size_t i = 0; i < n; ++i, px += 4) {
    // Fully transparent pixels are left out, while a faintly covered one counts as a whole pixel.
    if (px[3] == 0) continue;
    const uint8_t r = px[0], g = px[1], b = px[2];
    if (space == HistogramSpace::Rgb) {
      ++h.bins[1][r];
      ++h.bins[2][g];
      ++h.bins[3][b];
      // Integer mean, rounded down: 10, 20, 31 gives 61 / 3 = 20.
      ++h.bins[0][(unsigned{r} + g + b) / 3];
      continue;
    }
    const color::Rgb rgb{r / 255.0f, g / 255.0f, b / 255.0f};
    if (space == HistogramSpace::Cmyk) {
      const color::Cmyk k = color::rgb_to_cmyk(rgb);
      // Ink is inverted so that dark is on the left as in RGB: no ink lands in bin 255, full ink
      // in bin 0, and 0.25 in bin 191.
      for (size_t c = 0; c < 4; ++c) ++h.bins[c + 1][level(1.0f - k[c])];
      ++h.bins[0][level(1.0f - (k[0] + k[1] + k[2] + k[3]) / 4.0f)];
    } else {
      const color::Lab lab = color::srgb_to_lab(rgb);
      // L runs 0 to 100, so 50 becomes 127.5 and rounds to bin 128. The a and b axes are shifted
      // by 128, which puts neutral in bin 128.
      ++h.bins[0][level(lab[0] / 100.0f)];
      ++h.bins[1][level((lab[1] + 128.0f) / 255.0f)];
      ++h.bins[2][level((lab[2] + 128.0f) / 255.0f)];
    }
  }
  return h;
}

// The region speaks for one step only: with 7 cached, revision 8 with an empty region passes, but
// 9 does not.
bool histogram_still_current(uint64_t cached, uint64_t revision, const std::optional<geom::Rect>& dirty) {
  return revision == cached || (revision == cached + 1 && dirty && dirty->empty());
}

std::optional<HistogramStats> histogram_stats(std::span<const uint32_t, 256> counts) {
  HistogramStats s;
  double sum = 0;
  for (size_t i = 0; i < 256; ++i) {
    s.count += counts[i];
    sum += double(i) * counts[i];
  }
  // Leaving here keeps the divisions by n below from dividing by zero.
  if (s.count == 0) return std::nullopt;
  const double n = double(s.count);
  s.mean = sum / n;
  double var = 0;
  for (size_t i = 0; i < 256; ++i) var += counts[i] * (double(i) - s.mean) * (double(i) - s.mean);
  s.std_dev = std::sqrt(var / n);
  uint64_t running = 0;
  for (size_t i = 0; i < 256; ++i) {
    running += counts[i];
    // Doubling avoids halving an odd count. Two pixels at 10 and two at 20 give the lower median,
    // 10.
    if (2 * running >= s.count) {
      s.median = uint32_t(i);
      break;
    }
  }
  return s;
}

// An edge of 4000 gives a ratio of 10.4, log2 3.4, rounded up to 4, so level 5; up to 384 it is
// level 1.
uint32_t histogram_cache_level(uint32_t width, uint32_t height) {
  const double ratio = std::max(1.0, double(std::max(width, height)) / kHistogramPreviewEdge);
  return uint32_t(std::ceil(std::log2(ratio))) + 1;
}

std::shared_ptr<const Histogram> cached_histogram(AppState& state, HistogramScope scope, doc::LayerId layer,
                                                  HistogramSpace space) {
  return cached_histogram(state, state.dialog_histogram, scope, layer, space);
}

std::shared_ptr<const Histogram> cached_histogram(AppState& state, HistogramCache& c, HistogramScope scope,
                                                  doc::LayerId layer, HistogramSpace space) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // An empty histogram stands in for a null pointer, and the cache is left untouched.
  if (!slot || !slot->document) return std::make_shared<const Histogram>();
  return cached_histogram(c, *slot, scope, layer, space);
}

std::shared_ptr<const Histogram> cached_histogram(HistogramCache& c, const engine::DocumentSlot& in,
                                                  HistogramScope scope, doc::LayerId layer, HistogramSpace space) {
  const engine::DocumentSlot* slot = &in;
  if (!slot->document) return std::make_shared<const Histogram>();  // a slot whose document is being opened
  const uint64_t key = histogram_key(scope, layer, space);
  // The layer is compared beside the key, as a key is only a hash of it.
  if (c.histogram && c.document == slot->document->id && c.layer == layer && c.histogram->key == key &&
      histogram_still_current(c.revision, slot->revision, slot->dirty_region)) {
    // Moving the revision forward lets a run of steps without pixel changes keep hitting;
    // otherwise the second one would be two revisions away and force a recount.
    c.revision = slot->revision;
    return c.histogram;
  }
  const double t0 = ui_clock_ms();
  c.histogram = std::make_shared<const Histogram>(compute_histogram(*slot->document, scope, layer, space));
  c.document = slot->document->id;
  c.layer = layer;
  c.revision = slot->revision;
  c.counted_ms = ui_clock_ms() - t0;
  return c.histogram;
}

HistogramSpace histogram_space_of_params(const nlohmann::json& params) {
  if (!params.is_object()) return HistogramSpace::Rgb;
  if (params.contains("cyan") || params.contains("black")) return HistogramSpace::Cmyk;
  if (params.contains("a")) return HistogramSpace::Lab;
  return HistogramSpace::Rgb;
}

AdjustEditorContext adjust_editor_context(AppState& state, HistogramCache& cache, const doc::Document& document,
                                          std::string_view kind, uint64_t id, HistogramScope scope,
                                          doc::LayerId layer, const nlohmann::json* params) {
  AdjustEditorContext context;
  context.id = id;
  context.grey = document.mode == raster::ColorMode::Grayscale || document.mode == raster::ColorMode::Bitmap ||
                 document.mode == raster::ColorMode::Duotone;
  if (kind == "levels" || kind == "curves" || kind == "threshold") {
    HistogramSpace space = document.mode == raster::ColorMode::Cmyk  ? HistogramSpace::Cmyk
                           : document.mode == raster::ColorMode::Lab ? HistogramSpace::Lab
                                                                      : HistogramSpace::Rgb;
    // Stored parameters outrank the document's mode, and the space chosen here is also part of the
    // cache key.
    if (params) space = histogram_space_of_params(*params);
    // Slots can be without a document, so that is tested before the id is read.
    const auto slot = std::find_if(state.engine.slots.begin(), state.engine.slots.end(), [&](const engine::DocumentSlot& s) {
      return s.document && s.document->id == document.id;
    });
    context.histogram = slot != state.engine.slots.end() ? cached_histogram(cache, *slot, scope, layer, space)
                                                         : cached_histogram(state, cache, scope, layer, space);
  }
  context.layer = layer;
  if (kind == "colorLookup")
    if (const doc::Layer* l = doc::find_layer(document, layer))
      if (const auto* a = std::get_if<doc::Adjustment>(&l->content))
        if (const auto* lookup = std::get_if<doc::ColorLookup>(a))
          context.lookup = {lookup->lut != nullptr, lookup->name, lookup->size};
  const auto& fg = state.engine.foreground_color;
  const auto& bg = state.engine.background_color;
  context.foreground = {fg[0], fg[1], fg[2]};
  context.background = {bg[0], bg[1], bg[2]};
  return context;
}

}  // namespace qv::ui
