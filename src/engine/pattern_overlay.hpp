// Readying a layer effect that names a pattern: the pattern it finds and the names it then carries.
#pragma once

#include <optional>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

// A Pattern Overlay looks its pattern up by its id, or by its name when the id is empty (`find_pattern`),
// takes the found pattern's name and id and gives the pattern back, which the document must then hold;
// other effects pass unchanged and give none. No such pattern: InvalidParams of
// `layer.layerStyle.patternOverlay`, `no pattern "{name}" (see pattern.list)`.
base::expected<std::optional<doc::Pattern>, CommandError> resolve_pattern_overlay(const Engine& engine,
                                                                                  doc::Effect& effect);

}  // namespace qv::engine
