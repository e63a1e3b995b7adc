// The clipboard operations. Images are built tile by tile on the pool: a whole source tile under full
// coverage is shared, not copied, so copying a large layer without a selection costs its tile map.
#include "commands/clipboard/clipboard.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/luma.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "edit/layers/edits.hpp"
#include "edit/layers/walk.hpp"
#include "edit/pixels/selected_pixels.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

namespace {

using engine::EditOutcome;
using engine::edit_failure;

base::unexpected<CommandError> edit_failure(std::string message) {
  return base::unexpected(CommandError::failed(std::move(message)));
}

bool all_zero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// A surface of `format` with an all-zero default pixel over `area`, made tile by tile on the pool. For
// each tile the area touches, make(key, part, values, whole) either sets `whole` to a tile to share as it
// stands, or fills `values` with the samples of `part` (the tile's share of the area), and returns true;
// false leaves the tile out. Tiles that come out all zero are dropped.
template <typename Make>
raster::Surface surface_by_tiles(raster::PixelFormat format, const geom::Rect& area, Make&& make) {
  raster::Surface out = raster::new_surface(format);
  const std::vector<raster::TileKey> keys = raster::tile_keys_of(area);
  std::vector<raster::SharedTile> made(keys.size());
  const size_t spp = raster::samples_per_pixel(format);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size()), [&](const tbb::blocked_range<size_t>& r) {
    std::vector<float> values;
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const geom::Rect tile = raster::tile_area(keys[i]);
      const geom::Rect part = geom::rect_intersect(tile, area);
      raster::SharedTile whole;
      if (!make(keys[i], part, values, whole)) continue;
      if (whole) {
        made[i] = std::move(whole);
        continue;
      }
      raster::SharedTile t = raster::SharedTile::zeroed(raster::tile_byte_size(format));
      std::span<uint8_t> bytes = raster::unshare_tile(t);
      raster::encode_tile_part(format, bytes, tile, part, values.data(),
                               static_cast<size_t>(part.width()) * spp);
      made[i] = std::move(t);
    }
  });
  for (size_t i = 0; i < keys.size(); ++i)
    if (made[i]) out.tiles.emplace_hint(out.tiles.end(), keys[i], std::move(made[i]));
  raster::drop_default_tiles(out);
  return out;
}

// The selection's coverage, tile by tile: its one value where a tile holds a single value (found by a scan
// of that tile, so the scans run on the pool with the rest of the tile's work), else read per pixel.
struct Coverage {
  const raster::Surface* selection;
  explicit Coverage(const raster::Surface* s) : selection(s) {}

  // Absent: read per pixel with read(). Without a selection: 1.
  std::optional<float> at(raster::TileKey key) const {
    if (!selection) return 1.0f;
    if (raster::bytes_per_pixel(selection->format) != 1) return std::nullopt;
    auto it = selection->tiles.find(key);
    if (it == selection->tiles.end()) return raster::decode_u8(selection->default_pixel[0]);
    const std::span<const uint8_t> b = it->second->bytes();
    if (std::any_of(b.begin(), b.end(), [&](uint8_t x) { return x != b[0]; })) return std::nullopt;
    return raster::decode_u8(b[0]);
  }
  bool read(const geom::Rect& part, std::vector<float>& out) const {
    auto c = raster::read_region(*selection, part);
    if (!c) return false;
    out = std::move(*c);
    return true;
  }
};

// The (value, coverage) image of one channel over the canvas part of the selection.
base::expected<Clipboard, CommandError> copy_channel(const DocumentSlot& slot, const ChannelTarget& target) {
  const doc::Document& d = *slot.document;
  geom::Rect area = doc::canvas_rect(d);
  if (d.selection) area = geom::rect_intersect(raster::surface_content_bounds(*d.selection), area);
  const raster::Surface* source = nullptr;
  size_t sample = 0;
  if (target.kind == ChannelTarget::Kind::Alpha) {
    if (target.index < d.channels.size()) source = &d.channels[target.index].surface;
  } else if (target.kind == ChannelTarget::Kind::Component && slot.active_layer_id) {
    const doc::Layer* layer = doc::find_layer(d, *slot.active_layer_id);
    source = layer ? layer_pixel_surface(*layer) : nullptr;
    if (source && target.index >= raster::channel_count(source->format.mode)) source = nullptr;
    sample = target.index;
  }
  if (!source) return edit_failure("the targeted channel has no pixels");

  const raster::PixelFormat format{raster::ColorMode::Grayscale, d.depth, true};
  const size_t source_spp = raster::samples_per_pixel(source->format);
  const bool source_alpha = source->format.alpha;
  const size_t alpha_at = raster::channel_count(source->format.mode);
  const Coverage coverage(d.selection ? &*d.selection : nullptr);
  Clipboard out;
  out.surface = surface_by_tiles(
      format, area,
      [&](raster::TileKey key, const geom::Rect& part, std::vector<float>& v, raster::SharedTile&) {
        const std::optional<float> uniform = coverage.at(key);
        if (uniform && *uniform <= 0.0f) return false;
        std::vector<float> cover;
        if (!uniform && !coverage.read(part, cover)) return false;
        auto samples = raster::read_region(*source, part);
        if (!samples) return false;
        const size_t n = static_cast<size_t>(part.area());
        v.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
          float value = (*samples)[i * source_spp + sample];
          if (source_alpha) {
            const float a = (*samples)[i * source_spp + alpha_at];
            value = value * a + (1.0f - a);  // the component over white
          }
          v[i * 2] = value;
          v[i * 2 + 1] = uniform ? *uniform : cover[i];
        }
        return true;
      });
  out.rect = raster::surface_content_bounds(out.surface);
  return out;
}

