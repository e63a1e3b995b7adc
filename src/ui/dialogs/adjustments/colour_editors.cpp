// The colour-mixing branches of the adjustment editor: Black & White, Photo Filter, Color Balance,
// Channel Mixer and Selective Color. Each reads its keys from the parameter object every frame and
// writes only what the user changed.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/adjust/adjust_params.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui::adjust_rows {

using nlohmann::json;

namespace {

// The state index under the editor's `part`, `fallback` when none is stored.
int64_t stored_index(uint64_t editor, std::string_view part, int64_t fallback) {
  // ImGui's storage belongs to the current window and holds plain ints, so reads and writes must
  // happen in the same window. What comes back may not fit the list now shown, so each caller
  // brings it into range before indexing with it.
  return ImGui::GetStateStorage()->GetInt(state_key(editor, part), static_cast<int>(fallback));
}
void store_index(uint64_t editor, std::string_view part, int64_t index) {
  ImGui::GetStateStorage()->SetInt(state_key(editor, part), static_cast<int>(index));
}

// A boolean key's checkbox (`fallback` when the key holds no boolean): the toggled value written.
AdjustEditResult key_checkbox(json& params, const char* key, bool fallback, std::string_view label, uint64_t editor) {
  bool on = flag_or(params, key, fallback);
  const bool toggled = translated_checkbox(on, i18n::tr(label)).changed;
  note_last_item_rect(adjust_salt(editor, key));
  if (!toggled) return {};
  // The key is written only on a toggle: a parameter object without it shows the fallback and
  // stays without it.
  params[key] = on;
  // A click is a complete edit with no drag to wait for, so it counts as changed and committed at
  // once.
  return {true, true};
}

// ---------------------------------------------------------------- Black & White

struct MixSlider {
  const char* key;
  std::string_view label;
  float fallback;
  Rgba8 track;
};
constexpr std::array<float, 3> kDefaultTint{0.882f, 0.827f, 0.702f};

}  // namespace

// The sign is taken from the rounded number, so 12.6 gives "+13%", -3.2 gives "-3%", and both 0
// and -0.4 give "+0%". The clamp to a billion either way keeps lround's result inside a 32-bit
// long.
std::string signed_percent_text(float v) {
  if (!std::isfinite(v)) return "--%";
  const long whole = std::lround(std::clamp(v, -1e9f, 1e9f));
  return (whole < 0 ? "" : "+") + std::to_string(whole) + "%";
}

AdjustEditResult black_white_editor(json& params, const AdjustEditorContext& context) {
  static const MixSlider kSliders[] = {
      {"reds", "Reds", 40, rgb(0xe63232)},    {"yellows", "Yellows", 60, rgb(0xebd728)},
      {"greens", "Greens", 40, rgb(0x32c846)}, {"cyans", "Cyans", 60, rgb(0x28c8dc)},
      {"blues", "Blues", 20, rgb(0x325aeb)},   {"magentas", "Magentas", 80, rgb(0xdc32d2)},
  };
  AdjustEditResult result;
  for (const MixSlider& s : kSliders) {
    // std::clamp passes NaN through because both its comparisons are false, hence the separate
    // test below. An out-of-range stored value is only shown clamped; the parameter itself stays
    // as it is until the slider changes.
    float value = std::clamp(number_or(params, s.key, s.fallback), -200.0f, 300.0f);
    if (std::isnan(value)) value = s.fallback;
    const std::array<Rgba8, 2> track{rgb(0x000000), s.track};
    const AdjustEditResult edit = slider_edit(s.label, value, {-200, 300}, "%", track, context.id, s.key);
    // Whole percents are stored: a slider left at 41.6 writes 42.
    if (edit.changed) params[s.key] = json_number(std::round(value));
    result |= edit;
  }
  ImGui::Dummy(ImVec2(0, 2));
  // Tint row: the switch, its colour (usable only while tinting) and the mix's defaults.
  result |= key_checkbox(params, "tint", false, "Tint", context.id);
  // Read again after the checkbox, so switching the tint on makes the colour button usable in the
  // same frame.
  const bool tint = flag_or(params, "tint", false);
  ImGui::SameLine();
  std::array<float, 3> colour = json_get_rgb(params, "tintColor", kDefaultTint);
  if (rgb_color_button(colour, context.id, "tintColor", tint)) {
    params["tintColor"] = hex_rgb(colour);
    result = {true, true};
  }
  ImGui::SameLine();
  const ThemePalette& p = theme_palette();
  const bool reset = sized_button(i18n::tr("Default"), 0, p.control_fill, p.text, false).clicked;
  note_last_item_rect(adjust_salt(context.id, "default"));
  if (reset) {
    // Only the six mix values go back to their fallbacks; the tint switch and its colour stay. The
    // sliders above have already been drawn, so they show the new values from the next frame.
    for (const MixSlider& s : kSliders) params[s.key] = json_number(s.fallback);
    result = {true, true};
  }
  return result;
}

