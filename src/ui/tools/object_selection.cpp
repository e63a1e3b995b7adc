/*
 * Tells a click from a drag by the distance between the gesture's two points, then picks what
 * answers it. The release handler offers the gesture to the AI segmenter first, and a true return
 * ends the handling. A drag the segmenter declines runs as the command. Both routes take their
 * mode from one modifier lookup, as a number for the segmenter and a name for the command.
 */
#include "ui/tools/object_selection.hpp"

#include <algorithm>
#include <cmath>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/ai_segment.hpp"

namespace qv::ui {

std::pair<uint8_t, std::string_view> object_selection_mode(const KeyMods& mods) {
  if (mods.alt) return {2, "subtract"};
  if (mods.shift) return {1, "add"};
  return {0, "replace"};
}

nlohmann::json object_selection_params(std::array<double, 2> start, std::array<double, 2> end, const KeyMods& mods,
                                       bool sample_all_layers) {
  const auto whole = [](double v) { return std::isfinite(v) ? nlohmann::json(std::round(v)) : nlohmann::json(); };
  // The smaller coordinates and absolute differences make the drag's direction irrelevant: (30,
  // 10) to (10, 40) gives [10, 10, 20, 30].
  const double x = std::min(start[0], end[0]), y = std::min(start[1], end[1]);
  const double w = std::abs(end[0] - start[0]), h = std::abs(end[1] - start[1]);
  return {{"rect", {whole(x), whole(y), whole(w), whole(h)}},
          {"mode", object_selection_mode(mods).second},
          {"sampleAllLayers", sample_all_layers}};
}

void object_selection_release(AppState& state, std::array<double, 2> start, std::array<double, 2> end, const KeyMods& mods) {
  // Both sides must reach 2, so a 50 by 1 drag counts as a click.
  const bool drag = std::abs(end[0] - start[0]) >= 2 && std::abs(end[1] - start[1]) >= 2;
  const bool sample_all = state.ui.tool_options.sample_all_layers;
  const auto mode = static_cast<algo::SelectionMode>(object_selection_mode(mods).first);
  // A click asks the segmenter for the object under the pointer while Object Finder is on; without a
  // segmenter, or with Object Finder off, there is nothing to ask, and the line says what selects.
  if (!drag) {
    if (state.ui.tool_options.object_finder && object_selection_click_ai(state, start, mode, sample_all))
      return;
    show_tool_hint(state, i18n::phrase("Drag a rectangle around the object"));
    state.ui.status_error = false;
    return;
  }
  if (!engine::find_command_spec(state.engine, kSelectObject)) {
    show_tool_hint(state, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(kSelectObject)}}));
    state.ui.status_error = true;
    return;
  }
  nlohmann::json params = object_selection_params(start, end, mods, sample_all);
  // Unlike the rectangle in `params`, this one keeps its fractions.
  const std::array<double, 4> rect{std::min(start[0], end[0]), std::min(start[1], end[1]),
                                   std::abs(end[0] - start[0]), std::abs(end[1] - start[1])};
  // `params` is moved from only after the segmenter declines.
  if (object_selection_box_ai(state, rect, mode, sample_all, params)) return;
  (void)run_ui_command(state, kSelectObject, std::move(params));
}

}  // namespace qv::ui
