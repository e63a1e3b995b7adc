/*
 * Turns the pointer's place over the active document into text: the colour under it, its position
 * and the selection's size, drawn as two tables and a size line or reported as JSON. A frame
 * floors the pointer to a pixel, asks for its composited colour, prefers a stored layer value
 * where one applies, and formats the results. The composited colour is cached in the app state
 * with its pixel and revision; a background read may fill that cache, so the drawn colour can lag
 * the pointer. The JSON report starts no read and accepts a cached colour only for the present
 * pixel and revision.
 */
#include "ui/panels/info/info.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/hash.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "compose/content.hpp"
#include "compose/tiles.hpp"
#include "doc/layer.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/readouts.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

constexpr float kDocLineSize = 11.5f;
// Shown where there is no value; `info_channel_texts` also compares against it to leave off the
// percent sign.
constexpr std::string_view kNoValue = "\u2014";

// A normalised channel as 0 to 255, halves rounding up: 0.5 gives 127.5 and reads 128. NaN reads
// 0, and values outside 0 to 1 stop at the ends.
std::string byte_text(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return std::to_string(static_cast<int>(std::lround(c * 255.0f)));
}

// Half away from zero, and a result that is not a number or is out of any shown range stays bounded.
int rounded_percent(double fraction) {
  // The clamp keeps the rounded number well inside an int; an infinite fraction gives 0, not the
  // bound.
  const double v = std::isfinite(fraction) ? std::clamp(fraction * 100, -1e6, 1e6) : 0.0;
  return static_cast<int>(std::lround(v));
}

// `v` with `decimals` decimals, halves away from zero, never "-0"; a value that is no number shows none.
std::string number_text(double v, int decimals) {
  if (!std::isfinite(v)) return std::string(kNoValue);
  const double scale = std::pow(10.0, decimals);
  // Rounded here because the formatter alone takes exact halves to the even digit: 2.5 with no
  // decimals would print 2, while this gives 3. The clamp keeps the product with the scale finite.
  double rounded = std::round(std::clamp(v, -1e9, 1e9) * scale) / scale;
  // Negative zero compares equal to 0, so this drops its sign: -0.04 with one decimal rounds to
  // -0.0 and prints 0.0.
  if (rounded == 0) rounded = 0;  // -0 reads as 0
  return fmt::format("{:.{}f}", rounded, decimals);
}

// One channel value of the document at its depth: `scale` times the normalised sample, whole at 8 bits.
// 16-bit R, G, B read as levels of 32768; inks and L a b keep their units with one decimal.
std::string depth_text(double value, raster::SampleType depth, bool levels) {
  // `value` comes in already scaled, and `levels` marks R, G and B. A half-strength channel reads
  // 128 at 8 bits, 16384 at 16 bits and 0.5000 in float.
  if (depth == raster::SampleType::U8) return number_text(value, 0);
  if (!levels) return number_text(value, 1);
  return depth == raster::SampleType::U16 ? number_text(value, 0) : number_text(value, 4);
}

// The layers' mode of a document (Grayscale for Bitmap and Duotone, Rgb for Indexed and Multichannel).
raster::ColorMode layer_mode(const doc::Document& d) { return doc::layer_format_for(d.mode, d.depth).mode; }

// The stored colour of the topmost layer that shows at (x, y), when it hides everything below there and
// nothing changes its pixels: layers transparent there are looked through; anything else (a group, an
// adjustment, a mask, a blend mode, partial cover) leaves the answer to the composite.
std::optional<std::array<float, 4>> stored_top_pixel(const doc::Document& d, int32_t x, int32_t y) {
  // The last layer in the list is the topmost, so the walk runs backwards and ends at the first
  // layer that settles the answer.
  for (auto it = d.layers.rbegin(); it != d.layers.rend(); ++it) {
    const doc::Layer& layer = *it;
    // Tested before the surface, so a hidden group or adjustment is passed over instead of ending
    // the search.
    if (!layer.visible) continue;
    const raster::Surface* surface = compose::plain_layer_surface(layer, d);
    if (!surface || layer.clipped || layer.video) return std::nullopt;
    // Room for four colour channels and the alpha after them.
    std::array<float, 5> px{};
    raster::sample_pixel(*surface, x, y, px);
    // Alpha follows the colours, so its index is the colour count: 3 for RGB, 4 for CMYK. A
    // surface without alpha counts as opaque.
    const size_t colours = raster::channel_count(surface->format.mode);
    const float alpha = surface->format.alpha ? px[colours] : 1.0f;
    // Exact comparisons are meant: 0 lets the layer below answer, 1 hides it, and a value between
    // the two mixes layers, which only the composite can resolve.
    if (alpha == 0.0f) continue;
    if (alpha != 1.0f) return std::nullopt;
    std::array<float, 4> out{};
    std::copy_n(px.begin(), std::min<size_t>(colours, 4), out.begin());
    return out;
  }
  // No layers, or each one hidden or transparent at this pixel.
  return std::nullopt;
}

