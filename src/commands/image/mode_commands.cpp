// Indexed Color, Color Table, Bitmap, Duotone and the arbitrary canvas rotation.
#include "commands/image/mode_commands.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <compare>
#include <initializer_list>
#include <numbers>
#include <unordered_map>

#include "algo/palette.hpp"
#include "algo/resample.hpp"
#include "algo/palette_build.hpp"
#include "base/fault.hpp"
#include "base/json.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "commands/image/image_mode.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/documents/vectors.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/layers/walk.hpp"
#include "edit/params/param_errors.hpp"
#include "edit/pixels/color.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using engine::EditOutcome;
using nlohmann::json;
using raster::ColorMode;

namespace {

// Changes the active document's colour mode, edits its colour table, or turns its canvas by a free
// angle. Each handler checks its JSON parameters first and then makes its edit inside a commit
// callback, which returns an edit result or a failure. Indexed Color and Bitmap composite the
// whole canvas to float RGBA, reduce those pixels in place and hand them to one flattening
// routine, which replaces the layer list and clears the colour table and duotone, so new mode data
// has to be stored after it. Duotone only sets document fields, while the colour table edit and
// the rotation rewrite the existing surfaces.
constexpr std::string_view kIndexedId = "image.mode.indexedColor";
constexpr std::string_view kTableId = "image.mode.colorTable";
constexpr std::string_view kBitmapId = "image.mode.bitmap";
constexpr std::string_view kDuotoneId = "image.mode.duotone";
constexpr std::string_view kRotateId = "image.rotation.arbitrary";

// A member of another type counts as missing, so callers fall back to their default for a number
// where a word was expected. The result points into `params` and is valid only as long as that
// object is.
const std::string* string_member(const json& params, const char* key) {
  const json* v = base::json_member(params, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// A number member read as a 32-bit float; nothing when missing, of another type or not finite.
std::optional<float> f32_member(const json& params, const char* key) {
  const json* v = base::json_member(params, key);
  if (!v || !v->is_number()) return std::nullopt;
  // The finite check comes after the narrowing, so a double that is finite itself but too large
  // for a float is dropped too.
  const float f = static_cast<float>(v->get<double>());
  return std::isfinite(f) ? std::optional<float>(f) : std::nullopt;
}

// The value a name stands for in `table`, compared exactly.
template <typename T>
std::optional<T> named(std::initializer_list<std::pair<std::string_view, T>> table, std::string_view word) {
  // An unknown word gives nothing, and each caller decides what that means: `run_bitmap` refuses
  // an unknown "method" but reads an unknown "shape" as round.
  for (const auto& [name, value] : table)
    if (name == word) return value;
  return std::nullopt;
}

// The composite of the whole canvas, checked against the memory it and the layer built from it need
// (`per_pixel` further bytes per pixel besides the four floats).
base::expected<compose::RgbaBuffer, CommandError> whole_composite(const doc::Document& d, std::string_view what,
                                                                  double per_pixel) {
  const geom::Rect canvas = doc::canvas_rect(d);
  // Sixteen bytes are the four floats of a composite pixel. With 9 further bytes, a 4000 × 3000
  // canvas needs 12,000,000 × 25 = 300,000,000 bytes. The product is kept in double because it may
  // exceed 64 bits. From 1.8e19, just under 2^64, the largest integer is passed instead, since
  // converting a double that is out of range is undefined.
  const double need = double(canvas.width()) * double(canvas.height()) * (16.0 + per_pixel);
  if (auto short_of = base::memory_shortfall(what, need >= 1.8e19 ? UINT64_MAX : uint64_t(need)))
    return base::unexpected(CommandError::failed(*short_of));
  return compose::composite_region(d, canvas);
}

// Each pixel over white: c·a + (1 − a), alpha 1.
void composite_over_white(std::span<float> rgba) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rgba.size() / 4, 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t p = r.begin(); p < r.end(); ++p) {
      float* px = rgba.data() + 4 * p;
      const float a = px[3];
      // The buffer holds straight alpha, so colour is weighted here. Pure red at alpha 0.5 becomes
      // (1, 0.5, 0.5). `a` is read before the loop, and alpha is overwritten only after the three
      // colours have used it.
      for (int k = 0; k < 3; ++k) px[k] = px[k] * a + (1.0f - a);
      px[3] = 1.0f;
    }
  });
}

