// The type tool in the real window on SDL's offscreen driver, driven over the control port as a user
// would: a click and typed text make a text layer drawn on the canvas, a composition of the input
// method shows in the text until it is given up, a tool letter typed meanwhile stays text, Escape
// commits a layer named after its text that one undo removes; a click inside that text then edits it
// at the clicked character, Shift+Right three times and a letter replace three characters, and a
// drag makes box text wrapping inside its box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_type_tool_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;

json type_info(test::ControlClient& c, const json& layer) {
  const json r = test::execute_command(c, "type.info", {{"layer", layer}});
  return r["ok"] == true ? r["result"] : json();
}

TEST(WindowTypeTool, ClickTypeAndEscapeMakeANamedLayerAndAClickEditsItInPlace) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "white.qvdoc").string(), 300, 160, {1, 1, 1, 1});
  json seen;
  double ppp = 1;
  std::array<double, 4> text_area{};  // where the typed text lies on screen, in points
  std::array<double, 4> underline_strip{};
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "white.qvdoc"}});
    s.expect(call(c, "ui.set", {{"tool", "Type"}})["ok"] == true, "tool");
    (void)s.screenshot("before.png");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    ppp = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    const auto click = [&](double x, double y) {
      const auto p = points->at(x, y);
      (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}});
    };
    const size_t steps = settled(c)["document"]["history"].size();
    click(20, 100);
    (void)call(c, "ui.type", {{"text", "Hello"}});
    const json typing = s.inspect_until(
        [](const json& j) { return j["textEdit"].is_object() && j["textEdit"]["caret"] == 5; });
    seen["typing"] = typing["textEdit"];
    const auto a = points->at(20, 60), b = points->at(160, 110);
    text_area = {a[0], a[1], b[0], b[1]};
    (void)s.screenshot("typing.png");

    // The input method's composition is part of the text while it lasts; given up, it goes.
    (void)call(c, "ui.type", {{"text", "ab"}, {"composition", true}});
    seen["composing"] = settled(c)["textEdit"];
    (void)s.screenshot("composing.png");
    // Where the underline goes: between the carets before and after the composition, half the
    // descent below the baseline (the baseline mark of point text is at a quarter of it).
    if (typing["textEdit"]["inputRect"].is_array() && seen["composing"]["inputRect"].is_array()) {
      const json line = type_info(c, typing["textEdit"]["layer"])["lines"][0];
      const double y = 100 + line["baseline"].get<double>() + line["descent"].get<double>() / 2;
      const double top = points->at(0, y - 1.5)[1], bottom = points->at(0, y + 1.5)[1];
      underline_strip = {typing["textEdit"]["inputRect"][0].get<double>() + 3, top,
                         seen["composing"]["inputRect"][0].get<double>() - 2, bottom};
    }
    (void)call(c, "ui.type", {{"text", ""}, {"composition", true}});
    (void)call(c, "ui.key", {{"key", "b"}});  // the Brush's letter: text here
    const json given_up = settled(c);
    seen["given up"] = {{"edit", given_up["textEdit"]}, {"tool", given_up["tool"]}};
    const json layer = given_up["textEdit"]["layer"];
    seen["text while editing"] = type_info(c, layer)["text"];

    (void)call(c, "ui.key", {{"key", "Escape"}});
    const json done = s.inspect_until([](const json& j) { return j["textEdit"].is_null(); });
    seen["done"] = {{"edit", done["textEdit"]},
                    {"layers", done["document"]["layers"]},
                    {"steps", done["document"]["history"].size() - steps}};
    s.expect(test::execute_command(c, "edit.undo")["ok"] == true, "undo");
    seen["undone layers"] = settled(c)["document"]["layers"].size();

    // New text, committed with Ctrl+Enter; then a click at its left edge edits it from the start.
    click(20, 100);
    (void)call(c, "ui.type", {{"text", "Hello world"}});
    (void)call(c, "ui.key", {{"key", "Enter"}, {"ctrl", true}});
    const json committed = s.inspect_until([](const json& j) { return j["textEdit"].is_null(); });
    const json made = committed["document"]["activeLayer"];
    const json info = type_info(c, made);
    const double baseline = info["lines"][0]["baseline"].get<double>() + 100;
    const double x0 = info["lines"][0]["x0"].get<double>() + 20;
    click(x0 + 0.5, baseline - 8);
    seen["edit"] = s.inspect_until([](const json& j) { return j["textEdit"].is_object(); })["textEdit"];
    for (int i = 0; i < 3; ++i) (void)call(c, "ui.key", {{"key", "Right"}, {"shift", true}});
    (void)call(c, "ui.type", {{"text", "X"}});
    (void)s.inspect_until(
        [](const json& j) { return j["textEdit"].is_object() && j["textEdit"]["caret"] == 1; });
    seen["replaced"] = type_info(c, made)["text"];
    (void)call(c, "ui.key", {{"key", "Escape"}});

    // A drag draws a box; two paragraphs wrap inside it.
    const auto from = points->at(40, 10), to = points->at(140, 150);
    (void)call(c, "ui.move", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.press", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.move", {{"x", (from[0] + to[0]) / 2}, {"y", (from[1] + to[1]) / 2}});
    (void)call(c, "ui.move", {{"x", to[0]}, {"y", to[1]}});
    (void)call(c, "ui.release", {{"x", to[0]}, {"y", to[1]}});
    const json boxed = s.inspect_until([](const json& j) { return j["textEdit"].is_object(); });
    (void)call(c, "ui.type", {{"text", "one two three four"}});
    (void)call(c, "ui.key", {{"key", "Enter"}});
    (void)call(c, "ui.type", {{"text", "five six seven"}});
    (void)settled(c);
    seen["box"] = type_info(c, boxed["textEdit"]["layer"]);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  const json& typing = seen["typing"];
  ASSERT_TRUE(typing.is_object()) << seen;
  EXPECT_EQ(typing["created"], true);
  EXPECT_EQ(typing["anchor"], 5);
  ASSERT_TRUE(typing["inputRect"].is_array()) << "the input method is told where the caret is";
  EXPECT_GT(typing["inputRect"][0].get<double>(), text_area[0]);
  EXPECT_LT(typing["inputRect"][0].get<double>(), text_area[2]);
  const auto before = test::read_screenshot(dir, "before.png"),
             shown = test::read_screenshot(dir, "typing.png");
  EXPECT_TRUE(test::pixels_differ(before, shown, json(text_area), ppp)) << "the typed text is drawn";

  EXPECT_EQ(seen["composing"]["preedit"], (json{5, 2})) << seen["composing"];
  EXPECT_GT(underline_strip[2], underline_strip[0]) << seen["composing"];
  EXPECT_TRUE(
      test::pixels_differ(shown, test::read_screenshot(dir, "composing.png"), json(underline_strip), ppp))
      << "the composition is underlined";
  EXPECT_EQ(seen["composing"]["caret"], 7);
  EXPECT_TRUE(seen["given up"]["edit"]["preedit"].is_null()) << seen["given up"];
  EXPECT_EQ(seen["given up"]["tool"], "Type") << "a letter typed in the text switches no tool";
  EXPECT_EQ(seen["text while editing"], "Hello");

  EXPECT_TRUE(seen["done"]["edit"].is_null());
  ASSERT_EQ(seen["done"]["layers"].size(), 2u) << seen["done"];
  const json& layers = seen["done"]["layers"];
  EXPECT_TRUE(std::any_of(layers.begin(), layers.end(), [](const json& l) { return l["name"] == "Hello"; }))
      << layers;
  EXPECT_EQ(seen["done"]["steps"], 1) << "one undo step for the whole edit";
  EXPECT_EQ(seen["undone layers"], 1u);

  EXPECT_EQ(seen["edit"]["created"], false) << seen["edit"];
  EXPECT_EQ(seen["edit"]["caret"], 0);
  EXPECT_EQ(seen["replaced"], "Xlo world");

  const json& box = seen["box"];
  ASSERT_TRUE(box.is_object()) << seen;
  EXPECT_EQ(box["shape"]["Box"]["width"], 100.0) << box["shape"];
  EXPECT_EQ(box["text"], "one two three four\nfive six seven");
  // At 48 points a 140-pixel box shows two lines: the first paragraph breaks inside itself.
  ASSERT_GE(box["lines"].size(), 2u) << box["lines"];
  EXPECT_LT(box["lines"][0]["end"].get<int>(), 18)
      << "the first paragraph wraps inside 100 pixels: " << box["lines"];
  for (const json& l : box["lines"]) EXPECT_LE(l["x1"].get<double>(), 100.5) << l;
}

