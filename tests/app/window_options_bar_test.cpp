// The options bar in the window on SDL's offscreen driver, driven through the control port as a user
// would: the Move tool's "Group" is stored and comes back after a restart, "Fixed Size" gives 64 × 64,
// a typed crop width makes the ratio, a typed brush opacity reaches the brush, "Radial" reaches a
// gradient fill layer, and "100%" zooms the view without moving its centre; the Type tool's family list
// draws its names at the Type menu's font preview size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_options_bar_test {
namespace {

using nlohmann::json;
using test::call;

// A double click turns a number field into a text entry; the text replaces its number and Enter ends it.
void type_into(test::WindowSession& s, const std::string& field, const std::string& text) {
  s.click_widget(field, 2);
  (void)call(s.c, "ui.type", {{"text", text}});
  (void)call(s.c, "ui.key", {{"key", "Enter"}});
  (void)test::settled(s.c);
}

// Opens a combo and picks its row `index`.
void pick(test::WindowSession& s, const std::string& combo, const std::string& salt, size_t index) {
  s.click_widget(combo);
  s.click_widget("qv-choice." + salt + "." + std::to_string(index));
  (void)test::settled(s.c);
}

double mean_difference(const codecs::DecodedImage& a, const codecs::DecodedImage& b, double top, double bottom,
                       double scale) {
  double sum = 0;
  size_t n = 0;
  for (size_t y = size_t(top * scale); y < size_t(bottom * scale) && y < a.height && y < b.height; ++y)
    for (size_t x = 0; x < a.width && x < b.width; ++x)
      for (size_t c = 0; c < 3; ++c) {
        sum += std::abs(double(a.pixels[y * a.row_bytes() + x * a.pixel_bytes() + c]) -
                        double(b.pixels[y * b.row_bytes() + x * b.pixel_bytes() + c]));
        ++n;
      }
  return n ? sum / double(n) : 0;
}

TEST(WindowOptionsBar, EachToolsOptionsAnswerClicksAndTypingAndMoveTargetOutlivesARestart) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 3000}, {"height", 2000}}}});

    (void)call(c, "ui.set", {{"tool", "Move"}});
    (void)s.widget_rect("qv-move-target");
    seen["moveShot"] = call(c, "ui.screenshot", {{"path", "move.png"}});
    pick(s, "qv-move-target", "move-target", 1);
    seen["move"] = s.inspect();

    (void)call(c, "ui.set", {{"tool", "RectMarquee"}});
    pick(s, "qv-marquee-style", "marquee-style", 2);
    seen["marquee"] = s.inspect();

    (void)call(c, "ui.set", {{"tool", "Crop"}});
    (void)s.widget_rect("qv-crop-ratio");
    seen["cropShot"] = call(c, "ui.screenshot", {{"path", "crop.png"}});
    pick(s, "qv-crop-ratio", "crop-ratio", 2);
    seen["square"] = s.inspect();
    type_into(s, "qv-crop-width", "3");
    seen["crop"] = s.inspect();

    (void)call(c, "ui.set", {{"tool", "Brush"}});
    type_into(s, "qv-brush-opacity", "50");
    seen["brush"] = s.inspect();

    (void)call(c, "engine.execute", {{"command", "layer.newFillLayer.gradient"}, {"params", json::object()}});
    (void)call(c, "ui.set", {{"tool", "Gradient"}});
    s.click_widget("qv-gradient-style.radial");
    seen["gradient"] = s.inspect_until([](const json& j) { return j["toolOptions"]["gradient_style"] == "radial"; });

    (void)call(c, "ui.set", {{"tool", "Zoom"}});
    const json before = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-zoom-100"); });
    seen["zoomBefore"] = before;
    s.click_widget("qv-zoom-100");
    seen["zoom"] = s.inspect_until([](const json& j) { return !j["views"].empty() && j["views"][0]["zoom"] == 1.0; });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  EXPECT_EQ(seen["move"]["toolOptions"]["move_target"], "group") << seen["move"]["toolOptions"];
  EXPECT_EQ(seen["marquee"]["toolOptions"]["marquee_style"], "fixedSize");
  EXPECT_EQ(seen["marquee"]["toolOptions"]["marquee_width"], 64.0);
  EXPECT_EQ(seen["marquee"]["toolOptions"]["marquee_height"], 64.0);
  EXPECT_EQ(seen["square"]["toolOptions"]["crop_ratio"], "1:1");
  EXPECT_EQ(seen["crop"]["toolOptions"]["crop_ratio"], "3:1");
  EXPECT_DOUBLE_EQ(seen["brush"]["brush"]["opacity"].get<double>(), 0.5) << seen["brush"]["brush"];
  EXPECT_EQ(seen["brush"]["perf"]["timings"]["lastCommand"], "tools.setBrush");
  EXPECT_EQ(seen["gradient"]["perf"]["timings"]["lastCommand"], "gradient.fill.set");
  const json& v0 = seen["zoomBefore"]["views"][0];
  const json& v1 = seen["zoom"]["views"][0];
  EXPECT_EQ(v1["zoom"], 1.0);
  EXPECT_EQ(v1["center"], v0["center"]) << "the centre stays where it was";

  // What the user sees: the bar's row changes with the tool.
  const codecs::DecodedImage move = test::read_screenshot(dir, "move.png");
  const codecs::DecodedImage crop = test::read_screenshot(dir, "crop.png");
  ASSERT_GT(move.width, 0u);
  const json& ratio = seen["crop"]["widgets"]["qv-crop-ratio"];
  ASSERT_TRUE(ratio.is_array()) << seen["crop"]["widgets"];
  const double scale = seen["crop"]["window"]["pixelsPerPoint"].get<double>();
  EXPECT_GT(mean_difference(move, crop, ratio[1].get<double>(), ratio[3].get<double>(), scale), 1.0);

  // The options are kept with the workspace: the next window starts with them.
  json restarted;
  WindowAppResult again = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    restarted = test::settled(c);
    return false;
  });
  ASSERT_EQ(again.status, 0) << again.error;
  EXPECT_EQ(restarted["toolOptions"]["move_target"], "group") << restarted["toolOptions"];
  EXPECT_EQ(restarted["toolOptions"]["crop_ratio"], "3:1");
}

