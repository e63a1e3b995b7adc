// The press of a painting tool on a layer that holds no pixels of its own (type, shape, smart object,
// fill): the canvas does not start the stroke but asks, in a dialog of the stack marked "__rasterize",
// whether to rasterize the layer first. The dialog's OK (ui/dialogs) rasterizes and replays the press.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "ui/state/tool_table.hpp"

namespace qv::ui {

struct AppState;
struct ToolOptions;

// One kind of content that must be rasterized before a pixel edit: the "__rasterize" text, the command
// OK runs and the prompt's message.
struct RasterizeKind {
  std::string_view kind, command, message;
};
// "type", "shape", "smartObject", "fill", in that order.
std::span<const RasterizeKind> rasterize_kinds();
// The row of a kind text; none for any other text.
const RasterizeKind* find_rasterize_kind(std::string_view kind);

// The tools whose press asks: the brushes, erasers, Paint Bucket, the healing, stamp and toning
// brushes, and the Gradient only while its classic mode is on.
bool tool_asks_to_rasterize(Tool tool, const ToolOptions& options);

// Whether the active layer must be rasterized before a pixel edit: the edit target is the layer's
// pixels (no channel, quick mask or layer mask), the layer is found in the active document and is
// not pixel-locked, and it holds type, a shape, a smart object or a fill.
struct RasterizeNeed {
  const RasterizeKind* kind = nullptr;
  uint64_t layer = 0;
};
std::optional<RasterizeNeed> rasterize_need(const AppState& state);

// Pushes the prompt: {"__rasterize", "__command", "__label": "VESKA", "message", "layer", "tool" (the
// tool's name), "at": [x, y, pressure]}. Its dialog id.
uint64_t open_rasterize_prompt(AppState& state, const RasterizeKind& kind, uint64_t layer, Tool tool, double x, double y,
                               float pressure);

// Called as a tool press begins: true when the press is taken, because a prompt is now open (or one
// already was: a second press opens no second prompt), or because a dialog open on the layer works on
// it as it is (the status line names that dialog); the tool must not act then.
bool offer_rasterize_prompt(AppState& state, Tool tool, double x, double y, float pressure);

// A field map that holds "__rasterize".
bool is_rasterize_prompt(const nlohmann::json& fields);

}  // namespace qv::ui
