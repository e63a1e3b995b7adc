// Fill layers, adjustment layers and the destructive adjustments. Their parameters are read by
// `parse_adjustment_params`.
#include "commands/adjust/adjust_commands.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "commands/adjust/registrar.hpp"
#include "compose/adjust.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "edit/layer_edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"
#include "raster/tile_groups.hpp"
#include "raster/uniform_tiles.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

namespace {

constexpr AdjustmentCommandKind kKinds[] = {
    {"brightnessContrast", "Brightness/Contrast…",
     R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})", nullptr},
    {"levels", "Levels…",
     R"({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))",
     "Cmd+L"},
    {"curves", "Curves…",
     R"({"points":json,"red":json,"green":json,"blue":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel))",
     "Cmd+M"},
    {"exposure", "Exposure…", R"({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})", nullptr},
    {"vibrance", "Vibrance…", R"({"vibrance":-100..100=0,"saturation":-100..100=0})", nullptr},
    {"hueSaturation", "Hue/Saturation…",
     R"({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))",
     "Cmd+U"},
    {"colorBalance", "Color Balance…",
     R"({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))",
     "Cmd+B"},
    {"blackWhite", "Black & White…",
     R"({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})",
     "Cmd+Alt+Shift+B"},
    {"photoFilter", "Photo Filter…",
     R"({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})",
     nullptr},
    {"channelMixer", "Channel Mixer…",
     R"({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))",
     nullptr},
    {"invert", "Invert", "{}", "Cmd+I"},
    {"posterize", "Posterize…", R"({"levels":2..255=4})", nullptr},
    {"threshold", "Threshold…", R"({"level":1..255=128})", nullptr},
    {"gradientMap", "Gradient Map…",
     R"({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))",
     nullptr},
    {"selectiveColor", "Selective Color…",
     R"({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))",
     nullptr},
    {"colorLookup", "Color Lookup…",
     R"({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))",
     nullptr},
};

// By variant index of doc::Adjustment.
constexpr std::array<std::string_view, 17> kDisplayNames{
    "Brightness/Contrast", "Levels",        "Curves",        "Exposure",     "Vibrance",
    "Hue/Saturation",      "Color Balance", "Black & White", "Photo Filter", "Channel Mixer",
    "Color Lookup",        "Invert",        "Posterize",     "Threshold",    "Gradient Map",
    "Selective Color",     "Adjustment"};

}  // namespace

std::span<const AdjustmentCommandKind> adjustment_command_kinds() {
  return kKinds;
}

std::vector<CommandSpec> adjustment_command_specs() {
  std::vector<CommandSpec> out;
  out.reserve(32);
  for (const AdjustmentCommandKind& k : kKinds) {
    out.push_back(CommandSpec{std::string("layer.newAdjustmentLayer.") + k.kind,
                              k.label,
                              {"Layer", "New Adjustment Layer"},
                              k.params,
                              require_document,
                              run_new_adjustment_layer,
                              std::nullopt,
                              true});
    out.push_back(CommandSpec{std::string("image.adjustments.") + k.kind,
                              k.label,
                              {"Image", "Adjustments"},
                              k.params,
                              require_fill_target,
                              run_image_adjustment,
                              k.shortcut ? std::optional<std::string>(k.shortcut) : std::nullopt,
                              true});
  }
  return out;
}

std::string_view adjustment_display_name(size_t index) {
  return index < kDisplayNames.size() ? kDisplayNames[index] : "Adjustment";
}

json strip_routing_keys(const json& params) {
  json out = json::object();
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) {
    if (key == "layer" || key == "channel" || key == "coalesce" || key == "targetChannel" ||
        key.starts_with("__"))
      continue;
    out[key] = value;
  }
  return out;
}

// ---------------------------------------------------------------- the pixel step

namespace {

// Whether the adjustment gives a pixel a result that depends on its value alone (ordered dithers
// depend on the position too).
bool pointwise(const doc::Adjustment& a) {
  if (const auto* g = std::get_if<doc::GradientMap>(&a)) return !g->dither;
  if (const auto* l = std::get_if<doc::ColorLookup>(&a)) return !l->dither;
  return true;
}

}  // namespace

