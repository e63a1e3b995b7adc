// The Liquify session: the layer being liquified, its displacement mesh, the strokes recorded so far,
// the reduced copy the tools preview on, and the tool settings remembered from one session to the
// next. Nothing here touches the document; the commit replays the strokes in one command.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "algo/liquify_mesh.hpp"
#include "geom/geom.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

// {"layer", "tool", "size", "strokes" (recorded, plus one while a stroke is held), "meshSize",
// "maxDisplacement", "proxy": [width, height], "dabMs"}; numbers that are not finite are null.
nlohmann::json liquify_session_json(const LiquifySession& session);

// A whole-image step from the options panel ("reconstructAll", "freezeAll", "thawAll" or
// "invertFreeze"; any other tool is ignored): the stroke still held is closed and recorded first, then
// the step (no points, size 1, density 50, pressure 100, rate 80, `amount` for reconstructAll only) is
// applied to the mesh at once, recorded, and the whole preview marked for re-rendering. Reconstruct
// takes each node's displacement back towards rest by amount percent (clamped to 0..100) of its free
// part; the mask steps set every freeze weight to 1, to 0, or to 1 − weight.
void liquify_apply_stroke_ui(LiquifySession& session, algo::LiquifyTool tool, std::optional<float> amount = std::nullopt);
// Drops the held stroke and every recorded one and rebuilds the mesh at rest, unfrozen; the whole
// preview is re-rendered.
void liquify_restore_all(LiquifySession& session);

}  // namespace qv::ui
