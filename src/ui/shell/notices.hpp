// The error notices as cards over the workspace: one card per notice of the state's list, newest at
// the bottom, each with its title row (the title, and Dismiss at the row's right end), at most eight
// of its lines and a count of the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/fragments/dialog_fragments.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The title as a label that wraps within the row, in `text` for a plain notice and in `warning` for
// an error one, with notice_dismiss_button (glyph in `text_secondary`) at the row's right end.
void notice_title_row(const Notice& notice, const ThemePalette& palette, std::optional<uint64_t>& dismissed);

// The lines a card shows under its title: a bullet, a space and each of the first eight message lines,
// then "…and {count} more" (translated) when there are more.
std::vector<std::string> notice_body_lines(const Notice& notice);

// How long a card stays from the first pointer or key input after it is shown, with the pointer away
// from it: a plain notice 8 seconds, an error 16, long enough to read what went wrong.
inline constexpr double kNoticeSeconds = 8, kErrorNoticeSeconds = 16;
double notice_lifetime_s(const Notice& notice);

// The cards of the state's notices, 340 points wide, at the canvas area's upper right. A dismissed
// notice leaves the list after the cards are drawn, so its card is gone from the next frame; one whose
// time is up (on the frames' clock) leaves it before they are drawn, unless the pointer is on it or the
// frame carries a press or a release (which answers the picture that still showed it). `notices_due_ms`
// is when the next one expires.
void notice_cards(AppState& state);

}  // namespace qv::ui
