// Reading the top layer's pixels back in the extra family's tests.
#pragma once

#include <array>
#include <variant>

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::extra_testing {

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
