// The Adaptive Wide Angle session: the settings and constraint lines edited in its window or through the
// port's "ui" object, and the correction previewed on a copy of the layer reduced to at most 800 pixels.
// Nothing here touches the document before OK, which runs "filter.adaptiveWideAngle" once with exactly
// the settings shown.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/wide_angle.hpp"
#include "base/expected.hpp"
#include "geom/geom.hpp"
#include "ui/state/key_records.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

struct AppState;

inline constexpr std::string_view kWideAngleCommand = "filter.adaptiveWideAngle";
// The longer side of the preview, in preview pixels.
inline constexpr int64_t kWideAnglePreviewSide = 800;
// How far (screen points) a drag must go to make a line, and how near a right-click must come to one.
inline constexpr float kConstraintMinLength = 6.0f;
inline constexpr float kConstraintReach = 10.0f;
// The points a line's curve is drawn and hit-tested with.
inline constexpr size_t kConstraintCurvePoints = 24;

// The tools of the window's column beside the Hand and the Zoom: drawing lines, drawing a polygon
// whose sides become lines, and moving lines or their ends. The session keeps the code.
enum class WideAngleTool : uint8_t { Constraint, Polygon, Move };

// {"layer", "params", "proxy": [width, height], "residual", "renderMs", "preview", "shotFocalLength",
// "tool", "viewZoom", "viewPan", "polygonPoints"}; numbers that are not finite are null.
nlohmann::json wide_angle_state_json(const WideAngleSession& session);
// The tool in use: "constraint", "polygon", "move", "hand" or "zoom".
std::string_view wide_angle_tool_name(const WideAngleSession& session);

// Opens the session over the active layer's pixels, replacing an open one; refused with the command's
// availability text, "no document", or a layer without pixels, the slot keeping what it held. The
// settings start from the camera's EXIF focal length when the image has one.
base::expected<void, std::string> start_wide_angle(AppState& state);

// Solves the correction for the preview and renders it; sets the residual and the render time and
// clears the dirty flag.
void update_wide_angle_preview(WideAngleSession& session);

// The settings with the constraints' points scaled by `f` (document pixels to preview pixels).
algo::WideAngle scaled_wide_angle(const algo::WideAngle& settings, double f);

// The constraint from a to b as a drag draws it: with `shift` "horizontal" when at least as wide as
// tall, else "vertical"; "free" without.
algo::Constraint drawn_constraint(std::array<double, 2> a, std::array<double, 2> b, bool shift);

// The source-image curve of each constraint of `settings` over `rect`, and, with `through`, each mapped
// through that solved mesh.
std::vector<std::vector<geom::Point>> constraint_curves_on_image(const algo::WideAngle& settings,
                                                                 const geom::Rect& rect,
                                                                 const algo::WideAngleMesh* through);
// The curve whose nearest point lies closest to `pointer` (all in screen points), when within `reach`.
std::optional<size_t> constraint_at(const std::vector<std::vector<std::array<float, 2>>>& curves,
                                    std::array<float, 2> pointer, float reach);

// Picks a line tool, leaving the Hand or the Zoom; a polygon being clicked is given up unless the
// Polygon Constraint is picked again.
void choose_wide_angle_tool(WideAngleSession& session, WideAngleTool tool);
// The window's own keys, taken out of `keys`: C, P and M pick the line tools, H the Hand and Z the
// Zoom. True when one was taken.
bool wide_angle_keys(WideAngleSession& session, std::vector<KeyEvent>& keys);

// The end of a line nearest `pointer` (screen points) within `reach`: the line and 0 for its start, 1
// for its end. The ends are the first and last points of each curve.
std::optional<std::pair<size_t, uint8_t>> constraint_end_at(
    const std::vector<std::vector<std::array<float, 2>>>& curves, std::array<float, 2> pointer, float reach);

// The lines of the closed polygon through `points` (document pixels), one per side in click order, the
// last side back to the first point; a side of no length is left out. Fewer than three points give none.
std::vector<algo::Constraint> polygon_constraints(const std::vector<std::array<double, 2>>& points);

// The line taken at a press, moved by `delta` document pixels: only its start (part 0), only its end
// (1) or whole (2), each point kept on the picture (0..width, 0..height). A delta that is not finite
// leaves it.
algo::Constraint moved_constraint(const algo::Constraint& start, uint8_t part, std::array<double, 2> delta,
                                  double width, double height);

// The parameters OK sends: the settings with "layer".
nlohmann::json wide_angle_commit_params(const WideAngleSession& session);
// OK: runs "filter.adaptiveWideAngle" as one step and closes the session. A refused command keeps the
// session open with its lines and answers the engine's text; without a session "Adaptive Wide Angle
// isn't open".
base::expected<nlohmann::json, std::string> commit_wide_angle(AppState& state);
// The port's "ui" object, applied in order: "set", "add", "remove", then "cancel" before "commit". The
// reply is the state unless the session ended.
base::expected<nlohmann::json, std::string> wide_angle_session_command(AppState& state,
                                                                       const nlohmann::json& ui);

// "{ms} ms · straightness {px} px".
std::string wide_angle_status_line(const WideAngleSession& session);

}  // namespace qv::ui
