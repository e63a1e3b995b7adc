// The filter command group: the runner, the worker and apply steps of a filter run, the target and
// region a filter works on, and the catalogue rows of the basic filters and "filter.lastFilter".
#include "commands/filter/filter_commands.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "algo/filter_driver.hpp"
#include "algo/gallery_effects.hpp"
#include "base/os.hpp"
#include "base/param_spec.hpp"
#include "base/text.hpp"
#include "commands/filter/extended_params.hpp"
#include "commands/filter/filter_params.hpp"
#include "commands/filter/filter_rows.hpp"
#include "commands/filter/registrar.hpp"
#include "doc/tree.hpp"
#include "edit/params/param_errors.hpp"
#include "edit/pixels/job_control.hpp"
#include "edit/pixels/target.hpp"
#include "edit/smart/filters.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "io/open_save.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

namespace {

// What the selection decides for a run: the reference rectangle R (the selection's bounds, or the
// canvas), the selection's bounds S, and its coverage as the blend mask.
struct SelectionScope {
  geom::Rect region;
  geom::Rect bounds;
  std::optional<raster::Surface> mask;
};

// More than any kernel reaches beyond the margin it declares (4096 px at most, an emboss's offset).
constexpr int64_t kPlaneEdgeSlack = 8192;

SelectionScope selection_scope(const doc::Document& d) {
  SelectionScope s;
  s.region = doc::canvas_rect(d);
  if (d.selection) {
    s.mask = *d.selection;
    s.bounds = raster::surface_content_bounds(*s.mask);
    if (!s.bounds.empty()) s.region = s.bounds;
  }
  return s;
}

// Filters the part of `t` where the result can differ: its content grown by the filter's reach (the
// whole reference rectangle for whole-region filters), cut to the selection and to the union of the
// canvas and the content. Refused before any read when the run cannot fit in memory; cancelled when the
// run was.
base::expected<raster::Surface, CommandError> filter_surface(
    const raster::Surface& t, const algo::FilterSpec& spec, const doc::Document& d,
    const SelectionScope& scope, const std::string& label, JobProgress& progress) {
  const geom::Rect canvas = doc::canvas_rect(d);
  geom::Rect content = raster::surface_content_bounds(t);
  // Without alpha the default pixel is a visible value of its own (masks, channels): untiled areas of
  // the canvas are content too, or a filter on an untouched mask would change nothing.
  if (!t.format.alpha) content = geom::rect_union(content, canvas);
  const algo::FilterReach reach = algo::filter_reach(spec);

  geom::Rect area{};
  if (reach.whole_region)
    area = scope.region;
  else if (!content.empty())
    area = algo::grow_by_margin(content, reach.margin);
  if (d.selection) {
    area = geom::rect_intersect(area, scope.bounds);
    if (area.empty()) area = {};
  }
  geom::Rect clamp = content;
  if (!canvas.empty())
    clamp = content.empty() ? canvas
                            : geom::Rect{std::min(0, content.x0), std::min(0, content.y0),
                                         std::max(canvas.x1, content.x1), std::max(canvas.y1, content.y1)};

  report_job_progress(progress, 0.0f, label);
  geom::Rect work = geom::rect_intersect(area, clamp);
  // The kernels grow each tile by their reach (and a little) in 32-bit coordinates, so pixels that near
  // the edge of the plane, pasted or moved billions of pixels off the canvas, stay as they are.
  const int64_t inset = std::clamp<int64_t>(int64_t{reach.margin} + kPlaneEdgeSlack, 0, INT32_MAX / 2);
  work = geom::rect_intersect(
      work, {static_cast<int32_t>(INT32_MIN + inset), static_cast<int32_t>(INT32_MIN + inset),
             static_cast<int32_t>(INT32_MAX - inset), static_cast<int32_t>(INT32_MAX - inset)});
  if (work.empty()) work = {};
  const algo::FilterControl control = edit::job_filter_control(progress);
  if (auto refusal =
          algo::kernel_memory_refusal(label, t, reach, work, scope.region, algo::filter_tile_edge(reach)))
    return base::unexpected(CommandError::failed(*refusal));
  auto out = algo::apply_filter_tiled(t, spec, work, scope.region, scope.mask ? &*scope.mask : nullptr,
                                      algo::filter_tile_edge(reach), clamp, control);
  if (!out) return base::unexpected(CommandError::cancelled());
  return std::move(*out);
}

base::expected<void, CommandError> filter_in_place(raster::Surface& t, const algo::FilterSpec& spec,
                                                   const doc::Document& d, const SelectionScope& scope,
                                                   const std::string& label, JobProgress& progress) {
  auto out = filter_surface(t, spec, d, scope, label, progress);
  if (!out) return base::unexpected(out.error());
  t = std::move(*out);
  return {};
}

const CommandLogEntry* last_repeatable_filter(const Engine& engine) {
  for (auto it = engine.command_log.rbegin(); it != engine.command_log.rend(); ++it)
    if (it->id.size() >= 7 && it->id.starts_with("filter.") && parse_filter_spec(it->id, json())) return &*it;
  return nullptr;
}

Availability last_filter_available(const Engine& engine) {
  if (Availability refusal = require_filter_target(engine)) return refusal;
  if (!last_repeatable_filter(engine)) return "no filter applied yet";
  return std::nullopt;
}

CommandResult run_last_filter(Engine& engine, const json& params) {
  const CommandLogEntry* entry = last_repeatable_filter(engine);
  if (!entry) return command_error(CommandError::failed("no filter applied yet"));
  const std::string id = entry->id;
  json recorded = entry->params.is_object() ? entry->params : json::object();
  // A filter recorded without a target repeats on what is targeted now, which the dispatcher put into
  // this command's own parameters; the recorded layer and settings are kept as they were.
  if (!recorded.contains("target") && params.is_object())
    if (auto it = params.find("target"); it != params.end()) recorded["target"] = *it;
  return run_filter_command(engine, id, recorded);
}

constexpr FilterRow kFilterRows[] = {
    {"filter.blur.gaussianBlur", "Gaussian Blur\u2026", "Blur", R"({"radius":0.1..1000=1})"},
    {"filter.blur.blur", "Blur", "Blur", "{}"},
    {"filter.blur.blurMore", "Blur More", "Blur", "{}"},
    {"filter.sharpen.sharpen", "Sharpen", "Sharpen", "{}"},
    {"filter.sharpen.sharpenMore", "Sharpen More", "Sharpen", "{}"},
    {"filter.sharpen.sharpenEdges", "Sharpen Edges", "Sharpen", "{}"},
    {"filter.noise.despeckle", "Despeckle", "Noise", "{}"},
    {"filter.blur.boxBlur", "Box Blur\u2026", "Blur", R"({"radius":1..2000=1})"},
    {"filter.blur.motionBlur", "Motion Blur\u2026", "Blur", R"({"angle":-360..360=0,"distance":1..2000=10})"},
    {"filter.blur.radialBlur", "Radial Blur\u2026", "Blur",
     R"({"amount":1..100=10,"method":"spin|zoom","centerX":0..1=0.5,"centerY":0..1=0.5})"},
    {"filter.blur.surfaceBlur", "Surface Blur\u2026", "Blur", R"({"radius":1..100=5,"threshold":2..255=15})"},
    {"filter.sharpen.unsharpMask", "Unsharp Mask\u2026", "Sharpen",
     R"({"amount":1..500=50,"radius":0.1..1000=1,"threshold":0..255=0})"},
    {"filter.sharpen.smartSharpen", "Smart Sharpen\u2026", "Sharpen",
     R"({"amount":1..500=100,"radius":0.1..64=1,"reduceNoise":0..100=10})"},
    {"filter.noise.addNoise", "Add Noise\u2026", "Noise",
     R"({"amount":0.1..400=12.5,"distribution":"uniform|gaussian","monochromatic":bool,"seed":u32=0})"},
    {"filter.noise.median", "Median\u2026", "Noise", R"({"radius":1..500=1})"},
    {"filter.noise.dustAndScratches", "Dust & Scratches\u2026", "Noise",
     R"({"radius":1..500=1,"threshold":0..255=0})"},
    {"filter.pixelate.mosaic", "Mosaic\u2026", "Pixelate", R"({"cellSize":2..200=10})"},
    {"filter.stylize.emboss", "Emboss\u2026", "Stylize",
     R"({"angle":-180..180=135,"height":1..100=3,"amount":1..500=100})"},
    {"filter.stylize.findEdges", "Find Edges", "Stylize", "{}"},
    {"filter.stylize.solarize", "Solarize", "Stylize", "{}"},
    {"filter.distort.twirl", "Twirl\u2026", "Distort", R"({"angle":-999..999=50})"},
    {"filter.distort.pinch", "Pinch\u2026", "Distort", R"({"amount":-100..100=50})"},
    {"filter.distort.spherize", "Spherize\u2026", "Distort",
     R"({"amount":-100..100=100,"mode":"normal|horizontalOnly|verticalOnly"})"},
    {"filter.distort.wave", "Wave\u2026", "Distort",
     R"({"generators":1..999=5,"wavelengthMin":1..998=10,"wavelengthMax":2..999=120,"amplitudeMin":1..998=5,"amplitudeMax":1..999=35,"type":"sine|triangle|square","undefinedAreas":"wrap|repeat","seed":u32=0})"},
    {"filter.distort.ripple", "Ripple\u2026", "Distort",
     R"({"amount":-999..999=100,"size":"small|medium|large"})"},
    {"filter.distort.polarCoordinates", "Polar Coordinates\u2026", "Distort",
     R"({"mode":"rectangularToPolar|polarToRectangular"})"},
    {"filter.other.highPass", "High Pass\u2026", "Other", R"({"radius":0.1..1000=10})"},
    {"filter.other.minimum", "Minimum\u2026", "Other",
     R"({"radius":0.2..500=1,"preserve":"squareness|roundness"})"},
    {"filter.other.maximum", "Maximum\u2026", "Other",
     R"({"radius":0.2..500=1,"preserve":"squareness|roundness"})"},
    {"filter.other.offset", "Offset\u2026", "Other",
     R"({"horizontal":px=0,"vertical":px=0,"undefinedAreas":"wrap|repeat|transparent"})"},
};

// The filters that paint with the foreground and background colours when the call names none.
bool filter_uses_painting_colors(std::string_view id) {
  if (id == "filter.pixelate.pointillize" || id == "filter.render.fibers" || id == "filter.stylize.tiles" ||
      id == "filter.filterGallery")
    return true;
  constexpr std::string_view kGallery = "filter.gallery.";
  if (!id.starts_with(kGallery)) return false;
  const std::optional<size_t> effect = algo::gallery_effect_from_name(id.substr(kGallery.size()));
  return effect && algo::gallery_effect_uses_colors(*effect);
}

json color_value(const std::array<float, 4>& c) {
  json out = json::array();
  for (float v : c) out.push_back(std::isfinite(v) ? json(v) : json(nullptr));
  return out;
}

// The document a Displace call names as its map: a file at "mapPath", else an open document by index,
// name or path under "mapDocument".
base::expected<doc::Document, CommandError> displacement_map_document(const Engine& engine, const json& p) {
  if (auto it = p.find("mapPath"); it != p.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    const std::string& path = it->get_ref<const std::string&>();
    // Only a regular file is read, and no more of it than a document may hold: a FIFO or a device in its
    // place fails instead of blocking or filling memory.
    auto bytes = base::read_regular_file(path, base::kMaxBufferBytes);
    if (!bytes)
      return base::unexpected(
          CommandError::failed(fmt::format("cannot read displacement map `{}`: {}", path, bytes.error().text)));
    auto opened = io::open_document(path, *bytes);
    if (!opened)
      return base::unexpected(
          CommandError::failed(fmt::format("cannot open displacement map `{}`: {}", path, opened.error().text())));
    return std::move(opened->document);
  }
  auto it = p.find("mapDocument");
  if (it == p.end())
    return base::unexpected(
        CommandError::failed("Displace needs a displacement map: pass `mapPath` or `mapDocument`"));
  if (it->is_number_integer() || it->is_number_unsigned()) {
    if (it->is_number_unsigned() || it->get<int64_t>() >= 0) {
      const uint64_t index = it->get<uint64_t>();
      if (index < engine.slots.size() && engine.slots[index].document) return *engine.slots[index].document;
    }
  } else if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    for (const DocumentSlot& slot : engine.slots)
      if (slot.document && (slot.document->name == text || (slot.path && *slot.path == text)))
        return *slot.document;
  }
  return base::unexpected(CommandError::failed("displacement map document not found"));
}

