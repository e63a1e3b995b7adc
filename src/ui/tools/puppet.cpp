// Puppet Warp's description for the session replies and the status snapshot.
#include "ui/tools/puppet.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::ui {

namespace {

nlohmann::json point_json(const std::array<double, 2>& p) { return {base::json_f64(p[0]), base::json_f64(p[1])}; }

}  // namespace

nlohmann::json puppet_session_json(const PuppetWarpSession& s) {
  nlohmann::json pins = nlohmann::json::array();
  for (const algo::PuppetPin& pin : s.pins) {
    nlohmann::json p = {{"src", point_json(pin.src)}, {"dst", point_json(pin.dst)}};
    if (pin.rotate) p["rotate"] = base::json_f64(*pin.rotate);
    if (pin.depth != 0) p["depth"] = pin.depth;
    pins.push_back(std::move(p));
  }
  return {{"layer", s.layer},
          {"pins", std::move(pins)},
          {"mode", algo::kPuppetModeNames[static_cast<size_t>(s.mode)]},
          {"density", algo::kPuppetDensityNames[static_cast<size_t>(s.density)]},
          {"expansion", base::json_f64(s.expansion)},
          {"vertices", s.mesh.vertices.size()},
          {"triangles", s.mesh.triangles.size()},
          {"selected", s.selected && *s.selected < s.pins.size() ? nlohmann::json(*s.selected) : nlohmann::json(nullptr)}};
}

}  // namespace qv::ui
