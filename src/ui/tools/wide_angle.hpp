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
#include <vector>

#include "algo/wide_angle.hpp"
#include "base/expected.hpp"
#include "geom/geom.hpp"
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

// {"layer", "params", "proxy": [width, height], "residual", "renderMs", "preview"}; numbers that are not
// finite are null.
nlohmann::json wide_angle_state_json(const WideAngleSession& session);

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