base::expected<std::shared_ptr<const algo::SourceRegion>, CommandError> load_displacement_map(const Engine& engine,
                                                                                             const json& p) {
  std::optional<doc::LayerId> layer;
  if (auto it = p.find("mapLayer"); it != p.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)))
    layer = it->get<doc::LayerId>();
  auto document = displacement_map_document(engine, p);
  if (!document) return base::unexpected(std::move(document.error()));
  auto map = render_displacement_map(*document, layer);
  if (!map) return base::unexpected(CommandError::failed(std::move(map.error())));
  if (!*map) return base::unexpected(edit::empty_displacement_map_error());
  return std::move(*map);
}

}  // namespace

base::expected<algo::FilterSpec, CommandError> apply_filter_to_target(FilterRequest request,
                                                                      doc::Document& document,
                                                                      JobProgress& progress) {
  const SelectionScope scope = selection_scope(document);
  const PixelTarget target = parse_pixel_target(request.params);
  const bool layer_target =
      target.kind == PixelTarget::Kind::LayerPixels || target.kind == PixelTarget::Kind::LayerMask;
  if (layer_target) {
    doc::Layer* layer = doc::find_layer(document, request.layer_id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(request.layer_id));
    if (target.kind == PixelTarget::Kind::LayerPixels &&
        doc::layer_kind(layer->content) == doc::LayerKind::Smart) {
      // A smart filter keeps its command and parameters, not the map document, so the stack could never
      // render the entry again: refused rather than recorded as a filter that does nothing.
      if (request.spec.kind() == algo::FilterKind::Displace)
        return base::unexpected(CommandError::failed(
            "Displace cannot be a smart filter: rasterize the smart object first, or displace its contents"));
      // A smart object keeps the filter as an entry of its stack (the selection becomes its filter mask);
      // its pixels follow when it is rendered.
      doc::SmartFilter entry;
      entry.command = request.command_id;
      entry.params = base::JsonValue(request.smart_params);
      const raster::Surface* mask = document.selection ? &*document.selection : nullptr;
      if (auto added = edit::apply_filter_as_smart_filter(document, request.layer_id, std::move(entry), mask); !added)
        return base::unexpected(std::move(added.error()));
      return std::move(request.spec);
    }
  }
  auto surface = resolve_pixel_target(document, request.layer_id, request.params);
  if (!surface) return base::unexpected(surface.error());
  if (auto r = filter_in_place(*surface->surface, request.spec, document, scope, request.label, progress); !r)
    return base::unexpected(r.error());
  return std::move(request.spec);
}

