// The one rule for what the window shows of a path while it serves a control port with automation roots:
// a path beneath a root reads as the port's clients name it, so no picture of the window shows more of
// the machine's folders than the port's replies do.
#pragma once

#include <string>
#include <string_view>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// Whether the window serves a control port with an automation root: paths beneath it then show as the
// clients name them.
bool shows_client_paths(const AppState& state);

// `text` as the window draws it: with the roots, every path in it beneath one of them written relative
// to it ("{root}/out/renders" reads "out/renders", the root itself "."), the way the port's replies
// write it; without them, or with no such path in it, the text itself. The answer is `text` or a text
// the rule keeps for the last few it named (valid until 16 more are named): a steady frame allocates
// nothing.
std::string_view shown_path_text(const AppState& state, std::string_view text);
// The same for the roots `read` and `write` (either empty: none), for a part drawn without the state
// (a file browser confined to the roots).
std::string_view shown_path_text(const std::string& read, const std::string& write, std::string_view text);

// What a path field shown by shown_path_text holds once `typed` is typed in it: a path relative to a
// root and beneath it ("." or "out/renders", without ".." in it) joined to the root the field uses (the
// write root for `write`, else the read root), so the form's command runs at the same place whoever
// confirms it; any other text, or any text without the roots, as typed.
std::string typed_path_value(const AppState& state, std::string_view typed, bool write);

}  // namespace qv::ui
