/*
 * Ranks menu rows and tools against the typed query, draws the ranked list and hands the chosen
 * entry on to be run. While the palette is open, the window function draws the backdrop and calls
 * the body, which edits the query, rebuilds and ranks the candidates, moves the highlight and
 * returns a choice. That choice is carried out only after the window has ended. Query, highlight
 * and open flag live in AppState, so they last between frames, while the entries are made anew
 * each frame and hold their own copies of the texts.
 */
#include "ui/menus/command_palette.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <optional>

#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/menus/top_bar.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kPathJoin = " \u203a ";
constexpr std::string_view kEllipsis = "\u2026";

// Translates part by part, so the joiner stays the same in every language: {"File", "Export"}
// gives "File › Export" when untranslated.
std::string joined(const std::vector<std::string>& parts, bool translate) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += kPathJoin;
    out += translate ? std::string(i18n::tr(p)) : p;
  }
  return out;
}

}  // namespace

std::vector<PaletteEntry> palette_entries(std::string_view query, const std::vector<MenuItem>& items) {
  const i18n::Language& language = i18n::current_language();
  std::vector<PaletteEntry> out;
  for (const MenuItem& item : items) {
    if (item.id == kSeparatorId) continue;
    const std::string english_path = joined(item.path, false);
    const std::string path = joined(item.path, true);
    std::string label(i18n::tr_id(language, item.id, item.label));
    // The translated and the English wording are both searched, so a query in either language
    // finds the row. The text is built before the label loses its "…" and is moved away.
    const std::string text = label + " " + path + " " + item.label + " " + english_path;
    const std::optional<int32_t> score = fuzzy_score(query, text);
    // Only a missing score drops the row; a score of 0 still counts as a match.
    if (!score) continue;
    while (label.ends_with(kEllipsis)) label.resize(label.size() - kEllipsis.size());
    std::string detail = path;
    if (item.shortcut) detail += "   " + display_shortcut(*item.shortcut);
    out.push_back({item.id, std::move(label), std::move(detail), *score, item.enabled,
                   std::string(item.enabled ? std::string_view() : item.reason), std::string(item.label)});
  }
  // The cast needs the Tool values to run without gaps from 0 to kToolCount - 1.
  for (size_t i = 0; i < kToolCount; ++i) {
    const Tool tool = static_cast<Tool>(i);
    const std::string_view english = tool_label(tool);
    std::string name(i18n::tr(english));
    const std::optional<int32_t> score = fuzzy_score(query, name + " " + std::string(english));
    if (!score) continue;
    const char letter = tool_letter(tool);
    std::string detail = "Tool   ";
    if (letter) detail.push_back(letter);
    // With the bonus, a tool that matches at 10 ranks as 12, ahead of a command at 11. The "tool:"
    // prefix keeps its id apart from command ids.
    out.push_back(
        {"tool:" + std::string(tool_name(tool)), std::move(name), std::move(detail), *score + 2, true, {},
         std::string(english)});
  }
  // Commands were added before tools, so with equal score and label the stable sort leaves the
  // command first.
  std::stable_sort(out.begin(), out.end(), [](const PaletteEntry& a, const PaletteEntry& b) {
    return a.score != b.score ? a.score > b.score : a.label < b.label;
  });
  // Cut only after sorting, otherwise a good match late in the menus or among the tools would be
  // lost.
  if (out.size() > kPaletteRows) out.resize(kPaletteRows);
  return out;
}

// The old selection is clamped first, because a longer query may have shortened the list:
// selection 11 with 3 rows and step -1 becomes 2, then 1. The step is widened before it is
// negated, so even the lowest int has a valid magnitude. An empty list gives 0, which is no valid
// row, so callers must still compare with the count.
size_t palette_selection_after(size_t selection, size_t count, int step) {
  const size_t last = count == 0 ? 0 : count - 1;
  selection = std::min(selection, last);
  const size_t by = static_cast<size_t>(step < 0 ? -static_cast<int64_t>(step) : step);
  return step < 0 ? selection - std::min(selection, by) : std::min(last, selection + std::min(by, last));
}

std::string palette_entry_note(const AppState& state, const PaletteEntry& entry) {
  if (entry.enabled) return entry.detail;
  return entry.reason.empty() ? unavailable_reason(state.engine, entry.id)
                              : std::string(i18n::tr(entry.reason));
}

// The state is reset before the run, so whatever the run itself sets in these fields stands.
// `entry` must not view palette_query, which is cleared here.
void choose_palette_entry(AppState& state, std::string_view entry) {
  state.palette_open = false;
  state.palette_query.clear();
  run_palette_choice(state, entry);
}

void choose_palette_entry(AppState& state, const PaletteEntry& entry) {
  if (entry.enabled) return choose_palette_entry(state, std::string_view(entry.id));
  // As for a command that fails: the palette closes and the status line says why nothing ran.
  state.palette_open = false;
  state.palette_query.clear();
  // Kept as a phrase, so that the line reads in the language chosen after it.
  say_status(state.ui,
             i18n::phrase("{command} is not available: {reason}",
                          {{"command", i18n::label_phrase(entry.id, entry.english)},
                           {"reason", entry.reason.empty() ? unavailable_reason_phrase(state.engine, entry.id)
                                                           : i18n::phrase(entry.reason)}}),
             true);
}

