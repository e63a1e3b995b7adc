/*
 * Drives the box that bends a type layer's text and the picture of the outcome beside it. Opening
 * reads the active layer's warp into a JSON field map; each frame the body draws that map and
 * writes the edits back into it. The preview turns the same map into command parameters, runs the
 * command on a scratch engine and keeps the result in state.warp_text_preview until the
 * parameters, the document or its revision change. The map is all that the body and the preview
 * share, and the user's own document is not altered here.
 */
#include "ui/dialogs/warp_text/warp_text_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The styles in the order the box lists them, by the short names the command takes.
constexpr StaticChoice kStyles[] = {{"none", "None"},
                                    {"arc", "Arc"},
                                    {"arcLower", "Arc Lower"},
                                    {"arcUpper", "Arc Upper"},
                                    {"arch", "Arch"},
                                    {"bulge", "Bulge"},
                                    {"shellLower", "Shell Lower"},
                                    {"shellUpper", "Shell Upper"},
                                    {"flag", "Flag"},
                                    {"wave", "Wave"},
                                    {"fish", "Fish"},
                                    {"rise", "Rise"},
                                    {"fisheye", "Fish Eye"},
                                    {"inflate", "Inflate"},
                                    {"squeeze", "Squeeze"},
                                    {"twist", "Twist"}};

// Preview keys: apart from the Layer Style dialog's (bit 38 alone) and the transform's (bit 37 alone).
constexpr uint64_t kWarpTextPreviewKeyBase = (uint64_t{1} << 38) | (uint64_t{1} << 37);

// The stored name of a style the box lists: "warp" and the short name with its first letter raised
// ("arcLower" is stored "warpArcLower").
std::string psd_style_name(std::string_view name) {
  // The size test keeps an empty name from reading past the prefix, and only a lower-case ASCII
  // letter is raised: "none" gives "warpNone".
  std::string out = "warp";
  out += name;
  if (out.size() > 4 && out[4] >= 'a' && out[4] <= 'z') out[4] = static_cast<char>(out[4] - 'a' + 'A');
  return out;
}

// Walks from the active slot to its document and its active layer, giving null at the first that
// is missing. The id is written as soon as the layer is found, even when it holds no text, so
// callers go by the returned pointer. That pointer looks into the document's own layer and must
// not outlive it.
const doc::TextContent* active_text(const AppState& state, doc::LayerId* id) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !slot->active_layer_id) return nullptr;
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!layer) return nullptr;
  *id = layer->id;
  return std::get_if<doc::TextContent>(&layer->content);
}

// A field that is absent, of another type or not finite gives the fallback, so the clamp in
// percent_row never meets a NaN.
double number_or(const json& fields, const char* key, double fallback) {
  const auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : fallback;
}

std::string text_or(const json& fields, const char* key, std::string_view fallback) {
  const auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

// A slider row over a percentage field, written back every frame as a whole number.
void percent_row(json& fields, const char* key, std::string_view label) {
  float value = static_cast<float>(std::clamp(number_or(fields, key, 0), -100.0, 100.0));
  (void)labeled_slider_row(i18n::tr(label), value, ValueRange{-100, 100}, "%", {},
                           std::string("qv-warp-") + key);
  // Stored even when the slider was not touched: a bend of 12.5 becomes 13 on the first frame
  // drawn, as std::round takes halves away from zero.
  fields[key] = std::isfinite(value) ? std::round(double(value)) : 0.0;
}

}  // namespace

bool is_warp_text_dialog(const json& fields) {
  return fields.is_object() && fields.contains("__warpText");
}

std::optional<json> warp_text_dialog_fields(const AppState& state) {
  doc::LayerId layer = 0;
  const doc::TextContent* text = active_text(state, &layer);
  if (!text) return std::nullopt;
  json fields = {{"__command", "type.warpText"},
                 {"__label", "Warp Text"},
                 {"__warpText", true},
                 {"layer", layer},
                 {"style", "arc"},
                 {"bend", 50.0},
                 {"horizontalDistortion", 0.0},
                 {"verticalDistortion", 0.0},
                 {"orientation", "horizontal"}};
  if (text->warp) {
    // The layer's own warp, under the short name the box lists.
    std::string style = "none";
    // The stored name is compared with each listed style in its stored form; one that matches none
    // of them leaves the box at "none".
    for (const auto& [name, label] : kStyles)
      if (psd_style_name(name) == text->warp->style) style = std::string(name);
    fields["style"] = style;
    fields["bend"] = double(text->warp->value);
    fields["horizontalDistortion"] = double(text->warp->horizontal_distortion);
    fields["verticalDistortion"] = double(text->warp->vertical_distortion);
    fields["orientation"] = text->warp->horizontal ? "horizontal" : "vertical";
  }
  return fields;
}

