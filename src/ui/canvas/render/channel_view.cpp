/*
 * Builds the packed picture the canvas draws in place of, or over, the plain composite, and holds
 * the overlay tints for float pixels. channel_view_image clips the request and then takes one of
 * two routes: a single mask or alpha channel goes straight to words, row by row on the pool, while
 * mixed views build a float RGBA picture, lay overlays on it in order and pack it last.
 * sized_image comes first on both routes, as it checks the size and allocates the words.
 */
#include "ui/canvas/render/channel_view.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "compose/composite.hpp"
#include "compose/pattern.hpp"
#include "engine/channel_view.hpp"
#include "ui/toolkit/free_positions.hpp"

namespace qv::ui {

namespace {

using raster::ColorMode;

// pack(255, 0, 0, 128) is 0x800000FF. Widening to uint32_t before the shift keeps a high alpha out
// of the sign bit of an int.
constexpr uint32_t pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

uint32_t grey_word(float v) {
  const uint8_t g = channel_view_byte(v);
  return pack(g, g, g, 255);
}

// The grey word of every 8-bit sample: an 8-bit channel's rows are a table lookup per pixel.
const std::array<uint32_t, 256>& grey_words_u8() {
  // A local static is initialised once even when several pool workers reach it together, so the
  // rows can share the table.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = grey_word(static_cast<float>(b) / 255.0f);
    return t;
  }();
  return table;
}

// The default pixel must hold exactly one byte too, because u8_row looks up its first byte for
// pixels without a tile.
bool single_u8(const raster::Surface& s) {
  return s.format.sample == raster::SampleType::U8 && raster::samples_per_pixel(s.format) == 1 &&
         s.default_pixel.size() == 1;
}

// Output row `row` (row.size() columns) of an 8-bit single-sample surface through `words`, read
// straight from the tiles: columns beyond the i32 range and pixels without a tile read the default.
void u8_row(const raster::Surface& s, int64_t y, int64_t x0, int64_t step, const std::array<uint32_t, 256>& words,
            std::span<uint32_t> row) {
  const uint32_t def = words[s.default_pixel[0]];
  if (y < INT32_MIN || y > INT32_MAX) {
    std::fill(row.begin(), row.end(), def);
    return;
  }
  const int32_t yy = static_cast<int32_t>(y);
  const size_t n = row.size();
  size_t k = 0;
  while (k < n) {
    const int64_t x = x0 + static_cast<int64_t>(k) * step;
    if (x < INT32_MIN || x > INT32_MAX) {
      std::fill(row.begin() + static_cast<ptrdiff_t>(k), row.end(), def);
      return;
    }
    const raster::TileKey key = raster::tile_key_of(static_cast<int32_t>(x), yy);
    // edge is the first column right of this tile, and m counts the output columns that still
    // sample inside it. With 10 columns left, x included, and step 4, m = 9 / 4 + 1 = 3: x, x + 4
    // and x + 8.
    const int64_t edge = (int64_t{key.tx} + 1) * raster::kTileSize;
    const size_t m = std::min<size_t>(n - k, static_cast<size_t>((edge - 1 - x) / step + 1));
    const auto it = s.tiles.find(key);
    uint32_t* out = row.data() + k;
    if (it == s.tiles.end()) {
      std::fill_n(out, m, def);
    } else {
      // The masks give the position inside the tile for negative coordinates too, −1 landing on
      // the last column, as long as kTileSize is a power of two.
      const uint8_t* bytes = it->second->bytes().data() +
                             static_cast<size_t>(yy & (raster::kTileSize - 1)) * raster::kTileSize +
                             static_cast<size_t>(x & (raster::kTileSize - 1));
      if (step == 1) {
        for (size_t j = 0; j < m; ++j) out[j] = words[bytes[j]];
      } else {
        for (size_t j = 0; j < m; ++j) out[j] = words[bytes[j * static_cast<size_t>(step)]];
      }
    }
    k += m;
  }
}

// Runs `row(r, span)` for every output row on the pool, a chunk of rows per task.
template <class Row>
void parallel_rows(ChannelViewImage& image, Row&& row) {
  // The callback runs on several threads at once, so it may write only its own span. parallel_for
  // returns after the last row, which lets callers capture locals by reference.
  const size_t w = image.width;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, image.height, 8), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t r = rows.begin(); r != rows.end(); ++r)
      row(r, std::span<uint32_t>(image.pixels.data() + size_t{r} * w, w));
  });
}

