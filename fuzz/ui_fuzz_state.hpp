// The interface the interface fuzz targets draw in: a headless toolkit context of a given size and an
// application state over the full catalogue, its commands run in the frame that sends them, so a
// target's input has had its whole effect when the frame ends.
#pragma once

#include <imgui.h>

#include <memory>

#include "commands/catalogue.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

namespace qv::fuzz {

struct UiFuzzState {
  std::unique_ptr<ui::AppState> state;
  ImGuiContext* ctx = nullptr;
};

inline UiFuzzState new_ui_fuzz_state(float width, float height) {
  UiFuzzState out;
  out.ctx = ui::create_headless_context(width, height);
  out.state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  out.state->background_jobs = false;
  return out;
}

}  // namespace qv::fuzz
