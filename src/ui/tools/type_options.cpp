/*
 * Draws the type tool's options row and carries its changes to the target text layer. Picks of
 * family, style, size and alignment are stored in the tool options and sent as a style patch
 * through apply_character_style, which does nothing without a target; anti-aliasing goes out as
 * "type.edit" instead. What the row shows for a target is read back from the document each frame,
 * with sizes multiplied by the layer's scale for display and divided by it when sent. The colour
 * swatch, the buttons that end a type edit and a row for one scratch disk are drawn here too.
 */
#include "ui/tools/type_options.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/text.hpp"
#include "color/color.hpp"
#include "doc/tree.hpp"
#include "edit/text_range.hpp"
#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/bar_item.hpp"
#include "ui/tools/font_pickers.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kSetStyle = "type.setStyle";

}  // namespace

// The result points into the active document and is not owned by the caller.
const doc::Layer* target_text_layer(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return nullptr;
  // A running edit decides alone: if its layer is not found in the active document or holds no
  // text, the result is null, with no fall back to the active layer.
  const std::optional<uint64_t> id = state.text_edit ? std::optional<uint64_t>(state.text_edit->layer) : slot->active_layer_id;
  if (!id) return nullptr;
  const doc::Layer* layer = doc::find_layer(*slot->document, *id);
  return layer && std::holds_alternative<doc::TextContent>(layer->content) ? layer : nullptr;
}

std::optional<std::pair<uint64_t, uint64_t>> type_edit_selection(const AppState& state, uint64_t layer) {
  if (!state.text_edit || state.text_edit->layer != layer) return std::nullopt;
  // The caret may stand on either side of the anchor: caret 2 with anchor 7 gives {2, 7}. A bare
  // caret gives two equal numbers rather than none, so callers compare them to tell whether
  // anything is selected.
  const uint64_t a = std::min(state.text_edit->caret, state.text_edit->anchor);
  const uint64_t b = std::max(state.text_edit->caret, state.text_edit->anchor);
  return std::pair{a, b};
}

std::optional<CaretStyles> caret_text_styles(const AppState& state) {
  const doc::Layer* layer = target_text_layer(state);
  if (!layer) return std::nullopt;
  const doc::TextContent& t = std::get<doc::TextContent>(layer->content);
  if (t.text.empty()) return std::nullopt;
  // Stays 0 without a selection, wherever the caret stands, which picks the first run.
  uint64_t at = 0;
  // Selections count characters while runs count bytes, so the start is converted first. In "éa"
  // character 1 begins at byte 2, as é takes two bytes in UTF-8.
  if (const auto sel = type_edit_selection(state, layer->id); sel && sel->first != sel->second)
    at = edit::byte_offset_of_char(t.text, sel->first);
  const std::vector<doc::TextRun> runs = doc::text_runs_for_text(t);
  // text_run_at answers 0 for an empty list too, so the list must be known to hold a run before it
  // is indexed.
  if (runs.empty()) return std::nullopt;
  CaretStyles out{runs[text_run_at(runs, at)].style, doc::ParagraphStyle{}};
  if (!t.paragraphs.empty()) {
    const std::vector<doc::ParagraphRun> paragraphs = doc::paragraph_runs_for_text(t);
    if (!paragraphs.empty()) out.paragraph = paragraphs[text_run_at(paragraphs, at)].style;
  }
  return out;
}

void apply_character_style(AppState& state, nlohmann::json style, std::optional<std::string> coalesce) {
  // Without a target text layer the change stays with the tool's options: nothing is sent.
  nlohmann::json params = nlohmann::json::object();
  if (state.text_edit) {
    params["layer"] = state.text_edit->layer;
    const uint64_t a = std::min(state.text_edit->caret, state.text_edit->anchor);
    const uint64_t b = std::max(state.text_edit->caret, state.text_edit->anchor);
    // Caret 9 with anchor 4 sends [4, 9]. A bare caret sends no range at all, which makes the
    // change apply to the whole text instead of to an empty stretch.
    if (a != b) params["range"] = nlohmann::json::array({a, b});
  } else if (const doc::Layer* layer = target_text_layer(state)) {
    params["layer"] = layer->id;
  } else {
    return;
  }
  params["style"] = std::move(style);
  if (coalesce) params["coalesce"] = std::move(*coalesce);
  (void)run_ui_command(state, kSetStyle, std::move(params));
}

