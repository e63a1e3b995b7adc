// Apply Image and Calculations: a channel source blended into the active layer, its mask or a channel, or
// two sources blended into a new channel, document or the selection. Both walk the canvas a tile row at a
// time, holding one strip of each plane.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "algo/coverage.hpp"
#include "algo/filter_driver.hpp"
#include "base/memory.hpp"
#include "commands/channel/channel_calc.hpp"
#include "commands/channel/channel_commands.hpp"
#include "doc/tree.hpp"
#include "edit/channels/edits.hpp"
#include "edit/channels/source.hpp"
#include "edit/pixels/target.hpp"
#include "edit/selection/selection.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using engine::Engine;
using engine::EditResult;
using nlohmann::json;

namespace {

using engine::EditOutcome;

// Opacity arrives as a percentage and leaves as a factor: 25 gives 0.25, and 150 is held to 1.0.
// NaN is tested first because a clamp would let it through into every sample. Without a usable
// number the blend runs at full strength.
float opacity_param(const json& params) {
  if (!params.is_object()) return 1.0f;
  auto v = engine::json_number(params.contains("opacity") ? &params["opacity"] : nullptr);
  if (!v || std::isnan(*v)) return 1.0f;
  return static_cast<float>(std::clamp(*v, 0.0, 100.0) / 100.0);
}

// The per-pixel strength over a band: opacity times the mask and the selection where there are any.
base::expected<std::vector<float>, CommandError> strength(const geom::Rect& band, float opacity,
                                                          const std::optional<edit::ChannelSource>& mask,
                                                          const raster::Surface* selection, std::string_view id) {
  // One float per pixel of the band, row by row. Every factor is multiplied in, so opacity 0.5,
  // mask 0.5 and selection 0.5 leave 0.125, and a zero in any of them shuts the pixel off.
  std::vector<float> k(static_cast<size_t>(band.width()) * static_cast<size_t>(band.height()), opacity);
  if (mask) {
    auto m = edit::read_channel_source(*mask, band, true, id);
    if (!m) return base::unexpected(std::move(m.error()));
    for (size_t i = 0; i < k.size(); ++i) k[i] *= m->front()[i];
  }
  // A null selection means no limit, which is not the same as an empty one: the strengths stay as
  // they are.
  if (selection) {
    const std::vector<float> s = algo::mask_region_f32(selection, band);
    for (size_t i = 0; i < k.size(); ++i) k[i] *= s[i];
  }
  return k;
}

}  // namespace

// Gives nullopt when the command can run, else the reason shown to the user. The checks go from
// mask and channel targets to the active layer, because the first two need no layer at all.
engine::Availability require_apply_image_target(const Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  const doc::Document& d = *slot->document;
  const engine::ChannelTarget& t = slot->channel_view.target_channel;
  if (d.quick_mask && t.kind == engine::ChannelTarget::Kind::None) return std::nullopt;
  // An index past the end of the channel list does not count as a target; the check then falls
  // through to the active layer.
  if (t.kind == engine::ChannelTarget::Kind::Alpha && t.index < d.channels.size()) return std::nullopt;
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(d, *slot->active_layer_id) : nullptr;
  if (!layer) return "no active layer";
  if (!std::holds_alternative<raster::Surface>(layer->content))
    return std::string("Apply Image needs a pixel layer (active layer is a ") + engine::layer_kind_display_name(*layer) +
           " layer)";
  return std::nullopt;
}

