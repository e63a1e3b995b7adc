// The layer mask as the paint target in the window on SDL's offscreen driver: a click on a layer's mask
// thumbnail targets the mask (the row says so), a black Brush stroke and Alt+Backspace then go into the
// mask and leave the layer's pixels as they were, and a click on the layer's own thumbnail targets its
// pixels again.
#include <gtest/gtest.h>

#include "support/control_window.hpp"

namespace qv::app::window_mask_target_test {
namespace {

using nlohmann::json;
using test::call;

// The composite's pixel as 0..255 RGB.
std::array<int, 3> rgb(const json& pixel) {
  if (!pixel.is_array() || pixel.size() != 4) return {-1, -1, -1};
  std::array<int, 3> out{};
  for (size_t i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(pixel[i].get<double>() * 255));
  return out;
}

TEST(WindowMaskTarget, AClickOnTheMaskThumbnailMakesBrushAndFillPaintTheMask) {
  test::TempDir dir;
  constexpr std::array<int, 3> kRed{255, 0, 0}, kWhite{255, 255, 255};
  json rows_mask, rows_pixels, after_stroke_row;
  std::array<int, 3> stroked{}, beside{}, filled{}, unmasked{}, pixel_stroke{};
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto run = [&](const char* id, json params = json::object()) {
      const json a = test::execute_command(c, id, std::move(params));
      return s.expect(a["ok"] == true, std::string(id) + ": " + a.dump());
    };
    const auto composite = [&](int x, int y) {
      return rgb(test::execute_command(c, "document.pixel", {{"x", x}, {"y", y}})["result"]);
    };
    // A red layer over the white background, with a mask that reveals all of it.
    if (!run("file.new", {{"width", 64}, {"height", 48}}) || !run("layer.new.layer") ||
        !run("edit.fill", {{"contents", "color"}, {"color", "#ff0000"}, {"target", "pixels"}}) ||
        !run("layer.layerMask.revealAll"))
      return false;
    if (!s.click_widget("qv-dock-tab.layers.0")) return false;
    const json rows = s.inspect_until([](const json& j) { return j["layerRows"].size() == 2; })["layerRows"];
    if (!s.expect(rows.size() == 2, "two layer rows: " + rows.dump())) return false;
    const std::string id = std::to_string(rows[0]["id"].get<uint64_t>());
    const json thumb = s.widget_rect("qv-mask-thumb:" + id + ":layerMask");
    if (thumb.is_null()) return false;
    // The pointer comes to rest over the square first, as a hand's does.
    const double tx = (thumb[0].get<double>() + thumb[2].get<double>()) / 2;
    const double ty = (thumb[1].get<double>() + thumb[3].get<double>()) / 2;
    (void)call(c, "ui.move", {{"x", tx}, {"y", ty}});
    (void)test::settled(c);
    s.expect(call(c, "ui.click", {{"x", tx}, {"y", ty}})["ok"] == true, "click on the mask thumbnail");
    rows_mask =
        s.inspect_until([](const json& j) { return j["layerRows"][0]["target"] == "mask"; })["layerRows"];
    // A black stroke across the middle row.
    const json stroke = call(c, "ui.pointer",
                             {{"tool", "Brush"},
                              {"events", json::array({{{"kind", "down"}, {"x", 8}, {"y", 24}},
                                                      {{"kind", "move"}, {"x", 32}, {"y", 24}},
                                                      {{"kind", "up"}, {"x", 56}, {"y", 24}}})}});
    s.expect(stroke["ok"] == true, "stroke: " + stroke.dump());
    stroked = composite(32, 24);
    beside = composite(32, 4);
    after_stroke_row = test::settled(c)["layerRows"];
    // Alt+Backspace fills the mask with the foreground: the whole layer is hidden.
    s.expect(call(c, "ui.key", {{"key", "Backspace"}, {"alt", true}})["ok"] == true, "Alt+Backspace");
    filled = composite(32, 4);
    // Without its mask the layer shows its pixels as they were: red under the stroke too.
    if (!run("layer.layerMask.delete")) return false;
    unmasked = composite(32, 24);
    // A mask again, and a click on the layer's own thumbnail: the pixels are the target, and the
    // stroke paints them.
    if (!run("layer.layerMask.revealAll")) return false;
    const json row =
        s.inspect_until([](const json& j) { return j["layerRows"].size() == 2; })["layerRows"][0];
    const json& own = row["thumbnail"];
    const double ox = (own[0].get<double>() + own[2].get<double>()) / 2,
                 oy = (own[1].get<double>() + own[3].get<double>()) / 2;
    (void)call(c, "ui.move", {{"x", ox}, {"y", oy}});
    (void)test::settled(c);
    s.expect(call(c, "ui.click", {{"x", ox}, {"y", oy}})["ok"] == true, "click on the layer thumbnail");
    rows_pixels =
        s.inspect_until([](const json& j) { return j["layerRows"][0]["target"] == "pixels"; })["layerRows"];
    (void)call(c, "ui.pointer",
               {{"tool", "Brush"},
                {"events", json::array({{{"kind", "down"}, {"x", 8}, {"y", 24}},
                                        {{"kind", "up"}, {"x", 56}, {"y", 24}}})}});
    pixel_stroke = composite(32, 24);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(rows_mask[0]["target"], "mask") << rows_mask;
  EXPECT_EQ(after_stroke_row[0]["target"], "mask") << "the stroke keeps the target";
  EXPECT_EQ(stroked, kWhite) << "the stroke hid the layer where it went, through the mask";
  EXPECT_EQ(beside, kRed) << "and nowhere else";
  EXPECT_EQ(filled, kWhite) << "Alt+Backspace filled the mask with black";
  EXPECT_EQ(unmasked, kRed) << "the layer's pixels are unchanged";
  EXPECT_EQ(rows_pixels[0]["target"], "pixels") << rows_pixels;
  EXPECT_EQ(pixel_stroke, (std::array<int, 3>{0, 0, 0})) << "on the pixels target the stroke is black paint";
}

}  // namespace
}  // namespace qv::app::window_mask_target_test