// Readouts down each of the two columns the caller opened: the first `left` on the left.
void readout_columns(const char* id, const InfoTextStyle& style, std::span<const InfoReadout> cells,
                     size_t left) {
  // A table that did not open must not be closed, hence the return before `EndTable`.
  if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchSame)) return;
  ImGui::TableNextRow();
  for (size_t i = 0; i < cells.size(); ++i) {
    // The table has a single row, and cells stack inside the current column until it is switched.
    // With seven cells and `left` 3, cells 0 to 2 go left and 3 to 6 go right.
    if (i == 0 || i == left) ImGui::TableSetColumnIndex(i == 0 ? 0 : 1);
    info_readout_row_body({std::string(cells[i].label), cells[i].value, style.secondary, style.primary});
    // Has to follow its readout directly, as it notes the item drawn last.
    note_last_item_rect(cells[i].salt);
  }
  ImGui::EndTable();
}

}  // namespace

std::optional<InfoPixel> info_pointer_pixel(const std::optional<std::array<double, 2>>& pointer,
                                            uint32_t width, uint32_t height) {
  if (!pointer) return std::nullopt;
  // Floor, not truncation: a pointer at -0.3 becomes -1 and is rejected below, where truncation
  // would put it in pixel 0.
  const int32_t x = base::saturate_cast<int32_t>(std::floor((*pointer)[0]));
  const int32_t y = base::saturate_cast<int32_t>(std::floor((*pointer)[1]));
  // The sign is tested first, since a negative number cast to unsigned would turn into a huge one.
  if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width || static_cast<uint32_t>(y) >= height)
    return std::nullopt;
  return InfoPixel{x, y};
}

// Composites a region one pixel wide and high, its right and lower edges exclusive. Gives nothing
// for a pixel outside the document or a buffer with fewer than four values. It uses no app state,
// which lets `info_sample` run it in the background.
std::optional<InfoColor> info_read_sample(const doc::Document& document, const InfoPixel& pixel) {
  if (pixel[0] < 0 || pixel[1] < 0 || static_cast<uint32_t>(pixel[0]) >= document.width ||
      static_cast<uint32_t>(pixel[1]) >= document.height)
    return std::nullopt;
  const compose::RgbaBuffer px =
      compose::composite_region(document, geom::Rect{pixel[0], pixel[1], pixel[0] + 1, pixel[1] + 1});
  if (px.pixels.size() < 4) return std::nullopt;
  return InfoColor{px.pixels[0], px.pixels[1], px.pixels[2], px.pixels[3]};
}