// NaN needs its own test, since std::clamp would hand it back unchanged.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Overlays one channel's samples on the float picture: a = clamp(F s), pixel = (colour, 1) a + pixel (1 − a).
void overlay_samples(std::span<float> rgba, std::span<const float> samples, float strength, const color::Rgb& colour,
                     bool invert) {
  // rgba holds four premultiplied floats per sample. Red at strength 0.5 with sample 1 turns
  // opaque white into (1, 0.5, 0.5, 1) and a transparent pixel into (0.5, 0, 0, 0.5).
  for (size_t i = 0; i < samples.size(); ++i) {
    float s = clamp01(samples[i]);
    if (invert) s = 1.0f - s;
    const float a = clamp01(strength * s), keep = 1.0f - a;
    float* p = rgba.data() + i * 4;
    p[0] = colour[0] * a + p[0] * keep;
    p[1] = colour[1] * a + p[1] * keep;
    p[2] = colour[2] * a + p[2] * keep;
    p[3] = a + p[3] * keep;
  }
}

// The output picture with its size checked before anything is allocated.
base::expected<ChannelViewImage, std::string> sized_image(const geom::Rect& rect, uint32_t step,
                                                          uint64_t bytes_per_pixel) {
  ChannelViewImage image;
  image.rect = rect;
  image.step = step;
  const auto [w, h] = channel_view_size(rect, step);
  image.width = w;
  image.height = h;
  const uint64_t pixels = uint64_t{w} * h;
  // bytes_per_pixel covers the whole working set: 4 when rows are written directly, 20 when a
  // float picture of 16 bytes per pixel stands beside the words.
  const auto bytes = base::buffer_bytes(pixels, bytes_per_pixel);
  if (pixels > kMaxChannelViewPixels || !bytes)
    return base::unexpected("the channel view of " + std::to_string(w) + " \u00d7 " + std::to_string(h) +
                            " pixels is too large to show");
  if (auto shortfall = base::memory_shortfall("the channel view", *bytes)) return base::unexpected(std::move(*shortfall));
  // The allocation can still fail after the memory check and then becomes an error too. On success
  // the words are unset, so the caller must write every row.
  try {
    image.pixels.resize(static_cast<size_t>(pixels));
  } catch (const std::bad_alloc&) {
    return base::unexpected("there is not enough memory to show the channel view of " + std::to_string(w) + " \u00d7 " +
                            std::to_string(h) + " pixels");
  }
  return image;
}

}  // namespace

std::array<uint32_t, 2> channel_view_size(const geom::Rect& rect, uint32_t step) {
  const uint64_t s = std::max<uint32_t>(step, 1);
  // Adding s − 1 rounds up, so a partial last cell still gives a pixel: width 10 at step 4 is (10
  // + 3) / 4 = 3, sampled at 0, 4 and 8.
  const auto side = [&](int64_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(n) + s - 1) / s); };
  return {side(rect.width()), side(rect.height())};
}

uint8_t channel_view_byte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::min(255.0f, v * 255.0f + 0.5f));
}

raster::PixelFormat channel_view_format(const doc::Document& document) {
  ColorMode mode = document.mode;
  if (mode == ColorMode::Bitmap || mode == ColorMode::Duotone) mode = ColorMode::Grayscale;
  if (mode == ColorMode::Indexed || mode == ColorMode::Multichannel) mode = ColorMode::Rgb;
  return {mode, document.depth, true};
}

std::vector<float> channel_samples(const raster::Surface& surface, const geom::Rect& rect, uint32_t step) {
  const auto [w, h] = channel_view_size(rect, step);
  std::vector<float> out(size_t{w} * h);
  if (out.empty()) return out;
  const int32_t s = static_cast<int32_t>(std::min<uint32_t>(std::max<uint32_t>(step, 1), INT32_MAX));
  // At step 1 the region can be read in one go, provided a pixel is one sample. A failed read or
  // an unexpected size falls through to the row loop.
  if (s == 1 && raster::samples_per_pixel(surface.format) == 1) {
    std::vector<float> region;
    if (raster::read_region_into(surface, rect, region) && region.size() == out.size()) return region;
  }
  for (uint32_t r = 0; r < h; ++r) {
    const int64_t y = int64_t{rect.y0} + int64_t{r} * s;
    std::span<float> row(out.data() + size_t{r} * w, w);
    if (y > INT32_MAX) {
      raster::surface_pixel_run(surface, INT32_MAX, rect.x0, s, 0, row);
      continue;
    }
    raster::surface_pixel_run(surface, static_cast<int32_t>(y), rect.x0, s, 0, row);
  }
  return out;
}