// Two lower-case digits per channel, zero padded: {255, 0, 16} gives "#ff0010", which
// `parse_color_value` reads back to the same bytes.
std::string hex_color(const std::array<uint8_t, 3>& c) { return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

// Nearest entry by squared distance in 0..1 units, the first of equals; 0 for an empty table.
size_t nearest_entry(std::span<const std::array<uint8_t, 3>> table, float r, float g, float b) {
  size_t best = 0;
  // Starting at infinity with a strict comparison makes the first of equal distances win. A NaN
  // channel makes each distance NaN, which is never smaller, so the result stays 0.
  float best_d = INFINITY;
  for (size_t i = 0; i < table.size(); ++i) {
    const float dr = r - table[i][0] / 255.0f, dg = g - table[i][1] / 255.0f, db = b - table[i][2] / 255.0f;
    const float d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------- flattening

doc::LayerId replace_layers_with(doc::Document& d, raster::Surface surface, std::string name, bool background) {
  doc::Layer layer;
  layer.id = doc::next_layer_id();
  layer.name = std::move(name);
  layer.locks.transparency = background;
  layer.locks.position = background;
  layer.content = std::move(surface);
  // The id is taken before the layer is moved into the list, because the caller needs it for the
  // edit result.
  const doc::LayerId id = layer.id;
  // All earlier layers go, groups and masks included, so whatever the caller needs from them has
  // to be composited before this call.
  d.layers.clear();
  d.layers.push_back(std::move(layer));
  return id;
}

// Makes one 8-bit layer of the given canvas-sized RGBA pixels and brings the rest of the document
// in line with the new mode. Extra channels are kept but converted, while the quick mask, colour
// table and duotone are dropped. A caller that has a colour table for the new mode must therefore
// assign it after this returns, as `run_indexed_color` does.
doc::LayerId flatten_to_mode_layer(doc::Document& d, ColorMode target, std::span<const float> rgba, std::string name,
                                   bool background) {
  const geom::Rect canvas = doc::canvas_rect(d);
  const size_t pixels = size_t(canvas.width()) * size_t(canvas.height());
  // Four floats per canvas pixel, no more and no fewer: the loops below index `rgba` by canvas
  // pixel without further checks.
  QV_ASSERT(rgba.size() == pixels * 4, "flattened pixels do not cover the canvas");
  d.mode = target;
  d.depth = raster::SampleType::U8;
  // The document's mode and the layer's storage differ for two targets. An Indexed document keeps
  // its layer as RGB colours and a Bitmap document as grey, both with alpha, so no palette index
  // is stored per pixel. That is why a table edit has to find each pixel's entry again from its
  // colour.
  const ColorMode layer_mode = target == ColorMode::Indexed  ? ColorMode::Rgb
                               : target == ColorMode::Bitmap ? ColorMode::Grayscale
                                                             : target;
  const raster::PixelFormat format{layer_mode, raster::SampleType::U8, true};
  raster::Surface surface = raster::new_surface(format);
  base::expected<void, raster::RasterError> written;
  if (layer_mode == ColorMode::Rgb) {
    // RGB with alpha is the composite's own layout.
    written = raster::write_region_parallel(surface, canvas, rgba);
  } else {
    const size_t n = raster::samples_per_pixel(format);
    // Samples lie interleaved. With grey and alpha, n is 2 and pixel 3 starts at value 6, so each
    // parallel chunk writes a range of its own and needs no lock.
    std::vector<float> values(pixels * n);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t p = r.begin(); p < r.end(); ++p) {
        const float* px = rgba.data() + 4 * p;
        const color::PixelSamples s = color::rgba_to_pixel(format, {px[0], px[1], px[2], px[3]});
        std::copy_n(s.values.begin(), n, values.begin() + std::ptrdiff_t(p * n));
      }
    });
    written = raster::write_region_parallel(surface, canvas, values);
  }
  // The caller checked the memory of the canvas before compositing it.
  QV_ASSERT(written.has_value(), "the flattened layer does not fit");
  raster::drop_default_tiles(surface);

  const doc::LayerId id = replace_layers_with(d, std::move(surface), std::move(name), background);
  // The document depth is now 8 bits, so the extra channels follow it. Each keeps its own choice
  // of having alpha or not.
  for (doc::Channel& c : d.channels)
    c.surface = color::convert_surface_format(
        c.surface, raster::PixelFormat{ColorMode::Grayscale, raster::SampleType::U8, c.surface.format.alpha});
  d.quick_mask.reset();
  d.color_table.reset();
  d.duotone.reset();
  return id;
}

// ---------------------------------------------------------------- Indexed Color

