/*
 * Carries an adjustment's parameters from a command id through its dialog and back. Opening builds
 * one flat JSON map in which the dialog's markers, whose keys begin with "__", sit beside the
 * parameters. Each frame the body takes the parameters out, lets the kind's editor change them and
 * merges an edit back, leaving the markers in place. The check for an adjustment without effect
 * and the preview checkbox find what they need in the same map by those marker names.
 */
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include "commands/adjust/adjust_params.hpp"
#include "doc/adjustment_identity.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/render/histogram_count.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/state/preview_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "image.adjustments.";

// The size is part of the type. With fewer names than 13 the remaining entries would be empty
// strings, and an empty kind would then count as having a dialog.
constexpr std::array<std::string_view, 13> kDialogKinds = {
    "brightnessContrast", "levels",       "curves",       "exposure",  "vibrance",  "hueSaturation", "colorBalance",
    "blackWhite",         "photoFilter",  "channelMixer", "posterize", "threshold", "gradientMap"};

// The kind's own editor over the parameters, with the target's histogram for the kinds that show one;
// a kind without an editor in this build gets one generic row per parameter. True when the user
// changed a value.
bool parameter_rows(AppState& state, const DialogTarget& target, std::string_view kind, json& params) {
  // The generic rows give no result here, so an edit is found by comparing with a copy taken
  // before they are drawn.
  if (!adjustment_editor_draws(kind)) {
    const json before = params;
    form_grid(params);
    return params != before;
  }
  AdjustEditorContext context;
  // Set before the document is looked up, so the editor has its id even when the target has no
  // document; the full context below is built with the same id.
  context.id = adjust_dialog_editor_id(kind);
  // The dialog adjusts the pixels of the layer it was opened on, so its histogram is of that layer alone,
  // whichever document or layer is active meanwhile.
  const engine::DocumentSlot* slot = target.slot ? &state.engine.slots[*target.slot] : nullptr;
  if (slot && slot->document)
    context = adjust_editor_context(state, state.dialog_histogram, *slot->document, kind, context.id,
                                    target.layer ? HistogramScope::LayerAlone : HistogramScope::WithoutLayer,
                                    target.layer.value_or(0));
  return adjustment_editor(kind, params, context).changed;
}

}  // namespace

bool adjustment_has_dialog(std::string_view kind) {
  return std::find(kDialogKinds.begin(), kDialogKinds.end(), kind) != kDialogKinds.end();
}

bool is_adjustment_dialog_command(std::string_view id) {
  // The bare prefix leaves an empty kind, which the list does not hold, so it is refused;
  // "image.adjustments.levels" leaves "levels".
  return id.size() >= kPrefix.size() && id.starts_with(kPrefix) && adjustment_has_dialog(id.substr(kPrefix.size()));
}

bool is_adjustment_dialog(const json& fields) { return fields.is_object() && fields.contains("__adjust"); }

std::optional<json> adjustment_dialog_fields(const AppState& state, std::string_view id) {
  if (!is_adjustment_dialog_command(id)) return std::nullopt;
  const engine::CommandSpec* spec = engine::find_command_spec(state.engine, id);
  if (!spec) return std::nullopt;
  const std::string_view kind = id.substr(kPrefix.size());
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const raster::ColorMode mode = slot && slot->document ? slot->document->mode : raster::ColorMode::Rgb;
  // Parsing an empty object yields the kind's defaults for this colour mode.
  auto defaults = commands::parse_adjustment_params(kind, json::object(), nullptr, mode);
  if (!defaults) return std::nullopt;
  json fields = {{"__command", spec->id}, {"__label", spec->label}, {"__adjust", std::string(kind)},
                 {"__filter", true},      {"__preview", true}};
  json params = commands::write_adjustment_params(*defaults);
  // The defaults go in after the markers and at the same level, so a parameter must not use a
  // marker's name or it would replace it.
  if (params.is_object())
    for (auto& [key, value] : params.items()) fields[key] = std::move(value);
  return fields;
}

