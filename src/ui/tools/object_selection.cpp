#include "ui/tools/object_selection.hpp"

#include <cmath>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

std::pair<uint8_t, std::string_view> object_selection_mode(const KeyMods& mods) {
  if (mods.alt) return {2, "subtract"};
  if (mods.shift) return {1, "add"};
  return {0, "replace"};
}

nlohmann::json object_selection_params(std::array<double, 2> start, std::array<double, 2> end, const KeyMods& mods,
                                       bool sample_all_layers) {
  const auto whole = [](double v) { return std::isfinite(v) ? nlohmann::json(std::round(v)) : nlohmann::json(); };
  const double x = std::min(start[0], end[0]), y = std::min(start[1], end[1]);
  const double w = std::abs(end[0] - start[0]), h = std::abs(end[1] - start[1]);
  return {{"rect", {whole(x), whole(y), whole(w), whole(h)}},
          {"mode", object_selection_mode(mods).second},
          {"sampleAllLayers", sample_all_layers}};
}

void object_selection_release(AppState& state, std::array<double, 2> start, std::array<double, 2> end, const KeyMods& mods) {
  const bool drag = std::abs(end[0] - start[0]) >= 2 && std::abs(end[1] - start[1]) >= 2;
  // A click asks the segmenter for the object under the pointer; without a segmenter service there is
  // nothing to ask, so the click does nothing (as Object Finder off does).
  if (!drag) return;
  if (!engine::find_command_spec(state.engine, kSelectObject)) {
    state.ui.status_message = i18n::tr_format("needs `{id}`", {{"id", std::string(kSelectObject)}});
    state.ui.status_error = true;
    return;
  }
  (void)run_ui_command(state, kSelectObject,
                       object_selection_params(start, end, mods, state.ui.tool_options.sample_all_layers));
}

}  // namespace qv::ui
