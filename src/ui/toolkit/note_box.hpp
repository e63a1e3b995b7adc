// A note in a box of its own: a message the layout gives a place beside fixed columns (a refused OK
// in a filter window) that must still read whole however long it is. Defined beside note_label in
// widgets.cpp, whose face and size it measures in.
#pragma once

#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// A note_label in a box `width` wide at the cursor, as tall as its text wrapped in that width and at
// most `max_height`, past which it scrolls: a long message is never cut off. `id` names the box.
void note_box(const char* id, Rgba8 colour, std::string_view text, float width, float max_height);
// The height note_box takes for `text` in `width`, before it is capped.
float note_box_height(std::string_view text, float width);

}  // namespace qv::ui
