// What the canvas needs while a free transform runs: the copy of the document it draws instead of the
// real one (the transformed content taken out of it), the picture of that content it maps onto the
// session's quad, and the start of the handle or mesh-point drag in progress. Ending a session without
// applying it lives here too, because the canvas, the menus and the shell all end sessions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "ui/canvas/render/transform_textures.hpp"

namespace qv::ui {

struct AppState;

// What a press on the transform box hit: a corner or edge (index 0..3 from the top-left, clockwise),
// the reference point, the inside (move) or the outside (rotate).
struct HandleHit {
  enum class Kind : uint8_t { Corner, Edge, Pivot, Inside, Outside } kind = Kind::Inside;
  uint8_t index = 0;
  friend bool operator==(const HandleHit&, const HandleHit&) = default;
};

// A warp-mesh control point being dragged: where the press was, which point, and every point as the
// press found it.
struct MeshDrag {
  std::array<double, 2> press{};
  size_t index = 0;
  std::vector<geom::Point> points;
};

struct TransformPreview {
  std::optional<HandleHit> drag;
  std::array<double, 2> press_pos{};
  std::array<std::array<double, 2>, 4> start_quad{};
  std::array<double, 2> start_pivot{};
  // The content's picture (premultiplied) and the share of it the content covers; the canvas uploads
  // it as "transform-{n}" the first time it draws and keeps the textures in `texture`.
  std::shared_ptr<const PremultipliedImage> image;
  std::array<float, 2> uv{1, 1};
  std::shared_ptr<TransformTextures> texture;
  std::optional<MeshDrag> mesh_drag;
  engine::DocumentPtr document;  // what the canvas shows in place of the active document
  uint64_t session = 0;
  float opacity = 1;
  // A layer's own pixels placed by a plain (not warp) session are shown in the stack as the commit
  // would leave them, with their clipping, masks, blend mode and effects, instead of a picture drawn
  // above every layer: `original` is the document the session began on, `placed` the Free Transform
  // edit applied to a copy of it for `placed_quad`, remade when the quad moves.
  engine::DocumentPtr original;
  engine::DocumentPtr placed;
  std::array<std::array<double, 2>, 4> placed_quad{};
  uint64_t placements = 0;
};

// Whether the canvas shows the session's layer in its place in the stack (the overlay then draws only
// the box and its handles).
bool transform_shown_in_stack(const AppState& state);

// Display keys of the preview documents: kTransformPreviewKeyBase + the session number, apart from
// the Move drag's and the Layer Style dialog's keys.
inline constexpr uint64_t kTransformPreviewKeyBase = uint64_t{1} << 37;

// The preview's document for slot `index` and its display key; none when no session runs, the slot
// is not the active one or it no longer shows the document the session began on.
std::optional<std::pair<engine::DocumentPtr, uint64_t>> transform_preview_document(const AppState& state, size_t index);

// Ends the running free transform without applying it: the session and preview go (also when there
// was no session). A session that began by duplicating its layer undoes the duplicate, leaves no redo
// step and brings the views in line. Nothing else needs restoring: what was lifted or hidden existed
// only in the preview's copy.
void cancel_transform(AppState& state);

// Drops the session and preview only, for a session whose layer or document is gone: an undo there
// would take back some other step.
void drop_transform_session(AppState& state);

// "transform-{n}": the name of session n's preview texture.
std::string transform_texture_name(uint64_t session);

}  // namespace qv::ui
