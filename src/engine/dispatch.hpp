// The dispatcher every command runs through: look-up, parameter shape, availability, the running-job
// rule, the per-command context, the handler under a fault guard, then either the post-command
// bookkeeping or the queueing of the job the handler started. Re-entrant: handlers run other commands
// through it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;
struct DocumentSlot;

CommandResult execute_command(Engine& engine, std::string_view id, nlohmann::json params,
                              bool allow_background);
// The dispatcher's steps for one catalogue entry (execute_command after the look-up).
CommandResult execute_spec(Engine& engine, const CommandSpec& spec, nlohmann::json params,
                           bool allow_background);
// Runs without background jobs and waits for a job the command started anyway.
CommandResult execute_command_and_wait(Engine& engine, std::string_view id, nlohmann::json params);

// Runs a catalogue command directly, for commands that run another as one of their own steps: the
// look-up and the availability check, then the run operation with the caller's context as it stands
// (coalesce key, component target); no shape test, running-job rule, fault guard or log entry.
CommandResult run_command_by_id(Engine& engine, std::string_view id, nlohmann::json params);

// Sets "target" to what the slot's channel view targets (an alpha channel, the quick mask or the active
// layer's mask); leaves the parameters alone when it targets the layer's pixels. The dispatcher does
// this for pixel commands without a "target"; live strokes do it too, so they paint what the command
// will.
void set_default_target(const DocumentSlot& slot, nlohmann::json& params);

// Refuses a document-changing command (not exempt) while a job runs on the active document.
Availability check_no_running_job(const Engine& engine, std::string_view id, bool changes_document);
// Why the active document cannot be edited now: a background job of it is running. Commands exempt
// from the job rule check it themselves before they touch a document.
Availability running_job_reason(const Engine& engine);
bool is_command_available(const Engine& engine, std::string_view id);
Availability command_unavailable_reason(const Engine& engine, std::string_view id);

// After every successful command: the stale mask target, the fade record, the brush store (written by
// the engine that owns one when the list changed) and the command log.
void after_command(Engine& engine, std::string_view id, const nlohmann::json& params, bool changes_document);
// The command log's one merge rule, before a logged command is appended: a "tools.setBrush" whose
// string "coalesce" is the brush gesture's key, while the log's last entry is the same gesture's,
// rewrites that entry to {"brush": the change from the brush before the gesture to the brush now,
// "coalesce": key} and answers true; anything else answers false and is appended.
bool merge_into_command_log(Engine& engine, std::string_view id, const nlohmann::json& params);

// Write access to the slot's document: the document itself when no one else holds it (moved into a
// new box, so weak references no longer reach it), otherwise a copy installed in its place.
doc::Document& make_document_mut(DocumentSlot& slot);

// Whether the command edits pixels and so takes the slot's channel or mask target by default.
bool accepts_pixel_target(std::string_view id);
// Whether the slot's layer-mask target (shown or not) applies to its active layer (which exists and has
// a mask): the one answer every tool and command asks for where the paint goes.
bool active_layer_mask_target(const DocumentSlot& slot);
// Whether the slot shows its active layer's mask (the gray or overlay view).
bool active_layer_mask_view(const DocumentSlot& slot);
// Targets the active layer's mask (when it has one) or, with false, its pixels, which also ends the
// mask's view. View state: no undo step.
void set_layer_mask_edit_target(DocumentSlot& slot, bool on);

}  // namespace qv::engine
