/*
 * Draws the character and paragraph settings of the targeted type layer from the styles
 * `caret_text_styles` reports each frame. Nothing here writes to the document: a widget that the
 * user changes sends a command, mostly through `apply_character_style`, and the next frame shows
 * what came of it. Numeric rows pass through `icon_value_row`, which names the press a change
 * belongs to, so that the steps of one drag can share an undo key. The kerning field works
 * differently, since its text is held over from frame to frame until the edit ends and is then
 * parsed into a named kerning or a number.
 */
#include "ui/panels/character/character_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <variant>

#include "base/text.hpp"
#include "color/color.hpp"
#include "doc/tree.hpp"
#include "edit/text_range.hpp"
#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/character/style_strips.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/section_header.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/font_pickers.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// Looked up in the command catalogue by `character_panel`; while it is not registered both
// sections are drawn greyed.
constexpr std::string_view kSetStyle = "type.setStyle";
constexpr float kCell = 22, kRowGap = 4;

// The text of the targeted layer, or null when there is none. `id` is written only on success, so
// callers start it at 0 or test the result first. The `std::get` relies on `target_text_layer`
// returning nothing but layers whose content is text, as it throws for any other kind. The pointer
// refers into the layer's own content and is not meant to be kept past the frame.
const doc::TextContent* target_text(const AppState& state, uint64_t* id = nullptr) {
  const doc::Layer* layer = target_text_layer(state);
  if (!layer) return nullptr;
  if (id) *id = layer->id;
  return &std::get<doc::TextContent>(layer->content);
}

// A row of the panel: its items side by side, then the gap below it.
template <class Body>
void panel_row(Body&& body) {
  // Only the horizontal gap is narrowed to 4 points, which is the spacing `character_field_width`
  // and the chip widths reckon with; the vertical one stays the theme's.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, kRowGap));
}

// A glyph cell of a value row: the glyph centred in a 22-point square, the tooltip over it.
void glyph_cell(std::string_view icon, std::string_view tooltip) {
  // Taken before the `Dummy`, which moves the cursor on. The `Dummy` reserves the square and
  // serves as the item to hover, while the glyph is painted over it through the draw list and
  // takes no room in the layout.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kCell, kCell));
  if (ImGui::IsItemHovered() && !tooltip.empty())
    ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  ImFont* font = interface_font(InterfaceFont::SemiBold);
  constexpr float kSize = 10;
  const ImVec2 extent = font->CalcTextSizeA(kSize, FLT_MAX, 0, icon.data(), icon.data() + icon.size());
  // Centring on the measured extent: a glyph 8 points wide starts (22 - 8) / 2 = 7 points into the
  // cell.
  ImGui::GetWindowDrawList()->AddText(font, kSize, ImVec2(at.x + (kCell - extent.x) / 2, at.y + (kCell - extent.y) / 2),
                                      toolkit_colour(theme_palette().text_secondary), icon.data(),
                                      icon.data() + icon.size());
}

// A two-state chip with a text face; its place is noted under `salt`.
bool text_chip(std::string_view face, std::string_view tooltip, bool on, float width, std::string_view salt) {
  const ThemePalette& p = theme_palette();
  // The button's own id comes from its face and "##chip", so the salt around it keeps two chips
  // with the same face apart.
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::PushStyleColor(ImGuiCol_Button, toolkit_colour(on ? p.accent_soft : p.control_fill));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(on ? p.accent_text : p.text_muted));
  const std::string label = std::string(face) + "##chip";
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, kCell));
  ImGui::PopStyleColor(2);
  ImGui::PopID();
  // Still asks about the button, as popping the id and the colours submits no item. ImGui reports
  // a disabled item as not hovered here, so a greyed chip doesn't show this tooltip.
  if (ImGui::IsItemHovered() && !tooltip.empty())
    ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  note_last_item_rect(salt);
  return clicked;
}

