// CJK text outside the interface's own fonts in the real window on SDL's offscreen driver: a layer
// named in Hangul (no interface language carries Hangul) is drawn with the installed CJK face that the
// end-of-frame watcher adds, so two different Hangul names of the same length draw different pixels in
// the Layers panel; drawn as the missing-glyph box, both would look the same (as two private-use
// names do).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_cjk_fonts_test {
namespace {

using nlohmann::json;
using test::call;
using test::layer_row_named;

TEST(WindowCjkFonts, HangulLayerNamesAreDrawnWithGlyphs) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "no installed Noto Sans CJK (fonts-noto-cjk)";
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new"))
      return false;
    s.expect(test::execute_command(c, "layer.new.layer", {{"name", "가나다라"}})["ok"] == true, "new layer");
    const json layers_alone = {{"layers", true}, {"history", false}, {"navigator", false}, {"properties", false},
                               {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", layers_alone}, {"dockTabs", {{"layers", 0}}}})["ok"] == true, "ui.set");
    // The rows stand still, and the frames after the first one that drew the name give the watcher time
    // to load the face and the window to build the atlas with it.
    const auto shot = [&](const std::string& name, const char* file) {
      json last;
      (void)s.inspect_until([&](const json& i) {
        const bool still = layer_row_named(i, name).is_object() && i["layerRows"] == last;
        last = i["layerRows"];
        return still;
      });
      for (int i = 0; i < 12; ++i) (void)s.inspect();
      seen[file] = s.screenshot(file);
      for (int i = 0; i < 3; ++i) (void)s.inspect();  // the file is written over the next frames
    };
    shot("가나다라", "first.png");
    s.expect(test::execute_command(c, "layer.setProps", {{"name", "마바사아"}})["ok"] == true, "rename");
    shot("마바사아", "second.png");
    // The check's own control: private-use characters, which no face here draws, give the same boxes
    // whatever they are.
    s.expect(test::execute_command(c, "layer.setProps", {{"name", "\uE000\uE001\uE002\uE003"}})["ok"] == true, "rename");
    shot("\uE000\uE001\uE002\uE003", "boxes1.png");
    s.expect(test::execute_command(c, "layer.setProps", {{"name", "\uE004\uE005\uE006\uE007"}})["ok"] == true, "rename");
    shot("\uE004\uE005\uE006\uE007", "boxes2.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  const json first_row = layer_row_named(seen["first.png"], "가나다라");
  const json second_row = layer_row_named(seen["second.png"], "마바사아");
  ASSERT_TRUE(first_row.is_object()) << seen["first.png"]["layerRows"];
  ASSERT_TRUE(second_row.is_object()) << seen["second.png"]["layerRows"];
  ASSERT_EQ(first_row["nameRect"], second_row["nameRect"]) << "the row moved between the screenshots";
  const double scale = seen["first.png"]["window"]["pixelsPerPoint"].get<double>();
  const codecs::DecodedImage first = test::read_screenshot(dir, "first.png");
  const codecs::DecodedImage second = test::read_screenshot(dir, "second.png");
  ASSERT_GT(first.width, 0u);
  EXPECT_TRUE(test::pixels_differ(first, second, first_row["nameRect"], scale))
      << "both Hangul names drew the same pixels: missing-glyph boxes";
  const json boxes_row = layer_row_named(seen["boxes1.png"], "\uE000\uE001\uE002\uE003");
  ASSERT_TRUE(boxes_row.is_object()) << seen["boxes1.png"]["layerRows"];
  EXPECT_FALSE(test::pixels_differ(test::read_screenshot(dir, "boxes1.png"), test::read_screenshot(dir, "boxes2.png"),
                                   boxes_row["nameRect"], scale))
      << "undrawable names should look alike";
}

}  // namespace
}  // namespace qv::app::window_cjk_fonts_test