// Grey of each pixel of `image` over `band` and its weight: the one colour channel, or the luma of the
// first three; the alpha, or 1 without one.
void grey_and_weight(const raster::Surface& image, std::span<const float> samples, size_t i, float& g,
                     float& a) {
  const raster::PixelFormat f = image.format;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t colours = raster::channel_count(f.mode);
  const float* p = samples.data() + i * spp;
  g = colours == 1 ? p[0] : color::luma(p[0], p[1], p[2]);
  a = f.alpha ? std::clamp(p[colours], 0.0f, 1.0f) : 1.0f;
}

// Sets sample `sample` of every pixel of `area` in `target` to a·g + (1 − a)·v, band by band; bands
// where the image holds no pixels (all weight 0) are skipped.
void blend_grey_into(raster::Surface& target, size_t sample, const raster::Surface& image,
                     const geom::Rect& area) {
  const size_t spp = raster::samples_per_pixel(target.format);
  const bool image_default_clear = all_zero(image.default_pixel);
  raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
    if (image_default_clear && !raster::has_tiles_in_rect(image, band)) return;
    auto src = raster::read_region_parallel(image, band);
    auto dst = raster::read_region_parallel(target, band);
    if (!src || !dst) return;
    const size_t n = static_cast<size_t>(band.area());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        float g = 0, a = 0;
        grey_and_weight(image, *src, i, g, a);
        float& v = (*dst)[i * spp + sample];
        v = a * g + (1.0f - a) * v;
      }
    });
    (void)raster::write_region_parallel(target, band, *dst);
  });
}

// a × c for 8-bit alpha a and coverage c, stored exactly as the float path stores decode(a) × decode(c).
const std::array<uint8_t, 65536>& alpha_times_coverage() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int a = 0; a < 256; ++a)
      for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(a * 256 + c)] = raster::encode_u8(raster::decode_u8(static_cast<uint8_t>(a)) *
                                                                raster::decode_u8(static_cast<uint8_t>(c)));
    return t;
  }();
  return table;
}

// One row: `w` pixels of `bpp` bytes copied from `in` to `out` in one pass, the alpha sample weighted by
// the row's coverage (or by `fallback` everywhere without one). Common pixel sizes get their own loop.
template <size_t kBpp>
void weight_row(const uint8_t* in, uint8_t* out, size_t w, size_t bpp, size_t alpha_at, const uint8_t* cover,
                uint8_t fallback, const std::array<uint8_t, 65536>& table) {
  const size_t n = kBpp ? kBpp : bpp;
  for (size_t x = 0; x < w; ++x) {
    std::memcpy(out + x * n, in + x * n, n);
    uint8_t& a = out[x * n + alpha_at];
    a = table[size_t{a} * 256 + (cover ? cover[x] : fallback)];
  }
}

