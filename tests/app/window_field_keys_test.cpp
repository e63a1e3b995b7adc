// Where a click and the keys after it go, in the window on SDL's offscreen driver driven over the
// control port as a person would: one click in a number field puts the caret there, so digits, letters
// and Ctrl+A are the field's and no shortcut sees them; a Move-tool click on a layer moves nothing and
// records nothing, snapping or not; an unavailable command chosen in the palette closes it with the
// reason on the status line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/control_window.hpp"
#include "support/image_files.hpp"

namespace qv::app::window_field_keys_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowFieldKeys, OneClickInANumberFieldTakesTheKeysAndNoShortcutSeesThem) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto done = [&] {
      faults = std::move(s.faults);
      return false;
    };
    s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new");
    s.expect(test::execute_command(c, "layer.new.layer")["ok"] == true, "new layer");
    s.expect(call(c, "ui.set", {{"tool", "Move"}})["ok"] == true, "Move tool");
    (void)test::settled(c);
    // The status bar's zoom: one click, then a tool letter, Ctrl+A and digits. Before, the click left the
    // field, "b" chose the Brush, Ctrl+A selected the canvas and the digits set the layer's opacity.
    if (!s.click_widget("qv-status-zoom")) return done();
    seen["clicked"] = s.inspect();
    (void)call(c, "ui.key", {{"key", "b"}});
    (void)call(c, "ui.key", {{"key", "a"}, {"ctrl", true}});
    (void)call(c, "ui.type", {{"text", "300"}});
    (void)call(c, "ui.key", {{"key", "Return"}});
    seen["zoom"] =
        s.inspect_until([](const json& j) { return !j["views"].empty() && j["views"][0]["zoom"] == 3.0; });

    // New Document's width, the toolkit's shared number field: one click, Ctrl+A and digits replace it,
    // and the Return that ends the typing creates the document at that width.
    s.expect(call(c, "ui.key", {{"key", "n"}, {"ctrl", true}})["ok"] == true, "Ctrl+N");
    if (s.open_dialog().is_null()) return done();
    if (!s.click_widget("qv-nd-width")) return done();
    (void)s.inspect();
    (void)call(c, "ui.key", {{"key", "a"}, {"ctrl", true}});
    (void)call(c, "ui.type", {{"text", "321"}});
    (void)call(c, "ui.key", {{"key", "Return"}});
    seen["width"] = s.inspect_until(
        [](const json& j) { return j["dialogs"].empty() && j["session"]["documents"].size() == 2; });
    return done();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const json& zoom = seen["zoom"];
  ASSERT_FALSE(zoom["views"].empty()) << zoom;
  EXPECT_EQ(zoom["views"][0]["zoom"], 3.0) << "the digits went to the field";
  EXPECT_EQ(zoom["tool"], "Move") << "the letter was the field's";
  ASSERT_EQ(zoom["document"]["layers"].size(), 2u) << zoom["document"];
  EXPECT_EQ(zoom["document"]["layers"][0]["opacity"], 1.0) << "no opacity shortcut ran";
  EXPECT_EQ(zoom["document"]["hasSelection"], false) << "Ctrl+A was the field's";
  const json& created = seen["width"];
  EXPECT_TRUE(created["dialogs"].empty()) << "one Return did not create the document";
  EXPECT_EQ(created["document"].is_object() ? created["document"]["width"] : json(), 321) << created["document"];
}