CommandResult run_indexed_color(engine::Engine& engine, const json& params) {
  // These defaults hold when a parameter is missing or not a string. A string that names no known
  // choice is refused instead, so a misspelt word doesn't silently run with the default.
  algo::PaletteKind kind = algo::PaletteKind::Selective;
  if (const std::string* name = string_member(params, "palette")) {
    const auto k = algo::palette_kind_from_name(*name);
    if (!k)
      return engine::command_error(CommandError::invalid_params(
          kIndexedId, "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"));
    kind = *k;
  }
  algo::ForcedColors forced = algo::ForcedColors::BlackWhite;
  if (const std::string* name = string_member(params, "forced")) {
    const auto f = named<algo::ForcedColors>({{"none", algo::ForcedColors::None},
                                              {"blackWhite", algo::ForcedColors::BlackWhite},
                                              {"blackAndWhite", algo::ForcedColors::BlackWhite},
                                              {"primaries", algo::ForcedColors::Primaries},
                                              {"web", algo::ForcedColors::Web}},
                                             *name);
    if (!f)
      return engine::command_error(CommandError::invalid_params(kIndexedId, "forced: none|blackWhite|primaries|web"));
    forced = *f;
  }
  algo::DitherKind dither = algo::DitherKind::Diffusion;
  if (const std::string* name = string_member(params, "dither")) {
    const auto k = named<algo::DitherKind>({{"none", algo::DitherKind::None},
                                            {"diffusion", algo::DitherKind::Diffusion},
                                            {"pattern", algo::DitherKind::Pattern},
                                            {"noise", algo::DitherKind::Noise}},
                                           *name);
    if (!k)
      return engine::command_error(CommandError::invalid_params(kIndexedId, "dither: none|diffusion|pattern|noise"));
    dither = *k;
  }
  // Limited to 2..256 and then truncated: 16.9 gives 16, 1 gives 2 and 1000 gives 256.
  // Out-of-range numbers are pulled in rather than refused. The upper limit matches what an 8-bit
  // index can address.
  const uint32_t colors = static_cast<uint32_t>(std::clamp(f32_member(params, "colors").value_or(256.0f), 2.0f, 256.0f));
  // The parameter is a percentage, and the mapping takes it as a fraction: the default of 75
  // becomes 0.75.
  const float amount = std::clamp(f32_member(params, "amount").value_or(75.0f), 0.0f, 100.0f) / 100.0f;
  bool keep_transparency = true;
  // The flag is written through the pointer, so `keep_transparency` stays true unless the
  // parameters say otherwise. A returned value is a refusal and ends the command.
  if (auto refused = engine::read_flags({kIndexedId, &params}, {{"transparency", &keep_transparency}}))
    return engine::command_error(std::move(*refused));

  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  // The whole composite, its palette and the mapping of every pixel, seconds on a large canvas: a
  // background job when the caller allows one.
  return engine::commit_edit_in_background(engine, "Indexed Color", [=](doc::Document& d) -> EditOutcome {
    // Besides the composite: the palette's sort keys of every pixel and their sorted copy (8 bytes a
    // pixel), and the distinct colours' points while the boxes are cut (up to one per pixel, about 1).
    auto composite = whole_composite(d, "Indexed Color", 9.0);
    // A composite that would not fit in memory ends the edit here, before anything in the document
    // has changed.
    if (!composite) return engine::edit_failure(std::move(composite.error()));
    // A view into the composite's own pixels. Blending over white and palette mapping both work in
    // place through it, and the flattened layer is then built from the same memory.
    std::span<float> rgba(composite->pixels.data(), composite->pixels.size());
    bool transparent = false;
    if (!keep_transparency) {
      // Every alpha is 1 after this, so `transparent` can stay false without a scan.
      composite_over_white(rgba);
    } else {
      // One pixel with alpha below one half is enough to need a transparent entry. A chunk stops
      // at its first hit, and the partial answers are joined with "or". The negated comparison
      // also counts a NaN alpha as transparent.
      transparent = tbb::parallel_reduce(
          tbb::blocked_range<size_t>(0, rgba.size() / 4, 1 << 16), false,
          [&](const tbb::blocked_range<size_t>& r, bool found) {
            for (size_t p = r.begin(); p < r.end() && !found; ++p) found = !(rgba[4 * p + 3] >= 0.5f);
            return found;
          },
          [](bool a, bool b) { return a || b; });
    }
    // One place is set aside for the transparent entry: 256 colours leave 255 for the palette, and
    // the transparent one then becomes index 255. The palette is never asked for fewer than 2
    // colours, so a request for 2 with transparency can end with 3 entries.
    const uint32_t budget = transparent ? std::max<uint32_t>(2, colors - 1) : colors;
    auto palette = algo::build_palette(rgba, kind, budget, forced);
    if (!palette) return engine::edit_failure(CommandError::invalid_params(kIndexedId, palette.error()));
    std::optional<uint8_t> transparent_index;
    // The entry goes at the end, so the indices of the real colours don't shift. A palette that
    // already fills all 256 places gets none, because the next index would not fit in a byte. The
    // image is then mapped and flattened as if it had no transparency.
    if (transparent && palette->size() < 256) {
      transparent_index = static_cast<uint8_t>(palette->size());
      palette->push_back({255, 255, 255});
    }
    // The palette passed here already contains the transparent entry, so its index is given
    // separately to let the mapping tell it from an ordinary white.
    algo::map_to_palette(rgba, size_t(composite->width()), *palette, dither, amount, transparent_index.has_value(),
                         transparent_index.value_or(0));
    // Without a transparent entry the result is a background layer with transparency and position
    // locked. With one it is an unlocked layer named "Index".
    const doc::LayerId id = flatten_to_mode_layer(d, ColorMode::Indexed, rgba,
                                                  transparent_index ? "Index" : "Background", !transparent_index);
    // Releases the float pixels as soon as the layer holds its own copy. `rgba` points into them
    // and must not be read after this line.
    composite.value() = compose::RgbaBuffer();
    // Stored only now, because the flattening above clears the document's colour table.
    d.color_table = doc::ColorTable{*palette, transparent_index};
    return engine::edit_result("Indexed Color", id,
                               json{{"colors", palette->size()},
                                    {"transparentIndex", transparent_index ? json(*transparent_index) : json(nullptr)}});
  });
}

// ---------------------------------------------------------------- Color Table