TEST(WindowTypeTool, EditingKeysClipboardKerningAndADoubleClickWork) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "white.qvdoc").string(), 400, 160, {1, 1, 1, 1});
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "white.qvdoc"}});
    s.expect(call(c, "ui.set", {{"tool", "Type"}})["ok"] == true, "tool");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto click = [&](double x, double y, int count) {
      const auto p = points->at(x, y);
      (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}, {"count", count}});
    };
    const auto key = [&](const char* name, json mods = json::object()) {
      mods["key"] = name;
      (void)call(c, "ui.key", mods);
    };
    click(20, 100, 1);
    (void)call(c, "ui.type", {{"text", "Hello world"}});
    const json layer = s.inspect_until([](const json& j) {
      return j["textEdit"].is_object() && j["textEdit"]["caret"] == 11;
    })["textEdit"]["layer"];
    const auto text = [&] {
      (void)settled(c);
      return type_info(c, layer)["text"];
    };
    // Home, Shift+End and Ctrl+C copy the line; End and Ctrl+V paste it after itself.
    key("Home");
    key("End", {{"shift", true}});
    key("c", {{"ctrl", true}});
    key("End");
    key("v", {{"ctrl", true}});
    seen["pasted"] = text();
    // Backspace and Delete at both ends, Ctrl+A and a letter replacing everything.
    key("Backspace");
    key("Home");
    key("Delete");
    seen["trimmed"] = text();
    key("a", {{"ctrl", true}});
    (void)call(c, "ui.type", {{"text", "AV"}});
    seen["replaced"] = text();
    // Alt+Right between A and V kerns the pair as a step of its own; the caret stays.
    key("Left");
    const size_t steps = settled(c)["document"]["history"].size();
    key("Right", {{"alt", true}});
    const json kerned = settled(c);
    seen["kerned"] = {{"steps", kerned["document"]["history"].size() - steps},
                      {"caret", kerned["textEdit"]["caret"]},
                      {"runs", type_info(c, layer)["runs"]}};
    key("Escape");
    (void)s.inspect_until([](const json& j) { return j["textEdit"].is_null(); });

    // New text; a double click on its second word selects exactly that word.
    click(20, 40, 1);
    (void)call(c, "ui.type", {{"text", "one, two"}});
    const json second = s.inspect_until([](const json& j) {
      return j["textEdit"].is_object() && j["textEdit"]["caret"] == 8;
    })["textEdit"]["layer"];
    const json info = type_info(c, second);
    const double baseline = info["lines"][0]["baseline"].get<double>() + 40;
    const double x1 = info["lines"][0]["x1"].get<double>() + 20;
    click(x1 - 6, baseline - 10, 2);
    seen["word"] = s.inspect_until([](const json& j) {
      return j["textEdit"].is_object() && j["textEdit"]["anchor"] != j["textEdit"]["caret"];
    })["textEdit"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  EXPECT_EQ(seen["pasted"], "Hello worldHello world");
  EXPECT_EQ(seen["trimmed"], "ello worldHello worl");
  EXPECT_EQ(seen["replaced"], "AV");
  EXPECT_EQ(seen["kerned"]["steps"], 1) << seen["kerned"];
  EXPECT_EQ(seen["kerned"]["caret"], 1);
  EXPECT_EQ(seen["kerned"]["runs"].size(), 2u) << "the A has a kerning of its own: " << seen["kerned"]["runs"];
  EXPECT_EQ(seen["word"]["anchor"], 5) << seen["word"];
  EXPECT_EQ(seen["word"]["caret"], 8);
}

