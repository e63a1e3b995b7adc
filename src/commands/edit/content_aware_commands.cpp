// Content-Aware Fill and Scale: parameter readers and the hand-off to their jobs.
#include "commands/edit/content_aware_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json.hpp"
#include "base/memory.hpp"
#include "base/messages.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "edit/pixels/content_aware_jobs.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Turns the JSON parameters of the two commands into a filled job and target and passes both to
// the matching start function; no pixel is changed here. The availability checks and the run
// functions share active_pixel_layer_id, so they refuse an active layer for the same reasons. A
// run settles the layer first, then the rectangle to work on and the options, and weighs the
// memory needed before it starts the job. The document is held through a shared pointer, so
// surfaces looked up in it stay valid, and the job gets the same pointer.
constexpr std::string_view kFillId = "edit.contentAwareFill";
constexpr std::string_view kScaleId = "edit.contentAwareScale";

// Pins at the ends of the 32-bit range, since a plain cast would turn a far right edge into a
// negative coordinate: 2147483700 becomes 2147483647.
int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Moves every edge outward by `by`. The sums are made in 64 bits and narrowed afterwards, so a
// rectangle near the int32 limit can't overflow when a margin is added.
geom::Rect grown(const geom::Rect& r, int64_t by) {
  return {saturate(int64_t{r.x0} - by), saturate(int64_t{r.y0} - by), saturate(int64_t{r.x1} + by),
          saturate(int64_t{r.y1} + by)};
}

// A value of the wrong type counts as missing: a sampling of 3 gives the default, not an error.
// Text that is no known option comes back as it is, for the caller to judge.
std::string string_or(const json& params, std::string_view key, std::string def) {
  const json* v = base::json_member(params, key);
  return v && v->is_string() ? v->get<std::string>() : def;
}

uint32_t channels_of(raster::PixelFormat f) { return static_cast<uint32_t>(raster::samples_per_pixel(f)); }

}  // namespace

// The order matters: a layer can only be looked up in an open document, and its kind is tested
// before its lock, so a locked text layer is reported as not being a pixel layer. Callers get the
// id and look the layer up again in the document they hold.
base::expected<doc::LayerId, std::string> active_pixel_layer_id(const Engine& engine) {
  if (!active_slot(engine)) return base::unexpected(std::string("no document open"));
  auto layer = active_layer(engine);
  if (!layer) return base::unexpected(std::string("no active layer"));
  const doc::Layer& l = **layer;
  if (doc::layer_kind(l.content) != doc::LayerKind::Raster)
    return base::unexpected(base::compose(base::msg::kNotPixelLayer, {{"what", layer_kind_display_name(l)}}));
  if (l.locks.locks_pixels()) return base::unexpected(fmt::format("the layer \"{}\" is locked", l.name));
  return l.id;
}

// Grows with the longer side of the selection. For 400 by 200, "auto" adds 300 on each side and
// gives 1000 by 800; for 20 by 10 it would add 15, so the floor of 32 applies. A given margin
// counts only for "rectangular", where 0 is kept as 0. Other names take the custom path, so the
// caller must reject unknown ones first.
geom::Rect content_aware_fill_window(const geom::Rect& s, std::string_view sampling, std::optional<int64_t> margin,
                                     std::optional<geom::Rect> custom_rect) {
  const int64_t m = std::max(s.width(), s.height());
  if (sampling == "auto") return grown(s, std::max<int64_t>(32, 3 * m / 4));
  if (sampling == "rectangular") return grown(s, margin ? *margin : std::max<int64_t>(16, m));
  geom::Rect window = s;
  // The union keeps the selection inside the window even when the custom rectangle lies elsewhere;
  // an empty one leaves just the selection and its 4 pixel border.
  if (custom_rect && !custom_rect->empty()) window = geom::rect_union(s, *custom_rect);
  return grown(window, 4);
}

// An empty optional means available; text is the reason why not. The canvas is not looked at here,
// so a selection wholly outside it is refused only when the command runs.
Availability content_aware_fill_available(const Engine& engine) {
  auto id = active_pixel_layer_id(engine);
  if (!id) return id.error();
  const DocumentSlot* slot = active_slot(engine);
  if (!slot->document->selection || raster::surface_content_bounds(*slot->document->selection).empty())
    return "make a selection around what to remove";
  return std::nullopt;
}

Availability content_aware_scale_available(const Engine& engine) {
  auto id = active_pixel_layer_id(engine);
  if (!id) return id.error();
  return std::nullopt;
}

