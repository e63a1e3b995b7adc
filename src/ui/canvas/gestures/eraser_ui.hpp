// The Background Eraser's finished stroke and the Magic Eraser's click on the canvas: the commands
// "paint.backgroundEraser" and "paint.magicEraser" with the options bar's settings. A refusal (no
// layer, locked pixels, a layer that is no pixel layer) shows the engine's text in the status line.
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;
struct ToolOptions;

// "paint.backgroundEraser"'s parameters: {"points": [[x, y, pressure]…] (a value that is no number
// as null), "sampling", "limits", "tolerance", "protectForegroundColor"} from the tool options.
nlohmann::json background_eraser_params(const ToolOptions& options, std::span<const StrokePoint> points);
// "paint.magicEraser"'s parameters at the document point: {"x", "y", "tolerance", "antiAlias",
// "contiguous", "sampleAllLayers", "opacity"}.
nlohmann::json magic_eraser_params(const ToolOptions& options, double x, double y);

// For the Background Eraser: runs its command on the stroke and answers true (also when the command
// fails); false for any other tool, which then commits the stroke its own way.
bool background_eraser_stroke(AppState& state, Tool tool, std::span<const StrokePoint> points);
// For the Magic Eraser: runs its command at the clicked point and answers true (also when it fails);
// false for any other tool.
bool magic_eraser_click(AppState& state, Tool tool, double x, double y);

}  // namespace qv::ui
