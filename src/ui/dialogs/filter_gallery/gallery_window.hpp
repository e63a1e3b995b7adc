// The Filter Gallery's window while a gallery session is open: the pane over the whole main window,
// and after it the pane's answer carried out: OK commits the stack as "filter.filterGallery" (the
// session stays open when the command fails, so nothing the user set up is lost), Cancel closes it.
#pragma once

#include "ui/state/app_state.hpp"

namespace qv::ui {

// Nothing without a session. The window is noted as "qv-window.filterGallery".
void filter_gallery_window(AppState& state);

}  // namespace qv::ui