base::expected<void, CommandError> map_surface_rgba(raster::Surface& surface, const geom::Rect& area,
                                                    const doc::Adjustment& adjustment, const raster::Surface* mask,
                                                    const doc::Document& document) {
  if (area.empty()) return {};
  const raster::PixelFormat f = surface.format;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t bpp = raster::bytes_per_pixel(f);
  const color::DisplayTransformRef transform = compose::document_display_transform(document);
  const float quant = document.depth == raster::SampleType::U16 ? 32768.0f : 255.0f;
  const bool quantize = document.depth != raster::SampleType::F32;
  const bool transparent_default = f.alpha && default_pixel_values(surface).back() <= 0.0f;
  // Grey masks and channels are mostly tiles of one value (or none): those are worked out once per
  // tile from a single pixel and shared.
  const bool grey = !f.alpha && bpp == 1 && pointwise(adjustment);
  const raster::UniformTiles surface_values(grey ? &surface : nullptr);
  const raster::UniformTiles coverage_values(mask);

  // The adjusted samples of `rect`, given its samples and coverage (empty: full).
  auto adjust = [&](const geom::Rect& rect, std::vector<float>& samples, const std::vector<float>& coverage) {
    const size_t n = static_cast<size_t>(rect.area());
    compose::RgbaBuffer rgba(rect);
    for (size_t i = 0; i < n; ++i) {
      const color::Rgba c = color::pixel_to_rgba(f, std::span<const float>(samples.data() + i * spp, spp));
      std::copy(c.begin(), c.end(), rgba.pixels.data() + i * 4);
    }
    const auto before = rgba.pixels;
    compose::apply_adjustment(adjustment, rgba, false, 2.2f, quantize, quant);
    for (size_t i = 0; i < n; ++i) {
      const float cov = coverage.empty() ? 1.0f : std::clamp(coverage[i], 0.0f, 1.0f);
      const float* o = before.data() + i * 4;
      if (cov <= 0.0f || (f.alpha && o[3] <= 0.0f)) continue;  // stored bytes stay as they are
      const float* a = rgba.pixels.data() + i * 4;
      const color::Rgba mixed{o[0] + (a[0] - o[0]) * cov, o[1] + (a[1] - o[1]) * cov,
                              o[2] + (a[2] - o[2]) * cov, o[3]};
      const color::PixelSamples s = color::rgba_to_pixel(f, mixed);
      std::copy_n(s.values.data(), spp, samples.data() + i * spp);
    }
  };

  // Tiles with the same source tile, coverage and part get one result tile, shared under all their
  // keys: a whole-canvas edit of a new document's background makes a handful of tiles, not a million.
  // Uniform grey tiles are keyed by their value, so equal masks made apart still share.
  const bool position_free = pointwise(adjustment);
  const std::vector<raster::TileKey> keys = raster::tile_keys_of(area);
  const raster::TileGroups groups = raster::group_tiles(keys, [&](raster::TileKey key, std::vector<uint64_t>& w) {
    const geom::Rect part = geom::rect_intersect(raster::tile_area(key), area);
    const auto stored = surface.tiles.find(key);
    if (transparent_default && stored == surface.tiles.end()) return false;  // nothing to adjust there
    const std::optional<float> cov = mask ? coverage_values.at(key) : std::optional<float>(1.0f);
    if (cov && *cov <= 0.0f) return false;
    if (cov) {
      w.push_back(std::bit_cast<uint32_t>(*cov));
    } else {
      w.push_back(uint64_t{1} << 32);
      w.push_back(raster::tile_id(mask->tiles.at(key)));
    }
    w.push_back(raster::part_word(key, part));
    const std::optional<float> v = grey && cov && part == raster::tile_area(key) ? surface_values.at(key)
                                                                                 : std::nullopt;
    if (v) {
      w.push_back(uint64_t{2} << 32 | std::bit_cast<uint32_t>(*v));
    } else {
      w.push_back(stored == surface.tiles.end() ? 0 : raster::tile_id(stored->second));
    }
    if (!position_free) w.push_back(raster::key_word(key));
    return true;
  });
  if (auto short_of = base::memory_shortfall(
          "the adjustment", base::checked_mul(groups.size(), raster::tile_byte_size(f)).value_or(UINT64_MAX)))
    return base::unexpected(CommandError::failed(*short_of));

  raster::store_grouped_tiles(surface, groups, [&](raster::TileKey key) -> raster::SharedTile {
    raster::SharedTile out;
    tbb::this_task_arena::isolate([&] {
      const color::DisplayTransformScope scope(transform);
      const geom::Rect tile_rect = raster::tile_area(key);
      const geom::Rect part = geom::rect_intersect(tile_rect, area);
      const auto stored = surface.tiles.find(key);
      const std::optional<float> cov = mask ? coverage_values.at(key) : std::optional<float>(1.0f);
      if (grey && cov && part == tile_rect) {
        if (const std::optional<float> v = surface_values.at(key)) {
          std::vector<float> one{*v};
          adjust({part.x0, part.y0, part.x0 + 1, part.y0 + 1}, one, {*cov});
          out = raster::new_filled_tile(surface, one);
          return;
        }
      }
      auto samples = raster::read_region(surface, part);
      std::vector<float> coverage;
      if (mask && !cov) {
        auto c = raster::read_region(*mask, part);
        if (!c) samples = base::unexpected(c.error());
        else coverage = std::move(*c);
      } else if (cov && *cov < 1.0f) {
        coverage.assign(static_cast<size_t>(part.area()), *cov);
      }
      if (!samples) {  // a tile-sized read cannot fail; keep what is there if it somehow does
        if (stored != surface.tiles.end()) out = stored->second;
        return;
      }
      adjust(part, *samples, coverage);
      // The new tile: the old bytes (or the default pixel) with the part written over them.
      out = stored != surface.tiles.end() ? raster::SharedTile::from_bytes(stored->second->bytes())
                                          : raster::new_filled_tile(surface, default_pixel_values(surface));
      std::span<uint8_t> bytes = raster::unshare_tile(out);
      raster::encode_tile_part(f, bytes, tile_rect, part, samples->data(), static_cast<size_t>(part.width()) * spp);
    });
    return out;
  });
  raster::drop_default_tiles(surface);
  return {};
}

