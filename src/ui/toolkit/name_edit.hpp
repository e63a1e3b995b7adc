// The name field a list row opens in place of its name on a double click (a layer, a saved path, an
// alpha channel): the record it keeps from frame to frame and the one field every such row draws, so
// each rename takes the keys, ends and refuses a blank name alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// A rename being typed: the name it began with, the text so far, the GUI frame that last drew its field
// (a field not drawn for a frame is gone) and whether the field has asked for the caret yet.
struct NameEdit {
  std::string old_name;
  std::string text;
  uint64_t last_shown_frame = 0;
  bool focus_requested = false;
  friend bool operator==(const NameEdit&, const NameEdit&) = default;
};

// A rename of `name` that begins at GUI frame `frame`, its text the name.
NameEdit begin_name_edit(std::string name, uint64_t frame);

enum class NameEditEnd : uint8_t { Open, Cancelled, Finished };

struct NameEditResponse {
  NameEditEnd end = NameEditEnd::Open;
  RectF rect;  // the field as drawn
};

// Draws the field over `field` in the proportional face at `font_size` points, its identity from `id`.
// The first frame asks for the caret (the toolkit gives it as the next frame starts, and the shell holds
// the keys typed meanwhile for it) and selects the text. Escape cancels; Return, Tab or the field
// letting go of the caret (a click elsewhere) finish it. `escape` and `enter` say whether this frame's
// key events hold such a press: one pressed and let go within a slow frame never reaches the toolkit's
// own key state. A field that ends by itself lets go of the keys, so a Ctrl+Z straight after is the undo's.
NameEditResponse name_edit_field(NameEdit& edit, RectF field, std::string_view id, float font_size, bool escape,
                                 bool enter);

// What a finished rename gives: the text trimmed of white space, or nothing when that is `current` (the
// name the item has now) or blank. A blank text is refused with `blank_name_reason`.
std::optional<std::string> edited_name(std::string_view typed, std::string_view current);
bool blank_name(std::string_view typed);
// The status line's words for a rename finished with a blank text (translated).
std::string blank_name_reason();

}  // namespace qv::ui
