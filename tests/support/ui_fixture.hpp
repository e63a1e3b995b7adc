// The interface's state over an engine with the full catalogue, commands running on this thread.
#pragma once

#include <memory>

#include "commands/catalogue.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::testing {

inline std::unique_ptr<AppState> editor() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

}  // namespace qv::ui::testing
