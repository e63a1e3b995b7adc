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

}  // namespace qv::ui