// Answers from the cache when pixel and revision match, gives nothing for a read known to have
// failed, and otherwise starts a read. While a background read is pending it returns the last
// colour, which may belong to another pixel or an earlier revision; a caller that needs an exact
// match must compare the cache's tags itself.
std::optional<InfoColor> info_sample(AppState& state, const InfoPixel& pixel) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  InfoSampleCache& cache = state.info_sample;
  // A success replaces the whole cache and clears the noted failure. A failure is noted beside the
  // last good colour, which stays available, and keeps the same read from being tried again each
  // frame.
  const auto take = [&cache](const InfoRead& r) {
    if (r.color)
      cache = {true, r.x, r.y, r.revision, *r.color, std::nullopt};
    else
      cache.failed = {{r.x, r.y}, r.revision};
  };
  // Taken before the cache is tested, so a read that has finished can answer this very call. It is
  // filed under the pixel and revision it was started for, so a late result does not pass for the
  // current one.
  if (auto done = state.info_read.take(); done && done->value) take(*done->value);
  const uint64_t revision = slot->revision;
  if (cache.valid && cache.x == pixel[0] && cache.y == pixel[1] && cache.revision == revision) return cache.color;
  if (cache.failed && cache.failed->first == pixel && cache.failed->second == revision) return std::nullopt;
  // Captures by value, because the work may outlive this call; the copied document pointer keeps
  // that snapshot alive.
  auto read = [document = slot->document, pixel, revision] {
    return InfoRead{pixel[0], pixel[1], revision, info_read_sample(*document, pixel)};
  };
  // One pixel may composite much (effects reaching it, a smart object): it is read beside the frames,
  // which draw the last sample meanwhile (the read's end wakes the one that takes it); one read at a
  // time, the newest pixel's once that one is in. A pixel read before is read again for a newer
  // revision once the edits pause; a pixel the pointer moved to, at once.
  if (state.background_jobs) {
    WantAnswer asked;
    if (!state.info_read.running()) {
      // The revision is left out on purpose: the same pixel with a new revision means the document
      // was edited, and that read takes the slower pace.
      const bool again = cache.valid && cache.x == pixel[0] && cache.y == pixel[1];
      // x fills the low 32 bits and y the high ones, so pixels (1, 2) and (2, 1) differ before
      // mixing. The revision is mixed in so that an edit makes a new request for the same pixel.
      const uint64_t key = base::splitmix64(revision ^ base::splitmix64(static_cast<uint64_t>(static_cast<uint32_t>(pixel[0])) |
                                                                         uint64_t{static_cast<uint32_t>(pixel[1])} << 32));
      asked = state.info_read.want(key, read, state.work_clock(), again ? kPanelWorkPace : WorkPace{});
      note_work_due(state, asked);
    }
    // Without a thread to run it, the read falls through and is done here at once.
    if (!asked.no_thread) {
      if (cache.valid) return cache.color;
      return std::nullopt;
    }
  }
  take(read());
  // Tested again because a failed read leaves the older colour in the cache, and that must not be
  // returned for this pixel.
  if (cache.valid && cache.x == pixel[0] && cache.y == pixel[1] && cache.revision == revision) return cache.color;
  return std::nullopt;
}

// False for 8-bit documents whose layers are RGB, Indexed ones included: there the seven plain
// readouts are enough.
bool info_reads_document_channels(const doc::Document& d) {
  return d.depth != raster::SampleType::U8 || layer_mode(d) != raster::ColorMode::Rgb;
}

// The document's own channel values at a pixel: the stored ones when a single opaque layer decides
// them, else the composite converted back. `stored` tells the two apart, since a conversion need
// not return the exact stored numbers.
std::optional<InfoChannels> info_document_channels(const doc::Document& d, const InfoPixel& pixel,
                                                   const std::optional<InfoColor>& sample) {
  InfoChannels out{layer_mode(d), d.depth, {}, false};
  // Looked for before the sample is needed, so exact values can show while the composite is still
  // being read or has failed.
  if (const auto stored = stored_top_pixel(d, pixel[0], pixel[1])) {
    out.values = *stored;
    out.stored = true;
    return out;
  }
  if (!sample) return std::nullopt;
  // The composite is display RGB: back into the document's mode through its own CMYK profile.
  const color::DisplayTransformScope scope(compose::document_display_transform(d));
  const color::PixelSamples v =
      color::rgba_to_pixel({out.mode, d.depth, false}, {(*sample)[0], (*sample)[1], (*sample)[2], (*sample)[3]});
  // A mode with fewer than four channels leaves the remaining values at 0.
  std::copy_n(v.values.begin(), std::min<size_t>(v.count, 4), out.values.begin());
  return out;
}

// The selection's bounding box within the canvas. A selection that covers no canvas pixel counts
// as none, so W and H show a dash instead of 0.
std::optional<geom::Rect> info_selection_bounds(const doc::Document& d) {
  if (!d.selection) return std::nullopt;
  const geom::Rect canvas{0, 0, base::saturate_i32(d.width), base::saturate_i32(d.height)};
  const std::vector<float> fill = raster::default_pixel_values(*d.selection);
  // A default above 0 means pixels are selected unless stored otherwise, so the whole canvas is
  // taken as the bounds without looking for nonzero pixels.
  const bool default_selected = !fill.empty() && fill[0] > 0;
  const geom::Rect bounds =
      geom::rect_intersect(default_selected ? canvas : compose::nonzero_bounds(*d.selection), canvas);
  if (bounds.empty()) return std::nullopt;
  return bounds;
}

