#include "app/live_strokes.hpp"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "commands/paint/live_stroke.hpp"

namespace qv::app {

namespace {

struct PaintedStroke final : ui::LiveStrokeService::Stroke {
  commands::LiveStroke live;
  explicit PaintedStroke(commands::LiveStroke s) : live(std::move(s)) {}
  engine::DocumentPtr document() const override { return live.document; }
  base::expected<geom::Rect, std::string> add(std::span<const ui::StrokePoint> points) override {
    std::vector<paint::StrokePoint> samples;
    samples.reserve(points.size());
    for (const ui::StrokePoint& p : points) {
      paint::StrokePoint s;
      s.x = p.x;
      s.y = p.y;
      s.pressure = static_cast<float>(p.pressure);
      samples.push_back(s);
    }
    // The stroke is painted on the window's thread as the pointer moves: a large brush over a document
    // that fills the memory fails here as a value, the canvas goes on without the preview, and the
    // stroke's commit on release meets the memory check of every command.
    try {
      auto changed = commands::extend_live_stroke(live, samples);
      if (!changed) return base::unexpected(changed.error().text());
      return *changed;
    } catch (const std::bad_alloc&) {
      return base::unexpected(std::string(kLiveStrokeOutOfMemory));
    }
  }
};

}  // namespace

std::shared_ptr<const ui::LiveStrokeService> live_stroke_service() {
  auto service = std::make_shared<ui::LiveStrokeService>();
  service->open = [](const engine::Engine& engine, std::string_view id, const nlohmann::json& params)
      -> base::expected<std::pair<std::unique_ptr<ui::LiveStrokeService::Stroke>, geom::Rect>, std::string> {
    std::optional<commands::LiveStroke> live;
    try {
      auto begun = commands::begin_live_stroke(engine, id, params);
      if (!begun) return base::unexpected(begun.error().text());
      live = std::move(*begun);
    } catch (const std::bad_alloc&) {
      return base::unexpected(std::string(kLiveStrokeOutOfMemory));
    }
    // The first batch painted the parameters' points: every dab so far and the preview of the stroke's
    // end, clipped to the document.
    geom::Rect first = geom::rect_union(live->stroke.main.bounds, live->provisional);
    if (live->stroke.dual) first = geom::rect_union(first, live->stroke.dual->bounds);
    first = geom::rect_intersect(first, doc::canvas_rect(*live->document));
    if (first.empty()) first = {};
    return std::pair{std::unique_ptr<ui::LiveStrokeService::Stroke>(std::make_unique<PaintedStroke>(std::move(*live))), first};
  };
  return service;
}

}  // namespace qv::app
