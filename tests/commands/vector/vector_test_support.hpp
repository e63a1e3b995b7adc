// Running the vector commands in tests: the reply of a command that must succeed, the error text of
// one that must fail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/engine_fixture.hpp"

namespace qv::commands::vector_testing {

inline nlohmann::json ok(engine::Engine& e, std::string_view id, nlohmann::json params = nlohmann::json::object()) {
  auto r = engine::testing::run(e, id, std::move(params));
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().text());
  return r ? engine::result_value(r) : nlohmann::json();
}

inline std::string error_of(engine::Engine& e, std::string_view id, nlohmann::json params = nlohmann::json::object()) {
  auto r = engine::testing::run(e, id, std::move(params));
  return r ? std::string("<ok>") : r.error().text();
}

}  // namespace qv::commands::vector_testing