uint8_t colour_component_byte(float component) {
  const float c = component > 0 ? std::min(component, 1.0f) : 0.0f;  // no number reads as 0
  // lround takes halves away from zero: 0.5 becomes 127.5 and then 128.
  return static_cast<uint8_t>(std::clamp(std::lround(c * 255.0f), 0L, 255L));
}

std::string hex_colour(std::array<uint8_t, 3> rgb) {
  // Exactly enough for "#", six digits and the closing zero byte; a byte never needs more than two
  // hexadecimal digits. {255, 128, 0} gives "#ff8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

void text_color_swatch(AppState& state, std::array<float, 3> colour) {
  const std::array<uint8_t, 3> bytes{colour_component_byte(colour[0]), colour_component_byte(colour[1]),
                                     colour_component_byte(colour[2])};
  // OpenPopup and BeginPopup must run under the same ID stack, or the popup opened by the click
  // would not be the one drawn below.
  ImGui::PushID("text-color-swatch");
  const bool registered = engine::find_command_spec(state.engine, kSetStyle) != nullptr;
  // Built from the rounded bytes, so the swatch and the picker start from the same colour that the
  // change test below compares with.
  ImVec4 shown(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f);
  ImGui::BeginDisabled(!registered);
  const bool open = ImGui::ColorButton("##swatch", shown, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip,
                                       ImVec2(22, 22));
  ImGui::EndDisabled();
  if (!registered) needs_command_tooltip(kSetStyle);
  note_last_item_rect("qv-text-color-swatch");
  if (open && registered) ImGui::OpenPopup("picker");
  if (ImGui::BeginPopup("picker")) {
    float rgb[3] = {shown.x, shown.y, shown.z};
    const bool changed = colour_picker_with_fields("##picker", rgb);
    note_last_item_rect("qv-text-color-picker");
    // One drag is one undo step: its key is the frame the drag began on, kept by the picker's widget
    // with the colour last applied, since the picker reports a change in every frame it is held.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID gesture = ImGui::GetID("gesture"), last = ImGui::GetID("last");
    // One int per colour, for storage that holds ints: {255, 128, 0} packs to 0xff8000.
    const auto packed = [](std::array<uint8_t, 3> c) { return (c[0] << 16) | (c[1] << 8) | c[2]; };
    // The item queries here and below speak of the last item drawn, so no other widget may come
    // between them and the picker.
    if (ImGui::IsItemActivated()) {
      memory->SetInt(gesture, ImGui::GetFrameCount());
      memory->SetInt(last, packed(bytes));
    }
    const std::array<uint8_t, 3> picked{colour_component_byte(rgb[0]), colour_component_byte(rgb[1]),
                                        colour_component_byte(rgb[2])};
    // Compared as bytes, so a held picker that reports the same colour again, or moves by less
    // than one byte step, sends nothing. Before a first drag has stored a colour, the present one
    // stands in.
    if (changed && packed(picked) != memory->GetInt(last, packed(bytes))) {
      memory->SetInt(last, packed(picked));
      std::optional<std::string> key;
      // A drag begun on frame 812 sends each of its changes with "text-color:812". A change that
      // arrives while the picker is not held goes without a key.
      if (ImGui::IsItemActive()) key = "text-color:" + std::to_string(memory->GetInt(gesture));
      apply_character_style(state, nlohmann::json{{"color", hex_colour(picked)}}, std::move(key));
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}


float text_layer_scale(const AppState& state) {
  const doc::Layer* layer = target_text_layer(state);
  if (!layer) return 1.0f;
  const auto& m = std::get<doc::TextContent>(layer->content).transform.m;
  // The determinant is the factor for areas, so its root is a mean factor for lengths: stretching
  // by 2 and 8 gives 16 and then 4. A plain turn gives 1, and fabs makes a mirrored layer count
  // like an unmirrored one.
  const double scale = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
  // The fallback to 1 also keeps type_options_bar from dividing by zero or by a vanishing scale
  // when it sends a size.
  if (!std::isfinite(scale) || scale <= 0.001) return 1.0f;
  return static_cast<float>(scale);
}

void type_options_bar(AppState& state) {
  ToolOptions& o = state.ui.tool_options;
  const doc::Layer* layer = target_text_layer(state);
  const doc::TextContent* text = layer ? &std::get<doc::TextContent>(layer->content) : nullptr;
  // The 0 for no target is never sent: both commands that use this id are run only when `text` is
  // set.
  const uint64_t layer_id = layer ? layer->id : 0;
  const float scale = text_layer_scale(state);

  // 1. Orientation: the command that turns the target the other way.
  const bool vertical = text && text->orientation == doc::TextOrientation::Vertical;
  // Names the opposite of the present orientation; without a target that is the vertical command.
  const std::string_view turn = vertical ? "type.orientation.horizontal" : "type.orientation.vertical";
  const bool can_turn = engine::find_command_spec(state.engine, turn) != nullptr;
  ImGui::BeginDisabled(!can_turn);
  const Response orient = bar_item(24, [&] { return icon_toggle_button("text-cursor", 24, false, "Toggle text orientation"); });
  ImGui::EndDisabled();
  note_widget_rect("qv-type-orientation", orient.rect);
  if (!can_turn) {
    // ImGui does not by default report a disabled item as hovered, so the pointer is tested
    // against the button's rectangle by hand.
    const ImVec2 p = ImGui::GetIO().MousePos;
    if (p.x >= orient.rect.x0 && p.x < orient.rect.x1 && p.y >= orient.rect.y0 && p.y < orient.rect.y1)
      ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", turn}}).c_str());
  }
  if (orient.clicked && can_turn && text) (void)run_ui_command(state, turn, nlohmann::json{{"layer", layer_id}});

  // 2–3. The family and style the next text gets, or the target's.
  // The target's family and style are those at its caret (the first selected character), as the
  // Character panel shows them.
  const std::optional<CaretStyles> caret = caret_text_styles(state);
  std::string family = o.type_font, style = o.type_style;
  if (text) {
    // An empty family in the caret's run falls back to the layer's own, and an empty style on the
    // next line to "Regular". Text without caret styles, such as an empty layer, takes the same
    // fallbacks.
    family = caret && !caret->character.font_family.empty() ? caret->character.font_family : text->font_family;
    style = caret && !caret->character.font_style.empty() ? caret->character.font_style : std::string("Regular");
  }
  if (font_family_combo(state, "qv-type-family", family, 170)) {
    // The option is stored whether or not there is a target, so text made later uses it.
    o.type_font = family;
    const std::vector<std::string> styles = font_style_names(family);
    // The style is kept when the new family has one of that name, else the family's first is
    // taken. Family and style then go out in one patch, so the text does not pass through a pair
    // the family lacks.
    if (std::find(styles.begin(), styles.end(), style) == styles.end()) style = styles.front();
    o.type_style = style;
    apply_character_style(state, nlohmann::json{{"font", family}, {"fontStyle", style}});
  }
  ImGui::SameLine();
  if (choice_combo_str("type-style", style, font_style_choices(family), 110)) {
    o.type_style = style;
    apply_character_style(state, nlohmann::json{{"fontStyle", style}});
  }
  note_last_item_rect("qv-type-style");
  ImGui::SameLine();

  // 4–5. The size in the target's shown points.
  (void)bar_item(22, [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(18, 22));
    paint_icon("type", at.x + 2.5f, at.y + 4.5f, 13, theme_palette().text_muted);
    return Response{last_item_rect()};
  });
  float size = o.type_size;
  if (text) size = (caret ? caret->character.size_pt : text->size_pt) * scale;
  if (number_field(size, 1, 1296, "pt", 66, "qv-type-size")) {
    o.type_size = size;
    // The inverse of the display step: 12 stored at scale 2 shows as 24, and 30 entered there is
    // sent as 15, while the tool option keeps 30. A size that is not finite goes as null, since
    // JSON has no such number.
    const double sent = static_cast<double>(size) / scale;
    apply_character_style(state, nlohmann::json{{"size", std::isfinite(sent) ? nlohmann::json(sent) : nlohmann::json(nullptr)}});
  }

  // 6. Anti-aliasing: the tool's option, and the target's.
  static constexpr std::array<StaticChoice, 5> kAntialias{
      {{"none", "None"}, {"sharp", "Sharp"}, {"crisp", "Crisp"}, {"strong", "Strong"}, {"smooth", "Smooth"}}};
  std::string_view aa = o.type_aa;
  const bool aa_picked = choice_combo_static("type-aa", aa, kAntialias, 80);
  note_last_item_rect("qv-type-aa");
  ImGui::SameLine();
  if (aa_picked) {
    o.type_aa = aa;
    if (text) {
      nlohmann::json params{{"layer", layer_id}, {"antialias", o.type_aa}};
      // With the running edit's own key the change joins the undo step of its typing.
      if (state.text_edit && !state.text_edit->coalesce_key.empty()) params["coalesce"] = state.text_edit->coalesce_key;
      (void)run_ui_command(state, "type.edit", std::move(params));
    }
  }
  bar_divider();

  // 8. Alignment.
  struct Align {
    // `id` is at once the value kept in the tool options and the one sent as "align"; `salt` is
    // the name the button's rectangle is noted under.
    std::string_view id, icon, tooltip, salt;
  };
  static constexpr std::array<Align, 3> kAlign{{{"left", "align-left", "Left align text", "qv-type-align.left"},
                                                {"center", "align-center", "Center text", "qv-type-align.center"},
                                                {"right", "align-right", "Right align text", "qv-type-align.right"}}};
  // Only the horizontal spacing is narrowed, to set the three buttons close together. The pop
  // after the loop must match this push, or the rest of the interface would inherit it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  for (const Align& a : kAlign) {
    const Response r = bar_item(24, [&] { return icon_toggle_button(a.icon, 24, o.type_align == a.id, a.tooltip); });
    note_widget_rect(a.salt, r.rect);
    if (r.clicked) {
      o.type_align = a.id;
      apply_character_style(state, nlohmann::json{{"align", a.id}});
    }
  }
  ImGui::PopStyleVar();
  bar_divider();

  // 10. The colour: the target's, else the foreground.
  std::array<float, 3> colour{state.engine.foreground_color[0], state.engine.foreground_color[1],
                              state.engine.foreground_color[2]};
  if (text) colour = color::color_to_rgb(text->color);
  text_color_swatch(state, colour);
  ImGui::SameLine();

  // 11. While a type edit runs: at the row's right end its commit, and its cancel to the left of that.
  if (state.text_edit) type_commit_cancel_buttons(state);
}

void type_commit_cancel_buttons(AppState& state) {
  constexpr float kButton = 24, kSpace = 8;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Counts the two buttons, the space at the end and the two gaps between these three items. With
  // a spacing of 8 that is 8 + 48 + 16 = 72.
  const float total = kSpace + 2 * kButton + 2 * spacing;
  const float room = ImGui::GetContentRegionAvail().x;
  // With 300 free and a total of 72 the cursor moves 228 to the right. In a narrow row the buttons
  // simply follow the previous item, since a negative shift would draw them over it.
  if (room > total) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - total);
  const std::string commit_tip =
      i18n::tr_format("Commit any current edits ({key})", {{"key", std::string_view(display_shortcut("Cmd+Enter"))}});
  const Response cancel =
      bar_item(kButton, [&] { return icon_toggle_button("ban", kButton, false, i18n::tr("Cancel any current edits (Esc)")); });
  note_widget_rect("qv-type-cancel", cancel.rect);
  const Response commit = bar_item(kButton, [&] { return icon_toggle_button("check", kButton, false, commit_tip); });
  note_widget_rect("qv-type-commit", commit.rect);
  ImGui::Dummy(ImVec2(kSpace, 0));
  // Acted on after both buttons are drawn; commit wins if both report a click.
  if (commit.clicked) end_type_edit(state);
  else if (cancel.clicked) cancel_type_edit(state);
}

void scratch_disk_row(nlohmann::json& entry) {
  // The entry's address sets apart rows whose widgets share the same labels. It must stay the same
  // from frame to frame, or the text field loses its focus while being typed in.
  ImGui::PushID(&entry);
  bool enabled = false;
  std::string path;
  if (entry.is_object()) {
    // The type is tested before get, which throws on a mismatch; a value of the wrong type leaves
    // the default in place.
    if (const auto it = entry.find("enabled"); it != entry.end() && it->is_boolean()) enabled = it->get<bool>();
    if (const auto it = entry.find("path"); it != entry.end() && it->is_string()) path = it->get<std::string>();
  }
  (void)translated_checkbox(enabled, "");
  note_last_item_rect("qv-scratch-disk-enabled");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(240);
  ImGui::InputText("##path", &path);
  note_last_item_rect("qv-scratch-disk-path");
  ImGui::PopID();
  // Left untouched by the user, {"enabled": "yes", "path": "/tmp"} comes back with "enabled" false
  // and the same path.
  entry = nlohmann::json{{"enabled", enabled}, {"path", std::move(path)}};
}

}  // namespace qv::ui
