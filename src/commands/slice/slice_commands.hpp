// The web slice commands: the lookup every slice command shares (a stored slice by id, or any slice
// by its number in the slice table, an automatic one first promoted to a user slice), and Divide
// Slice.
#pragma once

#include <cstdint>
#include <optional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The most slices a document stores: a table past it would make every later look-up slow.
inline constexpr uint64_t kMaxDocumentSlices = 100'000;


// "no document open" without an active document, "slices are locked (View › Lock Slices)" while the
// slices are locked.
engine::Availability require_unlocked_slices(const engine::Engine& engine);

// The id of the stored slice that "slice" (an id) or "number" (a slice-table number from 1) names.
// With `promote`, an automatic slice named by number first becomes a user slice in an undo step of
// its own ("Promote to User Slice"); without it, "slice {n} is an auto slice". Errors, as
// InvalidParams of `command`: "no slice with id {id}", "no slice number {n}", "give "slice" (id) or
// "number""; NoActiveDocument without a document.
base::expected<uint32_t, engine::CommandError> resolve_slice_param(engine::Engine& engine,
                                                                   const nlohmann::json& params,
                                                                   std::string_view command, bool promote);

engine::CommandResult run_slice_divide(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult list_slices(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult clear_slices(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult slices_from_guides(engine::Engine& engine, const nlohmann::json& params);

// The unlocked-slices tests, then "the document has no user or layer-based slices".
engine::Availability require_deletable_slices(const engine::Engine& engine);
// "slice.promote": an automatic or layer-based slice becomes a user slice; {"slice": id}.
engine::CommandResult run_slice_promote(engine::Engine& engine, const nlohmann::json& params);
// "slice.delete": one slice by id or number, or the existing ids of "slices"; {"deleted"}.
engine::CommandResult run_slice_delete(engine::Engine& engine, const nlohmann::json& params);
// A rectangle from "rect" [x, y, w, h] (exactly four finite numbers, w and h at least 1), else from
// "x", "y", "width" and "height"; each rounded half away from zero and saturated to 32 bits.
std::optional<geom::Rect> rect_from_params(const nlohmann::json& params);
// The slice option keys of `params` applied to `slice` in order (name, kind or type, url, target,
// message, alt, cellText, cellTextIsHtml, the alignments, background, outsets, a rectangle, which
// makes a layer-based slice a user slice); the first bad value is an InvalidParams of `command` and
// stops the walk.
base::expected<void, engine::CommandError> apply_slice_options(doc::Slice& slice, const nlohmann::json& params,
                                                               std::string_view command);
// The unlocked-slices tests, then the active layer: present, not an adjustment layer, not the
// Background, not followed by a slice already.
engine::Availability require_layer_slice_target(const engine::Engine& engine);
// "slice.new": a user slice over the rectangle clipped to the canvas, with the options given;
// {"number", "slice"}.
engine::CommandResult run_slice_new(engine::Engine& engine, const nlohmann::json& params);
// "slice.set": the options applied to the slice named (an auto slice promoted first, its options
// joining that step); the slice's entry as slice_to_json gives it.
engine::CommandResult run_slice_set(engine::Engine& engine, const nlohmann::json& params);
// "layer.newLayerBasedSlice": a slice following the layer's bounds with its effects; {"rect", "slice"}.
engine::CommandResult run_new_layer_based_slice(engine::Engine& engine, const nlohmann::json& params);
// "view.lockSlices": "on" when a bool, else the lock toggled; no document is touched.
engine::CommandResult run_lock_slices(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
