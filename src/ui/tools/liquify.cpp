// Liquify's description for the session replies and the status snapshot.
#include "ui/tools/liquify.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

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

namespace {

void mark_whole_preview(LiquifySession& s) { s.dirty = ProxyRect{0, 0, s.proxy.width, s.proxy.height}; }

bool whole_image_tool(algo::LiquifyTool t) {
  using T = algo::LiquifyTool;
  return t == T::ReconstructAll || t == T::FreezeAll || t == T::ThawAll || t == T::InvertFreeze;
}

void apply_whole_image(algo::LiquifyMesh& mesh, const algo::LiquifyStroke& stroke) {
  using T = algo::LiquifyTool;
  switch (stroke.tool) {
    case T::ReconstructAll: {
      const double a = stroke.amount && std::isfinite(*stroke.amount) ? std::clamp(*stroke.amount, 0.0, 100.0) : 0.0;
      for (size_t i = 0; i < mesh.displacement.size(); ++i) {
        const float w = i < mesh.weight.size() && std::isfinite(mesh.weight[i]) ? std::clamp(mesh.weight[i], 0.0f, 1.0f) : 0.0f;
        const auto keep = static_cast<float>(1.0 - a / 100.0 * (1.0 - static_cast<double>(w)));
        mesh.displacement[i][0] *= keep;
        mesh.displacement[i][1] *= keep;
      }
      break;
    }
    case T::FreezeAll: std::fill(mesh.weight.begin(), mesh.weight.end(), 1.0f); break;
    case T::ThawAll: std::fill(mesh.weight.begin(), mesh.weight.end(), 0.0f); break;
    case T::InvertFreeze:
      for (float& w : mesh.weight) w = 1.0f - (std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f);
      break;
    default: break;
  }
}

}  // namespace

void liquify_apply_stroke_ui(LiquifySession& s, algo::LiquifyTool tool, std::optional<float> amount) {
  if (!whole_image_tool(tool)) return;
  if (s.stroke) {
    s.strokes.push_back(std::move(*s.stroke));
    s.stroke.reset();
  }
  algo::LiquifyStroke step;
  step.tool = tool;
  step.size = 1;
  step.density = 50;
  step.pressure = 100;
  step.rate = 80;
  if (tool == algo::LiquifyTool::ReconstructAll)
    step.amount = amount && std::isfinite(*amount) ? static_cast<double>(std::clamp(*amount, 0.0f, 100.0f)) : 0.0;
  apply_whole_image(s.mesh, step);
  s.strokes.push_back(std::move(step));
  s.mask_changed = true;
  mark_whole_preview(s);
}

void liquify_restore_all(LiquifySession& s) {
  s.stroke.reset();
  s.strokes.clear();
  std::fill(s.mesh.displacement.begin(), s.mesh.displacement.end(), std::array<float, 2>{0, 0});
  std::fill(s.mesh.weight.begin(), s.mesh.weight.end(), 0.0f);
  s.mask_changed = true;
  mark_whole_preview(s);
}

}  // namespace qv::ui
