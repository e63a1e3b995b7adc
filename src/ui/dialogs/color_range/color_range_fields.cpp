/*
 * Keeps the dialog's settings as one JSON map and turns them into the parameters of the command.
 * The map opens with a full set of values, the dialog's rows edit it, and color_range_params reads
 * it defensively, so a broken entry falls back instead of failing. Samples arrive from clicks on
 * the preview and from presses on the canvas, both through add_color_range_sample, in whole
 * document pixels. The preview cache lives in the AppState, apart from the map, and is emptied
 * both on opening and on submitting.
 */
#include "ui/dialogs/color_range/color_range_fields.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "gpu/gl/texture.hpp"
#include "ui/dialogs/color_range/mode_flags.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

namespace {

using json = nlohmann::json;

// Integers and floats both count; a text such as "40" does not and gives the fallback.
double number_or(const json& fields, std::string_view key, double fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : fallback;
}

// Strict about the type: 1 or "true" gives the fallback.
bool bool_or(const json& fields, std::string_view key, bool fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Checks only that the entry is a list and returns a copy; what the list holds is passed on
// unexamined.
json list_or_empty(const json& fields, std::string_view key) {
  if (!fields.is_object()) return json::array();
  const auto it = fields.find(key);
  return it != fields.end() && it->is_array() ? *it : json::array();
}

std::string text_or(const json& fields, std::string_view key, std::string_view fallback) {
  if (!fields.is_object()) return std::string(fallback);
  const auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

// Empties the preview cache. The frame being built may have drawn its textures already (OK is taken
// after the dialog's body): they are deleted once that frame is on the screen, not under its drawing,
// which would bind a texture name that no longer exists.
void drop_color_range_preview(AppState& state) {
  const gpu::gl::ContextlessScope after_the_frame;
  state.color_range_preview.reset();
}

}  // namespace

// Keys that begin with "__" steer the dialog itself and are not copied by color_range_params. The
// numbers here are repeated as fallbacks there and in the slider rows, so a new default has to be
// changed in each place.
json color_range_opening_fields() {
  return {{"__colorRange", true},      {"select", "sampledColors"}, {"fuzziness", 40},     {"localized", false},
          {"range", 100},              {"toneFuzziness", 20},       {"shadowsLevel", 65},  {"highlightsLevel", 190},
          {"midtonesLow", 105},        {"midtonesHigh", 150},       {"invert", false},     {"points", json::array()},
          {"subtractPoints", json::array()}, {"__tool", "sample"},  {"__view", "selection"}};
}

bool is_color_range_dialog(const json& fields) { return bool_or(fields, "__colorRange", false); }

uint64_t open_color_range_dialog(AppState& state) {
  // The state has one cache for this dialog, so a new one must not start with the picture or the
  // error of the last.
  drop_color_range_preview(state);
  json fields = color_range_opening_fields();
  fields["__command"] = std::string(kColorRangeCommand);
  fields["__label"] = "Color Range";
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

// The parameters are built key by key, so a mode sends only what it uses: "reds" gives just
// "select", "invert" and the two point lists.
json color_range_params(const json& fields) {
  const std::string select = text_or(fields, "select", "sampledColors");
  json p = {{"select", select},
            {"invert", bool_or(fields, "invert", false)},
            {"points", list_or_empty(fields, "points")},
            {"subtractPoints", list_or_empty(fields, "subtractPoints")}};
  if (select == "sampledColors") {
    p["fuzziness"] = number_or(fields, "fuzziness", 40);
    // Localized clusters grow around the eyedropper's points: without a sample (the foreground
    // colour is used) there is nothing to grow from, and the command would refuse the whole selection.
    const bool localized =
        bool_or(fields, "localized", false) && (!p["points"].empty() || !p["subtractPoints"].empty());
    p["localized"] = localized;
    if (localized) p["range"] = number_or(fields, "range", 100);
  } else if (select == "shadows" || select == "midtones" || select == "highlights") {
    // Sent under the same name as the sampled mode's value, though the dialog keeps the two apart.
    p["fuzziness"] = number_or(fields, "toneFuzziness", 20);
    if (select == "shadows") p["tonalRange"] = number_or(fields, "shadowsLevel", 65);
    else if (select == "highlights") p["tonalRange"] = number_or(fields, "highlightsLevel", 190);
    else {
      const double lo = number_or(fields, "midtonesLow", 105), hi = number_or(fields, "midtonesHigh", 150);
      // From 160 and to 150 goes out as [150, 160].
      p["tonalRange"] = json::array({std::min(lo, hi), std::max(lo, hi)});
    }
  }
  return p;
}

void add_color_range_sample(const AppState& state, json& fields, std::array<double, 2> position, const KeyMods& mods) {
  // Clamped to the document the dialog samples, whichever tab is shown.
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  // Leaves before the map is touched, so a press without a document does not even repair a
  // malformed list.
  if (!slot || !slot->document) return;
  // A width of 800 allows 0 to 799. Counting a size of 0 as 1 keeps the upper bound at 0, as
  // std::clamp must not get one below the lower.
  const double w = std::max<double>(slot->document->width, 1), h = std::max<double>(slot->document->height, 1);
  // std::clamp would let a NaN through, so it becomes 0 first; an infinite value ends at the
  // nearer edge.
  const auto clamped = [](double v, double hi) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, hi - 1); };
  const json sample = json::array({clamped(position[0], w), clamped(position[1], h)});
  if (!fields.is_object()) fields = json::object();
  const auto append = [&](const char* key) {
    json& list = fields[key];
    if (!list.is_array()) list = json::array();
    list.push_back(sample);
  };
  // The modifier keys win over the chosen tool, and Shift wins over Alt when both are held.
  const std::string tool = text_or(fields, "__tool", "sample");
  if (mods.shift) append("points");
  else if (mods.alt) append("subtractPoints");
  else if (tool == "subtract") append("subtractPoints");
  else if (tool == "add") append("points");
  else {
    // A list of one pair, such as [[12, 30]]. The subtracted points are emptied with it, or old
    // exclusions would still apply to the fresh sample.
    fields["points"] = json::array({sample});
    fields["subtractPoints"] = json::array();
  }
}

namespace {

// The first open Color Range dialog while it samples colours (Sampled Colors), else null.
template <class State>
auto* sampling_color_range(State& state) {
  // Both conditions are in one search, so a Color Range dialog in another mode is passed over for
  // a later one that samples. The pointer leads into state.dialogs and must not be kept across a
  // change to that list.
  const auto dialog = std::find_if(state.dialogs.begin(), state.dialogs.end(), [](const OpenDialog& d) {
    return d.kind == DialogKind::Command && is_color_range_dialog(d.fields) && color_range_mode_flags(&d.fields).sampled;
  });
  return dialog == state.dialogs.end() ? nullptr : &*dialog;
}

}  // namespace

// An empty answer from canvas_pick_held means nothing holds the press back. `held` is its text
// buffer, reused from call to call.
bool color_range_samples_on(const AppState& state, size_t index) {
  const OpenDialog* dialog = sampling_color_range(state);
  thread_local std::string held;
  return dialog && canvas_pick_held(state, *dialog, index, held).empty();
}

// A held press still returns true, so that the tool under the pointer does not act on it. An
// accepted one at (12.7, 30.2) is stored as [12, 30].
bool color_range_canvas_press(AppState& state, size_t index, std::array<double, 2> at, const KeyMods& mods) {
  OpenDialog* dialog = sampling_color_range(state);
  if (!dialog) return false;
  thread_local std::string held;
  if (!canvas_pick_held(state, *dialog, index, held).empty()) {
    show_tool_hint(state, held, true);
    return true;
  }
  // The pixel the point lies in, as the preview's click gives the middle of the pixels it stands for.
  add_color_range_sample(state, dialog->fields, {std::floor(at[0]), std::floor(at[1])}, mods);
  return true;
}

void set_color_range_preview_error(AppState& state, std::optional<std::string> error) {
  if (!state.color_range_preview) return;
  std::optional<std::string>& stored = state.color_range_preview->error;
  // A failing picture is tried again on every frame; this comparison keeps the same text from
  // being logged each time.
  if (stored == error) return;
  if (error) spdlog::warn("Color Range preview: {}", *error);
  stored = std::move(error);
}

// The parameters come from the map afresh, with samples in document pixels, not from the reduced
// positions the preview works with.
base::expected<json, std::string> color_range_submit(AppState& state, const json& fields) {
  drop_color_range_preview(state);
  return run_ui_command(state, kColorRangeCommand, color_range_params(fields));
}

}  // namespace qv::ui