// While text is typed on the canvas, one click in the options bar's size field gives it the keys: Ctrl+A,
// "72" and Return set the size, and the caption keeps its text. Before, the click left the keys with the
// session, whose Ctrl+A and digits replaced the caption with "72".
TEST(WindowFieldKeys, DuringATypeSessionTheOptionsBarSizeFieldTakesTheKeys) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "white.qvdoc").string(), 400, 160, {1, 1, 1, 1});
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "white.qvdoc"}});
    s.expect(call(c, "ui.set", {{"tool", "Type"}})["ok"] == true, "tool");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto p = points->at(20, 100);
    (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}});
    (void)call(c, "ui.type", {{"text", "hello world"}});
    const json layer = s.inspect_until([](const json& j) {
      return j["textEdit"].is_object() && j["textEdit"]["caret"] == 11;
    })["textEdit"]["layer"];
    const auto info = [&] {
      const json r = test::execute_command(c, "type.info", {{"layer", layer}});
      return r["ok"] == true ? r["result"] : json();
    };
    seen["before"] = info();
    if (!s.click_widget("qv-type-size")) return false;
    (void)s.inspect();
    (void)call(c, "ui.key", {{"key", "a"}, {"ctrl", true}});
    (void)call(c, "ui.type", {{"text", "72"}});
    (void)call(c, "ui.key", {{"key", "Return"}});
    (void)test::settled(c);
    seen["after"] = info();
    seen["session"] = s.inspect()["textEdit"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  ASSERT_TRUE(seen["after"].is_object() && seen["before"].is_object());
  EXPECT_EQ(seen["after"]["text"], "hello world") << "the caption kept its text";
  EXPECT_TRUE(seen["session"].is_object()) << "the session goes on";
  ASSERT_FALSE(seen["after"]["lines"].empty());
  EXPECT_GT(seen["after"]["lines"][0]["ascent"].get<double>(),
            seen["before"]["lines"][0]["ascent"].get<double>())
      << "the size applied: " << seen["after"]["runs"];
}

// A Move-tool press and release on a layer, with Auto-Select and snapping on, and the small wobble a
// hand gives (drag samples under two screen pixels): the layer stays and no step is recorded. Before,
// the layer's box snapped to the canvas edge a few pixels off and each click recorded a "Move".
TEST(WindowFieldKeys, AMoveClickMovesNothingAndRecordsNothing) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
             "file.new");
    s.expect(test::execute_command(c, "layer.new.layer")["ok"] == true, "new layer");
    s.expect(test::execute_command(c, "select.rect",
                                   {{"x", 1}, {"y", 1}, {"width", 40}, {"height", 30}})["ok"] == true,
             "select");
    s.expect(test::execute_command(c, "edit.fill", {{"contents", "black"}})["ok"] == true, "fill");
    s.expect(test::execute_command(c, "select.deselect")["ok"] == true, "deselect");
    s.expect(call(c, "ui.set", {{"tool", "Move"}})["ok"] == true, "Move tool");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    seen["before"] = test::settled(c);
    for (int i = 0; i < 3; ++i) {
      const auto p = points->at(20 + i, 20);
      (void)call(c, "ui.press", {{"x", p[0]}, {"y", p[1]}});
      (void)call(c, "ui.move", {{"x", p[0] + 0.5}, {"y", p[1]}});
      (void)call(c, "ui.move", {{"x", p[0] + 1}, {"y", p[1] + 0.5}});
      (void)call(c, "ui.release", {{"x", p[0] + 1}, {"y", p[1] + 0.5}});
      (void)test::settled(c);
    }
    seen["after"] = test::settled(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const json& before = seen["before"]["document"];
  const json& after = seen["after"]["document"];
  ASSERT_TRUE(before.is_object() && after.is_object());
  EXPECT_EQ(after["history"].size(), before["history"].size()) << after["history"];
  EXPECT_EQ(after["layers"], before["layers"]) << "the layer stayed where it was";
}

// An entry that cannot run, chosen in the command palette: the palette closes and the status line says
// why (it stayed open, so the next keys went to its search field).
TEST(WindowFieldKeys, AnUnavailablePaletteEntryClosesThePaletteWithItsReason) {
  test::TempDir dir;
  json opened, chosen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::settled(c);
    s.expect(call(c, "ui.key", {{"key", "k"}, {"ctrl", true}})["ok"] == true, "Ctrl+K");
    opened = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-palette-query"); });
    // No document is open: Levels cannot run.
    (void)call(c, "ui.type", {{"text", "levels"}});
    (void)s.inspect();
    (void)call(c, "ui.key", {{"key", "Return"}});
    chosen = s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-palette-query"); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(opened["widgets"].contains("qv-palette-query")) << "Ctrl+K opened the palette";
  EXPECT_FALSE(chosen["widgets"].contains("qv-palette-query")) << "the palette closed";
  const std::string status =
      chosen["status"].is_string() ? chosen["status"].get<std::string>() : chosen["status"].dump();
  EXPECT_NE(status.find("not available"), std::string::npos) << status;
}

}  // namespace
}  // namespace qv::app::window_field_keys_test