// ---------------------------------------------------------------- Photo Filter

AdjustEditResult photo_filter_editor(json& params, const AdjustEditorContext& context) {
  // The table must hold at least one preset, because front() below supplies the colour used when
  // the parameter has none.
  const std::span<const commands::PhotoFilterPreset> presets = commands::photo_filter_presets();
  const auto preset_rgb = [](const commands::PhotoFilterPreset& f) {
    return std::array<float, 3>{f.rgb[0] / 255.0f, f.rgb[1] / 255.0f, f.rgb[2] / 255.0f};
  };
  std::array<float, 3> colour = json_get_rgb(params, "color", preset_rgb(presets.front()));
  // The preset shown is the first whose colour writes the same, however the colour was set.
  const auto match = [&](const std::array<float, 3>& c) -> const commands::PhotoFilterPreset* {
    // Comparing the written hex text rather than the floats lets a colour match whenever it rounds
    // to the same bytes as the preset.
    const std::string hex = hex_rgb(c);
    for (const commands::PhotoFilterPreset& f : presets)
      if (hex_rgb(preset_rgb(f)) == hex) return &f;
    return nullptr;
  };
  const commands::PhotoFilterPreset* matched = match(colour);
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID custom_key = state_key(context.id, "custom");
  // The stored flag wins over the match once it exists; only the first frame derives it from the
  // colour. Someone who chose the Color row therefore stays there even when the picked colour
  // happens to equal a preset. Switching between the rows alone writes no parameter.
  bool custom = memory->GetBool(custom_key, matched == nullptr);
  AdjustEditResult result;

  // Preset row.
  if (ImGui::RadioButton(std::string(i18n::tr("Filter:")).c_str(), !custom)) custom = false;
  note_last_item_rect(adjust_salt(context.id, "filter-radio"));
  ImGui::SameLine();
  // The choices and the combo's name are kept from frame to frame: the editor is drawn on every frame.
  static thread_local std::vector<StaticChoice> choices;
  static thread_local std::string salt;
  choices.clear();
  // Without this entry the combo would have no choice for the current value when the colour equals
  // no preset.
  if (!matched) choices.emplace_back("custom", "Custom");
  for (const commands::PhotoFilterPreset& f : presets) choices.emplace_back(f.id, f.label);
  std::string_view current = matched ? matched->id : std::string_view("custom");
  // An ImGuiID has 32 bits, at most ten digits, so sixteen characters are enough and the
  // conversion cannot run out of room.
  std::array<char, 16> digits{};
  char* digits_end = std::to_chars(digits.data(), digits.data() + digits.size(), custom_key).ptr;
  // The editor's own key starts the name, so two open editors get different combos: a key of 1234
  // gives "1234-filter".
  salt.assign(digits.data(), static_cast<size_t>(digits_end - digits.data())).append("-filter");
  const ImVec2 combo_at = ImGui::GetCursorScreenPos();
  // The rectangle is worked out before the combo is drawn, from the cursor and the frame height.
  // Its width of 170 has to stay equal to the width passed to the combo below.
  note_widget_rect(adjust_salt(context.id, "filter"),
                   {combo_at.x, combo_at.y, combo_at.x + 170, combo_at.y + ImGui::GetFrameHeight()});
  ImGui::BeginDisabled(custom);
  const bool picked = choice_combo_static(salt, current, choices, 170);
  ImGui::EndDisabled();
  if (picked && !custom)
    for (const commands::PhotoFilterPreset& f : presets)
      if (f.id == current) {
        // The local colour is updated along with the parameter so that the colour button further
        // down shows the preset in this frame. A picked id that belongs to no preset writes
        // nothing.
        colour = preset_rgb(f);
        params["color"] = hex_rgb(colour);
        result = {true, true};
      }

  // Colour row.
  if (ImGui::RadioButton(std::string(i18n::tr("Color:")).c_str(), custom)) custom = true;
  note_last_item_rect(adjust_salt(context.id, "color-radio"));
  ImGui::SameLine();
  if (rgb_color_button(colour, context.id, "color", custom)) {
    params["color"] = hex_rgb(colour);
    result = {true, true};
  }
  // Stored last, after both radio buttons have had their say; the next frame starts from this
  // choice.
  memory->SetBool(custom_key, custom);

  static constexpr AdjustSliderSpec kDensity[] = {{"density", "Density", 0, 100, 25, "%"}};
  result |= adjustment_slider_rows(params, kDensity, context);
  result |= key_checkbox(params, "preserveLuminosity", true, "Preserve Luminosity", context.id);
  return result;
}

// ---------------------------------------------------------------- Color Balance