namespace {

// Where a surface's pixels can change: its content, and for a surface without alpha (masks and
// channels, whose default pixel is a value of its own) the whole canvas too.
geom::Rect adjust_area(const raster::Surface& s, const doc::Document& d) {
  const geom::Rect content = raster::surface_content_bounds(s);
  return s.format.alpha ? content : geom::rect_union(content, doc::canvas_rect(d));
}

// The target a destructive adjustment edits: the parameters' "target", else what the slot targets (an
// alpha channel, the Quick Mask, or the active layer's mask), else the layer's pixels.
json quick_target(const DocumentSlot& slot, const json& params) {
  if (params.is_object())
    if (auto it = params.find("target"); it != params.end()) return *it;
  const doc::Document& d = *slot.document;
  const ChannelTarget& t = slot.channel_view.target_channel;
  if (t.kind == ChannelTarget::Kind::Alpha && t.index < d.channels.size()) return json{{"channel", t.index}};
  if (t.kind == ChannelTarget::Kind::None) {
    if (d.quick_mask) return "quickMask";
    if (slot.channel_view.mask_target.value_or(false) && slot.active_layer_id &&
        slot.channel_view.mask_target_layer == *slot.active_layer_id)
      return "mask";
  }
  return "pixels";
}

}  // namespace

CommandResult run_quick_pixel_op(Engine& engine, const std::string& label, doc::Adjustment adjustment,
                                 const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  const json target = slot ? quick_target(*slot, params) : json("pixels");
  const bool channel = target.is_object() && target.contains("channel");
  if (channel || target == "quickMask") {
    if (!slot) return command_error(CommandError::no_active_document());
    return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
      raster::Surface* s = nullptr;
      if (channel) {
        auto index = json_index(&target["channel"]);
        if (!index || *index >= d.channels.size())
          return base::unexpected(CommandError::failed("the targeted channel does not exist"));
        s = &d.channels[*index].surface;
      } else {
        if (!d.quick_mask) return base::unexpected(CommandError::failed("Quick Mask is off"));
        s = &d.quick_mask->surface;
      }
      const raster::Surface* mask = d.selection ? &*d.selection : nullptr;
      if (auto done = map_surface_rgba(*s, adjust_area(*s, d), adjustment, mask, d); !done)
        return base::unexpected(done.error());
      return edit_result(label);
    });
  }
  auto id = layer_arg_or_active(engine, json());
  if (!id) return command_error(id.error());
  if (!slot) return command_error(CommandError::no_active_document());
  const json edit_target{{"target", target}};
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    // A targeted mask is edited as grey; the pixels only when the layer's locks allow it.
    auto surface = ensure_layer_unlocked(*layer, edit_target);
    if (!surface) return base::unexpected(surface.error());
    const raster::Surface* mask = d.selection ? &*d.selection : nullptr;
    if (auto done = map_surface_rgba(**surface, adjust_area(**surface, d), adjustment, mask, d); !done)
      return base::unexpected(done.error());
    return edit_result(label);
  });
}

