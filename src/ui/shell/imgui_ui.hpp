// The draw pass's pieces drawn with the toolkit: the title bar, the status bar and the canvas area.
// The panels of the dock and the bars' contents come with their own code.
#pragma once

#include <memory>
#include <optional>

#include "ui/canvas/render/texture.hpp"
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"
#include "ui/state/app_state.hpp"

struct ImGuiContext;

namespace qv::ui {

class ImGuiDrawUi final : public DrawUi {
 public:
  void begin_frame(const AppState& state, const FrameInput& input);
  void title_bar(AppState& state) override;
  void status_bar(AppState& state) override;
  // The dock's place in the frame: its groups come with their own code; the layout it shows is kept in
  // the preferences from here.
  void dock(AppState& state, FrameRequests& requests) override;
  // The options bar under the title bar; the tools panel at the left edge with the colour swatches.
  void options_bar(AppState& state) override;
  void toolbar(AppState& state) override;
  void canvas_area(AppState& state, std::array<uint8_t, 3> colour) override;
  // The Timeline window with its body (panels/timeline).
  bool timeline_window(AppState& state, bool& play_toggled) override;
  void file_dialog(AppState& state) override;
  // The windows of the Window menu's panel rows.
  void floating_windows(AppState& state) override;
  std::array<uint8_t, 3> theme_canvas() override;
  bool escape_pressed() override { return escape_; }
  // The window's frames are drawn by GL: canvas textures go to the GPU from now on.
  void use_gl_textures() { canvas_textures_ = std::make_unique<GlTextureStore>(); }
  // The unsaved-changes prompt over everything else.
  void dialogs(AppState& state) override;
  void brush_settings_window(AppState& state) override;
  // Where the last frame drew the topmost colour-profile prompt, if one was up.
  const std::optional<ProfilePromptLayout>& profile_prompt() const { return profile_prompt_; }

 private:
  bool escape_ = false;
  // Canvas textures live in memory until the shell says a GL context draws the frames.
  std::unique_ptr<CanvasTextureStore> canvas_textures_ = std::make_unique<MemoryTextureStore>();
  std::array<bool, 5> pointer_down_{};
  float top_ = 0;     // below the title bar
  float bottom_ = 0;  // above the status bar
  float right_ = 0;   // left of the dock and its icon strip
  float left_ = 0;    // right of the tools panel
  std::optional<ProfilePromptLayout> profile_prompt_;
};

// A current toolkit context without a renderer, for measurements and tests: no layout file, the
// default font atlas built in memory, 60 frames a second.
ImGuiContext* create_headless_context(float width, float height);
// One frame of the shell's passes on the current context, without a renderer. With `pointer_from_events`
// the pointer moves and buttons left in the frame's events after the shell's raw pass (one press or
// release a frame, as the shell cuts them) move the toolkit's pointer as the window's do; without, the
// caller sets the toolkit's pointer itself.
void run_headless_frame(AppState& state, ImGuiDrawUi& draw, FrameInput& input, bool pointer_from_events = false);

}  // namespace qv::ui