// The gesture's key for a coalesced undo step, "" when the change came without a press held.
std::optional<std::string> drag_key(const std::string& gesture) {
  if (gesture.empty()) return std::nullopt;
  // A drag of the size field begun in frame 812 arrives as "qv-char-size-812" and leaves as
  // "type-drag-qv-char-size-812", the same for each change until the button is released.
  return "type-drag-" + gesture;
}

// A value row's field that sends `key` (its value through `to_sent`) when the user changes it.
template <class ToSent, class OnChange>
void value_field(AppState& state, std::string_view icon, std::string_view tooltip, float shown, ValueRange range,
                 std::string_view unit, float width, std::string_view salt, std::string_view key, ToSent&& to_sent,
                 OnChange&& on_change) {
  // `on_change` gets the value as the field shows it, `to_sent` turns it into the document's unit.
  // With a layer scale of 2, a size of 12 pt shows as 24; typing 30 hands 30 to `on_change` and
  // sends 15.
  const std::optional<ValueRowChange> c = icon_value_row(icon, tooltip, shown, range, unit, width, salt);
  if (!c) return;
  on_change(c->value);
  const double sent = to_sent(static_cast<double>(c->value));
  // A conversion that divides by a scale of 0 gives no finite number, which JSON can't carry, so
  // such a change is dropped.
  if (!std::isfinite(sent)) return;
  apply_character_style(state, json{{std::string(key), sent}}, drag_key(c->gesture));
}

// For values the command takes in the unit shown: nothing is converted and no tool option follows
// the change.
void plain_field(AppState& state, std::string_view icon, std::string_view tooltip, float shown, ValueRange range,
                 std::string_view unit, float width, std::string_view salt, std::string_view key) {
  value_field(state, icon, tooltip, shown, range, unit, width, salt, key, [](double v) { return v; }, [](float) {});
}

// The text typed into the kerning field while it has the focus, kept from frame to frame: the field
// shows the document's kerning otherwise, and a click elsewhere ends the edit in a frame that no longer
// writes into the text.
struct KerningEdit {
  // The ImGui id of the field being edited, 0 while none is.
  ImGuiID id = 0;
  std::string text;
};
// One buffer is enough, because ImGui has at most one active item at a time; the id tells whose
// text it holds.
KerningEdit& kerning_edit() {
  static KerningEdit edit;
  return edit;
}

// Shows the kerning at the caret and sends an edit either to the pair before the caret or, with a
// selection or outside text editing, through `apply_character_style`. `current` stays the
// untranslated name, since the preset list compares against it; only the displayed text is
// translated.
void kerning_field(AppState& state, const doc::CharStyle& style, float width) {
  const auto [mode, kern] = caret_kerning(state, style);
  const std::string current = kerning_text(mode, kern);
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kCell, kCell));
    paint_icon("text-cursor", at.x + 4, at.y + 4, kCell - 8, theme_palette().text_secondary);
    if (ImGui::IsItemHovered()) {
      const std::string_view tip = i18n::tr("Kerning: Metrics, Optical or a value in 1/1000 em (Alt+\u2190/\u2192 at the caret)");
      ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
    }
  }
  ImGui::SameLine();
  KerningEdit& edit = kerning_edit();
  const ImGuiID id = ImGui::GetID("##kerning");
  // The kept text is passed in once more in the frame the edit ends, so the combo still compares
  // and parses what was typed rather than the document's value.
  std::string text = edit.id == id ? edit.text : std::string(i18n::tr(current));
  std::optional<json> output;
  // While the field has the focus its text is kept for the next frame.
  if (kerning_value_combo(text, width, id, current, output)) {
    edit.id = id;
    edit.text = text;
  } else if (edit.id == id) {
    // Releasing the buffer makes the next frame show the document's kerning again, also when the
    // typed text was refused.
    edit.id = 0;
  }
  if (!output) return;
  // At a caret with nothing selected the kerning is the pair's around the caret: the character before
  // it carries it. Before the first character there is no pair.
  if (state.text_edit && state.text_edit->caret == state.text_edit->anchor) {
    // Caret 3 sends the range [2, 3], the third character alone; `caret_kerning` reads from that
    // same character, so the field shows what was just set.
    const uint64_t caret = state.text_edit->caret;
    if (caret == 0) return;
    (void)run_ui_command(state, "type.edit",
                         json{{"layer", state.text_edit->layer}, {"range", {caret - 1, caret}}, {"kerning", *output}});
    return;
  }
  apply_character_style(state, json{{"kerning", *output}});
}

