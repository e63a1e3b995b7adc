#include "ui/shell/prefs_frame.hpp"

#include "ui/canvas/gpu_status.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/history_log.hpp"
#include "ui/shell/ui_scale.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/tooltips.hpp"

namespace qv::ui {

void apply_ui_scale(AppState& state, const FrameInput& input, FrameRequests& requests) {
  const float wanted = ui_scale_zoom(state.engine.preferences.interface.ui_scale, input.native_scale, input.monitor_pixels);
  if (wanted == state.ui.ui_zoom) return;
  state.ui.ui_zoom = wanted;
  requests.repaint_now = true;
}

void apply_tooltip_delay(const AppState& state) {
  const prefs::Preferences& p = state.engine.preferences;
  (void)set_tooltips_shown(p.interface.show_tooltips && p.tools.show_tooltips);
}

void sync_preferences_frame(AppState& state, const FrameInput& input, FrameRequests& requests) {
  // The saved layout, theme and recent files were restored when the state was made (new_app_state),
  // and the preferences as loaded count as saved from the saver's start; the brush-preset store is
  // loaded, and its warning shown, before the first frame, so no frame waits on either.
  apply_ui_scale(state, input, requests);
  follow_interface_preferences(state);
  apply_tooltip_delay(state);
  refresh_recent_files(state);
  // Saving comes after every step that may write into the preferences, so their changes reach the file
  // in the frame they were made.
  if (state.save_preferences_step) state.save_preferences_step(state);
  (void)push_canvas_display_settings(state);
  if (state.autosave_step) state.autosave_step(state);
  // What ran since the last frame (menus, panels and the port's requests alike) reaches the log once.
  write_history_log(state);
}

}  // namespace qv::ui