// The handlers' rows in the window: the Background Eraser's sampling and the Magic Eraser's typed
// opacity reach the options record, and the Slice tool shows its row.
TEST(WindowOptionsBar, TheErasersAndSliceRowsAnswerClicksAndTyping) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 800}, {"height", 600}}}});
    (void)call(c, "ui.set", {{"tool", "BackgroundEraser"}});
    s.click_widget("qv-bg-sampling.2");
    seen["bg"] = s.inspect_until([](const json& j) { return j["toolOptions"]["bg_sampling"] == "backgroundSwatch"; });
    (void)call(c, "ui.set", {{"tool", "MagicEraser"}});
    type_into(s, "qv-magic-opacity", "40");
    seen["magic"] = s.inspect();
    (void)call(c, "ui.set", {{"tool", "Slice"}});
    seen["slice"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-slice-from-guides"); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["bg"]["toolOptions"]["bg_sampling"], "backgroundSwatch");
  EXPECT_EQ(seen["magic"]["toolOptions"]["magic_eraser_opacity"], 40.0) << seen["magic"]["toolOptions"];
  EXPECT_TRUE(seen["slice"]["widgets"].contains("qv-slice-style"));
}

// The Type tool's family box lists the installed families under a search field; typing narrows the
// list and a pick becomes the family of the next text, with a style of that family.
TEST(WindowOptionsBar, TheTypeToolsFamilyIsPickedFromTheSearchableList) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 400}, {"height", 300}}}});
    (void)call(c, "ui.set", {{"tool", "Type"}});
    s.click_widget("qv-type-family");
    seen["open"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-font-search"); });
    (void)call(c, "ui.type", {{"text", "jetbrains"}});
    seen["narrowed"] = test::settled(c);
    std::string first;
    for (const auto& [name, rect] : seen["narrowed"]["widgets"].items())
      if (name.starts_with("qv-font-family.") && (first.empty() || std::stoul(name.substr(15)) < std::stoul(first.substr(15))))
        first = name;
    if (!first.empty()) s.click_widget(first);
    seen["picked"] = s.inspect_until([](const json& j) {
      return j["toolOptions"]["type_font"] != "Inter" && !j["widgets"].contains("qv-font-search");
    });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  size_t all = 0, narrowed = 0;
  for (const auto& [name, rect] : seen["open"]["widgets"].items()) all += name.starts_with("qv-font-family.");
  for (const auto& [name, rect] : seen["narrowed"]["widgets"].items()) narrowed += name.starts_with("qv-font-family.");
  EXPECT_GE(all, 2u) << "the embedded families at least";
  EXPECT_GE(narrowed, 1u);
  EXPECT_LT(narrowed, all) << "typing did not narrow the list";
  EXPECT_EQ(seen["picked"]["toolOptions"]["type_font"], "JetBrains Mono") << seen["picked"]["toolOptions"];
  EXPECT_EQ(seen["picked"]["toolOptions"]["type_style"], "Regular");
  EXPECT_FALSE(seen["picked"]["widgets"].contains("qv-font-search")) << "the list stayed open after the pick";
}

