// The small labels the rows and notices of panels and dialogs draw in the theme's quieter colours. Their
// text is shown as given: callers translate what needs it.
#pragma once

#include <string_view>

namespace qv::ui {

// Proportional 11.5-point text in the secondary text colour: units and small captions of rows.
void small_muted_label(std::string_view text);
// Text at the window's own size in the faint text colour: one-line hints.
void faint_label(std::string_view text);
// A faint label with 6 points above and below it: a panel's notice ("No document").
void spaced_faint_label(std::string_view text);

}  // namespace qv::ui