std::string info_length_text(double pixels, const InfoAxis& axis) {
  // The floor keeps a zero or negative resolution from dividing by zero or turning the sign.
  const double res = std::max(axis.resolution, 0.000001);
  const double pt = axis.units.point_size == prefs::PointSize::Traditional ? 72.27 : 72.0;
  double value = pixels;
  int decimals = 0;
  switch (axis.units.rulers) {
    case prefs::Units::Pixels:
      break;
    case prefs::Units::Inches:
      value = pixels / res, decimals = 2;
      break;
    case prefs::Units::Cm:
      value = pixels / res * 2.54, decimals = 2;
      break;
    case prefs::Units::Mm:
      value = pixels / res * 25.4, decimals = 1;
      break;
    case prefs::Units::Points:
      value = pixels / res * pt, decimals = 1;
      break;
    case prefs::Units::Picas:
      value = pixels / res * pt / 12, decimals = 2;
      break;
    // Relative to the document's extent along this axis, not to its resolution: 50 of 200 pixels
    // read 25.0.
    case prefs::Units::Percent:
      value = pixels / std::max(static_cast<double>(axis.extent), 0.000001) * 100, decimals = 1;
      break;
  }
  return fmt::format("{:.{}f}", value, decimals);
}

// A plain formula without a colour profile: K is what the brightest channel lacks to 1, and the
// other inks share the rest. (0.5, 0.25, 0.25) has K 0.5, C (1 - 0.5 - 0.5) / 0.5 = 0, and M and Y
// 0.25 / 0.5, giving 0, 50, 50, 50.
std::array<int, 4> info_cmyk_percent(const InfoColor& c) {
  // Starts at minus infinity so that it stays non-finite when all three channels are NaN.
  double most = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < 3; ++i)
    if (!std::isnan(c[i])) most = std::max(most, static_cast<double>(c[i]));
  // Without a channel that is a number there is no light: black.
  const double k = std::isfinite(most) ? 1 - most : 1.0;
  // Returns before the division by 1 - k, which would be zero for pure black.
  if (k >= 1) return {0, 0, 0, rounded_percent(k)};
  const auto part = [&](float v) { return rounded_percent((1 - v - k) / (1 - k)); };
  return {part(c[0]), part(c[1]), part(c[2]), rounded_percent(k)};
}

std::array<InfoReadout, 7> info_color_texts(const std::optional<InfoColor>& sample) {
  const auto channel = [&](size_t i) { return sample ? byte_text((*sample)[i]) : std::string(kNoValue); };
  std::array<std::string, 4> ink;
  ink.fill(std::string(kNoValue));
  if (sample) {
    const std::array<int, 4> p = info_cmyk_percent(*sample);
    for (size_t i = 0; i < 4; ++i) ink[i] = std::to_string(p[i]) + "%";
  }
  // The yellow ink's place is "ink-y" because "qv-info-y" belongs to the pointer's Y position.
  return {InfoReadout{"R:", channel(0), "qv-info-r"},
          {"G:", channel(1), "qv-info-g"},
          {"B:", channel(2), "qv-info-b"},
          {"C:", std::move(ink[0]), "qv-info-c"},
          {"M:", std::move(ink[1]), "qv-info-m"},
          {"Y:", std::move(ink[2]), "qv-info-ink-y"},
          {"K:", std::move(ink[3]), "qv-info-k"}};
}