std::optional<std::array<uint8_t, 3>> parse_color_value(const json& value) {
  // Leading "#" signs are optional, six hex digits are required and further characters are
  // ignored. "#ff8000" gives {255, 128, 0}, while a short form such as "#f80" gives nothing.
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() < 6) return std::nullopt;
    std::array<uint8_t, 3> out{};
    for (size_t k = 0; k < 3; ++k) {
      const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      const int hi = digit(text[2 * k]), lo = digit(text[2 * k + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return out;
  }
  // The array form takes the first three members as 0..255 values and ignores the rest. Each is
  // clamped rather than refused: [-5, 300, 127.6] gives {0, 255, 128}. One member that isn't a
  // number rejects the whole colour.
  if (value.is_array() && value.size() >= 3) {
    std::array<uint8_t, 3> out{};
    for (size_t k = 0; k < 3; ++k) {
      const json& v = value[k];
      if (!v.is_number()) return std::nullopt;
      double n = 0;
      // Unsigned has to be tested first, because the library also reports unsigned values as
      // integers. One above the signed range would then be read as negative and clamp to 0 instead
      // of 255.
      if (v.is_number_unsigned())
        n = double(std::min<uint64_t>(v.get<uint64_t>(), 255));
      else if (v.is_number_integer())
        n = double(std::clamp<int64_t>(v.get<int64_t>(), 0, 255));
      else
        n = std::round(v.get<double>());
      // `n == n` is false only for NaN, which would pass through the clamp unchanged and make the
      // cast to a byte undefined. It becomes 0.
      out[k] = static_cast<uint8_t>(n == n ? std::clamp(n, 0.0, 255.0) : 0.0);
    }
    return out;
  }
  return std::nullopt;
}

// The members "colors" and "transparent" have the form that `run_color_table` accepts, so a
// reported table can be sent back as parameters. No transparent entry is written as null, which on
// the way in clears it.
json color_table_to_json(const doc::ColorTable& table) {
  json colors = json::array();
  for (const auto& c : table.colors) colors.push_back(hex_color(c));
  return json{{"colors", std::move(colors)},
              {"transparent", table.transparent ? json(*table.transparent) : json(nullptr)}};
}

// Nothing means an unknown name, which the caller reports. The three ramps are computed from a
// position t, and the others are fixed palettes from the palette library.
std::optional<std::vector<std::array<uint8_t, 3>>> builtin_color_table(std::string_view name) {
  std::vector<std::array<uint8_t, 3>> out;
  const auto ramp = [&](const algo::RampFunction& f) { out = algo::palette_from_ramp(f, 0, 256); };
  if (name == "grayscale") {
    ramp([](float t) { return std::array<float, 3>{t, t, t}; });
  } else if (name == "blackBody") {
    // Red, green and blue rise one after another, each over a third of the ramp, which runs black,
    // red, yellow, white. At t = 0.5 the values are 1, 0.5 and −0.5. Only red is capped here, and
    // green and blue start below zero.
    ramp([](float t) { return std::array<float, 3>{std::min(3 * t, 1.0f), 3 * t - 1, 3 * t - 2}; });
  } else if (name == "spectrum") {
    ramp([](float t) {
      // `h` walks five of the six sectors of the hue circle, from red to magenta, so the ramp
      // doesn't return to red. `x` is the channel that rises or falls inside a sector. At t = 0.1,
      // h is 0.5 and x is 0.5, giving orange (1, 0.5, 0). At t = 1, h is 5 and x is 1, giving
      // magenta (1, 0, 1).
      const float h = 5 * t, x = 1 - std::abs(std::fmod(h, 2.0f) - 1);
      switch (static_cast<int>(h)) {
        case 0: return std::array<float, 3>{1, x, 0};
        case 1: return std::array<float, 3>{x, 1, 0};
        case 2: return std::array<float, 3>{0, 1, x};
        case 3: return std::array<float, 3>{0, x, 1};
        default: return std::array<float, 3>{x, 0, 1};
      }
    });
  } else if (name == "web") {
    out = algo::web_palette();
  } else if (name == "systemMac" || name == "system") {
    out = algo::mac_system_palette();
  } else if (name == "systemWindows") {
    out = algo::windows_system_palette();
  } else {
    return std::nullopt;
  }
  return out;
}

namespace {

// A display colour by its exact bits, for the recolouring's look-ups.
using ColorKey = std::array<uint32_t, 3>;
struct ColorKeyHash {
  // The multiplications make the order of the channels count, and the final shift folds high bits
  // into the low ones. A collision costs only time, since the map still compares full keys.
  size_t operator()(const ColorKey& k) const {
    uint64_t h = k[0];
    h = h * 0x9E3779B97F4A7C15ull ^ k[1];
    h = h * 0x9E3779B97F4A7C15ull ^ k[2];
    return size_t(h ^ (h >> 29));
  }
};

// An "entries" key: digits only after an optional "+", within 64 bits.
std::optional<uint64_t> entry_index(std::string_view key) {
  // Removed by hand because `from_chars` accepts no plus sign. "+7" and "007" both give 7, while
  // "", "+" and "-1" give nothing.
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  // The digits were checked above, so what remains to catch here is a number too large for 64
  // bits.
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return v;
}

// Every top-level raster layer's pixels follow the table edit by index: a pixel's entry in the old
// table gives its colour in the new one (the nearest new entry when the new table is shorter), and the
// new transparent entry clears alpha.
void recolor_layers(doc::Document& d, const doc::ColorTable& old_table, const doc::ColorTable& new_table) {
  // Only the document's own list is walked, not the children of groups. Layers whose content isn't
  // a raster surface are passed over.
  for (doc::Layer& layer : d.layers) {
    auto* surface = std::get_if<raster::Surface>(&layer.content);
    if (!surface) continue;
    const geom::Rect bounds = raster::surface_content_bounds(*surface);
    if (bounds.width() <= 0 || bounds.height() <= 0) continue;
    auto values = raster::read_region_parallel(*surface, bounds);
    if (!values) continue;  // content bounds of a stored surface always read back
    const raster::PixelFormat format = surface->format;
    const size_t n = raster::samples_per_pixel(format);
    const size_t pixels = values->size() / n;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 1 << 12), [&](const tbb::blocked_range<size_t>& r) {
      // Indexed images repeat few colours: each chunk looks every distinct colour up once.
      std::unordered_map<ColorKey, size_t, ColorKeyHash> seen;
      for (size_t p = r.begin(); p < r.end(); ++p) {
        float* px = values->data() + p * n;
        const color::Rgba rgba = color::pixel_to_rgba(format, std::span<const float>(px, n));
        // Fully transparent pixels belong to no entry and stay as they are. Clearing the table's
        // transparent entry therefore doesn't bring back pixels that an earlier edit made
        // transparent.
        if (!(rgba[3] > 0.0f)) continue;
        const ColorKey key{std::bit_cast<uint32_t>(rgba[0]), std::bit_cast<uint32_t>(rgba[1]),
                           std::bit_cast<uint32_t>(rgba[2])};
        // The map is local to the chunk, so threads share nothing. The 0 is a placeholder,
        // replaced on the next line when the colour is new. Keys are exact bits, so two nearly
        // equal colours are merely looked up twice.
        auto [it, fresh] = seen.try_emplace(key, 0);
        // The index isn't stored with the pixel, so it is recovered as the nearest entry of the
        // old table. If two old entries have the same colour, the lower index is taken.
        if (fresh) it->second = nearest_entry(old_table.colors, rgba[0], rgba[1], rgba[2]);
        const size_t index = it->second;
        float a = rgba[3];
        // The index found in the old table is compared with the new transparent index. If the new
        // table makes entry 5 transparent, pixels that had the colour of old entry 5 lose their
        // alpha.
        if (new_table.transparent && index == *new_table.transparent) a = 0.0f;
        // If a table of 4 colours shrinks to 2, a pixel of entry 1 takes new colour 1. A pixel of
        // entry 3 has no successor and takes the new colour nearest to its own. The caller makes
        // sure that the new table isn't empty.
        const std::array<uint8_t, 3>& c = index < new_table.colors.size()
                                              ? new_table.colors[index]
                                              : new_table.colors[nearest_entry(new_table.colors, rgba[0], rgba[1], rgba[2])];
        // Room for up to eight samples, of which the first `n` are used. The encoder writes in the
        // layer's own layout, so the count must match the stride used to read the pixel.
        std::array<float, 8> out{};
        edit::encode_color_for_mode(format.alpha, format.mode, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, a,
                                    std::span<float>(out.data(), n));
        std::copy_n(out.begin(), n, px);
      }
    });
    if (raster::write_region_parallel(*surface, bounds, *values)) raster::drop_default_tiles(*surface);
  }
}

}  // namespace

