// The central area between the window's panels: the home screen's size, the document tab strip's
// labels and what its clicks do, the arranged views (several documents side by side) and the extra
// document windows, each showing one document with a view of its own. A document window names its
// document by the document's id, so it keeps showing that document when others close.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "ui/state/canvas_state.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::engine {
struct DocumentSlot;
}

namespace qv::ui {

struct AppState;

// ---------------------------------------------------------------- tabs

// "{name} @ {zoom}% ({layer, }{mode}/{bits}){*}".
std::string document_tab_label(const AppState& state, size_t index);
// The same label appended to `out`, for a strip that rebuilds its labels every frame in kept storage.
void append_document_tab_label(std::string& out, const AppState& state, size_t index);
// The name a document goes by in its tab and window title: the file it was last opened from or saved
// to (Save As gives the document a new one), else the document's own name.
std::string document_shown_name(const engine::DocumentSlot& slot);
// "{name} (Opening… {percent}%)".
std::string opening_tab_label(std::string_view name, float progress);

// The two texts of a document's tab in the framed strip: the name the document goes by, followed by
// " *" while it has unsaved changes, and "{mode}/{bits}" (RGB/8, Lab/16).
struct DocumentTabText {
  std::string title, subtitle;
};
DocumentTabText document_tab_text(const engine::DocumentSlot& slot);
// How far an open has come as "{n}%", progress × 100 rounded to a whole number. Not limited to 0…100
// (only the progress bar is); a value that is no number counts as 0.
std::string opening_tab_percent(float progress);

struct TabStripOutcome {
  std::optional<size_t> activate;
  std::optional<size_t> close;
  std::optional<uint64_t> show_job;
  std::optional<uint64_t> cancel_job;
};
// Activation first, a shown job over it, then a cancel, then the close through the menus' command path
// (so unsaved changes are asked about where the shell asks).
void apply_tab_outcome(AppState& state, const TabStripOutcome& outcome);

// Whether the tab strip shows: while documents open, else in the standard screen mode with a document.
bool tab_strip_shown(const AppState& state);

// One file being opened in the background: its name, its job and the job's progress (0..1; 0 while
// the job has not started).
struct OpeningEntry {
  std::string name;
  uint64_t job = 0;
  float progress = 0;
};
// The files the interface is opening, in the order it asked for them.
std::vector<OpeningEntry> opening_job_list(const AppState& state);
// A shown open that has ended gives way to the last one still opening, or to the canvas.
void settle_shown_job(AppState& state);

// ---------------------------------------------------------------- the area

// Whether a file is being opened by a background job (one the interface or the engine started).
bool files_opening(const AppState& state);
// Whether the home screen fills the area this frame: never while a file is being opened.
bool home_screen_shown(const AppState& state);
// Whether the area shows the theme's dotted backdrop: under the home screen, and alone when no document
// is open and the home screen is off. A file being opened shows its progress instead.
bool central_backdrop_shown(const AppState& state);
// The home screen's height for a number of recent files shown (at most 6).
float home_screen_height(size_t recent_files);

// Which document each rectangle shows: the active one first, then the next ones in order, wrapping.
std::vector<size_t> arranged_documents(size_t active, size_t documents, size_t rects);

// ---------------------------------------------------------------- document windows


// "window.newWindowForDocument": a window over the active document with a copy of its view; answers
// {"window": number}.
base::expected<nlohmann::json, std::string> new_document_window(AppState& state);
// Appends a window over document `index` with a copy of its view and a fresh id.
DocumentWindow& add_document_window(AppState& state, size_t index);
// The index of the window's document among the open ones; none once it has closed.
std::optional<size_t> document_window_index(const AppState& state, const DocumentWindow& window);
// "{name} — window {number}".
std::string document_window_title(const AppState& state, const DocumentWindow& window);
// Drops the windows the user closed, keeping the order of the rest.
void prune_document_windows(AppState& state);

}  // namespace qv::ui
