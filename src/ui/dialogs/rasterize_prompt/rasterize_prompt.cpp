/*
 * Draws the rasterize warning and carries out its OK. Submitting validates the prompt's kind and
 * layer, runs the kind's command on that layer, and then replays the stopped click as a press and
 * a release on the canvas. Failures before or in the command are returned as errors; after it has
 * succeeded, anything that prevents the replay only leaves "painted" false. The replay depends on
 * the engine's active layer, so that is checked again after the command.
 */
#include "ui/dialogs/rasterize_prompt/rasterize_prompt.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "base/text.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/rasterize_prompt.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The position in kToolTable is cast straight to Tool, so the table must keep the order of the
// enumeration.
std::optional<Tool> tool_named(std::string_view name) {
  for (size_t i = 0; i < kToolCount; ++i)
    if (base::ascii_iequal(kToolTable[i].name, name)) return static_cast<Tool>(i);
  return std::nullopt;
}

// The active document's slot and its revision, to tell whether the replay changed anything.
std::optional<std::pair<uint64_t, uint64_t>> active_revision(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot) return std::nullopt;
  // The id is compared along with the revision, so equal revision numbers of two documents are not
  // taken for the same state. A slot without a document counts as id 0.
  return std::pair{slot->document ? slot->document->id : 0, slot->revision};
}

}  // namespace

void rasterize_prompt_body(const json& fields) {
  const ThemePalette& pal = theme_palette();
  const auto m = fields.is_object() ? fields.find("message") : fields.end();
  // The stored message is the English of the layer's kind; it reads in the interface's language.
  const std::string message(
      i18n::tr(fields.is_object() && m != fields.end() && m->is_string()
                   ? m->get_ref<const std::string&>()
                   : std::string_view("This layer must be rasterized before proceeding.")));
  constexpr float kCell = 32, kIcon = 30, kGap = 12, kText = 13;
  // Taken before the Dummy, which reserves the cell and moves the cursor on; the icon is then
  // painted into that cell, inset by (32 - 30) / 2 = 1.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kCell, kCell));
  paint_icon("triangle-alert", at.x + (kCell - kIcon) / 2, at.y + (kCell - kIcon) / 2, kIcon, pal.warning);
  ImGui::SameLine(0, kGap);
  // The message wraps at what is left of the row; the icon keeps its size however long it is.
  ImFont* font = interface_font(InterfaceFont::Proportional);
  // A wrap width of zero would turn wrapping off in Dear ImGui, so a row with no room left still
  // gets 1.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 extent = font->CalcTextSizeA(kText, FLT_MAX, wrap, message.data(), message.data() + message.size());
  const ImVec2 text_at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(font, kText, text_at, toolkit_colour(pal.text), message.data(),
                                      message.data() + message.size(), wrap);
  // Text added to the draw list takes no room in the layout. This Dummy reserves the measured size
  // and also becomes the last item, whose rectangle is noted next.
  ImGui::Dummy(ImVec2(std::min(extent.x, wrap), extent.y));
  note_last_item_rect("qv-rasterize-message");
}

base::expected<json, std::string> submit_rasterize_prompt(AppState& state, const json& fields) {
  // Null for an absent key or for fields that are not an object; the type of the value is left to
  // each caller to check.
  const auto text_at = [&](std::string_view key) -> const json* {
    if (!fields.is_object()) return nullptr;
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &*it;
  };
  const json* kind_text = text_at("__rasterize");
  const RasterizeKind* kind =
      kind_text && kind_text->is_string() ? find_rasterize_kind(kind_text->get_ref<const std::string&>()) : nullptr;
  if (!kind) return base::unexpected(std::string("not a rasterize prompt"));
  const json* layer_value = text_at("layer");
  // A negative or fractional layer is refused here, before anything has been run.
  if (!layer_value || !layer_value->is_number_unsigned()) return base::unexpected(std::string("the prompt has no layer"));
  const uint64_t layer = layer_value->get<uint64_t>();

  UiCommandOutcome rasterized = run_ui_command(state, kind->command, json{{"layer", layer}});
  if (!rasterized) return base::unexpected(std::move(rasterized.error()));
  json result{{"rasterized", *rasterized}, {"painted", false}};

  const json* tool_value = text_at("tool");
  const json* at = text_at("at");
  const std::optional<Tool> tool =
      tool_value && tool_value->is_string() ? tool_named(tool_value->get_ref<const std::string&>()) : std::nullopt;
  // Without a known tool and two numeric coordinates there is nothing to replay. That is still a
  // success, since the layer has been rasterized.
  if (!tool || !at || !at->is_array() || at->size() < 2 || !(*at)[0].is_number() || !(*at)[1].is_number())
    return result;
  // The tool is switched before the checks below, so it stays selected even when the rasterize is
  // still pending or the press is not replayed.
  state.ui.active_tool = static_cast<uint8_t>(*tool);
  // A rasterize left running as a job has not changed the layer yet: pressing now would only ask again.
  if (rasterized->is_object() && rasterized->value("pending", false)) return result;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const double x = (*at)[0].get<double>(), y = (*at)[1].get<double>();
  // The press names no layer, so the prompt's layer must still be the active one; otherwise the
  // replay could land on a different layer.
  if (!slot || slot->active_layer_id != layer || !std::isfinite(x) || !std::isfinite(y)) return result;
  float pressure = 1;
  if (at->size() >= 3 && (*at)[2].is_number()) {
    const double p = (*at)[2].get<double>();
    // Finiteness is tested first because clamping a NaN gives NaN back. A third entry of 1.7
    // becomes 1, -0.2 becomes 0, and a non-finite or absent one counts as full pressure.
    pressure = std::isfinite(p) ? static_cast<float>(std::clamp(p, 0.0, 1.0)) : 1.0f;
  }
  // Read after the rasterize, so the command's own change to the revision does not count as
  // painting.
  const auto before = active_revision(state);
  handle_canvas_pointer(state, {CanvasPointerEvent::Phase::Press, pressure, x, y}, PointerModifiers{});
  // The release at the same point ends the gesture, so the replay is a click without movement and
  // no stroke is left open.
  handle_canvas_pointer(state, {CanvasPointerEvent::Phase::Release, pressure, x, y}, PointerModifiers{});
  result["painted"] = active_revision(state) != before;
  return result;
}

}  // namespace qv::ui