base::expected<FilterOutcome, CommandError> filter_job_worker(FilterJobInput input, JobProgress& progress) {
  doc::Document copy = clone_document(*input.snapshot);
  input.snapshot.reset();
  auto spec = apply_filter_to_target(std::move(input.request), copy, progress);
  if (!spec) return base::unexpected(spec.error());
  return FilterOutcome{std::move(copy), input.start_active_layer, std::move(*spec)};
}

json filter_result_json(doc::LayerId layer, const algo::FilterSpec& spec) {
  json out = json::object();
  out["layer"] = layer;
  out["filter"] = filter_spec_to_json(spec);
  return out;
}

CommandResult apply_filter_result(Engine& engine, const std::string& label, doc::LayerId layer,
                                  FilterOutcome outcome) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  commit_document(engine, *slot, std::move(outcome.document), label, outcome.start_active_layer);
  return filter_result_json(layer, outcome.spec);
}

std::optional<CommandError> spec_value_refusal(std::string_view id, std::span<const base::SpecField> fields,
                                              const json& object, std::string_view prefix, bool words) {
  const CommandParams p{id, &object};
  for (const base::SpecField& field : fields) {
    const json* v = p.get(field.key);
    if (!v) continue;
    const auto named = [&](std::string_view rule) {
      return p.invalid(fmt::format("`{}{}` must be {}", prefix, field.key, rule));
    };
    if (std::holds_alternative<base::SpecBool>(field.kind)) {
      if (!v->is_boolean()) return named("true or false");
    } else if (std::holds_alternative<base::SpecRange>(field.kind)) {
      // A number sent as text would run at the default.
      if (!v->is_number()) return named("a number");
    } else if (const auto* choice = std::get_if<base::SpecChoice>(&field.kind)) {
      const auto known = [&] {
        const std::string wanted = base::ascii_lower(v->get_ref<const std::string&>());
        return std::any_of(choice->choices.begin(), choice->choices.end(),
                           [&](const std::string& word) { return base::ascii_lower(word) == wanted; });
      };
      if (!v->is_string() || (words && !known()))
        return named(fmt::format("one of {}", fmt::join(choice->choices, "|")));
    }
  }
  return std::nullopt;
}