// A new tile holding the pixels of `source` (8-bit samples, `bpp` bytes a pixel, alpha sample at
// `alpha_at`) over `part` with their alpha weighted by the 8-bit selection, all zero elsewhere.
raster::SharedTile weighted_part(const raster::Tile& source, raster::TileKey key, const geom::Rect& part,
                                 const raster::Surface* selection, size_t alpha_at, size_t bpp) {
  const std::array<uint8_t, 65536>& table = alpha_times_coverage();
  const geom::Rect tile = raster::tile_area(key);
  auto sel = selection->tiles.find(key);
  const uint8_t* cover = sel != selection->tiles.end() ? sel->second->data() : nullptr;
  const uint8_t fallback = selection->default_pixel[0];
  // Every byte of a tile the part fills is written below; only a partly filled tile starts from zeros.
  const bool filled = part.width() == raster::kTileSize && part.height() == raster::kTileSize;
  raster::SharedTile out =
      filled ? raster::SharedTile::uninitialised(source.size()) : raster::SharedTile::zeroed(source.size());
  std::span<uint8_t> bytes = raster::unshare_tile(out);
  const size_t w = static_cast<size_t>(part.width());
  const auto row_fn = bpp == 4 ? weight_row<4> : bpp == 2 ? weight_row<2> : weight_row<0>;
  for (int32_t y = part.y0; y < part.y1; ++y) {
    const size_t first =
        static_cast<size_t>(y - tile.y0) * raster::kTileSize + static_cast<size_t>(part.x0 - tile.x0);
    row_fn(source.data() + first * bpp, bytes.data() + first * bpp, w, bpp, alpha_at,
           cover ? cover + first : nullptr, fallback, table);
  }
  return out;
}

// Where a plain paste moves the image: nowhere when it lies wholly inside the canvas and no "center"
// is given; else its centre goes to "center" (an array of at least two elements, a non-number counting
// as 0) or, for any other "center", to the canvas centre.
std::pair<int32_t, int32_t> paste_offset(const geom::Rect& r, const doc::Document& d, const json& params) {
  const json* center = nullptr;
  if (params.is_object())
    if (auto it = params.find("center"); it != params.end()) center = &*it;
  const geom::Rect canvas = doc::canvas_rect(d);
  const bool inside = r.x0 >= canvas.x0 && r.y0 >= canvas.y0 && r.x1 <= canvas.x1 && r.y1 <= canvas.y1;
  if (!center && inside) return {0, 0};
  double cx = d.width * 0.5, cy = d.height * 0.5;
  if (center && center->is_array() && center->size() >= 2) {
    const json& a = (*center)[0];
    const json& b = (*center)[1];
    cx = a.is_number() ? a.get<double>() : 0.0;
    cy = b.is_number() ? b.get<double>() : 0.0;
  }
  // The sums are taken in 64 bits: a rectangle near the edge of the 32-bit plane must not wrap.
  const double mx = static_cast<double>(int64_t{r.x0} + r.x1) * 0.5;
  const double my = static_cast<double>(int64_t{r.y0} + r.y1) * 0.5;
  // Halves round away from zero; a far centre lands on the plane's edge and a NaN one moves nothing.
  return {base::saturate_cast<int32_t>(std::round(cx - mx)),
          base::saturate_cast<int32_t>(std::round(cy - my))};
}

json bounds_json(const geom::Rect& r) {
  return json::array({r.x0, r.y0, r.width(), r.height()});
}

}  // namespace

Clipboard crop_to_selection(const raster::Surface& surface, const raster::Surface* selection,
                            const geom::Rect& bounds) {
  const raster::PixelFormat format{surface.format.mode, surface.format.sample, true};
  Clipboard out{{0, 0, 0, 0}, raster::new_surface(format)};
  const geom::Rect area = geom::rect_intersect(
      selection ? raster::surface_content_bounds(*selection) : raster::surface_content_bounds(surface),
      bounds);
  if (area.empty()) return out;
  std::optional<raster::Surface> converted;
  const raster::Surface* source = &surface;
  if (!surface.format.alpha) {
    converted = color::convert_surface_format(surface, format);
    source = &*converted;
  }
  const bool clear_default = all_zero(source->default_pixel);
  const size_t spp = raster::samples_per_pixel(format);
  const size_t alpha_at = raster::channel_count(format.mode);
  const Coverage coverage(selection);
  // 8-bit pixels under an 8-bit selection are weighted on their bytes.
  const bool bytewise = format.sample == raster::SampleType::U8 && selection &&
                        raster::bytes_per_pixel(selection->format) == 1 &&
                        selection->default_pixel.size() == 1;
  out.surface = surface_by_tiles(
      format, area,
      [&](raster::TileKey key, const geom::Rect& part, std::vector<float>& v, raster::SharedTile& whole) {
        const std::optional<float> uniform = coverage.at(key);
        if (uniform && *uniform <= 0.0f) return false;
        auto it = source->tiles.find(key);
        const bool stored = it != source->tiles.end();
        if (!stored && clear_default) return false;
        if (stored && uniform && *uniform >= 1.0f && part == raster::tile_area(key)) {
          whole = it->second;
          return true;
        }
        if (stored && bytewise) {
          whole = weighted_part(*it->second, key, part, selection, alpha_at, raster::bytes_per_pixel(format));
          return true;
        }
        if (!raster::read_region_into(*source, part, v)) return false;
        if (uniform && *uniform >= 1.0f) return true;
        std::vector<float> cover;
        if (!uniform && !coverage.read(part, cover)) return false;
        const size_t n = static_cast<size_t>(part.area());
        for (size_t i = 0; i < n; ++i) v[i * spp + alpha_at] *= uniform ? *uniform : cover[i];
        return true;
      });
  out.rect = raster::surface_content_bounds(out.surface);
  return out;
}