// The OpenType features the type menu toggles, as chips: each click turns its feature on or off for
// the targeted characters.
void opentype_toggles(AppState& state, const doc::CharStyle& s, float available) {
  struct Feature {
    std::string_view id, tag, label;
  };
  // Drawn as two rows of five in this order, so the loops below depend on there being ten entries.
  // `id` is the command a click runs and whose availability greys the chip, `tag` is both the
  // chip's face and the key looked up in the style.
  static constexpr std::array<Feature, 10> kFeatures{{
      {"type.openType.standardLigatures", "liga", "Standard Ligatures"},
      {"type.openType.contextualAlternates", "calt", "Contextual Alternates"},
      {"type.openType.discretionaryLigatures", "dlig", "Discretionary Ligatures"},
      {"type.openType.swash", "swsh", "Swash"},
      {"type.openType.oldstyle", "onum", "Oldstyle"},
      {"type.openType.stylisticAlternates", "salt", "Stylistic Alternates"},
      {"type.openType.titlingAlternates", "titl", "Titling Alternates"},
      {"type.openType.ornaments", "ornm", "Ornaments"},
      {"type.openType.ordinals", "ordn", "Ordinals"},
      {"type.openType.fractions", "frac", "Fractions"},
  }};
  uint64_t layer = 0;
  if (!target_text(state, &layer)) return;
  // Five chips with four gaps of 4 points between them: 276 points available give (276 - 16) / 5 =
  // 52 each. Below 20 points they stop shrinking.
  const float w = std::max(std::floor((available - 16) / 5), 20.0f);
  const MenuState menus = menu_state_of(state);
  for (size_t row = 0; row < 2; ++row)
    panel_row([&] {
      for (size_t i = row * 5; i < row * 5 + 5; ++i) {
        if (i % 5) ImGui::SameLine();
        const Feature& f = kFeatures[i];
        // Two of the tags have flags of their own in the style; the others are searched for in the
        // feature list, where an entry with the value 0 counts as off.
        const bool on = f.tag == "liga"   ? s.ligatures
                        : f.tag == "dlig" ? s.discretionary_ligatures
                                          : std::any_of(s.features.begin(), s.features.end(), [&](const doc::FontFeature& x) {
                                              return x.tag == f.tag && x.value != 0;
                                            });
        // Live as the Type menu's row of the feature would be; greyed, the row's reason under the pointer.
        const bool enabled = command_enabled(menus, f.id);
        ImGui::BeginDisabled(!enabled);
        const bool clicked = text_chip(f.tag, i18n::tr(f.label), on, w, std::string("qv-char-opentype.") + std::string(f.tag));
        ImGui::EndDisabled();
        if (!enabled) command_reason_tooltip(&menus, f.id);
        if (!clicked || !enabled) continue;
        json params{{"layer", layer}, {"on", !on}};
        // A range goes along only for a real selection. With a bare caret or no text editing the
        // command names just the layer.
        if (const auto sel = type_edit_selection(state, layer); sel && sel->first != sel->second)
          params["range"] = json::array({sel->first, sel->second});
        (void)run_ui_command(state, f.id, std::move(params));
      }
    });
}

