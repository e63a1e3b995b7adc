#include "ui/panels/type_styles/type_styles.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "commands/type/style_sheet_commands.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/type_styles/style_list.hpp"
#include "ui/panels/type_styles/style_options.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr float kStyleButton = 22, kOptionsClose = 18, kCloseButton = 20, kTitleSize = 12;
constexpr float kRowHeight = 22, kFooterHeight = 30;
constexpr std::array<std::string_view, 2> kTabs = {"Character Styles", "Paragraph Styles"};

// A right-to-left row from the cursor to the current window's right edge, `height` high; the cursor goes
// below it afterwards.
template <typename F>
void right_end(float height, F&& body) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  RightToLeftRow row{at.x + ImGui::GetContentRegionAvail().x, at.y, at.y + height};
  body(row);
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + height));
  ImGui::Dummy(ImVec2(0, 0));
}

void close_at_row_end(RightToLeftRow& row, bool& close) {
  row.place(kCloseButton, kCloseButton);
  panel_close_button(close);
}

// One footer button; a click hands over to `act` unless the command it runs cannot run now: as the menu
// bar judges it when `menus` is given, else while the catalogue has it. An empty command is the
// panel's own and always can.
template <typename F>
void style_button(const engine::Catalogue& catalogue, const MenuState* menus, RightToLeftRow& row,
                  std::string_view icon, std::string_view tooltip, const std::string& command, F&& act) {
  const bool enabled = command.empty() || (menus ? command_enabled(*menus, command)
                                                 : engine::find_command_spec(catalogue, command) != nullptr);
  row.place(kStyleButton, kStyleButton);
  ImGui::BeginDisabled(!enabled);
  const Response r = icon_toggle_button(icon, kStyleButton, false, tooltip);
  ImGui::EndDisabled();
  note_widget_rect("qv-type-styles-" + std::string(icon), r.rect);
  if (!enabled) command_reason_tooltip(menus, command);
  if (r.clicked && enabled) act();
  row.space(ImGui::GetStyle().ItemSpacing.x);
}

// A style command's id. Built by appending: gcc 12 mistakes the concatenation of a short view for a
// read past the string's inline buffer.
std::string prefixed_id(std::string_view prefix, std::string_view suffix) {
  std::string id;
  id.reserve(prefix.size() + suffix.size());
  id.append(prefix).append(suffix);
  return id;
}

struct StyleRow {
  uint32_t id;
  std::string_view name;
};

std::vector<StyleRow> style_rows(const doc::TextStyles& styles, TextStyleKind kind) {
  std::vector<StyleRow> out;
  if (kind == TextStyleKind::Character) {
    for (const doc::CharacterStyleDef& s : styles.character) out.push_back({s.id, s.name});
  } else {
    out.push_back({styles.basic.id, styles.basic.name});
    for (const doc::ParagraphStyleDef& s : styles.paragraph) out.push_back({s.id, s.name});
  }
  return out;
}

}  // namespace

std::string_view style_command_prefix(TextStyleKind kind) {
  return kind == TextStyleKind::Paragraph ? "type.paragraphStyle" : "type.characterStyle";
}

void type_styles_title_row(size_t& tab, StyleOptionsTarget& target, bool& close) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  size_t chosen = tab;
  for (size_t i = 0; i < kTabs.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const Response r = selectable_tab(i18n::tr(kTabs[i]), tab == i);
    note_widget_rect("qv-type-styles-tab." + std::to_string(i), r.rect);
    if (r.clicked) chosen = i;
  }
  const float bottom = ImGui::GetItemRectMax().y;
  if (chosen != tab) {
    tab = chosen;
    target.reset();
  }
  RightToLeftRow row{at.x + ImGui::GetContentRegionAvail().x, at.y, bottom};
  close_at_row_end(row, close);
  ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
  ImGui::Dummy(ImVec2(0, 0));
}