ChannelTarget single_channel_target(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  const ChannelTarget& t = slot->channel_view.target_channel;
  const doc::Document& d = *slot->document;
  if (t.kind == ChannelTarget::Kind::Alpha && t.index < d.channels.size()) return t;
  if (t.kind == ChannelTarget::Kind::Component && slot->active_layer_id) {
    const doc::Layer* layer = doc::find_layer(d, *slot->active_layer_id);
    const raster::Surface* s = layer ? layer_pixel_surface(*layer) : nullptr;
    if (s && t.index < raster::channel_count(s->format.mode)) return t;
  }
  return {};
}

base::expected<void, CommandError> clear_layer_in_selection(doc::Document& document, doc::LayerId layer,
                                                            const std::array<float, 4>& background) {
  geom::Rect area = doc::canvas_rect(document);
  std::optional<raster::Surface> mask;
  if (document.selection) {
    area = geom::rect_intersect(raster::surface_content_bounds(*document.selection), area);
    if (area.empty()) area = {0, 0, 0, 0};
    mask = *document.selection;
  }
  return clear_layer_pixels(document, layer, area, mask ? &*mask : nullptr, background);
}

CommandResult copy_to_clipboard(Engine& engine, bool merged) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  const raster::Surface* selection = d.selection ? &*d.selection : nullptr;
  Clipboard image;
  bool channel = false;
  if (merged) {
    const raster::Surface composite = compose::composite_to_surface(d, doc::layer_pixel_format(d));
    image = crop_to_selection(composite, selection, doc::canvas_rect(d));
  } else if (const ChannelTarget t = single_channel_target(engine); t.kind != ChannelTarget::Kind::None) {
    auto copied = copy_channel(*slot, t);
    if (!copied) return command_error(std::move(copied.error()));
    image = std::move(*copied);
    channel = true;
  } else {
    if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
    const doc::Layer* layer = doc::find_layer(d, *slot->active_layer_id);
    const raster::Surface* pixels = layer ? layer_pixel_surface(*layer) : nullptr;
    if (!pixels) return command_error(CommandError::failed("the active layer has no pixels"));
    image = crop_to_selection(*pixels, selection, doc::canvas_rect(d));
  }
  if (image.rect.empty())
    return command_error(CommandError::failed("Could not copy: the selected area is empty"));
  json result{{"bounds", bounds_json(image.rect)}};
  if (channel) result["channel"] = true;
  engine.clipboard = std::move(image);
  return result;
}

CommandResult paste_into_channel(Engine& engine, const ChannelTarget& target, const Clipboard& image,
                                 const std::string& label) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const geom::Rect area = geom::rect_intersect(image.rect, doc::canvas_rect(*slot->document));
  if (area.empty()) return command_error(CommandError::failed("the pasted pixels are outside the canvas"));
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    raster::Surface* target_surface = nullptr;
    size_t sample = 0;
    if (target.kind == ChannelTarget::Kind::Alpha) {
      if (target.index >= d.channels.size()) return edit_failure("no such channel");
      target_surface = &d.channels[target.index].surface;
    } else {
      if (!active) return edit_failure("no active layer");
      doc::Layer* layer = doc::find_layer(d, *active);
      if (!layer) return edit_failure("no active layer");
      // A rendering of type, a shape or a smart object is made from its source and cannot take pixels.
      target_surface = std::get_if<raster::Surface>(&layer->content);
      if (!target_surface) return edit_failure("the active layer has no pixels");
      if (target.kind != ChannelTarget::Kind::Component ||
          target.index >= raster::channel_count(target_surface->format.mode))
        return edit_failure("no such channel");
      sample = target.index;
    }
    blend_grey_into(*target_surface, sample, image.surface, area);
    raster::drop_default_tiles(*target_surface);
    return edit_result(label, std::nullopt, json{{"bounds", bounds_json(area)}, {"channel", true}});
  });
}