// The height in points of the lines of a row's picture that hold ink: pixels that stand out from the
// row's background, read just below its top edge, where no name reaches.
double ink_height(const codecs::DecodedImage& shot, const json& row, double ppp) {
  if (!row.is_array() || shot.pixel_bytes() < 3) return 0;
  const auto px = [&](double v, uint32_t limit) { return std::min<uint32_t>(uint32_t(std::max(v * ppp, 0.0)), limit); };
  const uint32_t x0 = px(row[0].get<double>() + 2, shot.width), x1 = px(row[2].get<double>() - 2, shot.width);
  const uint32_t y0 = px(row[1].get<double>(), shot.height), y1 = px(row[3].get<double>(), shot.height);
  const auto brightness = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = shot.pixels.data() + size_t(y) * shot.row_bytes() + size_t(x) * shot.pixel_bytes();
    return (p[0] + p[1] + p[2]) / 3.0;
  };
  const double background = brightness((x0 + x1) / 2, std::min(y0 + 2, y1));
  uint32_t first = y1, last = y0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      if (std::abs(brightness(x, y) - background) > 60) {
        first = std::min(first, y);
        last = std::max(last, y);
        break;
      }
  return last >= first ? (last - first + 1) / ppp : 0;
}

// Type › Font Preview Size › Huge, and the family list opened: its rows grow to the size and the names
// are drawn that large; Small makes both small again.
TEST(WindowOptionsBar, TheFontPreviewSizeDrawsTheFamilyNamesAtItsSize) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 400}, {"height", 300}}}});
    (void)call(c, "ui.set", {{"tool", "Type"}});
    // The list is the font warm-up's: it fills once the machine's fonts are read.
    const auto listed = [&] {
      json j = s.inspect();
      if (!j["widgets"].contains("qv-font-search")) {
        s.click_widget("qv-type-family");
        j = s.inspect();
      }
      for (int i = 0; i < 300 && !j["widgets"].contains("qv-font-family.1"); ++i) j = s.inspect();
      return s.expect(j["widgets"].contains("qv-font-family.1"), "the family list never filled");
    };
    for (const std::string size : {"huge", "small"}) {
      seen[size + ".menu"] = call(c, "ui.menu.invoke", {{"command", "type.fontPreviewSize." + size}});
      // The list is opened (or kept open) under the new size; the names in view are drawn a few a frame.
      if (!listed()) break;
      for (int i = 0; i < 6; ++i) (void)test::settled(c);
      seen[size] = s.screenshot(size + ".png");
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const char* size : {"huge", "small"})
    EXPECT_EQ(seen[std::string(size) + ".menu"]["ok"], true) << seen[std::string(size) + ".menu"];
  const json& huge_row = seen["huge"]["widgets"]["qv-font-family.1"];
  const json& small_row = seen["small"]["widgets"]["qv-font-family.1"];
  ASSERT_TRUE(huge_row.is_array() && small_row.is_array()) << seen["huge"]["widgets"];
  const auto height = [](const json& r) { return r[3].get<double>() - r[1].get<double>(); };
  EXPECT_GE(height(huge_row), 52);
  EXPECT_GE(height(small_row), 18);
  EXPECT_LT(height(small_row), 30);
  const double ppp = seen["huge"]["window"]["pixelsPerPoint"].get<double>();
  const double huge_ink = ink_height(test::read_screenshot(dir, "huge.png"), huge_row, ppp);
  const double small_ink = ink_height(test::read_screenshot(dir, "small.png"), small_row, ppp);
  // 37-point names against 13-point ones; the interface font's line is about 15 points.
  EXPECT_GT(huge_ink, 24) << small_ink;
  EXPECT_GT(small_ink, 4);
  EXPECT_GT(huge_ink, 2 * small_ink);
}

}  // namespace
}  // namespace qv::app::window_options_bar_test