std::optional<PaletteEntry> command_palette_body(float width, AppState& state) {
  const ThemePalette& p = theme_palette();
  // Read before the field is drawn, as the typed text has to be saved before the field can react
  // to Escape.
  const bool escape = key_pressed_this_frame(state, Key::Escape);
  // The toolkit's field puts back its old text on Escape; the palette keeps what was typed.
  const std::string typed = state.palette_query;
  palette_search_row(p.text_secondary, state.palette_query, width);
  // ImGui reports the rectangle of the last item, so this must directly follow the search row.
  const ImVec2 qa = ImGui::GetItemRectMin(), qb = ImGui::GetItemRectMax();
  mark_widget_rect(state, "qv-palette-query", CanvasRect{qa.x, qa.y, qb.x, qb.y});
  if (escape) state.palette_query = typed;
  ImGui::Dummy(ImVec2(width, 6));
  separator_line();
  ImGui::Dummy(ImVec2(width, 6));

  // Built after the field has taken this frame's typing, so the list, the clamped highlight and
  // Enter all go by the new query.
  const std::vector<MenuItem> items = build_menu_items(menu_state_of(state), state.engine.preferences);
  const std::vector<PaletteEntry> entries = palette_entries(state.palette_query, items);
  state.palette_selection =
      palette_selection_after(state.palette_selection, entries.size(), list_step(state.frame_keys));
  std::optional<PaletteEntry> chosen;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (entries.empty()) ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.text_muted)), "%s",
                                          std::string(i18n::tr("No matching commands")).c_str());
  for (size_t i = 0; i < entries.size(); ++i) {
    const PaletteEntry& e = entries[i];
    // The rows share the label "##row"; the index keeps their ImGui ids distinct.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, 32));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 b(a.x + width, a.y + 32);
    if (i == state.palette_selection) dl->AddRectFilled(a, b, toolkit_colour(p.accent_wash), corner_radius_byte(p.corner_radius));
    else if (hovered) dl->AddRectFilled(a, b, toolkit_colour(p.hover_fill), corner_radius_byte(p.corner_radius));
    const float mid = a.y + 16 - ImGui::GetTextLineHeight() * 0.5f;
    dl->AddText(ImVec2(a.x + 12, mid), toolkit_colour(e.enabled ? p.text : p.text_muted), e.label.c_str());
    const std::string note = palette_entry_note(state, e);
    const float dw = ImGui::CalcTextSize(note.c_str()).x;
    dl->AddText(ImVec2(b.x - 12 - dw, mid), toolkit_colour(p.text_muted), note.c_str());
    if (hovered && !e.enabled) ImGui::SetTooltip("%s", note.c_str());
    // A greyed row can be chosen too; choose_palette_entry then reports the reason instead of
    // running it.
    if (clicked) chosen = e;
  }
  // Enter wins over a click in the same frame. The bound check covers the empty list, where the
  // selection is 0.
  if (key_pressed_this_frame(state, Key::Enter) && state.palette_selection < entries.size())
    chosen = entries[state.palette_selection];
  if (escape) state.palette_open = false;
  ImGui::Dummy(ImVec2(width, 4));
  const std::string keys = i18n::tr_format("\u2191\u2193 navigate   {key} run   esc close", {{"key", display_shortcut("Enter")}});
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.text_muted)), "%s", keys.c_str());
  return chosen;
}

void command_palette_window(AppState& state) {
  if (!state.palette_open) {
    // Looked up before erasing: erasing by a text would build a key every frame.
    if (auto it = state.widget_rects.find(std::string_view("qv-palette-query")); it != state.widget_rects.end())
      state.widget_rects.erase(it);
    return;
  }
  const ThemePalette& p = theme_palette();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // NoNav keeps ImGui's keyboard navigation out of the window, since the body moves the highlight
  // from frame_keys itself.
  constexpr ImGuiWindowFlags kPlain = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;
  bool backdrop_clicked = modal_backdrop("###paletteBackdrop", 110);

  // The window lies above the backdrop, its top centre 110 points below the top of the screen.
  const float radius = p.classic ? 0.0f : 12.0f;
  // The pivot (0.5, 0) centres the window whatever its width: on a 1280 wide screen, 560 of
  // content plus 20 of padding spans 350 to 930.
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, 110), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, radius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, toolkit_colour(p.border_strong));
  std::optional<PaletteEntry> chosen;
  if (ImGui::Begin("###palette", nullptr, kPlain | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(w);
    // The shadow below the window, on the backdrop's layer.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(w->Pos.x, w->Pos.y + 18),
                                                  ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y + 18),
                                                  toolkit_colour(p.shadow), radius);
    chosen = command_palette_body(kPaletteWidth, state);
    // A click that lands on the palette is no backdrop click. The flag is needed because the
    // pressed item is active by then and would otherwise hide the hover. The test refers to the
    // current window, so it belongs before End.
    if (backdrop_clicked && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) backdrop_clicked = false;
  }
  // ImGui wants End even when Begin returned false; the pops below must match the two colours and
  // three style variables pushed.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  if (backdrop_clicked) state.palette_open = false;
  // Run last, so that the command starts outside the palette's window and without its pushed
  // styles.
  if (chosen) choose_palette_entry(state, *chosen);
}

}  // namespace qv::ui