std::optional<CommandError> filter_param_refusal(std::string_view id, std::string_view synopsis,
                                                const json& params) {
  const CommandParams p{id, &params};
  const std::vector<base::SpecField> fields = base::parse_param_spec(synopsis);
  if (auto refused = spec_value_refusal(id, fields, params, "", false)) return refused;
  // A word the filter does not know reads as its default. The readers decide which words they take (some
  // take more than the synopsis lists), and the filter as read may keep the choice under another key or
  // as a flag or a count: a word the synopsis does not list is refused when the filter reads just as it
  // reads a word that no reader takes.
  std::optional<json> read;
  for (const base::SpecField& field : fields) {
    const auto* choice = std::get_if<base::SpecChoice>(&field.kind);
    const json* given = choice ? p.get(field.key) : nullptr;
    if (!given || std::ranges::find(choice->choices, given->get_ref<const std::string&>()) != choice->choices.end())
      continue;
    if (!read) {
      const auto spec = parse_filter_spec(id, params);
      if (!spec) return std::nullopt;
      read = filter_spec_to_json(*spec);
    }
    json unknown = params;
    unknown[field.key] = "\x01";
    if (const auto spec = parse_filter_spec(id, unknown); spec && filter_spec_to_json(*spec) == *read)
      return p.invalid(fmt::format("`{}` must be one of {}", field.key, fmt::join(choice->choices, "|")));
  }
  return std::nullopt;
}

