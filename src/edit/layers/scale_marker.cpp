// Placing the scale marker in two steps folded into one undo step.
#include "edit/layers/scale_marker.hpp"

#include <cmath>

#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

// NaN and infinities have no JSON number form, so they are passed on as null.
json finite_or_null(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

}  // namespace

// Commits the group with its bar first, then runs type.create as a nested command for the label,
// and last rewrites the history so that both count as one edit. A failure in either step is
// returned as the command's own error.
CommandResult place_scale_marker(Engine& engine, const ScaleMarkerSpec& marker) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // What a failed text step puts back, and what the folded step starts from.
  const DocumentPtr starting = slot->document;
  // Copied before the first commit, because both steps can change the slot's history and
  // selection.
  const History history = slot->history;
  const LayerSelection selection = slot->layer_selection();
  const ChannelViewState channel_view = slot->channel_view;

  doc::LayerId bar_id = 0;
  CommandResult placed =
      commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
        const raster::PixelFormat format = doc::layer_pixel_format(d);
        raster::Surface surface = raster::new_surface(format);
        const color::PixelSamples px =
            color::rgba_to_pixel(format, {marker.color[0], marker.color[1], marker.color[2], 1.0f});
        // A failed fill returns before the document gets any new layer.
        if (auto filled = raster::fill_region(surface, marker.bar, px.span()); !filled)
          return base::unexpected(CommandError::failed(filled.error().message));
        doc::Layer bar = doc::new_layer("Scale Bar", std::move(surface));
        // The id is taken before the bar is moved into the group; the edit result and the final
        // answer both use it.
        bar_id = bar.id;
        doc::GroupContent content;
        content.children.push_back(std::move(bar));
        content.expanded = true;
        doc::Layer group = doc::new_layer("Measurement Scale Marker", std::move(content));
        // Pass-through lets the bar blend with the layers below as if it were not grouped.
        group.blend = color::BlendMode::PassThrough;
        d.layers.push_back(std::move(group));
        return edit_result("Place Scale Marker", bar_id);
      });
  if (!placed) return placed;

  json text = nullptr;
  if (marker.display_text) {
    // With a bar from y0 = 100 to y1 = 110 and a font size of 20, y is 100 - 6 = 94 for text on
    // top and 110 + 20 = 130 for text below.
    json params{{"x", marker.bar.x0},
                {"y", finite_or_null(marker.text_on_top ? marker.bar.y0 - 0.3 * marker.font_size
                                                        : marker.bar.y1 + marker.font_size)},
                {"text", marker.label},
                {"size", finite_or_null(marker.font_size)},
                {"color", {marker.color[0], marker.color[1], marker.color[2], 1.0}},
                {"name", marker.label}};
    if (marker.font) params["font"] = *marker.font;
    CommandResult typed = execute_command(engine, "type.create", std::move(params), false);
    // The command may answer with a job that is still running, so its final result is awaited
    // before success is judged.
    if (const StartedJob* job = started_job(typed)) typed = wait_for_command_job(engine, job->id);
    slot = active_slot(engine);
    if (!typed) {
      // Everything the marker's steps changed goes back; only the revision moves on, so views that
      // cached the marker's document see a new state.
      slot->history = history;
      slot->document = starting;
      slot->channel_view = channel_view;
      slot->active_layer_id = selection.active;
      slot->selected_layers = selection.selected;
      // Runs after the document and the selection are both back, so it works on the restored pair.
      prune_layer_selection(*slot);
      slot->last_coalesce_key.reset();
      ++slot->revision;
      slot->dirty_region.reset();
      return typed;
    }
    // The text id stays null when no label was asked for or the answer names no layer.
    if (const json& value = result_value(typed); value.is_object())
      if (auto it = value.find("layer"); it != value.end()) text = *it;
  }

  const doc::Document& now = *slot->document;
  // The group was appended last, so this relies on the text step leaving it the last top-level
  // layer.
  json result{{"group", now.layers.empty() ? json(nullptr) : json(now.layers.back().id)},
              {"bar", bar_id},
              {"text", std::move(text)},
              {"barRect", {marker.bar.x0, marker.bar.y0, marker.bar.x1, marker.bar.y1}},
              {"pixels", finite_or_null(marker.bar_length)},
              {"label", marker.label}};

  // Putting the saved history back drops the entries of the separate steps. The single entry
  // pushed next holds the starting document, so one undo removes bar and label together.
  slot->history = history;
  push_history(slot->history, "Place Scale Marker", starting, slot->layer_selection());
  trim_history_to_budget(slot->history, slot->document);
  // With no key left, a later edit cannot coalesce with this entry.
  slot->last_coalesce_key.reset();
  return result;
}

}  // namespace qv::edit