// Builds the new table in a fixed order: "table" replaces the colours, "colors" replaces them
// again, "entries" then changes single ones, and "transparent" comes last because its index is
// measured against the finished list. Every parameter is checked on a local copy before the
// commit, so a refused call leaves the document untouched.
CommandResult run_color_table(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  if (!slot->document->color_table)
    return engine::command_error(CommandError::failed("the document has no color table"));
  const doc::ColorTable old_table = *slot->document->color_table;
  // Starting from the current table means that whatever the parameters leave out keeps its value,
  // the transparent index included.
  doc::ColorTable table = old_table;
  // "custom" means the same as leaving the name out: the current colours stay as the base for the
  // steps below.
  if (const std::string* name = string_member(params, "table"); name && *name != "custom") {
    auto builtin = builtin_color_table(*name);
    if (!builtin)
      return engine::command_error(edit::color_table_params_error(fmt::format("unknown table `{}`", *name)));
    table.colors = std::move(*builtin);
  }
  constexpr const char* kCount = "a color table has 1 to 256 entries";
  // A value that isn't an array is ignored, but an array must be valid as a whole: one bad colour,
  // no colours or more than 256 refuse the command.
  if (const json* colors = base::json_member(params, "colors"); colors && colors->is_array()) {
    if (colors->empty()) return engine::command_error(edit::color_table_params_error(kCount));
    std::vector<std::array<uint8_t, 3>> list;
    for (const json& c : *colors) {
      auto color = parse_color_value(c);
      if (!color)
        return engine::command_error(edit::color_table_params_error(R"(colors: ["#rrggbb" | [r, g, b], …])"));
      list.push_back(*color);
    }
    if (list.size() > 256) return engine::command_error(edit::color_table_params_error(kCount));
    table.colors = std::move(list);
  }
  if (const json* entries = base::json_member(params, "entries"); entries && entries->is_object()) {
    for (const auto& [key, value] : entries->items()) {
      const auto index = entry_index(key);
      if (!index)
        return engine::command_error(edit::color_table_params_error(fmt::format("entry index `{}`", key)));
      const auto color = parse_color_value(value);
      if (!color)
        return engine::command_error(edit::color_table_params_error(fmt::format("entry {}: bad colour", *index)));
      // Entries can change colours but not extend the list. After "colors" with 4 members, key "3"
      // is accepted and key "4" is refused.
      if (*index >= table.colors.size())
        return engine::command_error(edit::color_table_params_error(
            fmt::format("entry {} is past the table ({} entries)", *index, table.colors.size())));
      table.colors[*index] = *color;
    }
  }
  // Null removes the transparent entry. A negative index, one past the list or a value of another
  // type is ignored and leaves the earlier setting. The bounds test also keeps the cast to a byte
  // exact, as a table has at most 256 entries.
  if (const json* t = base::json_member(params, "transparent")) {
    if (t->is_null()) {
      table.transparent.reset();
    } else if (t->is_number_unsigned() || (t->is_number_integer() && t->get<int64_t>() >= 0)) {
      const uint64_t index = t->get<uint64_t>();
      if (index < table.colors.size()) table.transparent = static_cast<uint8_t>(index);
    }
  }
  // A transparent entry that the new list no longer reaches is dropped rather than kept dangling.
  if (table.transparent && *table.transparent >= table.colors.size()) table.transparent.reset();
  // An edit that changes nothing returns the table without a commit.
  if (table == old_table) return color_table_to_json(table);
  return engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    recolor_layers(d, old_table, table);
    d.color_table = table;
    return engine::edit_result("Color Table", std::nullopt, color_table_to_json(table));
  });
}

// ---------------------------------------------------------------- Bitmap

