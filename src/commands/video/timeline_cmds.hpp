// The video timeline commands: create, inspect, move and remove the document's timeline. They replace
// the snapshot without an undo step, like other view-state changes.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "no document", or "no timeline (create one first)".
engine::Availability timeline_available(const engine::Engine& engine);
// Video and timeline rows that need only a document answer "no document" without one.
engine::Availability require_video_document(const engine::Engine& engine);

// {"timeline": null or {fps, duration, current, workStart, workEnd, time}} of the active document.
engine::CommandResult timeline_json(const engine::Engine& engine);

engine::CommandResult timeline_create(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult timeline_delete(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult timeline_set_frame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult timeline_next_frame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult timeline_previous_frame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult timeline_set_props(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult timeline_info(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