std::vector<float> composite_over_white(const doc::Document& document, const geom::Rect& rect, uint32_t step) {
  const auto [w, h] = channel_view_size(rect, step);
  std::vector<float> out(size_t{w} * h * 4);
  if (out.empty()) return out;
  const uint32_t s = std::max<uint32_t>(step, 1);
  // The input colour is straight, not premultiplied: black at alpha 0.25 becomes 0.25 × 0 + 0.75 =
  // 0.75 grey.
  const auto flatten = [](const float* in, float* o) {
    const float a = in[3];
    for (int c = 0; c < 3; ++c) o[c] = a * in[c] + (1.0f - a);
    o[3] = 1.0f;
  };
  if (s == 1) {
    const compose::RgbaBuffer buffer = compose::composite_region(document, rect);
    for (size_t i = 0; i < size_t{w} * h; ++i) flatten(buffer.pixels.data() + i * 4, out.data() + i * 4);
    return out;
  }
  // One context for every call, so patterns and effect maps are prepared once, not per row or point.
  const compose::PatternCache patterns = compose::new_pattern_cache(document.patterns);
  const compose::CompositeContext ctx = compose::new_composite_context(document, &patterns);
  const bool pointwise = s >= kPointwiseCompositeStep;
  for (uint32_t r = 0; r < h; ++r) {
    const int32_t y = base::saturating_add_i32(rect.y0, int64_t{r} * s);
    const int32_t y1 = base::saturating_add_i32(y, 1);
    float* o = out.data() + size_t{r} * w * 4;
    if (!pointwise) {
      // One document row per output row: the work follows the rows shown, not every row of the rectangle.
      const compose::RgbaBuffer row =
          compose::composite_with_context(document, {rect.x0, y, rect.x1, y1}, compose::kCompositeTileEdge, ctx);
      // k × s stays below the rectangle's width because w is width / s rounded up, so the picked
      // pixel lies inside the row just composited.
      for (uint32_t k = 0; k < w; ++k) flatten(row.pixels.data() + size_t{k} * s * 4, o + size_t{k} * 4);
      continue;
    }
    // Far apart, the samples alone: a wide document seen whole would otherwise composite every pixel
    // of each row shown to keep one in a few hundred.
    for (uint32_t k = 0; k < w; ++k) {
      const int32_t x = base::saturating_add_i32(rect.x0, int64_t{k} * s);
      const compose::RgbaBuffer px =
          compose::composite_with_context(document, {x, y, base::saturating_add_i32(x, 1), y1}, compose::kCompositeTileEdge, ctx);
      flatten(px.pixels.data(), o + size_t{k} * 4);
    }
  }
  return out;
}

void channel_gray_rows(const raster::Surface& surface, int32_t x0, int32_t y0, uint32_t step, uint32_t r,
                       std::span<uint32_t> row) {
  const int64_t s = std::max<uint32_t>(step, 1);
  const int64_t y = int64_t{y0} + int64_t{r} * s;
  if (single_u8(surface)) {
    u8_row(surface, y, x0, s, grey_words_u8(), row);
    return;
  }
  std::vector<float> samples(row.size());
  raster::surface_pixel_run(surface, static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), x0,
                            static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX)), 0, samples);
  for (size_t k = 0; k < row.size(); ++k) row[k] = grey_word(samples[k]);
}

void mask_overlay_rows(const raster::Surface& mask, int32_t x0, int32_t y0, uint32_t step, color::Rgb colour,
                       uint32_t r, std::span<uint32_t> row) {
  // The premultiplied word for one mask value: with red, v = 0 gives a = 0.5 and the word (128, 0,
  // 0, 128), v = 1 a fully transparent one. NaN counts as 0, thus as hidden.
  const auto word = [&](float v) {
    const float a = (1.0f - clamp01(v)) * 0.5f;
    return pack(channel_view_byte(colour[0] * a), channel_view_byte(colour[1] * a), channel_view_byte(colour[2] * a),
                channel_view_byte(a));
  };
  const int64_t s = std::max<uint32_t>(step, 1);
  const int64_t y = int64_t{y0} + int64_t{r} * s;
  if (single_u8(mask)) {
    // Per byte value once per call: 256 words against a row of up to thousands of pixels.
    std::array<uint32_t, 256> words{};
    for (int b = 0; b < 256; ++b) words[static_cast<size_t>(b)] = word(static_cast<float>(b) / 255.0f);
    u8_row(mask, y, x0, s, words, row);
    return;
  }
  std::vector<float> samples(row.size());
  raster::surface_pixel_run(mask, static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), x0,
                            static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX)), 0, samples);
  for (size_t k = 0; k < row.size(); ++k) row[k] = word(samples[k]);
}

