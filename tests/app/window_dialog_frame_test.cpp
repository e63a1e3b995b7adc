// The one dialog window in the window on SDL's offscreen driver: About, System Info and the New
// Document form each open (from their menu rows, the form over the port) into a window of their own that changes the pixels where
// it stands; About's OK closes it, New Document's Close runs nothing and its Create makes the document.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_dialog_frame_test {
namespace {

using nlohmann::json;
using test::call;

// The inspection once the dialog's confirm button is in its place: two inspections in a row agree.
json dialog_standing(test::WindowSession& s, const std::string& ok) {
  json last;
  return s.inspect_until([&](const json& j) {
    const bool same = j.contains("widgets") && j["widgets"].contains(ok) && last.is_object() &&
                      last["widgets"].contains(ok) && last["widgets"][ok] == j["widgets"][ok];
    last = j;
    return same;
  });
}

// How many pixels inside the rectangle (points) differ between two screenshots by more than a little.
size_t changed_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, const json& rect, double scale) {
  size_t n = 0;
  if (!rect.is_array() || a.width != b.width || a.height != b.height) return 0;
  for (double y = rect[1].get<double>() + 2; y < rect[3].get<double>() - 2; y += 3)
    for (double x = rect[0].get<double>() + 2; x < rect[2].get<double>() - 2; x += 3) {
      const double d = test::screenshot_brightness(a, x, y, scale) - test::screenshot_brightness(b, x, y, scale);
      if (d > 8 || d < -8) ++n;
    }
  return n;
}

TEST(WindowDialogFrame, AboutSystemInfoAndAFormDrawAndAnswerTheirButtons) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    (void)s.screenshot("none.png");
    for (const char* row : {"help.about", "help.systemInfo"}) {
      seen[row] = call(c, "ui.menu.invoke", {{"command", row}});
      const json id = seen[row]["result"]["dialog"];
      if (!s.expect(id.is_number_unsigned(), std::string(row) + ": " + seen[row].dump())) break;
      const std::string ok = "dialog." + id.dump() + ".ok";
      seen[std::string(row) + ".open"] = dialog_standing(s, ok);
      (void)s.screenshot(std::string(row) + ".png");
      s.click_widget(ok);
      seen[std::string(row) + ".closed"] =
          s.inspect_until([](const json& j) { return j.contains("dialogs") && j["dialogs"].empty(); });
    }
    // The New Document form: Close runs nothing, Create makes the document.
    for (const char* button : {"cancel", "ok"}) {
      json opened = call(c, "ui.dialog.open", {{"kind", "newDocument"}});
      const json id = opened["result"]["dialog"];
      if (!s.expect(id.is_number_unsigned(), "file.new: " + opened.dump())) break;
      const std::string base = "dialog." + id.dump();
      seen[std::string("new.") + button + ".open"] = dialog_standing(s, base + ".ok");
      if (std::string(button) == "cancel") (void)s.screenshot("new.png");
      s.click_widget(base + "." + button);
      seen[std::string("new.") + button] =
          s.inspect_until([](const json& j) { return j.contains("dialogs") && j["dialogs"].empty(); });
    }
    seen["after"] = s.inspect_until([](const json& j) { return j.contains("views") && j["views"].size() == 1; });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  const codecs::DecodedImage none = test::read_screenshot(dir, "none.png");
  struct Shot {
    const char* key;
    const char* file;
    std::string title;
  };
  for (const Shot& shot : {Shot{"help.about", "help.about.png", "About VESKA"},
                           Shot{"help.systemInfo", "help.systemInfo.png", "System Info"}}) {
    json open = seen[std::string(shot.key) + ".open"];
    ASSERT_EQ(open["dialogs"].size(), 1u) << shot.key;
    const std::string base = "dialog." + seen[shot.key]["result"]["dialog"].dump();
    EXPECT_FALSE(open["widgets"].contains(base + ".cancel")) << "About and System Info have one OK";
    json box = open["widgets"][base];
    ASSERT_TRUE(box.is_array()) << shot.key;
    EXPECT_GE(box[2].get<double>() - box[0].get<double>(), 380) << shot.key;
    EXPECT_LE(box[2].get<double>() - box[0].get<double>(), 460) << shot.key;
    EXPECT_GT(changed_pixels(none, test::read_screenshot(dir, shot.file), box, scale), 50u) << shot.key;
    EXPECT_TRUE(seen[std::string(shot.key) + ".closed"]["dialogs"].empty()) << "OK closes " << shot.key;
  }
  json about = seen["help.about.open"]["widgets"];
  EXPECT_TRUE(about.contains("about.logo") && about.contains("about.version")) << about;
  EXPECT_TRUE(seen["help.systemInfo.open"]["widgets"].contains("systemInfo.copy"));

  json form = seen["new.cancel.open"];
  ASSERT_EQ(form["dialogs"].size(), 1u) << seen["new.cancel.open"].dump().substr(0, 400);
  const std::string base = "dialog." + form["dialogs"][0]["id"].dump();
  json box = form["widgets"][base];
  ASSERT_TRUE(box.is_array()) << form["widgets"];
  EXPECT_GE(box[2].get<double>() - box[0].get<double>(), 800);
  EXPECT_GT(changed_pixels(none, test::read_screenshot(dir, "new.png"), box, scale), 50u);
  EXPECT_TRUE(seen["new.cancel"]["views"].empty()) << "Close runs nothing";
  EXPECT_EQ(seen["after"]["views"].size(), 1u) << "Create makes the document";
}

}  // namespace
}  // namespace qv::app::window_dialog_frame_test
