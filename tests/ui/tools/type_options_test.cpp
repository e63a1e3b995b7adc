// The text colour swatch and its picker, which apply the colour as a character style, and one scratch
// disk's row, which keeps its entry to exactly the two keys it shows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <set>

#include "commands/catalogue.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui::type_options_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

std::vector<json>& styled() {
  static std::vector<json> calls;
  return calls;
}

// The full catalogue with a "type.setStyle" that only records what it was asked.
std::shared_ptr<const engine::Catalogue> with_set_style() {
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  std::erase_if(specs, [](const engine::CommandSpec& c) { return c.id == "type.setStyle"; });
  engine::CommandSpec s;
  s.id = "type.setStyle";
  s.available = engine::always_available;
  s.run = [](engine::Engine&, const json& p) -> engine::CommandResult {
    styled().push_back(p);
    return json(nullptr);
  };
  specs.push_back(std::move(s));
  return engine::make_catalogue(std::move(specs));
}

TEST(TextColorSwatch, ComponentsToBytesAndHex) {
  const struct {
    float in;
    uint8_t out;
  } cases[] = {{0, 0}, {1, 255}, {0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {std::nanf(""), 0}, {0.2f, 51}};
  for (const auto& c : cases) EXPECT_EQ(colour_component_byte(c.in), c.out) << c.in;
  EXPECT_EQ(hex_colour({255, 128, 0}), "#ff8000");
  EXPECT_EQ(hex_colour({0, 10, 171}), "#000aab");
}

TEST(TextColorSwatch, DraggingInThePickerAppliesEachChangeAsOneUndoStep) {
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  state->engine.catalogue = with_set_style();
  BareFrames bare(ImVec2(500, 400));
  const auto body = [&] { text_color_swatch(*state, {1.2f, 0.5f, -0.1f}); };
  bare.frame(0, 0, false, body);
  ASSERT_TRUE(noted_widget_rects().contains("qv-text-color-swatch"));
  EXPECT_FALSE(noted_widget_rects().contains("qv-text-color-picker"));
  bare.click(BareFrames::middle(BareFrames::rect("qv-text-color-swatch")), body);
  bare.frame(0, 0, false, body);
  const RectF picker = BareFrames::rect("qv-text-color-picker");
  ASSERT_GT(picker.x1, picker.x0) << "the picker did not open";
  styled().clear();
  // Across the saturation and value square, one frame at a time; then a frame that changes nothing.
  const float y = picker.y0 + 20;
  bare.frame(picker.x0 + 10, y, false, body);
  for (float x : {picker.x0 + 10, picker.x0 + 30, picker.x0 + 60, picker.x0 + 60})
    bare.frame(x, y, true, body);
  ASSERT_GE(styled().size(), 2u);
  std::set<std::string> colours, keys;
  for (const json& p : styled()) {
    ASSERT_TRUE(p["style"]["color"].is_string()) << p;
    colours.insert(p["style"]["color"].get<std::string>());
    keys.insert(p.value("coalesce", std::string()));
    EXPECT_EQ(p["layer"], state->engine.slots[0].active_layer_id.value());
  }
  EXPECT_EQ(colours.size(), styled().size()) << "a frame without a change ran the command";
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_NE(*keys.begin(), "");
  EXPECT_EQ(colours.begin()->size(), 7u);
  bare.frame(picker.x0 + 60, y, false, body);
}

TEST(TextColorSwatch, GreyedWithoutTheCommand) {
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  std::erase_if(specs, [](const engine::CommandSpec& c) { return c.id == "type.setStyle"; });
  state->engine.catalogue = engine::make_catalogue(std::move(specs));
  BareFrames bare;
  const auto body = [&] { text_color_swatch(*state, {0, 0, 0}); };
  bare.frame(0, 0, false, body);
  bare.click(BareFrames::middle(BareFrames::rect("qv-text-color-swatch")), body);
  bare.frame(0, 0, false, body);
  EXPECT_FALSE(noted_widget_rects().contains("qv-text-color-picker"));
}

TEST(ScratchDiskRow, TheEntryKeepsExactlyItsTwoKeys) {
  const struct {
    json in, out;
  } cases[] = {
      {{{"path", "/scratch"}, {"other", 1}}, {{"enabled", false}, {"path", "/scratch"}}},
      {{{"enabled", true}, {"path", "/a"}}, {{"enabled", true}, {"path", "/a"}}},
      {{{"enabled", "yes"}, {"path", 7}}, {{"enabled", false}, {"path", ""}}},
      {json(5), {{"enabled", false}, {"path", ""}}},
      {json(nullptr), {{"enabled", false}, {"path", ""}}},
  };
  BareFrames bare;
  for (const auto& c : cases) {
    json entry = c.in;
    bare.frame(0, 0, false, [&] { scratch_disk_row(entry); });
    EXPECT_EQ(entry, c.out) << c.in;
  }
  // The checkbox switches the disk on.
  json entry = {{"path", "/x"}};
  const auto body = [&] { scratch_disk_row(entry); };
  bare.frame(0, 0, false, body);
  bare.click(BareFrames::middle(BareFrames::rect("qv-scratch-disk-enabled")), body);
  EXPECT_EQ(entry, (json{{"enabled", true}, {"path", "/x"}}));
}

TEST(TypeOptionsBar, TheSizeIsShownInTheTargetsScaleAndSentInItsOwn) {
  auto state = testing::painted_editor(64, 64, {0, 0, 1, 1});
  state->engine.catalogue = with_set_style();
  EXPECT_FLOAT_EQ(text_layer_scale(*state), 1.0f) << "a pixel layer is no target";
  // A text layer scaled by two in both directions, its stored size 12.
  doc::Document d = *state->engine.slots[0].document;
  doc::TextContent text;
  text.text = "Hi";
  text.size_pt = 12;
  text.transform.m = {2, 0, 0, 2, 0, 0};
  doc::Layer layer = doc::new_layer("Hi", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  layer.content = text;
  const uint64_t id = layer.id;
  d.layers.push_back(std::move(layer));
  state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  state->engine.slots[0].active_layer_id = id;
  EXPECT_FLOAT_EQ(text_layer_scale(*state), 2.0f);

  BareFrames h(ImVec2(1600, 60), ImVec2(1700, 400));
  const auto draw = [&] { type_options_bar(*state); };
  for (int i = 0; i < 30; ++i) h.frame(-50, -50, false, draw);
  // A double click makes the size field a text entry; 30 replaces the shown 24.
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-type-size"));
  for (bool down : {false, true, false, true, false}) h.frame(at, down, draw);
  ImGuiIO& io = ImGui::GetIO();
  for (char ch : std::string("30")) {
    io.AddInputCharacter(static_cast<unsigned>(ch));
    h.frame(at, false, draw);
  }
  if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  styled().clear();
  h.frame(at, false, draw);
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  h.frame(at, false, draw);
  EXPECT_FLOAT_EQ(state->ui.tool_options.type_size, 30.0f);
  ASSERT_FALSE(styled().empty());
  EXPECT_DOUBLE_EQ(styled().back()["style"]["size"].get<double>(), 15.0);
  EXPECT_EQ(styled().back()["layer"], id);
  // The alignment is the tool's option, sent to the target as well.
  h.click(BareFrames::middle(BareFrames::rect("qv-type-align.right")), draw);
  EXPECT_EQ(state->ui.tool_options.type_align, "right");
  EXPECT_EQ(styled().back()["style"]["align"], "right");
}

}  // namespace
}  // namespace qv::ui::type_options_test
