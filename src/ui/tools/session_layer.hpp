// The layer a modal session opens on: the active layer of the active document and the pixels it shows
// (a raster layer's, or a smart object's rendering), after the command's own availability check.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"

namespace qv::ui {

struct AppState;

struct SessionLayer {
  const doc::Document* document = nullptr;
  const doc::Layer* layer = nullptr;
  const raster::Surface* pixels = nullptr;
  bool smart_object = false;
};

// Refused with `command`'s availability text, "no document", "no active layer", or `no_pixels` for a
// layer that has none. The pointers are the engine's current snapshot's.
base::expected<SessionLayer, std::string> session_layer_pixels(const AppState& state,
                                                               std::string_view command,
                                                               std::string_view no_pixels);

}  // namespace qv::ui
