// What the type command tests share: a canvas engine, running a command that must succeed, making a
// point text layer and reading a text layer back.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "doc/tree.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::type_testing {

inline std::string error_text(const engine::CommandResult& r) {
  return r ? std::string() : r.error().text();
}

// An engine with the full catalogue and one empty RGB document.
inline engine::Engine canvas(uint32_t w = 300, uint32_t h = 200) {
  return engine::testing::engine_with(
      doc::new_document("T", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
}

// The result of a command that is expected to succeed (null after a reported failure).
inline nlohmann::json ok(engine::Engine& e, std::string_view id,
                         nlohmann::json params = nlohmann::json::object()) {
  auto r = engine::testing::run(e, id, std::move(params));
  EXPECT_TRUE(r) << id << ": " << error_text(r);
  return r ? engine::testing::result_json(r) : nlohmann::json();
}

// A point text at (10, 40) with the extra "type.create" keys given.
inline doc::LayerId add_text(engine::Engine& e, const std::string& text,
                             nlohmann::json extra = nlohmann::json::object()) {
  extra["text"] = text;
  extra["x"] = 10;
  extra["y"] = 40;
  const nlohmann::json made = ok(e, "type.create", std::move(extra));
  return made.is_object() ? made["layer"].get<doc::LayerId>() : 0;
}

inline const doc::TextContent& text_of(const engine::Engine& e, doc::LayerId id) {
  return std::get<doc::TextContent>(doc::find_layer(engine::testing::doc_of(e), id)->content);
}

}  // namespace qv::commands::type_testing