void apply_channel_visibility(std::span<std::array<float, 4>> colours, raster::PixelFormat format, size_t n,
                              std::span<const bool> hidden, std::span<const size_t> visible, bool color_display) {
  const bool lab = format.mode == ColorMode::Lab, cmyk = format.mode == ColorMode::Cmyk;
  for (std::array<float, 4>& c : colours) {
    // Each colour is split into the format's own samples, because a hidden CMYK or Lab channel has
    // no counterpart among display red, green and blue.
    color::PixelSamples px = color::rgba_to_pixel(format, c);
    if (visible.size() == 1 && !color_display) {
      const size_t i = visible[0];
      // A missing sample counts as 0. CMYK is turned round so that more ink looks darker: 0.25 of
      // ink shows as grey 0.75.
      float g = i < px.count ? px.values[i] : 0.0f;
      if (cmyk) g = 1.0f - g;
      c = {g, g, g, 1.0f};
      continue;
    }
    // A short hidden list leaves the remaining channels visible. The first channel goes to 0 even
    // in Lab, where it is the lightness and has no neutral middle.
    for (size_t j = 0; j < n && j < px.count; ++j)
      if (j < hidden.size() && hidden[j]) px.values[j] = j == 0 ? 0.0f : (lab ? 0.5f : 0.0f);
    const color::Rgba back = color::pixel_to_rgba(format, px.span());
    // Whatever alpha came in is replaced by 1, so the caller must have flattened the colours
    // first, as composite_over_white does.
    c = {back[0], back[1], back[2], 1.0f};
  }
}

base::expected<std::optional<ChannelViewImage>, std::string> channel_view_image(
    const doc::Document& document, const engine::ChannelViewState& view, const geom::Rect& request, uint32_t step,
    bool color_display) {
  using Result = base::expected<std::optional<ChannelViewImage>, std::string>;
  step = std::max<uint32_t>(step, 1);
  // Only pixels of the document are shown: a request far outside it (or larger) costs nothing.
  const geom::Rect rect = geom::rect_intersect(request, doc::canvas_rect(document));
  if (engine::shows_plain_composite(view, document) || rect.empty()) return Result(std::nullopt);
  const auto mask = engine::targeted_mask(view, document);
  // rest tells whether everything apart from the mask is the plain composite. If so, the mask can
  // be a translucent picture over the canvas's own composite; if not, it has to be blended into
  // the float picture further down.
  engine::ChannelViewState without_mask = view;
  without_mask.mask_target.reset();
  const bool rest = engine::shows_plain_composite(without_mask, document);

  // Both cases read one surface only, so its words are written directly. The grey view wins over
  // hidden colour channels and shown alphas.
  if (mask && (mask->second == engine::kMaskViewGray || rest)) {
    auto image = sized_image(rect, step, 4);
    if (!image) return base::unexpected(std::move(image.error()));
    const raster::Surface& surface = mask->first->surface;
    if (mask->second == engine::kMaskViewGray)
      parallel_rows(*image, [&](uint32_t r, std::span<uint32_t> row) { channel_gray_rows(surface, rect.x0, rect.y0, step, r, row); });
    else
      parallel_rows(*image, [&](uint32_t r, std::span<uint32_t> row) {
        mask_overlay_rows(surface, rect.x0, rect.y0, step, {1, 0, 0}, r, row);
      });
    return Result(std::move(*image));
  }

  std::array<bool, 4> hidden{};  // CMYK's four at most
  const size_t n = std::min<size_t>(raster::channel_count(document.mode), hidden.size());
  const std::vector<size_t> visible = free_positions(view.hidden_components, 0, n);
  // hidden is derived from visible so that the two forms agree: with n = 3 and visible holding 0
  // and 2, the first three flags are false, true, false.
  hidden.fill(true);
  for (size_t i : visible) hidden[i] = false;
  // Document indices of the shown alpha channels, in document order, which is also the order they
  // are laid over each other. A channel beyond the end of visible_alphas counts as not shown.
  std::vector<size_t> overlays;
  for (size_t j = 0; j < document.channels.size(); ++j)
    if (j < view.visible_alphas.size() && view.visible_alphas[j]) overlays.push_back(j);
  const bool quick_mask = document.quick_mask && !view.quick_mask_hidden;
  const size_t k = visible.size();
  // Without a colour or alpha channel there is no base to start from, so nothing is made even if
  // the quick mask is on or a mask is targeted.
  if (k == 0 && overlays.empty()) return Result(std::nullopt);

  // One alpha channel alone is its grey picture: the rows of an 8-bit channel are a table lookup.
  if (k == 0 && overlays.size() == 1 && !quick_mask && !mask) {
    auto image = sized_image(rect, step, 4);
    if (!image) return base::unexpected(std::move(image.error()));
    const raster::Surface& surface = document.channels[overlays[0]].surface;
    parallel_rows(*image, [&](uint32_t r, std::span<uint32_t> row) { channel_gray_rows(surface, rect.x0, rect.y0, step, r, row); });
    return Result(std::move(*image));
  }

  // The float picture beside the packed one: four floats and a word per output pixel.
  auto image = sized_image(rect, step, 20);
  if (!image) return base::unexpected(std::move(image.error()));
  const size_t count = image->pixels.size();
  std::vector<float> rgba;
  // There are three possible bases. Without colour channels the first shown alpha becomes opaque
  // grey and leaves the list, or it would be tinted over itself. With all colours visible the base
  // is transparent, making the result an overlay. Otherwise the flattened composite is reduced to
  // its visible channels.
  if (k == 0) {
    const std::vector<float> base = channel_samples(document.channels[overlays.front()].surface, rect, step);
    overlays.erase(overlays.begin());
    rgba.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
      const float v = base[i];
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = v;
      rgba[i * 4 + 3] = 1.0f;
    }
  } else if (k >= n) {
    rgba.assign(count * 4, 0.0f);
  } else {
    rgba = composite_over_white(document, rect, step);
    static_assert(sizeof(std::array<float, 4>) == 4 * sizeof(float));
    apply_channel_visibility(std::span(reinterpret_cast<std::array<float, 4>*>(rgba.data()), count),
                             channel_view_format(document), n,
                             std::span<const bool>(hidden.data(), n), visible, color_display);
  }
  // A spot's solidity from 0 to 1 maps to strength 0.5 to 1. Other channels use their opacity,
  // with the samples inverted when the colour marks masked areas.
  const auto overlay_channel = [&](const doc::Channel& c) {
    const std::vector<float> samples = channel_samples(c.surface, rect, step);
    if (c.spot)
      overlay_samples(rgba, samples, 0.5f + 0.5f * c.spot->solidity, color::color_to_rgb(c.spot->color), false);
    else
      overlay_samples(rgba, samples, c.opacity, color::color_to_rgb(c.color),
                      c.indicates == doc::ChannelIndicates::MaskedAreas);
  };
  // Order matters, as each overlay covers those before it: alpha channels, the quick mask, then
  // the layer mask. Strength 0.5 and inversion make the mask's tint match mask_overlay_rows.
  for (const size_t j : overlays) overlay_channel(document.channels[j]);
  if (quick_mask) overlay_channel(*document.quick_mask);
  if (mask) overlay_samples(rgba, channel_samples(mask->first->surface, rect, step), 0.5f, {1, 0, 0}, true);
  // Packing comes last, so rounding to bytes happens once and not per overlay. It also fills the
  // words sized_image left unset.
  for (size_t i = 0; i < count; ++i) {
    const float* p = rgba.data() + i * 4;
    image->pixels[i] = pack(channel_view_byte(p[0]), channel_view_byte(p[1]), channel_view_byte(p[2]), channel_view_byte(p[3]));
  }
  return Result(std::move(*image));
}

