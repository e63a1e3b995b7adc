// The command palette: the search window over the whole main window that "edit.search" opens, the
// ranking of menu commands and tools against the query, and what choosing an entry does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menus/model.hpp"

namespace qv::ui {

struct AppState;

struct PaletteEntry {
  std::string id;  // a command id, or "tool:" and the tool's stored name
  std::string label;
  std::string detail;
  int32_t score = 0;
  bool enabled = true;
  std::string reason;  // an unavailable menu row's own reason (untranslated), if it has one
  std::string english;  // the label as the menu tables write it (a tool's English name)
};
inline constexpr size_t kPaletteRows = 12;
inline constexpr float kPaletteWidth = 560;

// The best entries for the query, at most kPaletteRows: every menu row but separators and the 44
// tools (scored 2 higher), highest score first, then by label bytes, ties kept in candidate order.
std::vector<PaletteEntry> palette_entries(std::string_view query, const std::vector<MenuItem>& items);

// What an entry's row shows at its right: its menu path and shortcut, or, for an entry that cannot run
// now, why not (the row's own reason, else the command's, as the menus' tooltips say it).
std::string palette_entry_note(const AppState& state, const PaletteEntry& entry);

// The highlighted row after this frame's arrow presses, `step` rows down (up when negative; a held
// arrow's repeats are a row each), kept within `count` rows.
size_t palette_selection_after(size_t selection, size_t count, int step);

// Choosing an entry: the palette closes and forgets its query, then the entry runs (a tool is
// selected, a command goes the way of a clicked menu row with its error on the status line). An entry
// that cannot run closes the palette too, and the status line says why.
void choose_palette_entry(AppState& state, std::string_view entry);
void choose_palette_entry(AppState& state, const PaletteEntry& entry);

// The query row, the ranked rows and the hint, `width` wide, in the current window; the entry chosen
// (clicked, or Enter on the highlighted one), if any. Escape closes the palette and keeps the query.
std::optional<PaletteEntry> command_palette_body(float width, AppState& state);

// Every frame: nothing while the palette is closed; else the dimmed backdrop (a click on it closes
// the palette), the window with the body, and the chosen entry run.
void command_palette_window(AppState& state);

}  // namespace qv::ui
