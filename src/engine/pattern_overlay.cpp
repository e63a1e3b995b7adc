/*
 * Resolves the pattern a layer effect refers to through `find_pattern` and writes the match's name
 * and id back into the effect, so that both fields agree with the pattern handed to the caller.
 */
#include "engine/pattern_overlay.hpp"

#include <string>

#include "engine/engine.hpp"
#include "engine/json_args.hpp"

namespace qv::engine {

base::expected<std::optional<doc::Pattern>, CommandError> resolve_pattern_overlay(const Engine& engine,
                                                                                  doc::Effect& effect) {
  auto* overlay = std::get_if<doc::PatternOverlay>(&effect);
  if (!overlay) return std::optional<doc::Pattern>();
  const std::string key = overlay->id.empty() ? overlay->name : overlay->id;
  std::optional<doc::Pattern> pattern = find_pattern(engine, key);
  if (!pattern)
    return base::unexpected(CommandError::invalid_params("layer.layerStyle.patternOverlay",
                                                         "no pattern \"" + key + "\" (see pattern.list)"));
  // Written only after a match, so a failed lookup leaves the effect as it was.
  overlay->name = pattern->name;
  overlay->id = pattern->id;
  return pattern;
}

}  // namespace qv::engine
