/*
 * Small rules with no state of their own: each takes its input as arguments and hands back a
 * value, and the engine is only read. An empty optional, an empty string or a fingerprint of 0
 * means there is no answer, so callers have to handle it. The dash builder carries one running
 * phase along the outline, and the two row checks decide on a dragged payload by its variant type
 * first and its id or name second.
 */
#include "ui/shell/routines.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "compose/tiles.hpp"
#include "edit/color/proof_setup.hpp"
#include "edit/files/helpers.hpp"
#include "engine/engine.hpp"

namespace qv::ui {

std::optional<raster::Surface> selection_for_transform(std::optional<raster::Surface> selection, const doc::Layer& layer) {
  if (!selection) return std::nullopt;
  // A raster layer counts even when it has no pixels; text, shape and smart layers count only
  // while their cache holds a rendering.
  const bool lifts = std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, raster::Surface>) return true;
        else if constexpr (std::is_same_v<C, doc::TextContent> || std::is_same_v<C, vector::ShapeContent> ||
                           std::is_same_v<C, doc::SmartObject>)
          return c.cache.has_value();
        else return false;
      },
      layer.content);
  if (!lifts) return std::nullopt;
  return selection;
}

std::optional<std::string> save_target_path(const nlohmann::json& params, const engine::Engine& engine) {
  // A "path" that is missing or not a string falls through to the active document. The
  // layered-format test applies only to the document's own file.
  if (params.is_object())
    if (auto it = params.find("path"); it != params.end() && it->is_string()) return it->get<std::string>();
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->path || !edit::is_layered_document_path(*slot->path)) return std::nullopt;
  return *slot->path;
}

std::string default_load_selection_channel(const std::optional<std::string>& first_extra,
                                           std::span<const std::string> offered) {
  if (first_extra) return *first_extra;
  return offered.empty() ? std::string() : offered.front();
}

uint64_t display_transform_fingerprint(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->document) return 0;
  return edit::display_transform_fingerprint(engine, *slot->document);
}

std::vector<Segment> dashed_outline(std::span<const std::array<float, 2>, 5> points) {
  constexpr float kDash = 3.0f, kPeriod = 6.0f;
  std::vector<Segment> out;
  // The distance into the current dash-and-gap period runs on across corners: a dash that meets one
  // ends there and goes on along the next edge as a second segment.
  float phase = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const auto p = points[i], q = points[i + 1];
    const float dx = q[0] - p[0], dy = q[1] - p[1];
    const float len = std::hypot(dx, dy);
    // Written as a negation so that NaN is skipped too; a zero length would make `at` divide by
    // zero.
    if (!(len > 0) || !std::isfinite(len)) continue;
    auto at = [&](float d) { return std::array<float, 2>{p[0] + dx * (d / len), p[1] + dy * (d / len)}; };
    for (float d = 0; d < len;) {
      const bool dash = phase < kDash;
      // An edge of 10 from phase 0 gives dashes 0-3 and 6-9 and ends at phase 4, so the next edge
      // opens with the remaining gap of 2.
      const float step = std::min(len - d, (dash ? kDash : kPeriod) - phase);
      if (dash) out.push_back({at(d), at(d + step)});
      d += step;
      phase += step;
      if (phase >= kPeriod) phase -= kPeriod;
    }
  }
  return out;
}

bool preset_row_accepts(std::string_view row_id, const BrushPresetDrag& payload) {
  const auto* p = std::get_if<PresetDrag>(&payload);
  return p && p->id != row_id;
}

bool group_row_accepts(std::string_view group_name, const BrushPresetDrag& payload) {
  if (std::holds_alternative<PresetDrag>(payload)) return true;
  // The variant holds a group here, so the get cannot throw; a third payload type would need its
  // own branch.
  return std::get<PresetGroupDrag>(payload).name != group_name;
}

}  // namespace qv::ui

namespace qv::ui {

std::string strip_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

doc::Layer select_and_mask_view_layer(doc::LayerContent content) {
  return doc::new_layer("Select and Mask view", std::move(content));
}

}  // namespace qv::ui
