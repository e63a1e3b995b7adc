#include "ui/dialogs/preferences/edit_openers.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "prefs/prefs_read.hpp"
#include "raster/surface.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/preferences/preference_lists.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;
using Answer = base::expected<json, std::string>;

nlohmann::json* dialog_fields(AppState& state, uint64_t id) {
  for (OpenDialog& d : state.dialogs)
    if (d.id == id) return &d.fields;
  return nullptr;
}

Answer opened_result(bool opened, uint64_t id) {
  if (!opened) return base::unexpected(std::string(i18n::deferred("not available")));
  return json{{"dialog", id}};
}

// The dialog's fields are filled from the colour settings in force, not from the parameters' defaults;
// only the fields the dialog has are set, so a key the settings gain later adds no stray row.
Answer open_color_settings(AppState& state) {
  const auto [opened, id] = open_command_dialog(state, "edit.colorSettings");
  if (json* fields = opened ? dialog_fields(state, id) : nullptr) {
    const prefs::ColorSettings& settings = state.engine.color_settings;
    json values;
    try {
      values = prefs::color_settings_to_value(settings);
    } catch (const std::exception&) {
      values = json();
    }
    if (values.is_object())
      for (auto& [key, value] : values.items())
        if (fields->contains(key)) (*fields)[key] = value;
    (*fields)["askOnMismatch"] = settings.ask_on_open_mismatch;
  }
  return opened_result(opened, id);
}

Answer open_content_aware_fill(AppState& state) {
  if (!engine::is_command_available(state.engine, "edit.contentAwareFill"))
    return base::unexpected(std::string(i18n::deferred("Content-Aware Fill needs a selection on a pixel layer")));
  const auto [opened, id] = open_command_dialog(state, "edit.contentAwareFill");
  if (json* fields = opened ? dialog_fields(state, id) : nullptr) {
    (*fields)["__preview"] = true;
    for (const char* key : {"margin", "seed", "channel"}) fields->erase(key);
  }
  return opened_result(opened, id);
}

// The area Content-Aware Scale starts from: the selection's, else the active layer's content, else none.
geom::Rect scale_area(const engine::Engine& engine, const doc::Document& document) {
  if (document.selection) return raster::surface_content_bounds(*document.selection);
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->active_layer_id) return {};
  const doc::Layer* layer = doc::find_layer(document, *slot->active_layer_id);
  const raster::Surface* pixels = layer ? edit::layer_pixel_surface(*layer) : nullptr;
  return pixels ? raster::surface_content_bounds(*pixels) : geom::Rect{};
}

std::optional<Answer> open_content_aware_scale(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // Without a document the command itself says so.
  if (!slot || !slot->document) return std::nullopt;
  const geom::Rect area = scale_area(state.engine, *slot->document);
  const auto [opened, id] = open_command_dialog(state, "edit.contentAwareScale");
  if (json* fields = opened ? dialog_fields(state, id) : nullptr) {
    (*fields)["width"] = static_cast<uint64_t>(area.width());
    (*fields)["height"] = static_cast<uint64_t>(area.height());
    fields->erase("scaleX");
    fields->erase("scaleY");
    (*fields)["__preview"] = true;
  }
  return opened_result(opened, id);
}

// Auto-Align's reference is one of the selected pixel layers, picked by name: the list holds them top
// first, as the Layers panel does, and starts at the middle one (the lower of the two middle ones), the
// layer a panorama is best drawn around.
void choose_reference_by_name(const AppState& state, json& fields) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  json choices = json::array();
  if (slot && slot->document)
    for (const doc::LayerId id : engine::selected_layers_in_order(*slot))
      if (const doc::Layer* l = doc::find_layer(*slot->document, id);
          l && doc::layer_kind(l->content) == doc::LayerKind::Raster)
        choices.insert(choices.begin(), json::array({id, l->name}));
  if (choices.empty()) {
    fields.erase("reference");
    return;
  }
  fields["reference"] = choices[choices.size() / 2][0];
  fields[std::string(kLayerChoices)] = json{{"reference", std::move(choices)}};
}

// The generated dialogs that open only while their command can run; the file fields are left to the
// command's own defaults, since a path typed into a form would bypass the file pickers.
Answer open_when_available(AppState& state, std::string_view id) {
  if (!engine::is_command_available(state.engine, id)) {
    const engine::CommandSpec* spec = engine::find_command_spec(state.engine, id);
    if (!spec) return base::unexpected(std::string(i18n::deferred("not available")));
    return base::unexpected(keep_said(
        state.ui, i18n::phrase("{label} is not available right now", {{"label", i18n::label_phrase(id, spec->label)}})));
  }
  const auto [opened, dialog] = open_command_dialog(state, id);
  if (json* fields = opened ? dialog_fields(state, dialog) : nullptr) {
    fields->erase("path");
    if (fields->contains("reference")) choose_reference_by_name(state, *fields);
  }
  return opened_result(opened, dialog);
}

constexpr std::array<std::string_view, 6> kGenerated{"edit.fade",          "edit.autoAlignLayers",
                                                     "edit.autoBlendLayers", "edit.defineBrushPreset",
                                                     "edit.defineCustomShape", "edit.findAndReplaceText"};

}  // namespace

std::optional<Answer> run_edit_dialog_command(AppState& state, std::string_view id, const json& params) {
  if (params.is_object() && !params.empty()) return std::nullopt;
  constexpr std::string_view kPreferences = "edit.preferences.";
  if (id.starts_with(kPreferences))
    return json{{"dialog", open_preferences_dialog(state, id.substr(kPreferences.size()))}};
  if (id == "edit.keyboardShortcuts") return json{{"dialog", open_shortcuts_dialog(state, 0)}};
  if (id == "edit.menus") return json{{"dialog", open_shortcuts_dialog(state, 1)}};
  if (id == "edit.toolbar") return json{{"dialog", open_shortcuts_dialog(state, 2)}};
  if (id == "edit.presets.presetManager") return json{{"dialog", open_preset_manager_dialog(state)}};
  if (id == "edit.presets.exportImportPresets") return json{{"dialog", open_presets_io_dialog(state)}};
  // The generated dialogs stay shut while the control port runs commands without them.
  if (!parameter_dialogs_on(state.engine)) return std::nullopt;
  if (id == "edit.colorSettings") return open_color_settings(state);
  if (id == "edit.contentAwareFill") return open_content_aware_fill(state);
  if (id == "edit.contentAwareScale") return open_content_aware_scale(state);
  if (std::find(kGenerated.begin(), kGenerated.end(), id) != kGenerated.end()) return open_when_available(state, id);
  return std::nullopt;
}

}  // namespace qv::ui
