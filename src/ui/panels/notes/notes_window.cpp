#include "ui/panels/notes/notes_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kIcon = 22;
constexpr std::string_view kSet = "notes.set", kDelete = "notes.delete";

void notes_window_contents(NotesWindowIo& io, std::span<const doc::Note> notes);


void report_failure(AppState& state, const CommandAnswer& answer) {
  if (!answer) show_command_failure(state, answer.error());
}

}  // namespace

std::optional<size_t> corrected_note_selection(std::optional<size_t> stored, size_t count) {
  if (stored && *stored < count) return stored;
  return count > 0 ? std::optional<size_t>(0) : std::nullopt;
}

std::optional<size_t> selection_after_note_delete(size_t deleted, size_t count) {
  if (count < 2) return std::nullopt;
  return std::min(deleted, count - 2);
}

void notes_window_body(NotesWindowIo& io, std::span<const doc::Note> notes) {
  fixed_content_width(kNotesWindowWidth, [&] { notes_window_contents(io, notes); });
}

namespace {

void notes_window_contents(NotesWindowIo& io, std::span<const doc::Note> notes) {
  const ThemePalette& p = theme_palette();
  if (panel_header(i18n::tr("Notes"))) io.close = true;
  const doc::Note* note = io.selected && *io.selected < notes.size() ? &notes[*io.selected] : nullptr;
  if (note) {
    const std::string_view author = note->author.empty() ? i18n::tr("No author") : std::string_view(note->author);
    const ElidedLabel line =
        elided_label_galley(author, InterfaceFont::Proportional, 11, p.text_secondary, kNotesWindowWidth);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint_elided_label(line, at.x, at.y);
    ImGui::Dummy(ImVec2(line.row_width, line.height));
    // A fresh copy each frame: the document's text is what the field shows, and an edit reaches the
    // document only through the command the host runs. The buffer is kept, so a steady frame allocates
    // nothing for it.
    static std::string text;
    text.assign(note->text);
    // The field is a widget of its note: while one note's text is being edited, another note selected
    // (a click with the Note tool places and selects a new one) gets a field of its own. The toolkit
    // writes an active field's edit back over whatever text it is handed, so one shared field would
    // copy the old note's text into the new note.
    ImGui::PushID(static_cast<int>(std::min<size_t>(*io.selected, INT_MAX)));
    const Response field = multiline_text_field(text, kNotesWindowWidth, 6, "qv-note-text", !io.can_edit);
    ImGui::PopID();
    note_widget_rect("qv-note-text", field.rect);
    if (!io.can_edit) command_reason_tooltip(io.menus, kSet);
    if (field.changed && io.can_edit) {
      const size_t i = *io.selected;
      io.pending_edit =
          nlohmann::json{{"index", i}, {"text", text}, {"coalesce", "note-" + std::to_string(i)}};
    }
  } else {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNotesWindowWidth);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
    ImGui::PushFont(interface_font(InterfaceFont::Proportional));
    ImGui::SetWindowFontScale(11.0f / std::max(ImGui::GetFontSize(), 1.0f));
    const std::string_view hint = i18n::tr("Click with the Note tool to add a note.");
    ImGui::TextWrapped("%.*s", static_cast<int>(std::min<size_t>(hint.size(), INT_MAX)), hint.data());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  separator_line();
  note_navigation_row(io, notes.size());
}

}  // namespace

void note_navigation_row(NotesWindowIo& io, size_t n) {
  const ThemePalette& p = theme_palette();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  const size_t i = io.selected.value_or(0);
  const bool stepping = n > 1 && io.selected;
  ImGui::BeginDisabled(!stepping);
  if (icon_toggle_button("chevrons-left", kIcon, false, "Previous note").clicked && stepping)
    io.selected = (i + n - 1) % n;
  note_last_item_rect("qv-note-previous");
  ImGui::SameLine();
  if (icon_toggle_button("chevrons-right", kIcon, false, "Next note").clicked && stepping)
    io.selected = (i + 1) % n;
  note_last_item_rect("qv-note-next");
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Made again only when a number or the language changes: a steady row makes no new text.
  struct Position {
    size_t index = SIZE_MAX, count = SIZE_MAX;
    const i18n::Language* language = nullptr;
    std::string text;
  };
  thread_local Position made;
  const size_t shown_index = io.selected ? i + 1 : 0, shown_count = io.selected ? n : 0;
  if (made.index != shown_index || made.count != shown_count || made.language != &i18n::current_language()) {
    made = {shown_index, shown_count, &i18n::current_language(),
            i18n::tr_format("{index} of {count}",
                            {{"index", std::to_string(shown_index)}, {"count", std::to_string(shown_count)}})};
  }
  const std::string& position = made.text;
  constexpr float kLabel = 11;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y + (kIcon - kLabel) * 0.5f));
  sized_text(InterfaceFont::Proportional, 11, p.text_secondary, position);
  note_last_item_rect("qv-note-position");
  // The trash stands at the row's right end.
  RightToLeftRow row{right, start.y, start.y + kIcon};
  row.place(kIcon, kIcon);
  const bool deletable = io.selected.has_value() && io.can_delete;
  ImGui::BeginDisabled(!deletable);
  if (icon_toggle_button("trash", kIcon, false, "Delete note").clicked && deletable)
    io.delete_requested = true;
  ImGui::EndDisabled();
  note_last_item_rect("qv-note-delete");
  if (!io.can_delete) command_reason_tooltip(io.menus, kDelete);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + kIcon + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(0, 0));
}

bool notes_window(AppState& state) {
  // The snapshot is held: the commands run after the body may replace the slot's document.
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const std::shared_ptr<const doc::Document> held = slot ? slot->document : nullptr;
  const std::span<const doc::Note> notes =
      held ? std::span<const doc::Note>(held->notes) : std::span<const doc::Note>{};
  NotesWindowIo io;
  io.selected = corrected_note_selection(state.ui.selected_note, notes.size());
  const MenuState menus = menu_state_of(state);
  io.can_edit = command_enabled(menus, kSet);
  io.can_delete = command_enabled(menus, kDelete);
  io.menus = &menus;
  notes_window_body(io, notes);
  state.ui.selected_note = io.selected;
  if (io.pending_edit) report_failure(state, run_ui_command(state, kSet, std::move(*io.pending_edit)));
  if (io.delete_requested && io.selected) {
    const size_t i = *io.selected;
    const CommandAnswer answer = run_ui_command(state, kDelete, nlohmann::json{{"index", i}});
    report_failure(state, answer);
    if (answer) state.ui.selected_note = selection_after_note_delete(i, notes.size());
  }
  return io.close;
}

}  // namespace qv::ui
