// Liquify's description for the session replies and the status snapshot.
#include "ui/tools/liquify.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::ui {

nlohmann::json liquify_session_json(const LiquifySession& s) {
  const uint64_t strokes = s.strokes.size() + (s.stroke ? 1 : 0);
  return {{"layer", s.layer},
          {"tool", algo::liquify_tool_name(s.settings.tool)},
          {"size", base::json_f32(s.settings.size)},
          {"strokes", strokes},
          {"meshSize", base::json_f64(s.mesh_spacing)},
          {"maxDisplacement", base::json_f32(algo::max_liquify_displacement(s.mesh))},
          {"proxy", {s.proxy.width, s.proxy.height}},
          {"dabMs", base::json_f64(s.dab_ms)}};
}

}  // namespace qv::ui