// A double click held for a few frames, with the drag samples a hand's button sends while it is down,
// selects the whole word it lands on (a drag sample used to put the caret back under the pointer, so a
// click at the "r" of "world" selected "wo"); a triple click selects the paragraph; a drag after a double
// click grows the selection by words.
TEST(WindowTypeTool, AHeldDoubleClickSelectsTheWordAndATripleClickTheParagraph) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "white.qvdoc").string(), 400, 160, {1, 1, 1, 1});
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "white.qvdoc"}});
    s.expect(call(c, "ui.set", {{"tool", "Type"}})["ok"] == true, "tool");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto screen = [&](double x, double y) { return points->at(x, y); };
    (void)call(c, "ui.click", {{"x", screen(20, 60)[0]}, {"y", screen(20, 60)[1]}});
    (void)call(c, "ui.type", {{"text", "hello world"}});
    const json layer = s.inspect_until([](const json& j) {
      return j["textEdit"].is_object() && j["textEdit"]["caret"] == 11;
    })["textEdit"]["layer"];
    const json info = type_info(c, layer);
    if (!s.expect(info.is_object() && !info["lines"].empty(), "type.info")) return false;
    const double x0 = info["lines"][0]["x0"].get<double>() + 20,
                 x1 = info["lines"][0]["x1"].get<double>() + 20;
    const double y = info["lines"][0]["baseline"].get<double>() + 60 - 5;
    const auto at_char = [&](double i) { return screen(x0 + (x1 - x0) * i / 11.0, y); };
    // One press of a series, held over frames with drag samples beside the press point, then released.
    const auto held_press = [&](std::array<double, 2> p, int count, std::array<double, 2> drag_to) {
      (void)call(c, "ui.press", {{"x", p[0]}, {"y", p[1]}, {"count", count}});
      (void)call(c, "ui.move", {{"x", p[0] + 0.5}, {"y", p[1]}});
      (void)call(c, "ui.move", {{"x", drag_to[0]}, {"y", drag_to[1]}});
      (void)s.inspect();
      (void)call(c, "ui.release", {{"x", drag_to[0]}, {"y", drag_to[1]}});
      return settled(c)["textEdit"];
    };
    const auto r_of_world = at_char(8.5);
    (void)call(c, "ui.click", {{"x", r_of_world[0]}, {"y", r_of_world[1]}});
    seen["word"] = held_press(r_of_world, 2, r_of_world);
    (void)call(c, "ui.click", {{"x", r_of_world[0]}, {"y", r_of_world[1]}, {"count", 2}});
    seen["paragraph"] = held_press(r_of_world, 3, r_of_world);
    // A double click on "world" dragged back into "hello": both words, by whole words.
    (void)call(c, "ui.click", {{"x", r_of_world[0]}, {"y", r_of_world[1]}});
    seen["words"] = held_press(r_of_world, 2, at_char(2.5));
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  EXPECT_EQ(seen["word"]["anchor"], 6) << seen["word"];
  EXPECT_EQ(seen["word"]["caret"], 11) << seen["word"];
  EXPECT_EQ(seen["paragraph"]["anchor"], 0) << seen["paragraph"];
  EXPECT_EQ(seen["paragraph"]["caret"], 11) << seen["paragraph"];
  EXPECT_EQ(seen["words"]["anchor"], 11) << seen["words"];
  EXPECT_EQ(seen["words"]["caret"], 0) << seen["words"];
}

