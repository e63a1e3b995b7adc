// Small documents for the engine tests.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "raster/surface.hpp"

namespace qv::engine::testing {

// Runs a command through the dispatcher, inline unless `background` lets it start a job.
inline CommandResult run(Engine& e, std::string_view id, nlohmann::json params = nlohmann::json::object(),
                         bool background = false) {
  return execute_command(e, id, std::move(params), background);
}
inline const DocumentSlot& slot_of(const Engine& e) {
  return e.slots[*e.active_document];
}
inline const doc::Document& doc_of(const Engine& e) {
  return *slot_of(e).document;
}

// Starts a background job that runs until it is cancelled.
inline CommandResult start_waiting_job(Engine& e, const nlohmann::json& = {}) {
  return start_job(
      e, JobStart{"Content-Aware Fill", true,
                  [](JobProgress& p) -> JobMessage {
                    while (!p.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return base::unexpected(CommandError::cancelled());
                  },
                  [](Engine&, JobOutput) -> CommandResult { return nlohmann::json(); }, nlohmann::json()});
}

inline raster::PixelFormat rgba8() {
  return {raster::ColorMode::Rgb, raster::SampleType::U8, true};
}

// A pixel layer with `tiles` filled tiles in one row.
inline doc::Layer pixel_layer(std::string name, int tiles = 1, float value = 0.5f) {
  raster::Surface s = raster::new_surface(rgba8());
  const float px[4] = {value, value, value, 1.0f};
  for (int i = 0; i < tiles; ++i) raster::insert_tile(s, {i, 0}, raster::new_filled_tile(s, px));
  return doc::new_layer(std::move(name), std::move(s));
}

// A document with the named pixel layers, bottom first.
inline doc::Document document_with(std::vector<std::string> names, int tiles = 1) {
  doc::Document d = doc::new_document("Test", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (auto& n : names) d.layers.push_back(pixel_layer(std::move(n), tiles));
  return d;
}

inline doc::LayerId layer_id(const doc::Document& d, const std::string& name) {
  for (const auto& e : doc::collect_layer_paths(d))
    if (e.layer->name == name) return e.layer->id;
  return 0;
}

// Replaces tile (0, 0) of the named layer with a new tile, as a pixel edit would.
inline void touch_tile(doc::Document& d, doc::LayerId id, int tx = 0, float value = 0.9f) {
  doc::Layer* l = doc::find_layer(d, id);
  auto& s = std::get<raster::Surface>(l->content);
  const float px[4] = {value, 0, 0, 1};
  raster::insert_tile(s, {tx, 0}, raster::new_filled_tile(s, px));
}

}  // namespace qv::engine::testing