AdjustEditResult color_balance_editor(json& params, const AdjustEditorContext& context) {
  static constexpr const char* kTones[] = {"shadows", "midtones", "highlights"};
  static constexpr std::string_view kToneLabels[] = {"Shadows", "Midtones", "Highlights"};
  // Midtones is the tone shown first, and the clamp keeps a stored index inside the three-entry
  // tables.
  int64_t tone = std::clamp<int64_t>(stored_index(context.id, "tone", 1), 0, 2);
  caption_label("Tone:");
  for (size_t i = 0; i < 3; ++i) {
    ImGui::SameLine();
    if (selectable_tab(i18n::tr(kToneLabels[i]), tone == static_cast<int64_t>(i)).clicked)
      tone = static_cast<int64_t>(i);
    note_last_item_rect(adjust_salt(context.id, kTones[i]));
  }
  store_index(context.id, "tone", tone);
  // Taken after the tabs, so a click on a tab already switches the rows below to that tone and no
  // slider writes into the previous one.
  const char* key = kTones[tone];
  const std::array<float, 4> read = json_get_f32x4_or(params, key, {0, 0, 0, 0});
  // The reader returns four numbers and a tone has three; the last is dropped and never written
  // back.
  std::array<float, 3> values{read[0], read[1], read[2]};

  struct Row {
    std::string_view label;
    Rgba8 from, to;
  };
  static const Row kRows[] = {
      {"Cyan  \u00b7  Red", rgb(0x00bed2), rgb(0xe12828)},
      {"Magenta  \u00b7  Green", rgb(0xd228be), rgb(0x28be3c)},
      {"Yellow  \u00b7  Blue", rgb(0xe6d21e), rgb(0x2850e6)},
  };
  AdjustEditResult result;
  for (size_t i = 0; i < 3; ++i) {
    const std::array<Rgba8, 2> track{kRows[i].from, kRows[i].to};
    // The tone is part of each slider's name, as in "shadows-0", so the same row under another
    // tone is a separate slider with its own state.
    result |= slider_edit(kRows[i].label, values[i], {-100, 100}, "", track, context.id,
                          std::string(key) + "-" + std::to_string(i));
  }
  // The three values are written together, and before the checkbox adds to the result: placed
  // after it, a mere toggle of Preserve Luminosity would rewrite the tone as well.
  if (result.changed) params[key] = whole_numbers(values);
  result |= key_checkbox(params, "preserveLuminosity", true, "Preserve Luminosity", context.id);
  return result;
}

// ---------------------------------------------------------------- Channel Mixer

AdjustEditResult channel_mixer_editor(json& params, const AdjustEditorContext& context) {
  const bool monochrome = flag_or(params, "monochrome", false);
  static constexpr ValueChoice kColour[] = {{0, "Red"}, {1, "Green"}, {2, "Blue"}};
  static constexpr ValueChoice kGray[] = {{0, "Gray"}};
  const std::span<const ValueChoice> choices = monochrome ? std::span<const ValueChoice>(kGray) : std::span<const ValueChoice>(kColour);
  int64_t output = stored_index(context.id, "output", 0);
  // Monochrome has a single choice, so a stored 2 (Blue) becomes 0 there. That 0 is stored again
  // below, and leaving monochrome therefore lands on Red.
  if (output < 0 || output >= static_cast<int64_t>(choices.size())) output = 0;
  caption_label("Output Channel:");
  ImGui::SameLine();
  const AdjustSalt combo = adjust_salt(context.id, "output");
  const ImVec2 combo_at = ImGui::GetCursorScreenPos();
  note_widget_rect(combo, {combo_at.x, combo_at.y, combo_at.x + 110, combo_at.y + ImGui::GetFrameHeight()});
  (void)choice_combo_value(combo, output, choices, 110);
  store_index(context.id, "output", output);

  static constexpr const char* kRowKeys[] = {"red", "green", "blue"};
  // By default each output takes 100 % of its own source and nothing else, which leaves the image
  // unchanged.
  static constexpr std::array<float, 4> kRowDefaults[] = {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}};
  const char* key = monochrome ? "gray" : kRowKeys[output];
  // A missing grey row falls back to the red row, and that in turn to 40, 40, 20, 0.
  std::array<float, 4> mix = monochrome ? json_get_f32x4_or(params, "gray", json_get_f32x4_or(params, "red", {40, 40, 20, 0}))
                                        : json_get_f32x4_or(params, key, kRowDefaults[output]);

  struct Source {
    std::string_view label;
    Rgba8 to;
  };
  static const Source kSources[] = {{"Red", rgb(0xe13232)}, {"Green", rgb(0x32be46)}, {"Blue", rgb(0x3c64eb)}};
  AdjustEditResult result;
  for (size_t i = 0; i < 3; ++i) {
    const std::array<Rgba8, 2> track{rgb(0x000000), kSources[i].to};
    result |= slider_edit(kSources[i].label, mix[i], {-200, 200}, "%", track, context.id,
                          std::string(key) + "-" + std::to_string(i));
  }
  // Summed after the sliders, so it follows a drag in the same frame. The constant is left out. A
  // mix of 40, 40 and 20 shows "+100%" in the normal colour; anything above 100 turns to the
  // warning colour.
  const float total = mix[0] + mix[1] + mix[2];
  caption_label("Total:");
  ImGui::SameLine();
  const ThemePalette& p = theme_palette();
  colored_caption_label(total > 100 ? p.warning : p.text, signed_percent_text(total));
  note_last_item_rect(adjust_salt(context.id, "total"));
  result |= slider_edit("Constant", mix[3], {-200, 200}, "%", {}, context.id, std::string(key) + "-3");
  // This has to come before the Monochrome switch. After it, a toggle would also set the changed
  // flag, and the write would bring back the grey row that leaving monochrome has just erased.
  if (result.changed) params[key] = whole_numbers(mix);

  // A copy is toggled because the rows above were laid out for the old mode; the new one takes
  // effect on the next frame.
  bool on = monochrome;
  const bool toggled = translated_checkbox(on, i18n::tr("Monochrome")).changed;
  note_last_item_rect(adjust_salt(context.id, "monochrome"));
  if (toggled) {
    params["monochrome"] = on;
    // Entering monochrome starts from the usual grey mix; leaving it drops the grey row.
    if (on) params["gray"] = whole_numbers(std::array<float, 4>{40, 40, 20, 0});
    else params.erase("gray");
    result = {true, true};
  }
  return result;
}