CommandResult run_bitmap(engine::Engine& engine, const json& params) {
  // Checked before the parameters, because the halftone settings below read the active document's
  // resolution.
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  algo::BilevelMethod method;
  method.kind = algo::BilevelKind::Diffusion;
  if (const std::string* name = string_member(params, "method")) {
    const auto k = named<algo::BilevelKind>({{"threshold", algo::BilevelKind::Threshold},
                                             {"threshold50", algo::BilevelKind::Threshold},
                                             {"pattern", algo::BilevelKind::Pattern},
                                             {"diffusion", algo::BilevelKind::Diffusion},
                                             {"halftone", algo::BilevelKind::Halftone}},
                                            *name);
    if (!k)
      return engine::command_error(CommandError::invalid_params(
          kBitmapId, fmt::format("method `{}` (threshold|pattern|diffusion|halftone)", *name)));
    method.kind = *k;
  }
  if (method.kind == algo::BilevelKind::Halftone) {
    const doc::Document& current = *engine::active_slot(engine)->document;
    // The resolution is used as a divisor's counterpart in pixels per inch, so a NaN, infinite or
    // very small value is replaced by 1 to keep the cell size finite.
    const float resolution = std::isfinite(current.resolution_dpi) ? std::max(current.resolution_dpi, 1.0f) : 1.0f;
    const float frequency = std::clamp(f32_member(params, "frequency").value_or(53.0f), 1.0f, 999.0f);
    // Pixels per inch divided by lines per inch gives the cell's width in pixels: 300 / 53 is
    // about 5.7. At 72 the result would be about 1.4, so it is raised to 2.
    method.cell = std::max(resolution / frequency, 2.0f);
    method.angle = f32_member(params, "angle").value_or(45.0f);
    method.shape = algo::DotShape::Round;
    if (const std::string* shape = string_member(params, "shape"))
      method.shape = named<algo::DotShape>({{"round", algo::DotShape::Round},
                                            {"ellipse", algo::DotShape::Ellipse},
                                            {"line", algo::DotShape::Line},
                                            {"square", algo::DotShape::Square},
                                            {"diamond", algo::DotShape::Diamond},
                                            {"cross", algo::DotShape::Cross}},
                                           *shape)
                         .value_or(algo::DotShape::Round);
  }
  return engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Besides the composite: the grey plane (4 bytes a pixel) while it is dithered, then, once it is
    // freed, the grey-and-alpha samples of the new layer (8) and the layer itself (2).
    auto composite = whole_composite(d, "Bitmap", 10.0);
    if (!composite) return engine::edit_failure(std::move(composite.error()));
    std::span<float> rgba(composite->pixels.data(), composite->pixels.size());
    const size_t pixels = rgba.size() / 4;
    std::vector<float> grey(pixels);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t p = r.begin(); p < r.end(); ++p) {
        const float* px = rgba.data() + 4 * p;
        const float a = px[3];
        const float c[3] = {px[0] * a + (1.0f - a), px[1] * a + (1.0f - a), px[2] * a + (1.0f - a)};
        // The usual luma weights, applied to the colour already laid over white. Red at alpha 0.5
        // is (1, 0.5, 0.5) there and gives 0.299 + 0.2935 + 0.057 = 0.6495. The composite itself
        // isn't changed in this pass.
        grey[p] = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
      }
    });
    // Works on `grey` in place. The width is needed because the plane carries no row structure of
    // its own.
    algo::dither_to_palette(grey, size_t(composite->width()), method);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t p = r.begin(); p < r.end(); ++p) {
        float* px = rgba.data() + 4 * p;
        // The result goes back into the composite's memory as opaque grey, since the flattening
        // takes RGBA. This saves a second buffer of four floats per pixel.
        px[0] = px[1] = px[2] = grey[p];
        px[3] = 1.0f;
      }
    });
    // Swapping with an empty vector really gives the memory back, where `clear` would keep the
    // capacity. The memory check counts on the plane being gone before the new layer is built.
    std::vector<float>().swap(grey);
    const doc::LayerId id = flatten_to_mode_layer(d, ColorMode::Bitmap, rgba, "Background", true);
    return engine::edit_result("Bitmap", id, json(nullptr));
  });
}

// ---------------------------------------------------------------- Duotone

CommandResult run_duotone(engine::Engine& engine, const json& params) {
  size_t count = 2;
  if (const std::string* type = string_member(params, "type")) {
    const auto n = named<size_t>({{"monotone", 1}, {"duotone", 2}, {"tritone", 3}, {"quadtone", 4}}, *type);
    if (!n)
      return engine::command_error(CommandError::invalid_params(
          kDuotoneId, fmt::format("type `{}` (monotone|duotone|tritone|quadtone)", *type)));
    count = *n;
  }
  // A straight line from (0, 0) to (1, 1), which leaves the tone unchanged. It stays in force for
  // each ink without a usable curve of its own.
  const std::vector<doc::CurvePoint> kLinear = {{0, 0}, {1, 1}};
  std::vector<doc::DuotoneInk> inks = {
      {"Black", {0.0f, 0.0f, 0.0f}, kLinear},
      {"Warm Brown", {0.62f, 0.38f, 0.18f}, kLinear},
      {"Gold", {0.86f, 0.68f, 0.18f}, kLinear},
      {"Slate Blue", {0.27f, 0.38f, 0.58f}, kLinear},
  };
  // The defaults are cut to the chosen type, so a monotone keeps only Black. Given inks then
  // overwrite them one by one.
  inks.resize(count);
  if (const json* given = base::json_member(params, "inks")) {
    if (!given->is_array())
      return engine::command_error(CommandError::invalid_params(
          kDuotoneId, R"(inks: [{"name","color":"#rrggbb","curve":[[in,out],…] (0..100)}, …])"));
    // Inks beyond the type's count are ignored, and places without a given ink keep the default.
    // With "tritone" and one given ink, the second and third stay Warm Brown and Gold.
    for (size_t i = 0; i < std::min(given->size(), count); ++i) {
      const json& ink = (*given)[i];
      if (!ink.is_object()) continue;
      if (const std::string* name = string_member(ink, "name")) inks[i].name = *name;
      // Name, colour and curve are taken independently. A colour that can't be read leaves the
      // default colour but doesn't stop the name or the curve from being used.
      if (const json* c = base::json_member(ink, "color"))
        if (auto color = parse_color_value(*c)) inks[i].color = {(*color)[0] / 255.0f, (*color)[1] / 255.0f, (*color)[2] / 255.0f};
      if (const json* curve = base::json_member(ink, "curve"); curve && curve->is_array()) {
        std::vector<doc::CurvePoint> points;
        for (const json& p : *curve)
          if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
            points.push_back({static_cast<float>(p[0].get<double>() / 100.0), static_cast<float>(p[1].get<double>() / 100.0)});
        // Points are given in percent and stored as fractions, so [50, 30] becomes (0.5, 0.3).
        // Malformed points are skipped, and with fewer than two left the straight default stays.
        if (points.size() >= 2) {
          // Points may come in any order. Equal inputs keep the order they were given in, and
          // `strong_order` ranks even NaN values, which a plain "less than" would not order
          // consistently as sorting requires.
          std::stable_sort(points.begin(), points.end(), [](const doc::CurvePoint& a, const doc::CurvePoint& b) {
            return std::strong_order(a.input, b.input) < 0;
          });
          inks[i].curve = std::move(points);
        }
      }
    }
  }
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  return engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // The layers' pixels aren't touched: the edit changes the mode, records the inks with their
    // curves and drops a colour table.
    d.mode = ColorMode::Duotone;
    d.duotone = doc::Duotone{inks, nullptr};
    d.color_table.reset();
    json names = json::array();
    for (const doc::DuotoneInk& ink : inks) names.push_back(ink.name);
    return engine::edit_result("Duotone", std::nullopt, json{{"inks", std::move(names)}});
  });
}

