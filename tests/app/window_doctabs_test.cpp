// The document tab strip of the framed themes in the window on SDL's offscreen driver, driven through
// the control port as a user would: two new documents show two tabs over the theme's backdrop with the
// active one filled; a click on a tab activates its document, a click on a tab's cross closes it; a
// compact theme puts its own strip in their place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_doctabs_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

std::optional<codecs::DecodedImage> read_png(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = codecs::decode_png(bytes, codecs::DecodeLimits{});
  if (!image || image->pixel_bytes() != 4) return std::nullopt;
  return std::move(*image);
}

TEST(WindowDocumentTabs, AFramedThemeShowsTheStripAndItsClicksActivateAndClose) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // read on the test's thread once the window has closed
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    // The snapshot once `ready` holds of it, or the last one after 20 tries.
    const auto inspect_until = [&](const std::function<bool(const json&)>& ready) {
      json snap = call(c, "ui.inspect")["result"];
      for (int frames = 0; frames < 20 && !ready(snap); ++frames) snap = call(c, "ui.inspect")["result"];
      return snap;
    };
    const auto has_widget = [](const char* id) {
      return [id](const json& s) { return s["widgets"].contains(id); };
    };
    seen["theme"] = call(c, "ui.set", {{"theme", "studioLight"}});
    for (int i = 0; i < 2; ++i)
      seen["new" + std::to_string(i)] =
          call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    (void)call(c, "ui.move", {{"x", 2}, {"y", 2}});  // no tab under the pointer
    seen["two"] = inspect_until(has_widget("qv-doctab-1"));
    seen["shot"] = call(c, "ui.screenshot", {{"path", "tabs.png"}});
    if (seen["two"]["widgets"].contains("qv-doctab-1")) {
      (void)test::click_middle(c, seen["two"]["widgets"]["qv-doctab-0"]);
      seen["activated"] = inspect_until([](const json& s) { return s["session"]["active"] == 0; });
      (void)test::click_middle(c, seen["activated"]["widgets"]["qv-doctab-x-1"]);
      // The frame that closes the document drew its tab: the one after it no longer does.
      seen["closed"] = inspect_until([](const json& s) {
        return s["session"]["documents"].size() == 1 && !s["widgets"].contains("qv-doctab-1");
      });
    }
    (void)call(c, "ui.set", {{"theme", "pro"}});
    seen["compact"] = inspect_until(has_widget("tab.close.0"));
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(seen["theme"]["ok"], true) << seen["theme"];
  ASSERT_EQ(seen["new1"]["ok"], true) << seen["new1"];

  const json& two = seen["two"];
  ASSERT_TRUE(two["widgets"].contains("qv-doctab-1")) << two["widgets"].dump();
  EXPECT_FALSE(two["widgets"].contains("tab.close.0")) << "the compact strip drawn in a framed theme";
  EXPECT_EQ(two["session"]["active"], 1);
  const auto rect = [&](const json& snap, const char* id) {
    return snap["widgets"][id].get<std::array<double, 4>>();
  };
  const auto t0 = rect(two, "qv-doctab-0"), t1 = rect(two, "qv-doctab-1"), x1 = rect(two, "qv-doctab-x-1");
  EXPECT_NEAR(t0[3] - t0[1], 26, 0.01);
  EXPECT_NEAR(t1[0] - t0[2], 4, 0.01);
  EXPECT_NEAR(t1[1], t0[1], 0.01);
  EXPECT_NEAR(x1[2], t1[2] - 4, 0.01);  // the cross at the tab's right end

  // What the user sees: the active tab in the theme's panel colour, the other one and the margin above
  // the row in its backdrop, and text on both.
  ASSERT_EQ(seen["shot"]["ok"], true) << seen["shot"];
  const auto shot = read_png(dir.path / "files" / "tabs.png");
  ASSERT_TRUE(shot);
  const double scale = two["window"]["pixelsPerPoint"].get<double>();
  const auto pixel = [&](double x, double y) {
    const uint8_t* p = shot->pixels.data() +
                       (static_cast<size_t>(y * scale) * shot->width + static_cast<size_t>(x * scale)) * 4;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  };
  const auto colours_in = [&](const std::array<double, 4>& box) {
    std::set<uint32_t> found;
    for (double y = box[1]; y < box[3]; y += 1 / scale)
      for (double x = box[0]; x < box[2]; x += 1 / scale) found.insert(pixel(x, y));
    return found.size();
  };
  const double mid = (t0[1] + t0[3]) / 2;
  EXPECT_EQ(pixel(t1[0] + 3, mid), 0xf6f6f8u) << "the active tab is not filled";
  EXPECT_EQ(pixel(t0[0] + 3, mid), 0xe2e2e6u) << "the inactive tab is filled";
  EXPECT_EQ(pixel(t0[0] + 3, t0[1] - 3), 0xe2e2e6u) << "the row's margin is not the backdrop";
  EXPECT_GT(colours_in(t0), 3u) << "no text on the inactive tab";
  EXPECT_GT(colours_in(t1), 3u) << "no text on the active tab";

  EXPECT_EQ(seen["activated"]["session"]["active"], 0) << "the tab's click activated nothing";
  const json& closed = seen["closed"];
  ASSERT_EQ(closed["session"]["documents"].size(), 1u) << "the cross closed nothing";
  EXPECT_EQ(closed["statusError"], false) << closed["status"];
  EXPECT_TRUE(closed["widgets"].contains("qv-doctab-0"));
  EXPECT_FALSE(closed["widgets"].contains("qv-doctab-1"));

  const json& compact = seen["compact"];
  EXPECT_TRUE(compact["widgets"].contains("tab.close.0")) << compact["widgets"].dump();
  EXPECT_FALSE(compact["widgets"].contains("qv-doctab-0"));
}

