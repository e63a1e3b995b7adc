/*
 * Sends brush edits to the engine as commands and converts brush-related values to and from text
 * and JSON. An edit travels as the difference between the settings before and after it, with a
 * coalesce key from the gesture counter kept in the application state; the shorter
 * apply_brush_settings reads the pointer and keyboard from ImGui and forwards to the longer one. A
 * new preset is sent whole under the first free numbered name. The JSON readers turn a name into
 * an enumerator by its position in a table, so the order of those tables matters.
 */
#include "ui/tools/brush.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

#include "i18n/i18n.hpp"
#include "i18n/phrase.hpp"
#include "paint/brush_settings_json.hpp"
#include "paint/brush_state.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui {

void apply_brush_settings(AppState& state, const paint::BrushSettings& before, const paint::BrushSettings& after,
                          BrushPointerFrame pointer) {
  BrushGestureCounter& gesture = state.brush_panels.gesture;
  // This runs before the equality test so that the counter also sees frames and presses in which
  // no setting changed.
  gesture.on_frame(pointer.frame, pointer.pressed, pointer.typing);
  if (before == after) return;
  const auto fail = [&](i18n::Phrase text) { show_tool_hint(state, std::move(text), true); };
  nlohmann::json patch = paint::brush_settings_diff(before, after);
  if (patch.is_null()) {
    // A number that is not finite would make the engine's brush unwritable: it is not sent.
    fail(i18n::phrase("The brush was not changed: a value is not a finite number"));
    // A refused change is still reported to the counter, just as a sent one is.
    gesture.after_change(pointer.held || pointer.typing != 0);
    return;
  }
  // Settings can compare unequal and still yield an empty difference; then no command is sent and
  // the counter is not told of a change.
  if (patch.empty()) return;
  // The key is read before after_change runs, so the command carries the key that held when the
  // edit was made.
  UiCommandOutcome a =
      run_ui_command(state, "tools.setBrush", {{"brush", std::move(patch)}, {"coalesce", gesture.coalesce_key()}});
  if (!a) show_tool_hint(state, a.error(), true);
  gesture.after_change(pointer.held || pointer.typing != 0);
}

void apply_brush_settings(AppState& state, const paint::BrushSettings& before, const paint::BrushSettings& after) {
  BrushPointerFrame pointer;
  // Without an ImGui context the queries below cannot be made, and the pointer frame keeps its
  // defaults.
  if (ImGui::GetCurrentContext()) {
    // The clamp keeps a negative count from wrapping to a huge unsigned number.
    pointer.frame = static_cast<uint64_t>(std::max(0, ImGui::GetFrameCount()));
    for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) pointer.pressed = pointer.pressed || ImGui::IsMouseClicked(b);
    pointer.held = ImGui::IsAnyMouseDown();
    // The active widget's id counts as typing only while ImGui wants text input, so dragging a
    // slider leaves this field alone.
    if (ImGui::GetIO().WantTextInput) pointer.typing = ImGui::GetActiveID();
  }
  apply_brush_settings(state, before, after, pointer);
}

// Gives the size as a whole number: 12.5 becomes "13" and -0.4 becomes "0".
std::string brush_size_label(float size) {
  if (std::isnan(size)) return "0";
  const double r = std::round(static_cast<double>(size));  // halves away from zero
  // The bound is 2^63, which a double holds exactly although int64_t ends one below it. Casting a
  // value at or past it would be undefined, so such sizes, infinity included, take the nearest
  // limit.
  if (r >= 9.2233720368547758e18) return std::to_string(std::numeric_limits<int64_t>::max());
  if (r <= -9.2233720368547758e18) return std::to_string(std::numeric_limits<int64_t>::min());
  return std::to_string(static_cast<int64_t>(r));
}