// ---------------------------------------------------------------- arbitrary rotation

CommandResult run_rotate_arbitrary(engine::Engine& engine, const json& params) {
  float angle = 0.0f;
  if (const json* a = base::json_member(params, "angle"); a && a->is_number()) {
    angle = static_cast<float>(a->get<double>());
    // Up to ten full turns either way are accepted. The limit applies to the angle before the
    // direction changes its sign, so it is the same for both.
    if (!std::isfinite(angle) || std::abs(angle) > 3600.0f)
      return engine::command_error(CommandError::invalid_params(kRotateId, "angle out of range"));
  }
  if (const std::string* direction = string_member(params, "direction")) {
    if (*direction == "ccw")
      angle = -angle;
    else if (*direction != "cw")
      return engine::command_error(CommandError::invalid_params(kRotateId, fmt::format("direction `{}` (cw|ccw)", *direction)));
  }
  // `fmod` keeps the sign of its first operand, so −90 gives −90 and is lifted to 270. The reduced
  // value serves only to recognise whole turns such as 0, 360 or −720. The rotation itself uses
  // `angle`.
  double reduced = std::fmod(double(angle), 360.0);
  if (reduced < 0) reduced += 360.0;
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (reduced < 1e-9) {
    // A whole turn needs no edit, so it succeeds even without a document and then reports null for
    // both sizes.
    if (!slot) return json{{"width", nullptr}, {"height", nullptr}};
    return json{{"width", slot->document->width}, {"height", slot->document->height}};
  }
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const std::string* interpolation_name = string_member(params, "interpolation");
  const raster::Interpolation interpolation =
      interpolation_name ? edit::parse_interpolation(*interpolation_name) : raster::Interpolation::Bicubic;
  // Copied out of the engine before the edit, to fill the corners that the turned background
  // leaves open.
  const std::array<float, 4> background_color = engine.background_color;

  return engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const double theta = double(angle) * std::numbers::pi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    // The old size is read here because the document's width and height are overwritten a few
    // lines below.
    const double W = d.width, H = d.height;
    // The small allowance absorbs rounding in sine and cosine: a quarter turn that yields
    // 300.0000000001 gives 300 and not 301. The limits keep a side at one pixel or more and within
    // 32 bits.
    const auto side = [](double v) { return std::clamp(std::ceil(v - 1e-6), 1.0, 4294967295.0); };
    // The size of the upright box around the turned canvas. At 45 degrees a 400 × 300 canvas needs
    // 0.7071 × 700 = 494.97 in both directions, so it becomes 495 × 495.
    const double w2 = side(std::abs(c) * W + std::abs(s) * H), h2 = side(std::abs(s) * W + std::abs(c) * H);
    // The offset takes the old centre to the new centre. For 400 × 300 turned by 90 degrees the
    // new size is 300 × 400, tx is 150 + 150 = 300 and ty is 200 − 200 = 0. A point (x, y) then
    // lands at (300 − y, x), inside the new canvas.
    const double tx = w2 / 2 - (c * W / 2 - s * H / 2), ty = h2 / 2 - (s * W / 2 + c * H / 2);
    // `matrix` and `affine` are the same map in two layouts, the first row by row and the second
    // column by column with the offset last. Pixels use one and vectors mostly the other, so a
    // change to either must be made to both.
    const geom::Matrix3 matrix{c, -s, tx, s, c, ty, 0, 0, 1};
    const geom::Affine affine{{c, s, -s, c, tx, ty}};
    // Set before `canvas_rect` is called, so that `canvas` describes the turned document.
    d.width = static_cast<uint32_t>(w2);
    d.height = static_cast<uint32_t>(h2);
    const geom::Rect canvas = doc::canvas_rect(d);

    // Everything the turn makes, before any of it: the background's warped pixels and the canvas they
    // are laid on (both held until the blend), and every other surface warped to its content's new box.
    {
      double need = 0;
      const auto add_warp = [&](const raster::Surface& s) {
        const geom::Rect bounds = raster::surface_content_bounds(s);
        if (bounds.empty()) return;
        const std::optional<geom::Rect> dest = raster::projective_bounds(bounds, matrix);
        // When no bounds can be given for the turned content, the sum becomes infinite. It then
        // exceeds the limit below and is passed on as the largest integer.
        need += dest ? double(dest->width()) * double(dest->height()) * double(raster::bytes_per_pixel(s.format))
                     : INFINITY;
      };
      for (const doc::Layer& layer : d.layers) {
        if (doc::is_background_layer(d.layers, layer)) {
          const raster::PixelFormat format = doc::layer_format_for(d.mode, d.depth);
          // Counted twice, for the warped pixels and for the filled canvas beneath them. This
          // bounds the warped part by the full canvas rather than by its content.
          need += 2.0 * double(canvas.width()) * double(canvas.height()) * double(raster::bytes_per_pixel(format));
        } else if (const raster::Surface* pixels = compose::layer_surface(layer)) {
          add_warp(*pixels);
        }
        if (layer.mask) add_warp(layer.mask->surface);
      }
      for (const doc::Channel& ch : d.channels) add_warp(ch.surface);
      if (d.quick_mask) add_warp(d.quick_mask->surface);
      if (d.selection) add_warp(*d.selection);
      if (auto short_of = base::memory_shortfall("Rotate Canvas", need >= 1.8e19 ? UINT64_MAX : uint64_t(need)))
        return engine::edit_failure(CommandError::failed(*short_of));
    }

    for (doc::Layer& layer : d.layers) {
      // The background has to cover the whole new canvas, so it isn't just transformed like the
      // others: its turned pixels are laid over a canvas filled with the background colour.
      if (doc::is_background_layer(d.layers, layer)) {
        raster::Surface& surface = std::get<raster::Surface>(layer.content);
        const raster::PixelFormat format = doc::layer_format_for(d.mode, d.depth);
        const double need = double(canvas.width()) * double(canvas.height()) * double(raster::bytes_per_pixel(format));
        if (auto short_of = base::memory_shortfall("Rotate Canvas", need >= 1.8e19 ? UINT64_MAX : uint64_t(need)))
          return engine::edit_failure(CommandError::failed(*short_of));
        raster::Surface moved =
            algo::warp_surface_projective(surface, raster::surface_content_bounds(surface), matrix, interpolation);
        // The blend below puts `moved` onto a surface made in `format`, so both are brought to the
        // same format first.
        if (moved.format != format) moved = color::convert_surface_format(moved, format);
        raster::Surface rebuilt = raster::new_surface(format);
        const color::PixelSamples fill = color::rgba_to_pixel(
            format, {background_color[0], background_color[1], background_color[2], background_color[3]});
        if (auto filled = raster::fill_region(rebuilt, canvas, fill.span()); !filled)
          return engine::edit_failure(CommandError::failed(filled.error().message));
        edit::blend_surface_over(rebuilt, moved);
        raster::drop_default_tiles(rebuilt);
        surface = std::move(rebuilt);
        // The mask is turned separately because this branch replaces only the layer's content.
        if (layer.mask) layer.mask->surface = raster::transform_surface(layer.mask->surface, matrix, interpolation);
      } else {
        const doc::Locks locks = layer.locks;
        // Both locks are lifted for the call, since the turn applies to the document as a whole.
        // They are put back before the result is looked at, so they are restored on failure too.
        layer.locks.position = false;
        layer.locks.all = false;
        auto moved = edit::transform_layer(layer, nullptr, matrix, affine, interpolation);
        layer.locks = locks;
        if (!moved) return engine::edit_failure(std::move(moved.error()));
      }
      edit::transform_layer_vectors(layer, affine, false, d.resolution_dpi);
    }
    edit::transform_document_vectors(d, affine);
    for (doc::Channel& ch : d.channels) ch.surface = raster::transform_surface(ch.surface, matrix, interpolation);
    if (d.quick_mask) d.quick_mask->surface = raster::transform_surface(d.quick_mask->surface, matrix, interpolation);
    if (d.selection) {
      // The selection is turned bilinearly whatever interpolation the caller chose for the pixels.
      raster::Surface moved = raster::transform_surface(*d.selection, matrix, raster::Interpolation::Bilinear);
      // A selection with nothing left after the turn is removed, so the document doesn't keep one
      // that selects no pixel.
      const geom::Rect left = raster::surface_content_bounds(moved);
      if (left.width() <= 0 || left.height() <= 0)
        d.selection.reset();
      else
        d.selection = std::move(moved);
    }
    // Comes after the loops, when every layer, mask and document vector is already in its new
    // position.
    edit::refresh_live_layers(d, d.layers, true);
    // Guides are stored only as horizontal or vertical positions, which can't describe a line at a
    // free angle, so they are cleared.
    d.guides.horizontal.clear();
    d.guides.vertical.clear();
    return engine::edit_result("Rotate Canvas", std::nullopt, json{{"width", d.width}, {"height", d.height}});
  });
}