void style_action_buttons(const engine::Catalogue& catalogue, const StyleActionInputs& in, StyleCommandSlot& slot,
                          StyleOptionsTarget& target, RightToLeftRow& row) {
  const std::string prefix(in.prefix);
  style_button(catalogue, in.menus, row, "trash", "Delete style", prefix + ".delete", [&] {
    // Style 0 is the built-in "Basic Paragraph", which stays.
    if (!in.selected || *in.selected == 0) return;
    slot = std::pair{prefix + ".delete", json{{"id", *in.selected}}};
    target.reset();
  });
  style_button(catalogue, in.menus, row, "plus", "Create new style (from the selected type)", prefix + ".new", [&] {
    json params = in.new_style.is_object() ? in.new_style : json::object();
    params["fromSelection"] = in.from_selection;
    slot = std::pair{prefix + ".new", std::move(params)};
  });
  style_button(catalogue, in.menus, row, "copy", "Duplicate style", prefix + ".duplicate", [&] {
    if (in.selected) slot = std::pair{prefix + ".duplicate", json{{"id", *in.selected}}};
  });
  style_button(catalogue, in.menus, row, "settings", "Style Options\u2026", std::string(), [&] {
    if (in.selected) target = TextStyleRef{in.kind, *in.selected};
  });
}

void style_options_close_button(StyleOptionsTarget& target, RightToLeftRow& row) {
  row.place(kOptionsClose, kOptionsClose);
  const Response r = icon_toggle_button("x", kOptionsClose, false, "Close Style Options");
  note_widget_rect("qv-style-options-close", r.rect);
  if (r.clicked) target.reset();
}

void glyphs_title_row(Rgba8 title_colour, bool& close) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = std::max(kCloseButton, ImGui::GetTextLineHeight());
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (height - kTitleSize) / 2));
  sized_text(InterfaceFont::Proportional, kTitleSize, title_colour, i18n::tr("Glyphs"));
  ImGui::SetCursorScreenPos(at);
  right_end(height, [&](RightToLeftRow& row) { close_at_row_end(row, close); });
}

void spelling_dialog_columns(const std::function<void()>& content_column, const std::function<void()>& button_column) {
  ImGui::BeginGroup();
  if (content_column) content_column();
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::BeginGroup();
  if (button_column) button_column();
  ImGui::EndGroup();
}

