// The Gradient tool's on-canvas handles in its "Gradient" mode: a drag across the image creates a
// gradient fill layer (or redefines the active one's line); the active gradient fill layer shows its
// line, colour stops and midpoints as handles to drag. A drag is previewed (the canvas shows the edited
// document) and sends one command on release, so each drag is one undo step. "Classic gradient" keeps
// the tool's "paint.gradient" stroke and none of this.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"
#include "vector/fill.hpp"

namespace qv::ui {

struct AppState;

// The handles, as `GradientCanvasDrag::state` holds them.
enum class GradientHandleKind : int32_t { From = 0, To = 1, ColorStop = 2, Midpoint = 3, Line = 4 };

// The Gradient tool in its "Gradient" mode, editing pixels (or a mask while the active layer is a
// gradient fill layer); an alpha channel or the quick mask as target turns the handles off.
bool gradient_handles_active(const AppState& state);

// The active layer of the active document when it is a visible fill layer holding a gradient: a copy,
// its visible bounds within the document and the document's size.
struct ActiveGradientFill {
  doc::Layer layer;
  geom::Rect bounds;
  uint32_t width = 0, height = 0;
};
std::optional<ActiveGradientFill> active_gradient_fill_layer(const AppState& state);

// "gradient.fill.create"'s parameters for a line: "from", "to", the tool options' "style", "reverse",
// "dither" and "opacity" (null when not finite).
nlohmann::json gradient_create_params(const AppState& state, std::array<float, 2> from, std::array<float, 2> to);

// The parameter t (0..1) of the point of segment a–b closest to p, and the distance to it; t = 0 and
// the distance to a for a segment shorter than 1e-9² squared.
std::pair<float, float> closest_on_segment(std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> p);

// The fill `layer` would hold after "gradient.fill.set" or "gradient.fill.stop" with `params`, through
// the commands' own edits; none for another command, a layer that is no gradient fill, or refused
// parameters.
std::optional<vector::Fill> preview_gradient_fill_edit(const engine::Engine& engine, std::string_view command,
                                                       const doc::Layer& layer, const nlohmann::json& params,
                                                       const geom::Rect& document_rect);

// The line, decorations, midpoints, end rings and colour stops to paint this frame; empty while the
// handles are off or nothing is shown.
OverlayShapes draw_gradient_handles(const AppState& state, const CanvasMapping& view);
// The same into `out`, replacing what it held and reusing its storage (the canvas's per-frame form).
void draw_gradient_handles(const AppState& state, const CanvasMapping& view, OverlayShapes& out);

// One canvas pointer event (kind 0 press, 1 drag, 2 release; document pixels): true while the handles
// are active, which keeps the event from the tool. Otherwise the gesture is dropped and false returned.
bool gradient_handles_pointer(AppState& state, uint8_t kind, double x, double y, const PointerModifiers& mods);
// A drag or release position: the new line's end, or the held handle's pending command.
void update_gradient_drag(AppState& state, std::array<float, 2> pointer, const PointerModifiers& mods);

// The document the canvas shows for slot `index` while a gradient edit is pending (a new line, a moved
// handle, the gradient editor's drag), cached under its key; none when nothing is pending, for another
// slot than the active one, or when the edit cannot be previewed.
struct GradientPreviewDocument {
  engine::DocumentPtr document;
  uint64_t key = 0;
};
std::optional<GradientPreviewDocument> gradient_preview_document(AppState& state, size_t index);
// The preview's key: h = revision × 11400714819323198485, then h = h × 31 + byte over the layer id in
// decimal, the command and the compact parameters; (h & (2^58 − 1)) | 2^58.
uint64_t gradient_preview_key(uint64_t revision, uint64_t layer, std::string_view command, const nlohmann::json& params);

}  // namespace qv::ui