CommandResult run_content_aware_fill(Engine& engine, const json& params) {
  auto layer_id = active_pixel_layer_id(engine);
  if (!layer_id) return command_error(CommandError::failed(layer_id.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::shared_ptr<const doc::Document> document = slot->document;
  if (!document->selection) return command_error(CommandError::invalid_params(kFillId, "no selection"));
  // Only the part of the selection on the canvas counts. The window is later built around this
  // part, so it has to be known to be non-empty first.
  const geom::Rect s = geom::rect_intersect(raster::surface_content_bounds(*document->selection),
                                            doc::canvas_rect(*document));
  if (s.empty()) return command_error(CommandError::invalid_params(kFillId, "the selection is outside the canvas"));

  edit::ContentAwareFillJob job;
  job.sampling = string_or(params, "sampling", "auto");
  const raster::Surface* channel = nullptr;
  // Looked up for every sampling mode but used only for "custom", so a channel that isn't found is
  // an error only there, and only without an area.
  if (const json* c = base::json_member(params, "channel")) channel = edit::find_alpha_channel(document->channels, *c);
  std::optional<geom::Rect> area;
  if (const json* a = base::json_member(params, "area"); a && a->is_array()) {
    auto x = edit::json_array_int_at(*a, 0), y = edit::json_array_int_at(*a, 1);
    auto w = edit::json_array_int_at(*a, 2), h = edit::json_array_int_at(*a, 3);
    // All four entries must read as integers, else the whole area is ignored. A negative width or
    // height counts as zero.
    if (x && y && w && h)
      area = geom::Rect{*x, *y, saturate(int64_t{*x} + std::max(*w, 0)), saturate(int64_t{*y} + std::max(*h, 0))};
  }
  std::optional<int64_t> margin;
  if (const json* m = base::json_member(params, "margin"); m && m->is_number()) {
    const double v = m->get<double>();
    // The finite test comes before the cast, because std::clamp lets NaN through and casting that
    // to an integer is undefined. 12.5 becomes 13 and -3 becomes 0.
    if (std::isfinite(v)) margin = static_cast<int64_t>(std::clamp(std::round(v), 0.0, 100000.0));
  }
  std::optional<geom::Rect> custom_rect;
  if (job.sampling == "custom") {
    // An area wins over a channel when both are given; the job is later filled by the same rule.
    if (area) {
      custom_rect = area;
    } else if (channel) {
      custom_rect = raster::surface_content_bounds(*channel);
    } else {
      return command_error(CommandError::invalid_params(
          kFillId, "custom sampling needs `area` [x,y,w,h] or `channel` (alpha channel index or name)"));
    }
  } else if (job.sampling != "auto" && job.sampling != "rectangular") {
    return command_error(CommandError::invalid_params(
        kFillId, fmt::format("unknown sampling `{}` (auto|rectangular|custom)", job.sampling)));
  }
  geom::Rect window = geom::rect_intersect(content_aware_fill_window(s, job.sampling, margin, custom_rect),
                                           doc::canvas_rect(*document));
  if (window.empty()) window = {};

  const std::string adaptation = string_or(params, "colorAdaptation", "default");
  // Unlike sampling and output, an unknown name is no error here: it gets the default strength of
  // 0.35.
  job.options.color_adaptation = adaptation == "none" ? 0.0f : adaptation == "high" ? 0.65f
                                                             : adaptation == "veryHigh" ? 0.9f : 0.35f;
  job.options.rotation_angles = algo::rotation_adaptation_angles(string_or(params, "rotationAdaptation", "none"));
  job.options.scale = job.options.mirror = false;
  if (auto refused =
          read_flags({kFillId, &params}, {{"scale", &job.options.scale}, {"mirror", &job.options.mirror}}))
    return command_error(std::move(*refused));
  job.options.seed = 1;
  if (const json* seed = base::json_member(params, "seed");
      seed && (seed->is_number_unsigned() || (seed->is_number_integer() && seed->get<int64_t>() >= 0)))
    job.options.seed = seed->get<uint64_t>();
  edit::ContentAwareFillTarget target;
  target.output = string_or(params, "output", "current");
  if (target.output != "current" && target.output != "new" && target.output != "duplicate")
    return command_error(CommandError::invalid_params(kFillId, "`output` must be current|new|duplicate"));
  const doc::Layer* layer = doc::find_layer(*document, *layer_id);
  const raster::Surface* pixels = layer ? edit::layer_pixel_surface(*layer) : nullptr;
  if (!pixels) return command_error(CommandError::no_such_layer(*layer_id));

  // The kernel works on the window's samples, its masks and the atlas of source variants.
  const uint64_t spp = channels_of(pixels->format);
  // Counts the source variants for the memory estimate. With no rotation, scale and mirror both
  // on, and 4 samples per pixel, there are 5 variants and 4 * 4 * (3 + 5) + 8 = 136 bytes per
  // window pixel, about 136 MB for 1000 by 1000.
  const uint64_t variants = 2 + job.options.rotation_angles.size() + (job.options.scale ? 2 : 0) +
                            (job.options.mirror ? 1 : 0);
  if (auto short_of = base::memory_shortfall("Content-Aware Fill", window.area() * (spp * 4 * (3 + variants) + 8)))
    return command_error(CommandError::failed(*short_of));

  job.selection = *document->selection;
  // At most one custom source reaches the job. An area or channel sent along with another sampling
  // mode is dropped.
  if (channel && job.sampling == "custom" && !area) job.sampling_channel = *channel;
  job.sampling_area = job.sampling == "custom" ? area : std::nullopt;
  job.document = document;
  job.layer_id = *layer_id;
  job.window = window;
  job.width = static_cast<uint64_t>(window.width());
  job.height = static_cast<uint64_t>(window.height());
  job.channels = spp;
  target.layer_id = *layer_id;
  target.window = window;
  target.format = pixels->format;
  return edit::start_content_aware_fill_job(engine, std::move(job), std::move(target), params);
}

// Takes the same steps as the fill, but works on a rectangle of the layer and needs both new sizes
// before it can estimate memory. Nothing starts until every parameter has passed.
CommandResult run_content_aware_scale(Engine& engine, const json& params) {
  auto layer_id = active_pixel_layer_id(engine);
  if (!layer_id) return command_error(CommandError::failed(layer_id.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::shared_ptr<const doc::Document> document = slot->document;
  const doc::Layer* layer = doc::find_layer(*document, *layer_id);
  const raster::Surface* pixels = layer ? edit::layer_pixel_surface(*layer) : nullptr;
  if (!pixels) return command_error(CommandError::no_such_layer(*layer_id));
  // A selection is cut to the canvas, while without one the layer's content counts in full,
  // including what hangs over the canvas edge.
  geom::Rect rect = document->selection ? geom::rect_intersect(raster::surface_content_bounds(*document->selection),
                                                               doc::canvas_rect(*document))
                                        : raster::surface_content_bounds(*pixels);
  if (rect.empty()) return command_error(CommandError::failed("nothing to scale: the layer is empty"));
  const uint64_t w = static_cast<uint64_t>(rect.width()), h = static_cast<uint64_t>(rect.height());
  auto nw = edit::scale_target_size(params, kScaleId, "width", "scaleX", w);
  if (!nw) return command_error(std::move(nw.error()));
  auto nh = edit::scale_target_size(params, kScaleId, "height", "scaleY", h);
  if (!nh) return command_error(std::move(nh.error()));

  edit::ContentAwareScaleJob job;
  job.amount = 1.0f;
  if (const json* a = base::json_member(params, "amount"); a && a->is_number()) {
    const double v = a->get<double>();
    // Percent to a fraction: 45 gives 0.45 and 250 is held at 1. A value that isn't finite gives
    // the full amount.
    job.amount = std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 100.0) / 100.0) : 1.0f;
  }
  // Missing, null and "none" all mean no protection. Anything else must find a channel, so a
  // mistyped name stops the command instead of scaling unprotected. A channel that is itself named
  // "none" can be reached only by index.
  if (const json* p = base::json_member(params, "protect"); p && !p->is_null() && !(p->is_string() && *p == "none")) {
    const raster::Surface* channel = edit::find_alpha_channel(document->channels, *p);
    if (!channel)
      return command_error(CommandError::invalid_params(
          kScaleId, R"(`protect` must name an alpha channel (index or name) or "none")"));
    job.protect = *channel;
  }
  const auto skin = read_bool({kScaleId, &params}, "protectSkinTones", false);
  if (!skin) return command_error(skin.error());
  job.protect_skin_tones = *skin;
  const uint64_t spp = channels_of(pixels->format);
  // Each side passes alone up to 60000, but the area of both can need tens of gigabytes.
  if (auto short_of = base::memory_shortfall("Content-Aware Scale",
                                             edit::content_aware_scale_bytes(w, h, *nw, *nh, spp)))
    return command_error(CommandError::failed(*short_of));

  job.rect = rect;
  job.layer_id = *layer_id;
  job.width = w;
  job.height = h;
  job.channels = spp;
  job.new_width = *nw;
  job.new_height = *nh;
  job.document = document;
  job.format = pixels->format;
  edit::ContentAwareScaleTarget target;
  target.layer_id = *layer_id;
  target.old_bounds = rect;
  // The top left corner stays put and only the right and bottom edges move: with x0 at 100 and a
  // new width of 300, x1 becomes 400.
  target.new_rect = {rect.x0, rect.y0, saturate(int64_t{rect.x0} + int64_t(*nw)), saturate(int64_t{rect.y0} + int64_t(*nh))};
  target.width = w;
  target.height = h;
  target.new_width = *nw;
  target.new_height = *nh;
  return edit::start_content_aware_scale_job(engine, std::move(job), std::move(target), params);
}

}  // namespace qv::commands
