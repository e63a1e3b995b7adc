// The records of the four modal tool sessions that take over the canvas with their own OK and Cancel
// (Liquify, Puppet Warp, Perspective Warp, the Filter Gallery), which the application state keeps.
// Nothing here touches the document; the tools' logic and windows are theirs (ui/tools).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "algo/liquify_mesh.hpp"
#include "algo/perspective_planes.hpp"
#include "algo/puppet_mesh.hpp"
#include "algo/puppet_solver.hpp"
#include "algo/wide_angle.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "gpu/gl/texture.hpp"
#include "raster/surface.hpp"
#include "ui/toolkit/view_tools.hpp"

namespace qv::ui {

// How densely the mesh overlay is drawn; the mesh spacing itself is fixed at start.
enum class LiquifyMeshSize : uint8_t { Small, Medium, Large };

struct LiquifySettings {
  LiquifyMeshSize mesh_size = LiquifyMeshSize::Medium;
  float size = 100;  // brush size, document pixels
  float density = 50;
  float pressure = 100;
  float rate = 80;
  float backdrop_opacity = 50;  // percent
  float reconstruct_amount = 100;  // percent; never stored with the settings
  algo::LiquifyTool tool = algo::LiquifyTool::ForwardWarp;
  bool show_mesh = false;
  bool show_mask = true;
  bool show_backdrop = false;
};

// A proxy-pixel rectangle, half-open.
struct ProxyRect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const ProxyRect&, const ProxyRect&) = default;
};

struct LiquifySession {
  std::optional<ProxyRect> dirty;               // preview pixels re-rendered and not yet uploaded
  std::optional<std::array<double, 2>> cursor;  // the pointer's last document position
  std::optional<algo::LiquifyStroke> stroke;    // the stroke whose button is still held
  std::array<double, 3> last_point{};           // x, y, pressure of its latest point
  std::string layer_name;
  std::string error;  // why the last OK was refused; the window shows it until the next OK
  algo::LiquifyMesh mesh;
  std::vector<algo::LiquifyStroke> strokes;  // finished strokes and one-shot actions, oldest first
  algo::LiquifyProxy proxy;
  std::vector<uint32_t> preview;  // one packed premultiplied RGBA8 colour per proxy pixel
  LiquifySettings settings;
  uint64_t layer = 0;
  std::shared_ptr<const doc::Document> original;  // the document as the session found it
  geom::Rect region;          // the document area the mesh covers
  double mesh_spacing = 2.0;  // pixels per node, sent with the commit as "meshSize"
  std::array<double, 2> view_center{};
  double last_dab_ms = 0;  // on ui_clock_ms
  double dab_ms = 0;       // how long the last stroke step took
  float zoom = 0;          // 0 or less fits the view on the next frame
  ViewTool view_tool = ViewTool::None;  // the Hand or the Zoom, chosen over the Liquify tool
  bool mask_changed = true;             // the whole freeze mask waits for its upload
  std::optional<ProxyRect> mask_dirty;  // mesh nodes whose freeze weight a dab changed since
};

struct PuppetWarpSession {
  // Pin indices are checked against the pin count wherever they are used.
  std::optional<size_t> selected;
  std::optional<size_t> dragged;
  std::string command;  // "edit.puppetWarp" or "layer.smartObjects.puppetWarp", run by the commit
  std::vector<algo::PuppetPin> pins;  // in creation order
  double expansion = 2.0;             // pixels beyond the opaque outline, -200..200
  algo::PuppetMode mode = algo::PuppetMode::Normal;
  algo::PuppetDensity density = algo::PuppetDensity::Normal;
  algo::PuppetMesh mesh;  // the rest mesh
  // The system over the mesh and the pins, the last solution (one position per mesh vertex) and the
  // drawing order the pin depths give; rebuilt when the mesh or the pin set changes.
  algo::PreparedPuppetWarp solved;
  raster::Surface source;  // the layer's pixels the mesh is built from
  // The document as the commit would leave it, which the canvas shows instead of the real one, and
  // its display key; none until a pin moves.
  std::shared_ptr<const doc::Document> preview;
  uint64_t preview_key = 0;
  std::shared_ptr<const doc::Document> original;  // the document as the session found it
  uint64_t layer = 0;
  geom::Rect bounds;  // the layer's content bounds, the area the mesh covers
  bool show_mesh = true;
};

// A corner of the planes: (plane index, corner index 0..3).
using PlaneCorner = std::pair<uint64_t, uint64_t>;

struct PerspectiveNoDrag {};
struct PerspectiveNewPlaneDrag {
  geom::Point start, current;
};

// Corners that move together, and the offset from the pointer to the corner grabbed.
struct PerspectiveCornerDrag {
  std::vector<PlaneCorner> corners;
  geom::Point offset;
};

using PerspectiveDrag = std::variant<PerspectiveNoDrag, PerspectiveNewPlaneDrag, PerspectiveCornerDrag>;