// The document's channels in its own units, placed in the left column. Without channels the labels
// stay and dashes stand for the values, so the layout does not jump as the pointer leaves the
// canvas.
InfoColorReadouts info_channel_texts(raster::ColorMode mode, raster::SampleType depth,
                                     const std::optional<InfoChannels>& channels) {
  InfoColorReadouts out;
  const auto add = [&](std::string_view label, std::string value, std::string_view salt) {
    out.cells[out.count++] = {label, std::move(value), salt};
  };
  // Scale and offset map the normalised value to its unit. A Lab a of 0.75 gives 0.75 * 255 - 128
  // = 63.25, read as 63 at 8 bits and 63.3 at deeper ones.
  const auto value = [&](size_t i, double scale, double offset) {
    return channels ? depth_text(channels->values[i] * scale + offset, depth, false) : std::string(kNoValue);
  };
  const auto percent = [](std::string text) { return text == kNoValue ? text : text.append("%"); };
  switch (mode) {
    case raster::ColorMode::Cmyk:
      add("C:", percent(value(0, 100, 0)), "qv-info-c");
      add("M:", percent(value(1, 100, 0)), "qv-info-m");
      add("Y:", percent(value(2, 100, 0)), "qv-info-ink-y");
      add("K:", percent(value(3, 100, 0)), "qv-info-k");
      break;
    case raster::ColorMode::Lab:
      add("L:", value(0, 100, 0), "qv-info-lab-l");
      add("a:", value(1, 255, -128), "qv-info-lab-a");
      add("b:", value(2, 255, -128), "qv-info-lab-b");
      break;
    // A grey of 0.25 gives 0.25 * -100 + 100 = 75, so it reads 75% at 8 bits and 75.0% at deeper
    // ones.
    case raster::ColorMode::Grayscale:
    case raster::ColorMode::Bitmap:
    case raster::ColorMode::Duotone:
      // Grey as the black ink it prints with.
      add("K:", percent(value(0, -100, 100)), "qv-info-gray");
      break;
    default: {
      const double levels = depth == raster::SampleType::U8 ? 255 : depth == raster::SampleType::U16 ? 32768 : 1;
      // Levels of the integer depths are whole steps of the clamped value, as stored.
      const auto level = [&](size_t i) {
        if (!channels) return std::string(kNoValue);
        const float v = channels->values[i];
        // Float values pass unclamped, so 1.5 reads 1.5000 and NaN a dash; at the integer depths
        // NaN reads 0.
        const double shown = depth == raster::SampleType::F32 ? v : (std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
        return depth_text(shown * levels, depth, true);
      };
      add("R:", level(0), "qv-info-doc-r");
      add("G:", level(1), "qv-info-doc-g");
      add("B:", level(2), "qv-info-doc-b");
      break;
    }
  }
  out.left = out.count;
  return out;
}

// For 8-bit RGB, R, G, B stand left and the inks right. Otherwise the document's channels stand
// left and the composite's display R, G, B right.
InfoColorReadouts info_color_readouts(const doc::Document& d, const std::optional<InfoColor>& sample,
                                      const std::optional<InfoChannels>& channels) {
  std::array<InfoReadout, 7> plain = info_color_texts(sample);
  if (!info_reads_document_channels(d)) return {std::move(plain), 7, 3};
  InfoColorReadouts out = info_channel_texts(layer_mode(d), d.depth, channels);
  // Takes the first three plain cells, R, G and B. With CMYK's four before them they fill the
  // seven cells exactly, so a mode with more channels would need a larger array.
  for (size_t i = 0; i < 3; ++i) out.cells[out.count++] = std::move(plain[i]);
  return out;
}

std::array<InfoReadout, 4> info_geometry_texts(const std::optional<InfoPixel>& pixel, const InfoAxis& x,
                                               const InfoAxis& y,
                                               const std::optional<geom::Rect>& selection) {
  const auto length = [](bool present, double pixels, const InfoAxis& axis) {
    return present ? info_length_text(pixels, axis) : std::string(kNoValue);
  };
  // The arguments are evaluated before `length` looks at `present`, so the inner conditions keep
  // an empty optional from being read. X and W use the horizontal axis, Y and H the vertical one,
  // which matters for percentages.
  return {InfoReadout{"X:", length(pixel.has_value(), pixel ? (*pixel)[0] : 0, x), "qv-info-x"},
          {"Y:", length(pixel.has_value(), pixel ? (*pixel)[1] : 0, y), "qv-info-y"},
          {"W:", length(selection.has_value(), selection ? static_cast<double>(selection->width()) : 0, x),
           "qv-info-w"},
          {"H:", length(selection.has_value(), selection ? static_cast<double>(selection->height()) : 0, y),
           "qv-info-h"}};
}

void info_color_columns(const InfoTextStyle& style, const InfoColorReadouts& readouts) {
  readout_columns("info-colour", style, readouts.shown(), readouts.left);
}

void info_geometry_columns(const InfoTextStyle& style, const std::optional<InfoPixel>& pixel,
                           const InfoAxis& x, const InfoAxis& y, const std::optional<geom::Rect>& selection) {
  readout_columns("info-position", style, info_geometry_texts(pixel, x, y, selection), 2);
}

std::string info_document_line(uint32_t width, uint32_t height) {
  return i18n::tr_format("Doc: {w} \u00d7 {h} px",
                         {{"w", std::to_string(width)}, {"h", std::to_string(height)}});
}

// What the panel would show, without drawing or starting a read; null without a document.
nlohmann::json info_readouts_json(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return nullptr;
  const doc::Document& d = *slot->document;
  const auto& pointer = state.canvas.pointer_doc;
  const std::optional<InfoPixel> pixel = info_pointer_pixel(pointer, d.width, d.height);
  const InfoSampleCache& c = state.info_sample;
  // Stricter than the panel: a colour left from another pixel or revision is reported as no
  // sample.
  const bool current =
      pixel && c.valid && c.x == (*pixel)[0] && c.y == (*pixel)[1] && c.revision == slot->revision;
  // JSON has no NaN or infinity, so such numbers become null.
  const auto finite = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  nlohmann::json sample = nullptr;
  if (current) {
    sample = nlohmann::json::array();
    for (float v : c.color) sample.push_back(finite(v));
  }
  // The texts the panel shows, keyed by their place's name without "qv-info-".
  nlohmann::json shown = nlohmann::json::object();
  const prefs::UnitsAndRulers& units = state.engine.preferences.units_and_rulers;
  const auto add = [&](std::span<const InfoReadout> cells) {
    // Drops the eight characters of "qv-info-", so "qv-info-lab-l" becomes "lab-l". The salts
    // given here need that prefix, and one shorter than it would throw.
    for (const InfoReadout& r : cells) shown[std::string(r.salt.substr(8))] = r.value;
  };
  const std::optional<InfoColor> shown_sample = current ? std::optional<InfoColor>(c.color) : std::nullopt;
  // May hold values while the sample is null, when a stored layer pixel answers.
  const std::optional<InfoChannels> channels = pixel ? info_document_channels(d, *pixel, shown_sample) : std::nullopt;
  add(info_color_readouts(d, shown_sample, channels).shown());
  add(info_geometry_texts(pixel, {d.resolution_dpi, units, d.width}, {d.resolution_dpi, units, d.height},
                          info_selection_bounds(d)));
  return {
      {"pointer", pointer ? nlohmann::json{finite((*pointer)[0]), finite((*pointer)[1])} : nlohmann::json()},
      {"pixel", pixel ? nlohmann::json{(*pixel)[0], (*pixel)[1]} : nlohmann::json()},
      {"sample", std::move(sample)},
      {"channels", channels ? nlohmann::json{{"mode", raster::color_mode_name(channels->mode)},
                                             {"depth", 8 * raster::bytes_per_sample(channels->depth)},
                                             {"values", std::span(channels->values).first(
                                                            raster::channel_count(channels->mode))},
                                             {"stored", channels->stored}}
                            : nlohmann::json()},
      {"readouts", std::move(shown)},
      {"document", info_document_line(d.width, d.height)}};
}

// Draws nothing without a document. With the pointer off the canvas no colour is read and the
// fields show dashes, but the selection's size and the document line remain.
void info_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  // Held: the read below may replace the slot's snapshot.
  const std::shared_ptr<const doc::Document> held = slot->document;
  const doc::Document& d = *held;
  const ThemePalette& p = theme_palette();
  const InfoTextStyle style{p.text, p.text_secondary};
  const std::optional<InfoPixel> pixel = info_pointer_pixel(state.canvas.pointer_doc, d.width, d.height);
  const uint32_t width = d.width, height = d.height;
  const double resolution = d.resolution_dpi;
  const std::optional<geom::Rect> selection = info_selection_bounds(d);
  const std::optional<InfoColor> sample = pixel ? info_sample(state, *pixel) : std::nullopt;
  const std::optional<InfoChannels> channels = pixel ? info_document_channels(d, *pixel, sample) : std::nullopt;
  info_color_columns(style, info_color_readouts(d, sample, channels));
  separator_line();
  const prefs::UnitsAndRulers& units = state.engine.preferences.units_and_rulers;
  info_geometry_columns(style, pixel, {resolution, units, width}, {resolution, units, height}, selection);
  separator_line();
  // Made again only when the size or the language's text changes: a steady frame makes no string.
  thread_local struct {
    uint32_t width = 0, height = 0;
    const char* pattern = nullptr;
    std::string text;
  } doc_line;
  // Compared by address, not by content: a different pointer is taken as a change of language.
  const char* pattern = i18n::tr("Doc: {w} \u00d7 {h} px").data();
  if (doc_line.text.empty() || doc_line.width != width || doc_line.height != height ||
      doc_line.pattern != pattern) {
    doc_line.text = info_document_line(width, height);
    doc_line.width = width;
    doc_line.height = height;
    doc_line.pattern = pattern;
  }
  sized_text(InterfaceFont::Proportional, kDocLineSize, p.text_secondary, doc_line.text);
  note_last_item_rect("qv-info-doc");
}

}  // namespace qv::ui
