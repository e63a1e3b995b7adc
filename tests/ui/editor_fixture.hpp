// An interface over one RGB document whose only layer is painted in one rectangle, active and selected,
// with snapping off: where the canvas tool tests start.
#pragma once

#include <array>
#include <memory>

#include "commands/catalogue.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui::testing {

inline std::unique_ptr<AppState> painted_editor(uint32_t w, uint32_t h, geom::Rect painted,
                                                std::array<float, 4> colour = {0.5f, 0.25f, 0.75f, 1}) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = painted.y0; y < painted.y1; ++y)
    for (int32_t x = painted.x0; x < painted.x1; ++x) raster::write_pixel(px, x, y, colour);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  const doc::LayerId id = d.layers[0].id;
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = id;
  s->engine.slots[0].selected_layers = {id};
  s->ui.view_flags.snap = false;
  sync_document_views(*s);
  return s;
}

}  // namespace qv::ui::testing
