// The rows of the core table and of the generated adjustment entries: menus, shortcuts, labels,
// synopses and whether they change the document.
#include <gtest/gtest.h>

#include "engine/catalogue.hpp"
#include "engine/cmd_adjust.hpp"

namespace qv::engine {
namespace {

const CommandSpec& row(std::string_view id) {
  const CommandSpec* s = find_command_spec(id);
  if (!s) throw std::runtime_error("missing " + std::string(id));
  return *s;
}

TEST(CoreTableTest, ShortcutsAndMenus) {
  const std::pair<const char*, const char*> shortcuts[] = {{"tools.swapColors", "X"},
                                                           {"tools.defaultColors", "D"},
                                                           {"edit.clear", "Delete"},
                                                           {"select.all", "Cmd+A"},
                                                           {"layer.new.layer", "Cmd+Shift+N"},
                                                           {"layer.arrange.sendToBack", "Cmd+Shift+["},
                                                           {"layer.createClippingMask", "Cmd+Alt+G"},
                                                           {"image.adjustments.desaturate", "Cmd+Shift+U"}};
  for (const auto& [id, key] : shortcuts) EXPECT_EQ(row(id).shortcut, std::optional<std::string>(key)) << id;
  for (const char* id : {"select.rect", "layer.setProps", "layer.setAdjustment", "layer.moveTo",
                         "tools.setColors", "tools.swapColors", "tools.defaultColors"})
    EXPECT_TRUE(row(id).menu.empty()) << id;
  EXPECT_EQ(row("layer.delete").menu, (std::vector<std::string>{"Layer", "Delete"}));
  EXPECT_EQ(row("layer.duplicate").menu, (std::vector<std::string>{"Layer"}));
  EXPECT_EQ(row("image.imageRotation.90ccw").menu, (std::vector<std::string>{"Image", "Image Rotation"}));
  EXPECT_EQ(row("image.imageRotation.180").label, "180°");
  EXPECT_EQ(row("layer.layerMask.revealSelection").available, &require_selection);
  EXPECT_EQ(row("edit.clear").available, &require_active_pixel_layer);
  EXPECT_TRUE(row("tools.swapColors").changes_document);
  EXPECT_FALSE(row("file.import.wiaSupport").changes_document);
  EXPECT_EQ(row("file.import.wiaSupport").menu, (std::vector<std::string>{"File", "Import"}));
}

TEST(CoreTableTest, GeneratedAdjustmentEntries) {
  const auto kinds = adjustment_command_kinds();
  ASSERT_EQ(kinds.size(), 16u);
  std::vector<std::string> with_shortcut;
  for (const auto& k : kinds) {
    const CommandSpec& layer = row(std::string("layer.newAdjustmentLayer.") + k.kind);
    const CommandSpec& image = row(std::string("image.adjustments.") + k.kind);
    EXPECT_EQ(layer.label, image.label);
    EXPECT_EQ(layer.params, image.params);
    EXPECT_FALSE(layer.shortcut);
    EXPECT_EQ(layer.menu, (std::vector<std::string>{"Layer", "New Adjustment Layer"}));
    EXPECT_EQ(image.menu, (std::vector<std::string>{"Image", "Adjustments"}));
    EXPECT_EQ(layer.available, &require_document);
    EXPECT_EQ(image.available, &require_fill_target);
    if (image.shortcut) with_shortcut.push_back(k.kind);
    EXPECT_EQ(std::string(k.label).ends_with("…"), std::string(k.kind) != "invert") << k.kind;
  }
  EXPECT_EQ(with_shortcut, (std::vector<std::string>{"levels", "curves", "hueSaturation", "colorBalance",
                                                     "blackWhite", "invert"}));
  EXPECT_EQ(row("image.adjustments.invert").params, "{}");
  EXPECT_EQ(row("image.adjustments.levels").shortcut, std::optional<std::string>("Cmd+L"));
  // Right after the 49 core entries, kind by kind.
  const auto all = command_catalogue();
  const auto at = [&](std::string_view id) { return find_command_spec(id) - all.data(); };
  EXPECT_EQ(at("image.adjustments.brightnessContrast"),
            at("layer.newAdjustmentLayer.brightnessContrast") + 1);
  EXPECT_EQ(at("layer.newAdjustmentLayer.levels"), at("image.adjustments.brightnessContrast") + 1);
  EXPECT_LT(at("document.pixel"), at("layer.newAdjustmentLayer.brightnessContrast"));
}

}  // namespace
}  // namespace qv::engine