void type_styles_body(AppState& state, bool& close) {
  size_t& tab = state.styles_tab;
  if (tab > 1) tab = 0;
  type_styles_title_row(tab, state.style_options, close);
  separator_line();
  const TextStyleKind kind = tab == 1 ? TextStyleKind::Paragraph : TextStyleKind::Character;
  std::optional<uint32_t>& selected = state.selected_text_style[tab];
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const std::shared_ptr<const doc::Document> document = slot ? slot->document : nullptr;
  const std::vector<StyleRow> rows = document ? style_rows(document->text_styles, kind) : std::vector<StyleRow>{};
  // A chosen style the document no longer has is not chosen.
  if (selected && std::none_of(rows.begin(), rows.end(), [&](const StyleRow& r) { return r.id == *selected; }))
    selected.reset();
  const std::string_view prefix = style_command_prefix(kind);
  const engine::Catalogue& catalogue = *state.engine.catalogue;
  const std::string list_id = prefixed_id(prefix, ".list");
  const json base = style_base_params(state);
  json styles = json::array();
  StyleListInputs in_rows;
  if (document && engine::find_command_spec(catalogue, list_id)) {
    // What the list command answers: the styles and what the targeted text uses. Read, not run: this
    // is asked every frame, and a run would log, record into an action and answer on the status line.
    const json listed = commands::text_style_list(
        state.engine, base, kind == TextStyleKind::Paragraph ? commands::StyleKind::Paragraph
                                                             : commands::StyleKind::Character);
    if (listed.is_object()) {
      if (const auto it = listed.find("styles"); it != listed.end() && it->is_array()) styles = *it;
      if (const auto cur = listed.find("current"); cur != listed.end() && !cur->is_null()) {
        in_rows.has_target = true;
        const char* key = kind == TextStyleKind::Paragraph ? "paragraph" : "character";
        const char* override_key = kind == TextStyleKind::Paragraph ? "paragraphOverride" : "characterOverride";
        if (cur->is_object()) {
          if (const auto id = cur->find(key); id != cur->end() && id->is_number_integer() && *id >= 0)
            in_rows.current = id->get<uint64_t>();
          if (const auto o = cur->find(override_key); o != cur->end() && o->is_boolean()) in_rows.has_override = o->get<bool>();
        }
      }
    }
  } else {
    // Without the list command the document's own styles are listed, and no text is known as targeted.
    for (const StyleRow& r : rows) styles.push_back({{"id", r.id}, {"name", std::string(r.name)}});
  }
  if (state.style_options && state.style_options->kind == kind) in_rows.highlight = state.style_options->id;
  else if (in_rows.has_target) in_rows.highlight = in_rows.current;
  else if (selected) in_rows.highlight = *selected;
  in_rows.styles = &styles;
  in_rows.is_paragraph = kind == TextStyleKind::Paragraph;
  in_rows.base_params = &base;
  in_rows.prefix = prefix;
  in_rows.apply_registered = engine::find_command_spec(catalogue, prefixed_id(prefix, ".apply")) != nullptr;
  in_rows.colors = style_list_colors(theme_palette());
  StyleCommandSlot pending;
  // In its floating window, which sizes itself to what it holds, the list takes half the canvas's height
  // (six rows up to 420 points) and scrolls beyond; docked, it fills what the footer leaves.
  const float canvas_height = state.canvas_area.bottom - state.canvas_area.top;
  const float list_height =
      window_sizes_to_content()
          ? std::clamp(std::isfinite(canvas_height) ? canvas_height * 0.5f : 0.0f, 6 * kRowHeight, 420.0f)
          : std::max(ImGui::GetContentRegionAvail().y - kFooterHeight, kRowHeight);
  if (ImGui::BeginChild("type-styles-list", ImVec2(0, list_height), false)) {
    if (!document) sized_text(InterfaceFont::Proportional, 11.5f, theme_palette().text_faint, i18n::tr("No document"));
    StyleListOutputs out{state.style_options, state.ui.status_message, state.ui.status_error, pending, {}};
    style_list_rows(in_rows, out);
    if (out.clicked && out.clicked <= std::numeric_limits<uint32_t>::max()) selected = static_cast<uint32_t>(*out.clicked);
    // The Style Options of a style the list holds: its record from the list reply (its own and its
    // resolved attributes), or just its id and name when the list command is not there.
    std::optional<json> record;
    if (state.style_options && state.style_options->kind == kind) {
      const uint32_t target = state.style_options->id;
      for (const json& st : styles)
        if (st.is_object() && st.contains("id") && st["id"].is_number_integer() && st["id"].get<int64_t>() == target)
          record = st;
      if (!record)
        for (const StyleRow& r : rows)
          if (r.id == target) record = json{{"id", r.id}, {"name", std::string(r.name)}};
    }
    if (record) {
      separator_line();
      style_options_section(state, kind, *record);
    }
  }
  ImGui::EndChild();
  StyleActionInputs in;
  in.selected = selected;
  in.prefix = prefix;
  in.kind = kind;
  // A new style takes the selected type's attributes while the type tool has text selected.
  in.from_selection = state.text_edit && state.text_edit->caret != state.text_edit->anchor;
  const MenuState menus = menu_state_of(state);
  in.menus = &menus;
  right_end(kFooterHeight, [&](RightToLeftRow& row) {
    style_action_buttons(*state.engine.catalogue, in, pending, state.style_options, row);
    // Left of them: the targeted text's override cleared, or its style redefined from it. A click that
    // has nothing to act on does nothing.
    const std::string redefine = prefixed_id(prefix, ".redefine"), clear = prefixed_id(prefix, ".clearOverride");
    style_button(catalogue, in.menus, row, "check", "Redefine style by current selection", redefine, [&] {
      if (in_rows.has_target && in_rows.current && (*in_rows.current != 0 || kind == TextStyleKind::Paragraph))
        pending = std::pair{redefine, base};
    });
    style_button(catalogue, in.menus, row, "ban", "Clear Override", clear, [&] {
      if (in_rows.has_target && in_rows.has_override) pending = std::pair{clear, base};
    });
  });
  if (!pending) return;
  UiCommandOutcome r = run_ui_command(state, pending->first, std::move(pending->second));
  if (!r) show_command_failure(state, std::move(r.error()));
}

}  // namespace qv::ui