// A press elsewhere on the canvas ends an edit whose typed text no panel has drawn (the dock's panels
// hidden): committing the layer's name replaces the version of the document the canvas began the frame
// with, and nothing else held that version. The canvas used to draw its guides from it afterwards, freed
// memory (the address sanitizer stopped the window there); now the edit ends with the text in its layer.
TEST(WindowTypeTool, APressThatEndsTheEditWithThePanelsHiddenKeepsTheText) {
  test::TempDir dir;
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["new"] = test::execute_command(c, "file.new", {{"width", 640}, {"height", 480}});
    const json hidden = {{"layers", false}, {"color", false}, {"properties", false}, {"navigator", false},
                         {"history", false}};
    s.expect(call(c, "ui.set", {{"tool", "Type"}, {"panels", hidden}})["ok"] == true, "tool and panels");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return faults = std::move(s.faults), false;
    const auto start = points->at(60, 150), elsewhere = points->at(400, 400);
    (void)call(c, "ui.click", {{"x", start[0]}, {"y", start[1]}});
    (void)call(c, "ui.type", {{"text", "xwu"}});
    const json editing = s.inspect_until(
        [](const json& j) { return j["textEdit"].is_object() && j["textEdit"]["caret"] == 3; });
    const json layer = editing["textEdit"]["layer"];
    (void)call(c, "ui.click", {{"x", elsewhere[0]}, {"y", elsewhere[1]}});
    seen["edit"] = s.inspect_until([](const json& j) { return j["textEdit"].is_null(); })["textEdit"];
    seen["text"] = type_info(c, layer)["text"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["new"]["ok"], true) << seen["new"];
  EXPECT_TRUE(seen["edit"].is_null()) << seen["edit"];
  EXPECT_EQ(seen["text"], "xwu") << seen.dump();
}

}  // namespace
}  // namespace qv::app::window_type_tool_test