CommandResult run_filter_command(Engine& engine, std::string_view id, const json& params) {
  json p = params.is_object() ? params : json::object();
  if (filter_uses_painting_colors(id)) {
    if (!p.contains("foreground")) p["foreground"] = color_value(engine.foreground_color);
    if (!p.contains("background")) p["background"] = color_value(engine.background_color);
  }
  auto spec = parse_filter_spec(id, p);
  if (!spec) return command_error(CommandError::failed(fmt::format("unknown filter {}", id)));
  if (auto* displace = std::get_if<algo::filters::Displace>(&spec->params); displace && !displace->map) {
    auto map = load_displacement_map(engine, p);
    if (!map) return command_error(std::move(map.error()));
    displace->map = std::move(*map);
  }
  auto layer = layer_arg_or_active(engine, p);
  if (!layer) return command_error(layer.error());
  const auto fixed = fixed_filter_spec(id);
  const std::string label(fixed ? fixed->label : algo::filter_display_name(*spec));

  FilterRequest request;
  request.label = label;
  request.command_id = std::string(id);
  if (auto it = p.find("target"); it != p.end()) request.target = *it;
  request.smart_params = p;
  request.smart_params.erase("__kind");
  request.params = std::move(p);
  request.spec = std::move(*spec);
  request.layer_id = *layer;

  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  FilterJobInput input{slot->active_layer_id, std::move(request), slot->document};
  const doc::LayerId layer_id = *layer;

  if (engine.allow_background) {
    JobStart start;
    start.label = label;
    // A smart object's linked contents resolve on the job's thread under the request's confinement.
    start.work = [input = std::move(input), root = edit::current_linked_file_root()](JobProgress& progress) mutable
        -> JobMessage {
      const edit::LinkedFileRootScope scope(root);
      auto out = filter_job_worker(std::move(input), progress);
      if (!out) return base::unexpected(std::move(out.error()));
      return JobOutput::make(std::move(*out));
    };
    start.apply = typed_job_apply<FilterOutcome>([label, layer_id](Engine& e, FilterOutcome outcome) {
      return apply_filter_result(e, label, layer_id, std::move(outcome));
    });
    return start_job(engine, std::move(start));
  }
  JobProgress progress;
  auto out = filter_job_worker(std::move(input), progress);
  if (!out) return command_error(std::move(out.error()));
  return apply_filter_result(engine, label, layer_id, std::move(*out));
}