// Parameters are parsed and the source and mask opened before the edit is queued, so a bad request
// is refused without touching the document. The edit then resolves its target again against the
// document it is handed.
CommandResult run_apply_image(Engine& engine, const json& params) {
  constexpr std::string_view id = "image.applyImage";
  auto blend = parse_channel_blend(params);
  if (!blend) return engine::command_error(CommandError::invalid_params(id, blend.error()));
  const float opacity = opacity_param(params);
  bool preserve = false;
  if (auto refused = engine::read_flags({id, &params}, {{"preserveTransparency", &preserve}}))
    return engine::command_error(std::move(*refused));
  // With no source object given, an empty one is passed on, and open_channel_source decides what
  // that means.
  const json source_object = edit::source_param_object(params, "source", "source").value_or(json::object());
  auto source = edit::open_channel_source(engine, source_object, id);
  if (!source) return engine::command_error(std::move(source.error()));
  auto mask = edit::open_source_mask(engine, params, id);
  if (!mask) return engine::command_error(std::move(mask.error()));
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  // The id is copied out because the edit may run later on another thread; the slot pointer must
  // not be captured in its place.
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  const edit::PixelTarget target = edit::parse_pixel_target(params);

  // A blend over every band of the canvas, seconds on a large one: a background job when the caller
  // allows one. The sources hold their documents, so the job owns all it reads.
  return engine::commit_edit_in_background(engine, "Apply Image", [id, blend, opacity, preserve, source, mask, active, target, params](doc::Document& d) -> EditOutcome {
    const geom::Rect canvas = doc::canvas_rect(d);
    const raster::Surface* selection = d.selection ? &*d.selection : nullptr;
    // Any target other than layer pixels is handled as one grey plane. Only the layer case insists
    // on an active layer here and on the document's working format below.
    const bool grey_target = target.kind != edit::PixelTarget::Kind::LayerPixels;
    if (!grey_target && !active) return base::unexpected(CommandError::failed("no active layer"));
    auto resolved = edit::resolve_pixel_target(d, active, params);
    if (!resolved) return base::unexpected(std::move(resolved.error()));
    raster::Surface& surface = *resolved->surface;
    const raster::PixelFormat work = edit::working_format(d);
    if (!grey_target && surface.format != work)
      return base::unexpected(CommandError::failed("the target layer's format doesn't match the document"));

    // Every band the effect reaches is written back as new tiles.
    const geom::Rect reached =
        selection ? geom::rect_intersect(canvas, raster::surface_content_bounds(*selection)) : canvas;
    // Asked before the first band is written, so a refusal leaves the surface unchanged. A size
    // that cannot be computed counts as the largest possible value, not as zero.
    if (auto short_of = base::memory_shortfall(
            "Apply Image", raster::touched_tile_bytes(surface.format, reached).value_or(UINT64_MAX)))
      return base::unexpected(CommandError::failed(*short_of));
    auto walked = edit::for_each_band(canvas, [&](const geom::Rect& band) -> base::expected<void, CommandError> {
      auto k = strength(band, opacity, *mask, selection, id);
      if (!k) return base::unexpected(std::move(k.error()));
      // A band the effect never reaches keeps its stored bytes untouched: nothing is re-encoded there.
      if (std::none_of(k->begin(), k->end(), [](float v) { return v > 0.0f; })) return {};
      // Read only after the strength test, so bands with no effect never pay for reading the
      // source. Unlike the mask, the source may come back as several planes here.
      auto planes = edit::read_channel_source(*source, band, false, id);
      if (!planes) return base::unexpected(std::move(planes.error()));
      const size_t n = k->size();
      if (grey_target) {
        // Channels, the quick mask and a layer mask are one grey plane: a colour source gives its mean.
        std::vector<float> t = edit::read_first_channel(surface, band);
        const float count = static_cast<float>(planes->size());
        // Planes of 0.2, 0.4 and 0.9 give a source sample of 0.5. The blended value is then mixed
        // in by strength: a target of 0.4, blended to 0.8 at strength 0.25, becomes 0.5.
        for (size_t i = 0; i < n; ++i) {
          float s = 0.0f;
          for (const auto& p : *planes) s += p[i];
          s = planes->size() == 1 ? (*planes)[0][i] : s / count;
          t[i] = (blend_channel_sample(*blend, t[i], s) - t[i]) * (*k)[i] + t[i];
        }
        return edit::write_band(surface, band, t);
      }
      auto values = raster::read_region(surface, band);
      if (!values) return base::unexpected(CommandError::failed(values.error().message));
      // The last sample of each pixel is treated as alpha and the ones before it as colours, so
      // alpha itself is never put through the blend formula.
      const size_t spp = raster::samples_per_pixel(surface.format);
      const size_t colours = spp - 1;
      bool changed = false;
      for (size_t i = 0; i < n; ++i) {
        float* px = values->data() + i * spp;
        float w = (*k)[i];
        // Scaling by the existing alpha weakens the effect on translucent pixels and skips empty
        // ones: strength 0.8 over alpha 0.5 gives 0.4.
        if (preserve) w *= std::clamp(px[colours], 0.0f, 1.0f);
        // Written as a negated test so that a NaN weight is skipped too.
        if (!(w > 0.0f)) continue;
        changed = true;
        for (size_t j = 0; j < colours; ++j) {
          // A source with fewer planes than the target has colours repeats its first plane, so a
          // grey source feeds every colour of the layer.
          const float s = (j < planes->size() ? (*planes)[j] : (*planes)[0])[i];
          px[j] = (blend_channel_sample(*blend, px[j], s) - px[j]) * w + px[j];
        }
        // Alpha is raised to the weight but never lowered: 0.2 with weight 0.5 becomes 0.5, while
        // 0.9 stays. Without this, colour blended into empty pixels would remain invisible.
        if (!preserve) px[colours] = std::max(px[colours], w);
      }
      // Reached when the band had some strength but every pixel's weight fell to zero, as over
      // transparent pixels with transparency preserved. Returning here leaves the stored tiles
      // alone.
      if (!changed) return {};
      return edit::write_band(surface, band, *values);
    });
    if (!walked) return base::unexpected(std::move(walked.error()));
    raster::drop_default_tiles(surface);
    return engine::edit_result("Apply Image");
  });
}

