// Edit › Check Spelling: a floating window that walks the unknown words of the document's text layers
// one at a time. The engine's "edit.checkSpelling" finds the words, changes them and keeps the user
// dictionary; this side keeps the check's place (`SpellCheckState`), asks the engine for the list
// again after every change, and turns the window's buttons into those commands.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::ui {

struct AppState;
struct SpellCheckState;

// The word shown: the misspelling at `current`, none once the index is past the list (the check is
// complete).
const nlohmann::json* current_misspelling(const SpellCheckState& check);
// A misspelling's first suggestion: the first element of its "suggestions" when that is a string.
std::optional<std::string> first_suggestion(const nlohmann::json* misspelling);

// "edit.checkSpelling" from a menu, a shortcut or the palette opens the window; with an "action" (the
// window's own requests and scripts) or {"ui": false} the engine runs it as it is, and the answer is
// none. "allLayers" other than a boolean counts as true.
std::optional<base::expected<nlohmann::json, std::string>> check_spelling_command(
    AppState& state, std::string_view id, const nlohmann::json& params);

// Starts a check (dropping one in progress) once the engine has listed the words without an error:
// {"dialog": "checkSpelling", "misspellings": [...]}. On an error nothing opens and a check in progress
// stays as it was.
base::expected<nlohmann::json, std::string> open_check_spelling(AppState& state, bool all_layers);

// Lists the words again with the check's ignore list and eight suggestions each; the index stays, so
// a word the engine no longer reports gives its place to the next. A failed list shows its error on
// the status line and leaves the list empty. "Change To:" becomes the shown word's first suggestion.
void refresh_spelling_list(AppState& state);

// Carries out what the window's body asked for: "done", "relist", "ignore", "ignoreAll", "add",
// "change" or "changeAll" (any other name does nothing). A refused command shows its error on the
// status line; the list is fetched again in any case.
void run_spelling_action(AppState& state, std::string_view action);

// The window's contents, drawn in the current window 380 points wide: the heading, "Not in Dictionary:"
// with the word (or "Spell check complete."), the "Change To:" field, the suggestions (a click puts one
// in the field, a double click changes to it) and "Check All Layers" beside Done and the five word
// buttons, which are disabled while no word is shown. Returns the action chosen this frame, empty for
// none. Places are noted under "qv-checkSpelling.{done,ignore,ignoreAll,change,changeAll,add,changeTo,
// allLayers,suggestion.N}".
std::string check_spelling_body(const nlohmann::json* misspelling, std::string& change_to, bool& all_layers);

// The window's content width in points, the same whatever it shows.
inline constexpr float kCheckSpellingWidth = 380;
// The window every frame while a check is open, centred 40 points above the screen's middle and
// `kCheckSpellingWidth` wide inside; the field and checkbox are stored back and the chosen action
// carried out after it is drawn. `escape` (the frame's Escape that nothing above took) and Return are Done.
void check_spelling_window(AppState& state, bool escape);

}  // namespace qv::ui
