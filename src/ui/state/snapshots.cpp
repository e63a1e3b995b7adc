/*
 * Turns the transform session and the GPU facts into plain JSON, and the GPU facts also into
 * translated text lines. Each function builds a new value from the record it is given and keeps
 * nothing between calls. An absent optional becomes null in the JSON, while the text lines leave
 * it out, so the two forms of the GPU status differ in length as well as wording.
 */
#include "ui/state/snapshots.hpp"

#include <cmath>

#include "i18n/i18n.hpp"

namespace qv::ui {

namespace {
nlohmann::json num(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }
// An empty string stays an empty string; null is kept for an absent one, so a reader can tell the
// two apart.
nlohmann::json opt_text(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }
}  // namespace

TransformSession new_transform_session(uint64_t session, uint64_t layer, std::array<double, 4> r) {
  TransformSession s;
  s.session = session;
  s.layer = layer;
  s.rect = r;
  // For {10, 20, 110, 60} the corners are (10,20), (110,20), (110,60), (10,60) and the pivot is
  // (60,40). The rectangle is not reordered, so the clockwise order holds only when x0 < x1 and y0
  // < y1.
  s.quad = {{{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}};
  s.pivot = {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
  return s;
}

nlohmann::json transform_session_json(const std::optional<TransformSession>& session) {
  if (!session) return nullptr;
  const TransformSession& s = *session;
  nlohmann::json quad = nlohmann::json::array();
  for (const auto& p : s.quad) quad.push_back({num(p[0]), num(p[1])});
  // The keys are fixed: an absent warp or target is written as null, not dropped. applying_job is
  // not among them.
  return {{"session", s.session},
          {"layer", s.layer},
          {"rect", {num(s.rect[0]), num(s.rect[1]), num(s.rect[2]), num(s.rect[3])}},
          {"quad", std::move(quad)},
          {"pivot", {num(s.pivot[0]), num(s.pivot[1])}},
          {"interpolation", s.interpolation},
          {"warp", s.warp ? *s.warp : nlohmann::json()},
          {"selection", s.selection},
          {"target", s.target ? *s.target : nlohmann::json()},
          {"copy", s.copy}};
}

nlohmann::json gpu_status_json(const GpuStatus& g) {
  return {{"adapter", g.adapter},       {"backend", g.backend},   {"deviceType", g.device_type},
          {"driver", g.driver},         {"preference", g.preference}, {"selected", g.selected},
          {"fallback", opt_text(g.fallback)}, {"canvas", g.canvas}, {"lost", opt_text(g.lost)},
          {"compositor", g.compositor}, {"compositorReason", g.compositor_reason}};
}

std::vector<std::string> gpu_backend_readout(const GpuStatus& g) {
  // The values are the graphics system's own names; what the lines say of them reads in the interface
  // language.
  const auto known = [](const std::string& s) { return s.empty() ? std::string(i18n::tr("unknown")) : s; };
  // Only the exact text "gpu" reads as GPU; an empty or different value reads as CPU.
  const std::string_view canvas = g.canvas == "gpu" ? "GPU" : "CPU";
  const std::string_view compositor = g.compositor == "gpu" ? "GPU" : "CPU";
  std::vector<std::string> lines;
  lines.push_back(i18n::tr_format("Graphics adapter: {name}", {{"name", known(g.adapter)}}));
  lines.push_back(i18n::tr_format("Backend: {backend} ({type})", {{"backend", known(g.backend)}, {"type", known(g.device_type)}}));
  lines.push_back(i18n::tr_format("Driver: {driver}", {{"driver", known(g.driver)}}));
  lines.push_back(i18n::tr_format("GPU backend preference: {backend}", {{"backend", known(g.preference)}}));
  lines.push_back(i18n::tr_format("Selected at launch: {backend}", {{"backend", known(g.selected)}}));
  lines.push_back(i18n::tr_format("Canvas renderer: {unit}", {{"unit", canvas}}));
  // The reason goes through tr, so it has to be a translatable message text; the fallback and lost
  // reasons below are inserted as they stand.
  lines.push_back(g.compositor_reason.empty()
                      ? i18n::tr_format("Compositor: {unit}", {{"unit", compositor}})
                      : i18n::tr_format("Compositor: {unit} ({reason})",
                                        {{"unit", compositor}, {"reason", i18n::tr(g.compositor_reason)}}));
  if (g.fallback) lines.push_back(i18n::tr_format("Fallback: {reason}", {{"reason", *g.fallback}}));
  if (g.lost) lines.push_back(i18n::tr_format("This session: {reason}", {{"reason", *g.lost}}));
  return lines;
}

}  // namespace qv::ui