// Saving under a name names the tab after the file and clears its star; the next change brings the
// star back and a save to the same file clears it again, each in the frame after it.
TEST(WindowDocumentTabs, SaveAsNamesTheTabAfterTheFileAndSavingClearsTheStar) {
  test::TempDir dir;
  const fs::path file = dir.path / "files" / "work.qvdoc";
  std::map<std::string, json> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    (void)call(c, "ui.set", {{"theme", "studioLight"}});
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 120}, {"height", 90}}}});
    const auto stroke = [&](double y) {
      return call(c, "ui.pointer", {{"tool", "Brush"},
                                    {"events", json::array({{{"kind", "down"}, {"x", 10}, {"y", y}},
                                                            {{"kind", "move"}, {"x", 60}, {"y", y + 5}},
                                                            {{"kind", "up"}, {"x", 100}, {"y", y + 10}}})}});
    };
    const auto tab_title = [](const json& snap) {
      return snap["documentTabs"].size() == 1 ? snap["documentTabs"][0]["title"] : json();
    };
    seen["stroke"] = stroke(20);
    seen["changed"] = w.inspect();
    // A client saves through its own scoped method (the menu's Save As is the user's alone).
    seen["saveAs"] = call(c, "app.save", {{"path", "work.qvdoc"}});
    seen["saved"] = w.inspect_until([&](const json& s) { return tab_title(s) == "work.qvdoc"; });
    seen["stroke2"] = stroke(50);
    // The tab's rectangle is noted when the strip is drawn, which can be a frame after its title changes.
    const auto tab_width = [](const json& snap) {
      const json& r = snap["widgets"]["qv-doctab-0"];
      return r.is_array() ? r[2].get<double>() - r[0].get<double>() : 0.0;
    };
    const double saved_width = tab_width(seen["saved"]);
    seen["changedAgain"] = w.inspect_until(
        [&](const json& s) { return tab_title(s) == "work.qvdoc *" && tab_width(s) != saved_width; });
    seen["save"] = call(c, "app.save");  // back to the document's own file
    seen["savedAgain"] = w.inspect_until([&](const json& s) { return tab_title(s) == "work.qvdoc"; });
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(seen["stroke"]["ok"], true) << seen["stroke"];
  const json& changed = seen["changed"];
  ASSERT_EQ(changed["documentTabs"].size(), 1u) << changed["documentTabs"];
  const std::string untitled = changed["documentTabs"][0]["title"];
  EXPECT_TRUE(untitled.ends_with(" *")) << untitled;
  EXPECT_EQ(changed["documentTabs"][0]["subtitle"], "RGB/8");

  ASSERT_EQ(seen["saveAs"]["ok"], true) << seen["saveAs"];
  const json& saved = seen["saved"];
  EXPECT_EQ(saved["documentTabs"][0]["title"], "work.qvdoc") << saved["documentTabs"];
  EXPECT_EQ(saved["statusError"], false) << saved["status"];
  EXPECT_TRUE(saved["widgets"].contains("qv-doctab-0"));
  EXPECT_TRUE(fs::is_regular_file(file));
  const auto width = [](const json& snap) {
    const json& r = snap["widgets"]["qv-doctab-0"];
    return r.is_array() ? r[2].get<double>() - r[0].get<double>() : 0.0;
  };
  EXPECT_GT(width(saved), 44.0);

  ASSERT_EQ(seen["stroke2"]["ok"], true) << seen["stroke2"];
  EXPECT_EQ(seen["changedAgain"]["documentTabs"][0]["title"], "work.qvdoc *");
  EXPECT_GT(width(seen["changedAgain"]), width(saved)) << "the star did not widen the tab";
  ASSERT_EQ(seen["save"]["ok"], true) << seen["save"];
  const json& again = seen["savedAgain"];
  EXPECT_EQ(again["documentTabs"][0]["title"], "work.qvdoc") << again["status"];
  EXPECT_EQ(again["statusError"], false) << again["status"];
}