void character_section(AppState& state, const CaretStyles& styles) {
  const doc::CharStyle& c = styles.character;
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float fw = character_field_width(w);
  // Size and leading are shown multiplied by this scale and divided by it again when sent; the
  // other values of the section go through as they are.
  const float k = text_layer_scale(state);
  ToolOptions& options = state.ui.tool_options;

  // Family: a new one keeps the style name when the family has it, else takes its first style.
  std::string family = c.font_family;
  // A style without a family of its own shows the one set on the text as a whole.
  if (family.empty())
    if (const doc::TextContent* t = target_text(state)) family = t->font_family;
  panel_row([&] {
    if (font_family_combo(state, "qv-char-family", family, w)) {
      options.type_font = family;
      const std::vector<std::string> names = font_style_names(family);
      const std::string style =
          std::find(names.begin(), names.end(), c.font_style) != names.end() ? c.font_style : names.front();
      // Family and style go in one command, so the text is never left between the two with a style
      // name the new family lacks.
      apply_character_style(state, json{{"font", family}, {"fontStyle", style}});
    }
  });
  panel_row([&] {
    // Only the display falls back to "Regular"; an empty style name is left alone in the document
    // until another is picked.
    std::string style = c.font_style.empty() ? std::string("Regular") : c.font_style;
    if (choice_combo_str("props-type-style", style, font_style_choices(family), w))
      apply_character_style(state, json{{"fontStyle", style}});
    note_last_item_rect("qv-char-style");
  });

  panel_row([&] {
    value_field(
        state, "tT", "Font size", c.size_pt * k, {0.1f, 1296}, "pt", fw, "qv-char-size", "size",
        [&](double v) { return v / k; }, [&](float v) { options.type_size = v; });
    ImGui::SameLine();
    // Under auto-leading the field shows the computed value, and changing it sends an explicit
    // leading in its place.
    value_field(
        state, "A\u2195", "Leading (set to the font size \u00d7 auto-leading when Auto)",
        shown_leading_pt(c, styles.paragraph) * k, {0.1f, 5000}, "pt", fw, "qv-char-leading", "leading",
        [&](double v) { return v / k; }, [](float) {});
  });
  panel_row([&] {
    kerning_field(state, c, fw);
    ImGui::SameLine();
    plain_field(state, "VA", "Tracking (1/1000 em)", c.tracking, {-1000, 10000}, "", fw, "qv-char-tracking", "tracking");
  });
  panel_row([&] {
    // The style holds scales as factors while the field shows and sends percent: 1.5 reads as 150,
    // and typing 120 sends 120.
    plain_field(state, "\u2195T", "Vertical scale", c.vertical_scale * 100, {0, 1000}, "%", fw, "qv-char-vscale",
                "verticalScale");
    ImGui::SameLine();
    plain_field(state, "\u2194T", "Horizontal scale", c.horizontal_scale * 100, {0, 1000}, "%", fw, "qv-char-hscale",
                "horizontalScale");
  });
  panel_row([&] {
    plain_field(state, "A\u00aa", "Baseline shift", c.baseline_shift_pt, {-1296, 1296}, "pt", fw, "qv-char-baseline",
                "baselineShift");
    ImGui::SameLine();
    text_color_swatch(state, color::color_to_rgb(c.color));
  });
  const std::vector<StyleToggle> toggles = style_toggle_entries(c);
  panel_row([&] { char_style_toggles(state, toggles, strip_button_width(w, 6)); });
  opentype_toggles(state, c, w);
}