std::pair<bool, uint64_t> open_adjustment_dialog(AppState& state, std::string_view id) {
  std::optional<json> fields = adjustment_dialog_fields(state, id);
  if (!fields) return {false, 0};
  return {true, push_dialog(state, DialogKind::Command, std::move(*fields))};
}

bool adjustment_dialog_changes_nothing(const AppState& state, const json& fields, const json& params) {
  const auto kind = fields.is_object() ? fields.find("__adjust") : fields.end();
  // For a map that is no object, the iterator was set to the end above, so this test returns
  // before anything is read through it. Parameters that do not parse also give false further down.
  if (kind == fields.end() || !kind->is_string()) return false;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const raster::ColorMode mode = slot && slot->document ? slot->document->mode : raster::ColorMode::Rgb;
  const auto adjustment =
      commands::parse_adjustment_params(kind->get_ref<const std::string&>(), params, nullptr, mode);
  return adjustment && doc::adjustment_is_identity(*adjustment);
}

void adjustment_dialog_body(AppState& state, json& fields) {
  if (!fields.is_object()) fields = json::object();
  // Last frame's parameters while the fields stand still, so that a steady frame copies nothing; the
  // editor works on them in place, and whatever it changed reaches the fields below.
  static thread_local json params;
  // One static object serves every dialog drawn on this thread, so it may be reused only after
  // this check against the fields.
  if (!dialog_params_current(fields, params)) params = dialog_fields_to_params(fields);
  const auto kind = fields.find("__adjust");
  const std::string_view adjust =
      kind != fields.end() && kind->is_string() ? std::string_view(kind->get_ref<const std::string&>()) : std::string_view();
  if (parameter_rows(state, dialog_target(state, DialogKind::Command, fields), adjust, params) && params.is_object()) {
    // Old parameters are erased before the edited ones go in, so a key the editor removed does not
    // linger. Markers stay, which also keeps the string behind "adjust" alive. Moving the values
    // leaves nulls in "params", so it has to be rebuilt from the fields before its next use.
    for (auto it = fields.begin(); it != fields.end();)
      it = it.key().size() < 2 || !it.key().starts_with("__") ? fields.erase(it) : std::next(it);
    for (auto& [key, value] : params.items()) fields[key] = std::move(value);
  }
  const auto flag = fields.find("__preview");
  // Only a stored boolean false turns the preview off; a missing field or one of another type
  // counts as on.
  bool preview = flag == fields.end() || !flag->is_boolean() || flag->get<bool>();
  ImGui::Dummy(ImVec2(0, 6));
  preview_checkbox(state, fields, preview);
  note_last_item_rect("qv-adjust-preview");
}

std::optional<std::string_view> canvas_preview_unavailable(const AppState& state, const json& fields) {
  if (state.gpu_canvas || !fields.is_object() || !fields.contains("__filter")) return std::nullopt;
  // Ticked over a canvas that goes on showing the document as it is, the box would say what is not so.
  if (!fields.contains("__adjust")) return i18n::tr("No preview: the CPU canvas does not preview filters");
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  // The product is formed in 64 bits: 70000 by 70000 is 4.9 billion, more than 32 bits hold. A
  // document of exactly the limit still has its preview.
  if (slot && slot->document && uint64_t{slot->document->width} * slot->document->height > kLargePreviewPixels)
    return i18n::tr("No preview: the CPU canvas previews documents up to 5 megapixels");
  return std::nullopt;
}

bool preview_checkbox(const AppState& state, json& fields, bool& on) {
  const std::optional<std::string_view> unavailable = canvas_preview_unavailable(state, fields);
  ImGui::BeginDisabled(unavailable.has_value());
  const bool changed = translated_checkbox(on, i18n::tr("Preview")).changed;
  ImGui::EndDisabled();
  // ImGui reports no hover for a disabled item without this flag, so the reason would never
  // appear.
  if (unavailable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", std::string(*unavailable).c_str());
  // Written only on a click, so a disabled box leaves the stored choice as it was.
  if (changed) fields["__preview"] = on;
  return changed;
}

}  // namespace qv::ui