CommandResult paste_from_clipboard(Engine& engine, const json& params, bool in_place) {
  if (!engine.clipboard) return command_error(CommandError::failed("the clipboard is empty"));
  Clipboard image = *engine.clipboard;  // shares the tiles; the engine's image stays as it is
  if (const ChannelTarget t = single_channel_target(engine); t.kind != ChannelTarget::Kind::None)
    return paste_into_channel(engine, t, image, "Paste");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return new_document_from_clipboard(engine);

  const doc::Document& current = *slot->document;
  const std::pair<int32_t, int32_t> offset =
      in_place ? std::pair<int32_t, int32_t>{0, 0} : paste_offset(image.rect, current, params);
  const int32_t dx = offset.first, dy = offset.second;
  raster::Surface surface = raster::offset_surface(image.surface, dx, dy);
  const raster::PixelFormat format = doc::layer_pixel_format(current);
  if (surface.format != format) surface = color::convert_surface_format(surface, format);
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer layer = doc::new_layer(doc::unique_layer_name(d, "Layer"), std::move(surface));
    const doc::LayerId id = doc::insert_layer(d, anchor, std::move(layer));
    d.selection.reset();
    return edit_result("Paste", id, json{{"layer", id}, {"offset", json::array({dx, dy})}});
  });
}

CommandResult new_document_from_clipboard(Engine& engine) {
  if (!engine.clipboard) return command_error(CommandError::failed("the clipboard is empty"));
  const geom::Rect r = engine.clipboard->rect;
  if (r.width() < 1 || r.height() < 1)
    return command_error(CommandError::failed("the clipboard image has no size"));
  raster::Surface surface = engine.clipboard->surface;
  // -x0 does not fit 32 bits for a rectangle at the plane's left or top edge: that move goes in two steps.
  int64_t dx = -int64_t{r.x0}, dy = -int64_t{r.y0};
  while (dx != 0 || dy != 0) {
    const int32_t sx = base::saturate_i32(dx), sy = base::saturate_i32(dy);
    surface = raster::offset_surface(surface, sx, sy);
    dx -= sx;
    dy -= sy;
  }
  const raster::PixelFormat with_alpha{surface.format.mode, surface.format.sample, true};
  if (!surface.format.alpha) surface = color::convert_surface_format(surface, with_alpha);
  const auto width = static_cast<uint32_t>(r.width());
  const auto height = static_cast<uint32_t>(r.height());
  doc::Document d = doc::new_document("Untitled", width, height, surface.format.mode, surface.format.sample);
  std::string name = doc::unique_layer_name(d, "Layer");
  d.layers.push_back(doc::new_layer(std::move(name), std::move(surface)));
  const size_t index = add_document(engine, std::move(d));
  return json{{"document", index}, {"height", height}, {"width", width}};
}

CommandResult new_layer_via_copy(Engine& engine, bool cut) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::LayerId source = *slot->active_layer_id;
  const doc::Document& current = *slot->document;

  if (!cut && !current.selection) {
    // Nothing selected: the whole layer, whatever its kind, is duplicated unlocked.
    return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
      const doc::Layer* found = doc::find_layer(d, source);
      if (!found) return base::unexpected(CommandError::no_such_layer(source));
      doc::Layer copy = engine::clone_layer(*found);
      doc::renumber_layer_ids(copy);
      copy.name = found->name + " copy";
      copy.locks = doc::Locks{};
      const doc::LayerId id = doc::insert_layer(d, source, std::move(copy));
      return edit_result("Layer Via Copy", id, json{{"layer", id}});
    });
  }

  const doc::Layer* layer = doc::find_layer(current, source);
  const raster::Surface* pixels = layer ? layer_pixel_surface(*layer) : nullptr;
  if (!pixels) return command_error(CommandError::failed("the active layer has no pixels"));
  Clipboard image = crop_to_selection(*pixels, current.selection ? &*current.selection : nullptr,
                                      doc::canvas_rect(current));
  if (image.rect.empty())
    return command_error(CommandError::failed("Could not complete the command: the selected area is empty"));
  const std::array<float, 4> background = engine.background_color;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (cut)
      if (auto cleared = clear_layer_in_selection(d, source, background); !cleared)
        return base::unexpected(std::move(cleared.error()));
    doc::Layer fresh = doc::new_layer(doc::unique_layer_name(d, "Layer"), std::move(image.surface));
    const doc::LayerId id = doc::insert_layer(d, source, std::move(fresh));
    return edit_result(cut ? "Layer Via Cut" : "Layer Via Copy", id, json{{"layer", id}});
  });
}

}  // namespace qv::commands