void paragraph_section(AppState& state, const CaretStyles& styles) {
  const doc::ParagraphStyle& p = styles.paragraph;
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float fw = character_field_width(w);
  panel_row([&] {
    // The alignment is handed over as its plain enum number, so renumbering the enum changes what
    // the strip receives.
    paragraph_align_buttons(state, align_entries(), strip_button_width(w, 7), static_cast<size_t>(p.align),
                            theme_palette().text_muted);
  });
  panel_row([&] {
    plain_field(state, "\u2192|", "Indent left margin", p.start_indent_pt, {-1296, 1296}, "pt", fw,
                "qv-para-start-indent", "startIndent");
    ImGui::SameLine();
    plain_field(state, "|\u2190", "Indent right margin", p.end_indent_pt, {-1296, 1296}, "pt", fw,
                "qv-para-end-indent", "endIndent");
  });
  panel_row([&] {
    plain_field(state, "\u00b6\u2192", "Indent first line", p.first_line_indent_pt, {-1296, 1296}, "pt", fw,
                "qv-para-first-indent", "firstLineIndent");
  });
  panel_row([&] {
    // Space before and after starts at 0, whereas the indents above may also be negative.
    plain_field(state, "\u2191\u00b6", "Add space before paragraph", p.space_before_pt, {0, 1296}, "pt", fw,
                "qv-para-space-before", "spaceBefore");
    ImGui::SameLine();
    plain_field(state, "\u00b6\u2193", "Add space after paragraph", p.space_after_pt, {0, 1296}, "pt", fw,
                "qv-para-space-after", "spaceAfter");
  });
  // The checkbox flips this local copy; the document's flag changes only through the command.
  bool hyphenate = p.hyphenate;
  if (translated_checkbox(hyphenate, i18n::tr("Hyphenate")).changed)
    apply_character_style(state, json{{"hyphenate", hyphenate}});
  note_last_item_rect("qv-para-hyphenate");
  ImGui::Dummy(ImVec2(0, kRowGap));
}

}  // namespace

// Two fields share a row with two 22-point glyph cells and three 4-point gaps, 56 points, and 4
// more are kept spare: 260 available give (260 - 60) / 2 = 100 each. A width that isn't finite
// counts as 0 and ends at the minimum of 36.
float character_field_width(float available) {
  const float w = std::isfinite(available) ? available : 0.0f;
  return std::max((w - 60) * 0.5f, 36.0f);
}

// An explicit leading wins; otherwise it is the paragraph's auto-leading factor times the size, so
// 1.2 at 10 pt gives 12. The factor is held at 0.01 or more, also when it isn't finite, which
// keeps a positive size from showing a zero or negative leading.
float shown_leading_pt(const doc::CharStyle& character, const doc::ParagraphStyle& paragraph) {
  if (character.leading_pt) return *character.leading_pt;
  const float factor = std::isfinite(paragraph.auto_leading) ? std::max(paragraph.auto_leading, 0.01f) : 0.01f;
  return factor * character.size_pt;
}

// A non-zero number takes precedence over the mode: -24.5 reads "-25" even under Metrics. The
// names come back untranslated, as callers compare them with the presets and translate them for
// display.
std::string kerning_text(doc::Kerning mode, float kern) {
  if (std::isfinite(kern) && kern != 0) {
    const double rounded = std::round(static_cast<double>(kern));  // halves away from zero
    return std::to_string(static_cast<long long>(rounded));
  }
  switch (mode) {
    case doc::Kerning::Metrics: return "Metrics";
    case doc::Kerning::Optical: return "Optical";
    case doc::Kerning::Off: return "0";
  }
  return "Metrics";
}

// The value for a command's "kerning": the lower-case name as a string, or a whole number, or
// nothing when the text is neither. Typing " Optical " gives "optical", "+24.6" gives 25, and
// "12pt" gives nothing.
std::optional<json> parse_kerning_text(std::string_view text) {
  const auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // Folds ASCII letters only, so the English names match in any case; a translated name has to
  // match exactly.
  std::string lower(text);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (lower == "metrics" || lower == "optical") return json(lower);
  if (text.empty()) return std::nullopt;
  // The field shows the named kernings in the interface language, and reads them back the same way.
  for (const std::string_view named : {"Metrics", "Optical"})
    if (text == i18n::tr(named)) return parse_kerning_text(named);
  // A leading "+" reads as the number it signs; from_chars takes only "-".
  std::string_view digits = text;
  // A lone "+" leaves no digits, which `from_chars` then reports as an error.
  if (digits.front() == '+') digits.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The whole text must be consumed. `from_chars` also accepts "inf" and "nan", hence the test for
  // a finite value.
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v)) return std::nullopt;
  // Tested before rounding, so 10000.4 is refused although it would round to 10000.
  if (v < -1000 || v > 10000) return std::nullopt;
  return json(std::round(v));
}