// ---------------------------------------------------------------- commands

namespace {

vector::Color rgb_color(const Rgba& c) {
  return vector::Color{raster::ColorMode::Rgb, {c[0], c[1], c[2], 0}, c[3]};
}

vector::GradientStyle parse_gradient_style(const json& params) {
  std::string s = "linear";
  if (params.is_object())
    if (auto it = params.find("style"); it != params.end() && it->is_string()) s = it->get<std::string>();
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s == "radial") return vector::GradientStyle::Radial;
  if (s == "angle") return vector::GradientStyle::Angle;
  if (s == "reflected") return vector::GradientStyle::Reflected;
  if (s == "diamond") return vector::GradientStyle::Diamond;
  return vector::GradientStyle::Linear;
}

}  // namespace

CommandResult run_new_solid_fill_layer(Engine& engine, const json& params) {
  const Rgba c = color_arg(params, "color", engine.foreground_color);
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Layer layer = doc::new_layer(doc::unique_layer_name(*slot->document, "Color Fill"),
                                    vector::Fill(vector::Fill::Solid{rgb_color(c)}));
  return add_layer_above_active(engine, std::move(layer), "New Color Fill Layer");
}

CommandResult run_new_gradient_fill_layer(Engine& engine, const json& params) {
  const Rgba from = color_arg(params, "from", engine.foreground_color);
  const Rgba to = color_arg(params, "to", engine.background_color);
  float angle = 90.0f;
  if (auto a = json_number(params.is_object() && params.contains("angle") ? &params["angle"] : nullptr))
    angle = static_cast<float>(*a);
  vector::Fill::Gradient g;
  g.stops = {{0.0f, rgb_color(from)}, {1.0f, rgb_color(to)}};
  g.angle = angle;
  g.scale = 1.0f;
  g.style = parse_gradient_style(params);
  if (params.is_object())
    if (auto it = params.find("reverse"); it != params.end() && it->is_boolean()) g.reverse = it->get<bool>();
  g.dither = false;
  g.align = true;
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Layer layer =
      doc::new_layer(doc::unique_layer_name(*slot->document, "Gradient Fill"), vector::Fill(std::move(g)));
  return add_layer_above_active(engine, std::move(layer), "New Gradient Fill Layer");
}

CommandResult run_layer_set_adjustment(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    auto* adj = std::get_if<doc::Adjustment>(&layer->content);
    if (!adj) return base::unexpected(CommandError::failed("not an adjustment layer"));
    if (std::holds_alternative<doc::Unsupported>(*adj))
      return base::unexpected(CommandError::failed("this adjustment can't be edited (kept as imported)"));
    const std::string_view kind = adjustment_kind_id(adj->index());
    const json settings = strip_routing_keys(params);
    auto parsed = settings.empty() ? parse_adjustment_params(kind, json::object(), nullptr, d.mode)
                                   : parse_adjustment_params(kind, params, adj, d.mode);
    if (!parsed) return base::unexpected(parsed.error());
    *adj = std::move(*parsed);
    return edit_result("Modify Adjustment");
  });
}

namespace {

std::string kind_param(const json& params) {
  if (params.is_object())
    if (auto it = params.find("__kind"); it != params.end() && it->is_string()) return it->get<std::string>();
  return "invert";
}

raster::ColorMode active_mode(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  return slot ? slot->document->mode : raster::ColorMode::Rgb;
}

}  // namespace

CommandResult run_new_adjustment_layer(Engine& engine, const json& params) {
  auto adjustment = parse_adjustment_params(kind_param(params), params, nullptr, active_mode(engine));
  if (!adjustment) return command_error(adjustment.error());
  const std::string_view name = adjustment_display_name(adjustment->index());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Layer layer = doc::new_layer(doc::unique_layer_name(*slot->document, name), std::move(*adjustment));
  return add_layer_above_active(engine, std::move(layer), fmt::format("New {} Layer", name));
}

CommandResult run_image_adjustment(Engine& engine, const json& params) {
  auto adjustment = parse_adjustment_params(kind_param(params), params, nullptr, active_mode(engine));
  if (!adjustment) return command_error(adjustment.error());
  const std::string label(adjustment_display_name(adjustment->index()));
  return run_quick_pixel_op(engine, label, std::move(*adjustment), params);
}

CommandResult run_desaturate(Engine& engine, const json&) {
  doc::HueSaturation hs;
  hs.saturation = -100;
  return run_quick_pixel_op(engine, "Desaturate", hs, json());
}

}  // namespace qv::commands
