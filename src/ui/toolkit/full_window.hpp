// A window over the whole main window, without decoration or padding, for the modal sessions that take
// the screen over (the Filter Gallery, Liquify).
#pragma once

#include <imgui.h>

namespace qv::ui {

// Begins the window `id` at (0, 0) as large as the display; true when its contents are to be drawn.
// Always pair with end_full_window(), whatever it answered.
bool begin_full_window(const char* id);
void end_full_window();

}  // namespace qv::ui