// ---------------------------------------------------------------- registration

std::vector<engine::CommandSpec> mode_command_specs() {
  // The two words are the menu path shared by the four mode commands, while the rotation has its
  // own. Each entry ties an id to its label, parameter text, availability test and handler. The
  // defaults and ranges in the text are repeated by hand from the handlers, so a change in one has
  // to be made in the other.
  const std::vector<std::string> mode = {"Image", "Mode"};
  return {
      engine::CommandSpec{
          std::string(kRotateId), "Arbitrary…", {"Image", "Image Rotation"},
          R"({"angle":-359.99..359.99=0,"direction":"cw|ccw"="cw","interpolation":"bicubic|bilinear|nearest"="bicubic"})",
          engine::require_document, run_rotate_arbitrary, std::nullopt, true},
      engine::CommandSpec{
          std::string(kIndexedId), "Indexed Color…", mode,
          R"({"palette":"selective|perceptual|adaptive|exact|systemMac|systemWindows|web|uniform"="selective","colors":2..256=256,"forced":"blackWhite|none|primaries|web"="blackWhite","transparency":bool=true,"dither":"diffusion|none|pattern|noise"="diffusion","amount":0..100=75} (flattens))",
          indexed_color_available, run_indexed_color, std::nullopt, true},
      engine::CommandSpec{
          std::string(kTableId), "Color Table…", mode,
          R"({"table":"custom|blackBody|grayscale|spectrum|systemMac|systemWindows|web"="custom","colors":json,"entries":json,"transparent":json} (colors: ["#rrggbb", …]; entries: {"index": "#rrggbb"}; transparent: index|null))",
          color_table_available, run_color_table, std::nullopt, true},
      engine::CommandSpec{
          std::string(kBitmapId), "Bitmap…", mode,
          R"({"method":"diffusion|threshold|pattern|halftone"="diffusion","frequency":1..999=53,"angle":-180..180=45,"shape":"round|ellipse|line|square|diamond|cross"="round"} (halftone frequency in lines/inch; flattens))",
          bitmap_available, run_bitmap, std::nullopt, true},
      engine::CommandSpec{
          std::string(kDuotoneId), "Duotone…", mode,
          R"({"type":"duotone|monotone|tritone|quadtone"="duotone","inks":json} (inks: [{"name","color":"#rrggbb","curve":[[in,out],…] in 0..100}, …]))",
          duotone_available, run_duotone, std::nullopt, true},
  };
}

}  // namespace qv::commands