void tint_pixels_by_mask(std::span<std::array<float, 4>> pixels, std::span<const float> mask, const color::Color& colour,
                         float opacity, OverlayCurve curve) {
  const color::Rgb rgb = color::color_to_rgb(colour);
  const std::array<float, 4> c{rgb[0], rgb[1], rgb[2], 1.0f};
  const size_t n = std::min(pixels.size(), mask.size());
  for (size_t i = 0; i < n; ++i) {
    // The mask is clamped before the curve and the product again after it, since the opacity is
    // not bound to 0 to 1 here. Mask 0.25, curve 1 − v and opacity 0.5 give t = 0.375.
    const float m = std::isnan(mask[i]) ? 0.0f : std::clamp(mask[i], 0.0f, 1.0f);
    const float v = curve(m) * opacity;
    const float t = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    for (int k = 0; k < 4; ++k) pixels[i][k] = pixels[i][k] * (1 - t) + c[k] * t;
  }
}

float channel_overlay_curve_selected(float v) { return v; }
float channel_overlay_curve_masked(float v) { return 1 - v; }
// The result is a plain function that tint_pixels_by_mask calls per pixel. A spot channel keeps
// its value whatever indicates says.
OverlayCurve channel_overlay_curve(bool spot, doc::ChannelIndicates indicates) {
  return spot || indicates == doc::ChannelIndicates::SelectedAreas ? channel_overlay_curve_selected : channel_overlay_curve_masked;
}
float quick_mask_overlay_curve(float v) { return 1 - v; }

}  // namespace qv::ui