std::optional<uint64_t> open_warp_text_dialog(AppState& state) {
  std::optional<json> fields = warp_text_dialog_fields(state);
  if (!fields) return std::nullopt;
  return push_dialog(state, DialogKind::Command, std::move(*fields));
}

void warp_text_dialog_body(json& fields) {
  // The writes below index by key, which the JSON library refuses on a string or an array, so
  // anything but an object is replaced by an empty one.
  if (!fields.is_object()) fields = json::object();
  // Where the dialog stands, for the clients that look at the canvas beside it.
  const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  note_widget_rect("qv-warp-text-dialog", RectF{at.x, at.y, at.x + size.x, at.y + size.y});
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(i18n::tr("Style")).c_str());
  ImGui::SameLine(110);
  (void)param_combo("warp-style", fields, "style", kStyles, 170);
  note_last_item_rect("qv-warp-style");
  // Read after the combo so that a style picked this frame takes effect on the rows at once.
  const bool none = text_or(fields, "style", "arc") == "none";
  // Without a style there is nothing to bend: the rows stay, unavailable.
  ImGui::BeginDisabled(none);
  // Any value but "vertical" counts as horizontal, and the write after the buttons stores one of
  // the two words in its place.
  bool horizontal = text_or(fields, "orientation", "horizontal") != "vertical";
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 110);
  if (ImGui::RadioButton(std::string(i18n::tr("Horizontal")).c_str(), horizontal)) horizontal = true;
  note_last_item_rect("qv-warp-horizontal");
  ImGui::SameLine();
  if (ImGui::RadioButton(std::string(i18n::tr("Vertical")).c_str(), !horizontal)) horizontal = false;
  note_last_item_rect("qv-warp-vertical");
  fields["orientation"] = horizontal ? "horizontal" : "vertical";
  ImGui::Dummy(ImVec2(0, 4));
  percent_row(fields, "bend", "Bend");
  ImGui::Dummy(ImVec2(0, 4));
  percent_row(fields, "horizontalDistortion", "Horizontal Distortion");
  percent_row(fields, "verticalDistortion", "Vertical Distortion");
  ImGui::EndDisabled();
  if (none) muted_label(i18n::tr("Choose a style to bend the text."));
}

std::pair<std::shared_ptr<const doc::Document>, uint64_t> warp_text_preview_document(AppState& state, size_t index) {
  WarpTextPreviewCache& cache = state.warp_text_preview;
  const auto dialog = std::find_if(state.dialogs.begin(), state.dialogs.end(),
                                   [](const OpenDialog& d) { return is_warp_text_dialog(d.fields); });
  const DialogTarget target =
      dialog == state.dialogs.end() ? DialogTarget{} : dialog_target(state, dialog->kind, dialog->fields);
  if (dialog == state.dialogs.end() || target.loss != TargetLoss::None || !target.slot) {
    // With the dialog or its target gone, the cached document is let go rather than held until the
    // next dialog.
    cache = {};
    return {};
  }
  // The warp shows on its own document's tab alone.
  if (*target.slot != index) return {};
  const engine::DocumentSlot* slot = &state.engine.slots[index];
  if (!slot->document) return {};
  const json params = dialog_fields_to_params(dialog->fields);
  // A rebuild copies the document and runs the command, so it happens only when one of the inputs
  // differs; the revision catches edits made to the document while the dialog is open.
  if (!cache.built || cache.params != params || cache.document_id != slot->document->id ||
      cache.revision != slot->revision) {
    // The very command OK runs, on an engine of its own over a copy: the canvas shows what OK leaves.
    engine::Engine scratch = engine::new_engine(state.engine.catalogue);
    engine::add_document(scratch, *slot->document);
    if (!scratch.active_document) scratch.active_document = 0;
    // The layer comes from the dialog's target rather than from the slot's current selection.
    if (engine::DocumentSlot* s = engine::active_slot(scratch)) s->active_layer_id = target.layer;
    const engine::CommandResult r = engine::execute_command_and_wait(scratch, "type.warpText", params);
    const engine::DocumentSlot* warped = engine::active_slot(scratch);
    // Counts across all dialogs and documents, so each rebuild gets a key not used before: the
    // first is the base plus 1, the second the base plus 2.
    static uint64_t previews = 0;
    cache.params = params;
    cache.document_id = slot->document->id;
    cache.revision = slot->revision;
    // Set for a refused command too: its null document is kept, and the command is not run again
    // every frame with the same fields.
    cache.built = true;
    cache.key = kWarpTextPreviewKeyBase + ++previews;
    // Shared ownership keeps the warped document alive after the scratch engine is destroyed at
    // the end of this block.
    cache.document = r && warped && warped->document ? warped->document : nullptr;
  }
  return {cache.document, cache.key};
}

}  // namespace qv::ui
