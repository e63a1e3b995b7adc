#include "ui/dialogs/smart_filter/smart_filter_dialog.hpp"

#include <algorithm>
#include <string_view>

#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/menus/param_synopsis.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

using nlohmann::json;

void open_smart_filter_dialog(AppState& state, uint64_t layer, std::span<const doc::SmartFilter> filters, size_t index) {
  if (index >= filters.size()) return;
  const doc::SmartFilter& filter = filters[index];
  if (!command_has_dialog(*state.engine.catalogue, filter.command)) return;
  const auto [opened, opened_id] = open_command_dialog(state, filter.command);
  if (!opened) return;
  // A named copy: clang 14 cannot capture a structured binding.
  const uint64_t id = opened_id;
  const auto it = std::find_if(state.dialogs.begin(), state.dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
  if (it == state.dialogs.end()) return;
  json& fields = it->fields;
  // The filter's result already shows on the layer; a live preview would filter it a second time.
  fields.erase("__preview");
  fields[std::string(kSmartFilterKey)] = json{{"layer", layer}, {"index", static_cast<uint64_t>(index)}};
  // The dialog works on the smart object whose filter it edits, active or not.
  bind_dialog_layer(state.engine, fields, layer);
  // Stored parameters come from documents and files: a key of the dialog's own ("__command",
  // "__smartFilter", "__spec" …) among them must not redirect what OK runs or what the body draws.
  if (const json& stored = filter.params.get(); stored.is_object())
    for (const auto& [key, value] : stored.items())
      if (!std::string_view(key).starts_with("__")) fields[key] = value;
}

std::pair<std::string, json> route_smart_filter_submit(const json& fields, std::string command, json params) {
  const auto marker = fields.is_object() ? fields.find(kSmartFilterKey) : fields.end();
  if (!fields.is_object() || marker == fields.end()) return {std::move(command), std::move(params)};
  const auto member = [&](const char* key) {
    if (!marker->is_object()) return json();
    const auto it = marker->find(key);
    return it == marker->end() ? json() : *it;
  };
  return {"layer.smartFilter.setParams", json{{"layer", member("layer")}, {"index", member("index")}, {"params", std::move(params)}}};
}

}  // namespace qv::ui