struct PerspectiveWarpSession {
  std::vector<algo::PlaneQuad> planes;  // a new plane's target starts equal to its source
  // The warped result the canvas shows, and the key it caches that picture by; none while no corner
  // has left its place.
  std::shared_ptr<const doc::Document> preview;
  uint64_t preview_key = 0;
  std::shared_ptr<const doc::Document> original;  // the document as the session found it
  uint64_t layer = 0;
  geom::Rect bounds;  // the layer's content bounds
  raster::Surface source;  // the layer's pixels as the session found them
  bool warp = false;  // Warp mode; Layout otherwise
  std::string command;  // "edit.perspectiveWarp" or "layer.smartObjects.perspectiveWarp"
  PerspectiveDrag drag;
};

// One entry of the stack: an effect of the gallery's catalogue with its parameters.
struct GalleryEffectLayer {
  nlohmann::json params = nlohmann::json::object();  // parameter key to value
  uint8_t effect = 0;                                // catalogue index, 0..46
  bool visible = true;                               // hidden layers stay but are skipped
};

inline constexpr size_t kGalleryCategoryCount = 6;  // Artistic, Brush Strokes, Distort, Sketch, Stylize, Texture

struct FilterGallerySession {
  uint64_t layer = 0;                       // the target layer
  std::vector<GalleryEffectLayer> effects;  // application order; never empty while open
  size_t selected = 0;                      // clamped to the last layer wherever it is read
  raster::Surface source;                   // the target's pixels
  bool from_smart_object = false;
  raster::Surface thumbnail_source;  // 80 × 56 pixels cut from the source's middle
  uint32_t width = 0, height = 0;    // the document's
  std::array<float, 4> foreground{0, 0, 0, 1};
  std::array<float, 4> background{1, 1, 1, 1};
  std::array<float, 2> preview_center{};
  double preview_ms = 0;  // how long the last preview render took
  float zoom = 0;         // 0 fits the preview into its area, else 0.01..32
  std::array<bool, kGalleryCategoryCount> category_open{};
  std::vector<gpu::gl::TextureHandle> thumbnails;  // "gallery-thumb-{id}" per effect, none while not rendered
  std::vector<bool> thumbnail_built;               // per effect: made once (a headless frame makes no texture)
  std::optional<std::string> outcome;  // "ok" or "cancel" from the window's buttons, acted on after the frame
  std::string layer_name;
  // The preview: the key of what the texture shows (none until the first render), where it is drawn
  // (screen points: left, top, right, bottom) and the texture "gallery-preview".
  std::optional<uint64_t> render_key;
  std::array<float, 4> image_rect{};
  gpu::gl::TextureHandle preview_texture;
  uint64_t preview_renders = 0;               // how many times the preview was rendered
  std::vector<std::string> missing_effects;   // effect commands of the stack this build lacks
  std::optional<std::string> effect_error;    // the last render's first failed effect
};

// Each slot is empty while its tool is closed; sessions of different kinds may be open together.
struct ModalSessions {
  std::optional<LiquifySession> liquify;
  std::optional<PuppetWarpSession> puppet;
  std::optional<PerspectiveWarpSession> perspective;
  std::optional<FilterGallerySession> gallery;
};

// The Adaptive Wide Angle window's session: the settings being edited, the line being drawn, and the
// reduced copy of the layer the correction is previewed on. It lives beside `ModalSessions`, in a slot
// of its own: its window, keys and commit are its own.
struct WideAngleSession {
  std::optional<std::array<double, 2>> drag_from;  // document point where the line being drawn starts
  std::array<double, 2> drag_to{};
  std::string layer_name;
  std::string error;  // why the last OK was refused; the window shows it until the next OK
  algo::WideAngle settings;
  std::optional<double> shot_focal_length;  // mm, from the document's EXIF
  std::optional<double> shot_focal_length_35mm;
  raster::Surface source;    // the layer reduced to the preview, the correction's input
  algo::WideAngleMesh mesh;  // the last solve, in preview pixels
  std::vector<uint32_t> source_rgba, corrected_rgba;  // packed RGBA8, preview width × height
  std::shared_ptr<const doc::Document> original;      // the document as the session found it
  uint64_t layer = 0;
  uint64_t generation = 0;  // raised by every re-render, so the window knows to upload
  int32_t doc_width = 0, doc_height = 0;
  uint32_t preview_width = 0, preview_height = 0;
  double preview_scale = 1;  // preview pixels per document pixel
  double residual = 0;       // straightness left after the last solve, document pixels
  double render_ms = 0;
  double view_zoom = 1;                        // times the fitted size; the wheel and the Zoom change it
  std::array<double, 2> view_pan{};            // points the picture is moved from the centre by a pan
  uint8_t line_tool = 0;                       // WideAngleTool: Constraint, Polygon Constraint or Move
  ViewTool view_tool = ViewTool::None;         // the Hand or the Zoom, chosen over the line tool
  std::vector<std::array<double, 2>> polygon;  // document points of a polygon being clicked
  // A line taken by an end (0, 1) or whole (2) and the line and document point at the press.
  std::optional<size_t> grab_line;
  uint8_t grab_part = 0;
  algo::Constraint grab_start;
  std::array<double, 2> grab_from{};
  bool dirty = true;
  bool preview = true;  // show the corrected picture rather than the source
};

}  // namespace qv::ui