// Checks all parameters and opens the sources first, then builds one band function that each kind
// of result pulls its pixels from. No pixels are blended until that function is called.
CommandResult run_calculations(Engine& engine, const json& params) {
  constexpr std::string_view id = "image.calculations";
  auto blend = parse_channel_blend(params);
  if (!blend) return engine::command_error(CommandError::invalid_params(id, blend.error()));
  const float opacity = opacity_param(params);
  auto source1 = edit::open_channel_source(
      engine, edit::source_param_object(params, "source1", "source1").value_or(json::object()), id);
  if (!source1) return engine::command_error(std::move(source1.error()));
  auto source2 = edit::open_channel_source(
      engine, edit::source_param_object(params, "source2", "source2").value_or(json::object()), id);
  if (!source2) return engine::command_error(std::move(source2.error()));
  auto mask = edit::open_source_mask(engine, params, id);
  if (!mask) return engine::command_error(std::move(mask.error()));
  // A name that is not a string is ignored, not refused. It stays empty for a channel or
  // selection, and a new document falls back to "Untitled".
  std::optional<std::string> name;
  if (params.is_object())
    if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  // An open document is required even for a new document, since the active one is passed to the
  // code that builds it.
  if (!slot) return engine::command_error(CommandError::no_active_document());
  std::string result = "newChannel";
  if (params.is_object())
    if (auto it = params.find("result"); it != params.end() && it->is_string()) result = it->get<std::string>();
  // An unknown word must be refused here, because the final call treats everything other than
  // "selection" as a new channel.
  if (result != "newChannel" && result != "newDocument" && result != "selection")
    return engine::command_error(CommandError::invalid_params(
        id, "unknown result `" + result + "` (newChannel|newDocument|selection)"));

  // One band of the result: source 1 is the backdrop, source 2 is blended onto it.
  // Computed on a job's thread when the caller allows one: it owns its sources, which hold their documents.
  const edit::BandValues combined = [id, blend, opacity, source1, source2, mask](const geom::Rect& band) -> edit::BandResult {
    auto p1 = edit::read_channel_source(*source1, band, true, id);
    if (!p1) return base::unexpected(std::move(p1.error()));
    auto p2 = edit::read_channel_source(*source2, band, true, id);
    if (!p2) return base::unexpected(std::move(p2.error()));
    std::vector<float> r = std::move(p1->front());
    const std::vector<float>& s = p2->front();
    std::vector<float> m;
    // The mask is an optional inside an expected: the first star reaches the optional, the second
    // the source itself. With no mask, m stays empty and the loop uses 1.0.
    if (*mask) {
      auto read = edit::read_channel_source(**mask, band, true, id);
      if (!read) return base::unexpected(std::move(read.error()));
      m = std::move(read->front());
    }
    // The shorter plane sets the count, so neither is read past its end.
    const size_t n = std::min(r.size(), s.size());
    for (size_t i = 0; i < n; ++i) {
      const float t = r[i];
      // Multiply with backdrop 0.8, source 0.5, opacity 0.5 and no mask: the blend gives 0.4, and
      // half the way there from 0.8 is 0.6.
      r[i] = (blend_channel_sample(*blend, t, s[i]) - t) * opacity * (m.empty() ? 1.0f : m[i]) + t;
    }
    return r;
  };

  // This route leaves the active document unedited. The first function builds from a const
  // document; only the second, given the engine, adds the result and reports it under "document".
  if (result == "newDocument") {
    // The new document is made on the job's thread and opened when the job is applied.
    return engine::run_snapshot_work<doc::Document>(
        engine, "Calculations",
        [title = name.value_or("Untitled"), combined](const doc::Document& d, engine::JobProgress&) {
          return edit::new_grayscale_document(title, d, combined);
        },
        [](Engine& e, doc::Document made) -> CommandResult {
          return json{{"document", engine::add_document(e, std::move(made))}};
        });
  }
  return edit::store_calculations(engine, combined,
                                  result == "selection" ? edit::CalculationsOutput::Selection
                                                        : edit::CalculationsOutput::NewChannel,
                                  std::move(name));
}

}  // namespace qv::commands
