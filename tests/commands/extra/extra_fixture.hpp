// What the extra family's tests share: the engine fixture's helpers by their short names, reading the
// top layer's pixels back, and a hard-edged rectangular selection.
#pragma once

#include <array>
#include <variant>

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::extra_testing {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

inline const raster::Surface& top_pixels(const engine::Engine& e) {
  return std::get<raster::Surface>(engine::testing::doc_of(e).layers.back().content);
}

inline std::array<float, 4> at(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> p{};
  raster::sample_pixel(s, x, y, p);
  return p;
}

// A hard-edged rectangular selection through the selection command.
inline void select(engine::Engine& e, int x, int y, int w, int h) {
  ASSERT_TRUE(engine::execute_command(
      e, "select.rect", {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"antiAlias", false}}, false));
}

}  // namespace qv::commands::extra_testing
