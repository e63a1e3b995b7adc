// The selections made from an analysis of the image: Subject, Object Selection in a rectangle, Quick
// Selection from brush points, Focus Area and Sky. Each reads its parameters, analyses the layer or
// the composite, and combines what it found with the selection as one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult run_select_subject(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_select_object(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_select_quick(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_select_focus_area(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_select_sky(engine::Engine& engine, const nlohmann::json& params);
// Remove Background: Select Subject over the layer's own pixels, then a layer mask revealing that
// selection, as one undo step ("Remove Background"). It lives beside the analysis it runs.
engine::CommandResult run_layer_remove_background(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