Availability require_filter_target(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  const ChannelTarget& t = slot->channel_view.target_channel;
  if (slot->document->quick_mask && t.kind == ChannelTarget::Kind::None) return std::nullopt;
  if (t.kind == ChannelTarget::Kind::Alpha && t.index < slot->document->channels.size()) return std::nullopt;
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  const doc::Layer& l = **layer;
  if (const auto* smart = std::get_if<doc::SmartObject>(&l.content); smart && smart->cache)
    return std::nullopt;
  if (doc::layer_kind(l.content) == doc::LayerKind::Raster) return std::nullopt;
  return fmt::format("filters need a pixel layer (active layer is a {} layer)", layer_kind_display_name(l));
}

namespace {

// Smart filters run through the same driver as the destructive ones; an id this family does not run
// yields nothing and the stack passes the entry over. `region` is the re-render's rectangle: whole-image
// filters compute all of it, the others only the input's content grown by their reach, and results may
// land within the region joined with the content.
std::optional<raster::Surface> run_smart_filter(const doc::SmartFilter& entry, const raster::Surface& input,
                                                const geom::Rect&, const geom::Rect& region) {
  auto spec = parse_filter_spec(entry.command, entry.params.get());
  if (!spec) return std::nullopt;
  // A recorded Displace carries no map (the map document is not kept with the entry).
  if (const auto* displace = std::get_if<algo::filters::Displace>(&spec->params); displace && !displace->map)
    return std::nullopt;
  const algo::FilterReach reach = algo::filter_reach(*spec);
  const geom::Rect content = raster::surface_content_bounds(input);
  const geom::Rect output = content.empty()  ? region
                            : region.empty() ? content
                                             : geom::rect_union(region, content);
  geom::Rect area{};
  if (reach.whole_region)
    area = region;
  else if (!content.empty())
    area = algo::grow_by_margin(content, reach.margin);
  area = geom::rect_intersect(area, output);
  if (area.empty()) area = {};
  return algo::apply_filter_to_surface(input, *spec, area, region, nullptr, algo::filter_tile_edge(reach), output);
}

}  // namespace

std::vector<CommandSpec> filter_command_specs() {
  edit::set_smart_filter_runner("filter", run_smart_filter);
  std::vector<CommandSpec> out;
  out.reserve(std::size(kFilterRows) + 1);
  append_filter_rows<kFilterRows>(out);
  out.push_back(CommandSpec{"filter.lastFilter",
                            "Last Filter",
                            {"Filter"},
                            "{}",
                            last_filter_available,
                            run_last_filter,
                            "Cmd+Alt+F",
                            true});
  return out;
}

}  // namespace qv::commands
