// The free-transform session: starting one over the active layer, its mask or channel target, a copy of
// the layer or the selection outline; applying it as one engine command; and the menu rows that start
// it or hand a split to its warp. While it runs the document itself is untouched: the canvas shows the
// preview's copy, with the lifted content's picture mapped onto the session's quad.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The largest texture side the preview picture is reduced to.
inline constexpr uint32_t kTransformTextureSide = 4096;

// Starts a layer session (or a channel session when the edit target is an alpha channel, the layer
// mask or the quick mask) on the active document, replacing a running one without applying it. The
// session started, or why none could: "no document", "no active layer", "no layer", "Adjustment layers
// have nothing to transform", "Could not transform: the layer is empty", "Could not transform: nothing
// is selected", "this channel can't be transformed" or the target's own error. A failure leaves the
// state as it was.
base::expected<TransformSession, std::string> begin_transform(AppState& state);
// The selection outline's session: "no document", "no selection" or "no layer" on failure.
base::expected<TransformSession, std::string> begin_selection_transform(AppState& state);
// Duplicates the layer (its selected pixels through "layer.new.layerViaCopy" when there is a selection)
// and transforms the duplicate; a start that fails takes the duplicate back.
base::expected<TransformSession, std::string> begin_transform_copy(AppState& state);
// Starts a layer session when none runs, then puts it into warp mode; a session already warping is left
// as it is, mesh and edits kept.
base::expected<TransformSession, std::string> begin_warp_transform(AppState& state);

// Applies the running session as one command ("edit.transform", "edit.transform.warp" or
// "select.transformSelection") and ends it; an untouched quad or a warp that does nothing sends none.
// False when the command is refused: its text goes to the status line and the session, its preview and
// a copy session's duplicate stay exactly as they were, to be applied again or cancelled.
// A session applied by a job stays until the job's answer, given to `finish_transform_job`.
bool commit_transform(AppState& state);
// The answer of job `job`: when it is the running session's apply, a success ends the session and a
// failure leaves it as it was, to be applied again or cancelled.
void finish_transform_job(AppState& state, uint64_t job, bool applied);

// The picture of a layer's content over `bounds` (the lifted pixels when given), reduced by a whole step
// to fit `max_side`: premultiplied RGBA8 and the share of it the content covers.
std::pair<PremultipliedImage, std::array<float, 2>> render_transform_preview(const doc::Document& document,
                                                                             doc::LayerId layer,
                                                                             const raster::Surface* lifted,
                                                                             const geom::Rect& bounds,
                                                                             uint32_t max_side);

// Runs a split command on the running warp at `at` (the middle of the patch without it): none on
// success, else the message ("not warping" outside warp mode).
std::optional<std::string> warp_transform_options(AppState& state, std::string_view id,
                                                  std::optional<std::array<double, 2>> at);

// The menu rows that start a session (answering {"transform": the session}) or hand a split to the
// running warp; declined for every other id and for split commands that carry their own "warp" or come
// while no warp is edited.
MenuItemOutcome transform_menu_command(AppState& state, std::string_view id, const nlohmann::json& params);

}  // namespace qv::ui