// The span views a static array and stays valid. Each entry has to be readable by
// `parse_kerning_text`, since picking a row sends what that returns.
std::span<const std::string_view> kerning_presets() {
  static constexpr std::string_view kPresets[] = {"Metrics", "Optical", "0",  "-100", "-75", "-50", "-25", "-10",
                                                  "-5",      "5",       "10", "25",   "50",  "75",  "100", "200"};
  return kPresets;
}

// Fills `output` only when a row is picked and otherwise leaves it untouched, so a value from the
// text field survives the list being drawn.
void kerning_preset_list(std::span<const std::string_view> presets, std::string_view current, std::optional<json>& output) {
  for (std::string_view p : presets) {
    // The row reads in the interface language ("Metrics"); its name and what it picks stay the preset's.
    const std::string label = std::string(i18n::tr(p)) + "###" + std::string(p);
    if (combo_row(label.c_str(), p == current)) output = parse_kerning_text(p);
    note_last_item_rect("qv-char-kerning-preset." + std::string(p));
  }
}

// Draws the text field and the arrow that opens the presets; either can fill `output`. Returns
// whether the text field has the focus, which tells the caller to keep `edit_text` for the next
// frame. `current` is the untranslated kerning and is compared both as it stands and translated,
// because the field may show either.
bool kerning_value_combo(std::string& edit_text, float width, unsigned field_id, std::string_view current,
                         std::optional<json>& output) {
  ImGui::PushID(static_cast<int>(field_id));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  ImGui::SetNextItemWidth(std::max(width - 40, 24.0f));
  ImGui::InputText("##text", &edit_text, ImGuiInputTextFlags_AutoSelectAll);
  note_last_item_rect("qv-char-kerning");
  // Must be read before the presets combo is drawn, after which the last item is no longer the
  // text field.
  const bool focused = ImGui::IsItemActive();
  // The edit ends as the field loses the focus (Enter, Tab, a click elsewhere): only a text other than
  // the current one, white space aside, sends anything, and a text that is no kerning sends nothing.
  if (ImGui::IsItemDeactivated() && base::trim_ascii_space(edit_text) != base::trim_ascii_space(current) &&
      base::trim_ascii_space(edit_text) != base::trim_ascii_space(i18n::tr(current)))
    output = parse_kerning_text(edit_text);
  ImGui::SameLine();
  // Lets the popup grow with its rows up to a height of 420.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 420));
  ImGui::SetNextItemWidth(16);
  if (begin_combo("##presets", "", ImGuiComboFlags_NoPreview)) {
    kerning_preset_list(kerning_presets(), current, output);
    end_combo();
  }
  note_last_item_rect("qv-char-kerning-presets");
  ImGui::PopStyleVar();
  ImGui::PopID();
  return focused;
}

// The mode and number the kerning field shows. At a bare caret they come from the character before
// it, as kerning is stored on the first of a pair. A selection, a caret at 0, an empty text or no
// target all give `fallback`.
std::pair<doc::Kerning, float> caret_kerning(const AppState& state, const doc::CharStyle& fallback) {
  uint64_t layer = 0;
  const doc::TextContent* t = target_text(state, &layer);
  const auto sel = t ? type_edit_selection(state, layer) : std::nullopt;
  if (sel && sel->first == sel->second && sel->first > 0 && !t->text.empty()) {
    // Runs are looked up by byte, the caret counts characters: in "éa" with the caret at 2, the
    // character at index 1 starts at byte 2, since "é" takes two bytes in UTF-8.
    const uint64_t at = edit::byte_offset_of_char(t->text, sel->first - 1);
    if (at < t->text.size()) {
      const std::vector<doc::TextRun> runs = doc::text_runs_for_text(*t);
      if (!runs.empty()) {
        const doc::CharStyle& s = runs[text_run_at(runs, at)].style;
        return {s.kerning, s.kern};
      }
    }
  }
  return {fallback.kerning, fallback.kern};
}

