#include "ui/shell/prefs_frame.hpp"

#include <string>

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "ui/canvas/render/gpu_status.hpp"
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

void report_preferences_save(AppState& state, uint32_t failures_before, uint32_t failures_after,
                             std::string_view error) {
  static constexpr std::string_view kNoticeTitle = "Preferences can't be saved";
  UiState& ui = state.ui;
  if (failures_after == 0) {
    if (failures_before == 0) return;
    say_status(ui, i18n::phrase("Preferences saved"));
    const std::string title(i18n::tr(kNoticeTitle));
    std::erase_if(ui.notices, [&](const Notice& n) { return n.title == title; });
    return;
  }
  if (failures_after == failures_before) return;
  if (failures_after == 1) {
    say_status(ui, i18n::phrase("Couldn't save preferences: {error}. Retrying…", {{"error", i18n::message_phrase(error)}}),
               true);
  } else if (failures_after == 3) {
    // The lines read translated where the card draws them: the error as a message, the advice from the catalogue.
    add_notice(ui, i18n::phrase(kNoticeTitle),
               {std::string(error),
                std::string(i18n::deferred("VESKA keeps retrying; until a save succeeds, preference changes are lost "
                                           "when it closes."))},
               true);
  }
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
