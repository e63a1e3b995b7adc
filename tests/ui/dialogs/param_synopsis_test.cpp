// Which commands open a generated parameter dialog.
#include <gtest/gtest.h>

#include "engine/catalogue.hpp"
#include "ui/menus/param_synopsis.hpp"

namespace qv::ui::param_synopsis_test {
namespace {

TEST(ParamSpec, CommandHasDialog) {
  auto row = [](std::string id, std::string params) {
    engine::CommandSpec c;
    c.id = std::move(id);
    c.params = std::move(params);
    return c;
  };
  const auto catalogue = engine::make_catalogue({
      row("filter.filterGallery", R"({"effects":json})"),
      row("filter.blur.gaussianBlur", R"({"radius":0.1..250=2})"),
      row("filter.noise.despeckle", R"({"layer":id})"),
      row("select.modify.border", R"({"width":1..200=5})"),
      row("image.trim", R"({"based":"transparent|topLeft"})"),
      row("layer.new", R"({"name":text})"),
  });
  struct Case {
    std::string_view id;
    bool dialog;
  };
  const Case cases[] = {
      {"filter.filterGallery", false},      // has its own window
      {"filter.blur.gaussianBlur", true},
      {"filter.noise.despeckle", false},    // only the layer, which a dialog never asks for
      {"filter.notInTheCatalogue", false},
      {"select.modify.border", true},
      {"image.trim", true},
      {"Image.Trim", false},
      {"layer.new", false},                 // not a dialog command, whatever its synopsis
  };
  for (const Case& c : cases) EXPECT_EQ(command_has_dialog(*catalogue, c.id), c.dialog) << c.id;
}

}  // namespace
}  // namespace qv::ui::param_synopsis_test