std::string new_brush_name(std::span<const paint::BrushPreset> presets) {
  // With "Brush 1" and "Brush 3" taken the answer is "Brush 2". The loop ends because a finite
  // list cannot hold every number.
  for (uint64_t n = 1;; ++n) {
    std::string name = "Brush " + std::to_string(n);
    if (std::none_of(presets.begin(), presets.end(), [&](const paint::BrushPreset& p) { return p.name == name; }))
      return name;
  }
}

void create_brush_preset_from_settings(AppState& state, const paint::BrushSettings& settings) {
  const auto fail = [&](const std::string& text) { show_tool_hint(state, text, true); };
  // A null in place of a number would make the whole stored preset unreadable: refuse it here.
  if (auto text = paint::brush_settings_to_json_text(settings); !text) return fail(std::move(text.error()));
  nlohmann::json request = {{"name", new_brush_name(state.engine.brush_presets.presets)},
                            {"brush", paint::brush_settings_to_value(settings)}};
  if (CommandAnswer a = run_ui_command(state, "brush.presets.save", std::move(request)); !a) fail(std::move(a.error()));
}

void dynamic_to_json_text(const paint::Dynamic& d, base::PrettyJsonWriter& out) {
  out.begin_object();
  out.key("jitter");
  // JSON has no infinity or NaN, so such a value is written as null.
  std::isfinite(d.jitter) ? out.f32(d.jitter) : out.null();
  out.string_field("control", d.control);
  out.u64_field("fadeSteps", d.fade_steps);
  out.key("minimum");
  std::isfinite(d.minimum) ? out.f32(d.minimum) : out.null();
  out.end_object();
}

// The names stand in the same order as the entries of texture_mode_choices; a change to one table
// needs the same change in the other.
std::span<const std::string_view> texture_mode_names() {
  static constexpr std::array<std::string_view, 10> kNames = {"multiply",   "subtract",   "darken",  "overlay",
                                                              "colorDodge", "colorBurn",  "linearBurn", "hardMix",
                                                              "linearHeight", "height"};
  return kNames;
}

std::span<const std::pair<TextureMode, std::string_view>> texture_mode_choices() {
  using enum TextureMode;
  static constexpr std::array<std::pair<TextureMode, std::string_view>, 10> kChoices = {{
      {Multiply, "Multiply"},
      {Subtract, "Subtract"},
      {Darken, "Darken"},
      {Overlay, "Overlay"},
      {ColorDodge, "Color Dodge"},
      {ColorBurn, "Color Burn"},
      {LinearBurn, "Linear Burn"},
      {HardMix, "Hard Mix"},
      {LinearHeight, "Linear Height"},
      {Height, "Height"},
  }};
  return kChoices;
}

void texture_mode_to_json_text(size_t mode, base::PrettyJsonWriter& out) {
  const auto names = texture_mode_names();
  // An index past the end writes the last name: 12 is clamped to 9 and gives "height".
  out.string(names[std::min(mode, names.size() - 1)]);
}

base::JsonResult<BrushesView> brushes_view_from_json(const nlohmann::json& value) {
  static constexpr std::array<std::string_view, 2> kNames = {"list", "grid"};
  auto i = base::read_unit_variant(base::tree_value(value), kNames);
  if (!i) return base::unexpected(std::move(i.error()));
  // The index is cast straight to the enum, so kNames has to follow the order of the enumerators'
  // values.
  return static_cast<BrushesView>(*i);
}

base::JsonResult<raster::ColorMode> color_mode_from_json(const nlohmann::json& value) {
  // Position is the value here as well: "Cmyk" yields 4, and inserting a name in the middle would
  // shift those after it.
  static constexpr std::array<std::string_view, 8> kNames = {"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                                             "Cmyk",   "Lab",       "Multichannel", "Duotone"};
  auto i = base::read_unit_variant(base::tree_value(value), kNames);
  if (!i) return base::unexpected(std::move(i.error()));
  return static_cast<raster::ColorMode>(*i);
}

}  // namespace qv::ui