// ---------------------------------------------------------------- Selective Color

AdjustEditResult selective_color_editor(json& params, const AdjustEditorContext& context) {
  // The order must match the numbers in kRanges: the combo's value is used directly as the index
  // into these keys.
  static constexpr const char* kRangeKeys[] = {"reds",     "yellows", "greens",   "cyans", "blues",
                                               "magentas", "whites",  "neutrals", "blacks"};
  static constexpr ValueChoice kRanges[] = {{0, "Reds"},     {1, "Yellows"}, {2, "Greens"},
                                            {3, "Cyans"},    {4, "Blues"},   {5, "Magentas"},
                                            {6, "Whites"},   {7, "Neutrals"}, {8, "Blacks"}};
  int64_t range = stored_index(context.id, "selc-range", 0);
  if (range < 0 || range > 8) range = 0;
  caption_label("Colors");
  ImGui::SameLine();
  // The combo is named after the layer when there is one; a layer of 0 counts as none and the
  // editor's id stands in.
  const std::string combo = "selc-colors-" + std::to_string(context.layer ? context.layer : context.id);
  const ImVec2 combo_at = ImGui::GetCursorScreenPos();
  note_widget_rect(adjust_salt(context.id, "selc-colors"),
                   {combo_at.x, combo_at.y, combo_at.x + 150, combo_at.y + ImGui::GetFrameHeight()});
  (void)choice_combo_value(combo, range, kRanges, 150);
  store_index(context.id, "selc-range", range);
  ImGui::Dummy(ImVec2(0, 4));

  // Chosen after the combo, so a newly picked range is read and edited in this same frame.
  const char* key = kRangeKeys[range];
  std::array<float, 4> inks = json_get_f32x4_or(params, key, {0, 0, 0, 0});
  static constexpr std::string_view kInks[] = {"Cyan", "Magenta", "Yellow", "Black"};
  AdjustEditResult result;
  for (size_t i = 0; i < 4; ++i)
    result |= slider_edit(kInks[i], inks[i], {-100, 100}, "%", {}, context.id, std::string(key) + "-" + std::to_string(i));
  // The whole range is written: a malformed array (not four numbers) becomes four well-formed ones.
  if (result.changed) params[key] = whole_numbers(inks);
  ImGui::Dummy(ImVec2(0, 4));

  const auto method_it = params.find("method");
  // A missing or non-string method reads as relative. Any other unknown text selects neither
  // button, and a click on either then writes it.
  const std::string method = method_it != params.end() && method_it->is_string() ? method_it->get<std::string>() : "relative";
  for (const auto& [value, label] : {std::pair{"relative", "Relative"}, std::pair{"absolute", "Absolute"}}) {
    if (value != std::string_view("relative")) ImGui::SameLine();
    const bool clicked = ImGui::RadioButton(std::string(i18n::tr(label)).c_str(), method == value);
    note_last_item_rect(adjust_salt(context.id, value));
    // Clicking the button that is already selected reports no edit, so it causes no needless
    // change.
    if (clicked && method != value) {
      params["method"] = value;
      result = {true, true};
    }
  }
  return result;
}

}  // namespace qv::ui::adjust_rows
