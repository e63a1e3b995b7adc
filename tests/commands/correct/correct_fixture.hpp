// The correction commands' test engine: the full catalogue with one document whose bottom layer is
// active.
#pragma once

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::correct_fixture {

inline engine::Engine engine_with_first_layer_active(doc::Document d) {
  engine::Engine e = engine::testing::engine_with(std::move(d));
  EXPECT_TRUE(engine::make_layer_active(e, engine::testing::doc_of(e).layers[0].id));
  return e;
}

}  // namespace qv::commands::correct_fixture
