// The Notes window: the editor of the selected note of the active document and the row that steps
// through the notes and deletes one. The body only asks: its host corrects the selection before
// drawing and runs "notes.set" and "notes.delete" after the window, in that order.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "doc/document.hpp"

namespace qv::ui {

struct MenuState;

struct AppState;

inline constexpr float kNotesWindowWidth = 260;

// What a frame of the window asks of its host. `can_edit` and `can_delete` say whether "notes.set" and
// "notes.delete" can run now, as the menu bar judges them (a job on the document, a command the
// catalogue lacks): while not, the field is read-only and the trash disabled, each saying why under the
// pointer, the reason asked of `menus` (without it, the command it needs).
struct NotesWindowIo {
  bool close = false;
  std::optional<size_t> selected;
  std::optional<nlohmann::json> pending_edit;  // {"index", "text", "coalesce": "note-{i}"}
  bool delete_requested = false;
  bool can_edit = true, can_delete = true;
  const MenuState* menus = nullptr;
};

// The selection as the host keeps it between frames: a stored index below the count stays, otherwise
// note 0 when there are notes and none when there are none.
std::optional<size_t> corrected_note_selection(std::optional<size_t> stored, size_t count);
// The selection after note `deleted` of `count` went: the note that took its place, or the new last
// one; none when it was the only note.
std::optional<size_t> selection_after_note_delete(size_t deleted, size_t count);

// The window's contents, 260 points wide: the header, the author line and text of the selected note
// (or how to add one), a separator and the navigation row.
void notes_window_body(NotesWindowIo& io, std::span<const doc::Note> notes);
// Previous and next (wrapping, disabled below two notes), "{i+1} of {n}", and at the right end the
// trash (disabled without a selection).
void note_navigation_row(NotesWindowIo& io, size_t count);

// The host's frame: the active document's notes, the selection corrected and stored back, the body,
// then the edit and the delete run through the interface's command entry. A failed command leaves the
// document as it was and its text in the status line, flagged as an error. True when the window's
// cross was clicked.
bool notes_window(AppState& state);

}  // namespace qv::ui
