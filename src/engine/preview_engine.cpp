/*
 * Builds a fresh engine on the real one's catalogue and then assigns selected settings. Anything
 * not assigned here stays as `new_engine` made it, so a setting that previews must honour needs
 * its own line.
 */
#include "engine/preview_engine.hpp"

namespace qv::engine {

Engine preview_engine(const Engine& real) {
  Engine scratch = new_engine(real.catalogue);
  scratch.preferences = real.preferences;
  scratch.color_settings = real.color_settings;
  scratch.foreground_color = real.foreground_color;
  scratch.background_color = real.background_color;
  scratch.patterns = real.patterns;
  scratch.current_gradient = real.current_gradient;
  scratch.tool_settings = real.tool_settings;
  scratch.brush_presets = real.brush_presets;
  return scratch;
}

}  // namespace qv::engine