// At UI scale 200 % the compact strip cannot hold three tabs: its step buttons scroll it, the active
// tab always shown, and a step back reaches the first document.
TEST(WindowDocumentTabs, TabsThatDoNotFitScrollWithStepButtons) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    (void)call(c, "ui.set", {{"theme", "pro"}});
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "200"}});
    for (int i = 0; i < 3; ++i)
      (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    seen["three"] = w.inspect_until([](const json& s) {
      return s["window"]["zoom"] == 2.0 && s["widgets"].contains("tab.scroll.previous");
    });
    for (int i = 0; i < 4 && w.inspect()["session"]["active"] != 0; ++i) {
      if (!w.click_widget("tab.scroll.previous")) break;
      (void)test::settled(c);
    }
    seen["first"] = w.inspect_until([](const json& s) { return s["widgets"].contains("tab.close.0"); });
    if (w.click_widget("tab.scroll.next"))
      seen["next"] = w.inspect_until([](const json& s) { return s["session"]["active"] == 1; });
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "100"}});
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  const json& three = seen["three"];
  ASSERT_TRUE(three["widgets"].contains("tab.scroll.previous")) << three["widgets"].dump();
  EXPECT_TRUE(three["widgets"].contains("tab.scroll.next"));
  EXPECT_EQ(three["session"]["active"], 2);
  EXPECT_TRUE(three["widgets"].contains("tab.close.2")) << "the active tab is shown";
  EXPECT_FALSE(three["widgets"].contains("tab.close.0")) << "the first one is scrolled away";
  EXPECT_EQ(seen["first"]["session"]["active"], 0);
  EXPECT_TRUE(seen["first"]["widgets"].contains("tab.close.0"));
  EXPECT_EQ(seen["next"]["session"]["active"], 1);
}

}  // namespace
}  // namespace qv::app::window_doctabs_test
