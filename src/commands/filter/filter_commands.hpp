// The filter commands: the Filter menu's basic filters and "filter.lastFilter", the runner every filter
// command ends in, and the two steps of a filter run: the worker, which filters a private copy of a
// document snapshot (on a job thread or inline) and touches no engine state, and the apply step, which
// installs the copy as one undo step on the engine's thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter_kinds.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/history.hpp"
#include "engine/jobs.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// One filter run, built by run_filter_command.
struct FilterRequest {
  std::string label;            // history and job label ("Gaussian Blur", "Blur More" ...)
  std::string command_id;       // the filter command's id
  nlohmann::json target;        // the "target" parameter, null when absent
  nlohmann::json params;        // the completed parameter object
  nlohmann::json smart_params;  // the same without "__kind": what a smart object records
  algo::FilterSpec spec;
  doc::LayerId layer_id = 0;  // the "layer" parameter, else the active layer
};

struct FilterJobInput {
  std::optional<doc::LayerId> start_active_layer;
  FilterRequest request;
  engine::DocumentPtr snapshot;  // the active document when the command started; never written
};

struct FilterOutcome {
  doc::Document document;  // the filtered copy
  std::optional<doc::LayerId> start_active_layer;
  algo::FilterSpec spec;  // as applied
};

// Filters `document` (a private copy) in place: an alpha channel or the Quick Mask when the request's
// target names one, the layer's mask for a "mask" target, else the layer's pixels, or a new smart
// filter on a smart-object layer. Only the content grown by the filter's reach, cut to the selection,
// is filtered, and the selection's coverage blends the result. Errors: the target's, "no such layer
// {id}", "not a pixel layer", a locked layer's, "cancelled" (the document may then be half changed and
// is to be dropped).
base::expected<algo::FilterSpec, engine::CommandError> apply_filter_to_target(FilterRequest request,
                                                                              doc::Document& document,
                                                                              engine::JobProgress& progress);

// The worker step: filters a copy of the snapshot. Runs on any thread.
base::expected<FilterOutcome, engine::CommandError> filter_job_worker(FilterJobInput input,
                                                                      engine::JobProgress& progress);

// The apply step: installs the outcome in the active slot as one undo step labelled `label` (or merges
// it under the command's coalesce key) with the active layer of the start, and answers
// {"filter": …, "layer": layer}. "no active document" without an active slot, nothing changed.
engine::CommandResult apply_filter_result(engine::Engine& engine, const std::string& label,
                                          doc::LayerId layer, FilterOutcome outcome);

// {"filter": the filter's kind and parameters as JSON, "layer": id}.
nlohmann::json filter_result_json(doc::LayerId layer, const algo::FilterSpec& spec);

// The handler every filter command ends in: parses the parameters, picks the layer and label, and runs
// the filter as a background job when the engine allows one ({"job": id}) or inline.
engine::CommandResult run_filter_command(engine::Engine& engine, std::string_view id,
                                         const nlohmann::json& params);

// Availability of the filter commands: "no document open", "no active layer", or "filters need a pixel
// layer (active layer is a {kind} layer)"; a Quick Mask or alpha-channel target passes.
engine::Availability require_filter_target(const engine::Engine& engine);

}  // namespace qv::commands