// Returns a change only in a frame where the user altered the value. The gesture is filled in
// while the field is pressed, so a drag yields one name throughout and a typed value yields none.
std::optional<ValueRowChange> icon_value_row(std::string_view icon, std::string_view tooltip, float value,
                                             ValueRange range, std::string_view unit, float width,
                                             std::string_view salt) {
  std::optional<ValueRowChange> out;
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  glyph_cell(icon, tooltip);
  ImGui::SameLine();
  // What the field shows stays inside its range; only a change the user makes is sent back, so a
  // value shown clamped never rewrites the document by itself.
  float shown = std::isfinite(value) ? std::clamp(value, range.min, range.max) : range.min;
  const float before = shown;
  // Edits `shown` in place, which is why the value before it was kept for comparison.
  const Response r = numeric_unit_field(shown, range, unit, width, salt);
  note_widget_rect(salt, r.rect);
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID gesture = ImGui::GetID("gesture");
  // The frame a press begins in identifies it, with 0 for no press. It is stored once and then
  // left alone, so later frames of the drag repeat it and the next drag gets a new one. The id
  // pushed from the salt keeps the rows' entries separate.
  if (r.pressed && memory->GetInt(gesture, 0) == 0) memory->SetInt(gesture, ImGui::GetFrameCount());
  if (r.changed && shown != before) {
    out = ValueRowChange{shown, {}};
    if (r.pressed) out->gesture = std::string(salt) + "-" + std::to_string(memory->GetInt(gesture, 0));
  }
  // Cleared after the change has been read, so the next press starts a gesture of its own.
  if (!r.pressed) memory->SetInt(gesture, 0);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::PopID();
  return out;
}

// Draws the chosen sections, or nothing at all without a text target. Without the style command
// the sections stay readable but greyed, under a line naming the missing command.
void character_panel(AppState& state, bool show_character, bool show_paragraph) {
  const std::optional<CaretStyles> styles = caret_text_styles(state);
  if (!styles) return;
  // Private copies for the frame: the rows send changes, the next frame reads them back.
  const CaretStyles copy = *styles;
  const bool can_style = engine::find_command_spec(state.engine, kSetStyle) != nullptr;
  if (!can_style) {
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_faint));
    ImGui::TextUnformatted(i18n::tr_format("needs `{id}`", {{"id", kSetStyle}}).c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PushID("character-panel");
  if (show_character && collapsible_section_header("type", "character", i18n::tr("Character"))) {
    ImGui::BeginDisabled(!can_style);
    character_section(state, copy);
    ImGui::EndDisabled();
  }
  if (show_paragraph && collapsible_section_header("type", "paragraph", i18n::tr("Paragraph"))) {
    ImGui::BeginDisabled(!can_style);
    paragraph_section(state, copy);
    ImGui::EndDisabled();
  }
  ImGui::PopID();
}

// The body of one tab: `paragraph` picks which of the two sections is drawn, and a hint stands in
// for it when no text is targeted.
void character_panel_body(AppState& state, bool paragraph) {
  if (caret_text_styles(state)) return character_panel(state, !paragraph, paragraph);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_secondary));
  // A wrap position of 0 breaks the hint at the window's content edge, so it also fits a narrow
  // panel.
  ImGui::PushTextWrapPos(0);
  const std::string_view hint = i18n::tr("Select a type layer to edit its character and paragraph settings.");
  ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  note_last_item_rect("qv-character-hint");
}

}  // namespace qv::ui
