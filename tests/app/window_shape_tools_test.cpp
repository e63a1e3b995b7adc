// The shape tools, the two erasers and the number keys in the real window on SDL's offscreen driver,
// driven over the control port as a user would: each shape tool's drag adds its shape layer, one undo
// step; a drag too small or too far says why in the status bar and changes nothing; the Background
// Eraser's stroke and the Magic Eraser's click erase; digits set the brush's or the layer's opacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_shape_tools_test {
namespace {

using nlohmann::json;
using test::call;
using test::execute_command;
using test::settled;
namespace fs = std::filesystem;

void write_document(const fs::path& path) {
  (void)test::write_picture(path.string(), 200, 120, {1, 1, 1, 1});
}

json drag(double x0, double y0, double x1, double y1) {
  return json::array({{{"kind", "down"}, {"x", x0}, {"y", y0}},
                      {{"kind", "move"}, {"x", (x0 + x1) / 2}, {"y", (y0 + y1) / 2}},
                      {{"kind", "up"}, {"x", x1}, {"y", y1}}});
}

TEST(WindowShapeTools, EachShapeToolsDragMakesItsLayerAndOneUndoRemovesIt) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir.path / "files" / "white.qvdoc");
  json opened, shapes = json::object(), counts = json::object(), refused = json::array(), after_refusals,
               during, after;
  std::optional<std::array<double, 2>> inside;
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    opened = call(c, "app.open", {{"path", "white.qvdoc"}});
    for (const char* tool : {"Rectangle", "EllipseShape", "Triangle", "Polygon", "Line"}) {
      s.expect(
          call(c, "ui.pointer",
               {{"tool", tool}, {"modifiers", {{"shift", true}}}, {"events", drag(50, 50, 80, 40)}})["ok"] ==
              true,
          std::string("drag with ") + tool);
      const json drawn = settled(c);
      shapes[tool] = execute_command(c, "shape.info")["result"];
      counts[tool] = {drawn["document"]["layers"].size(), drawn["statusError"]};
      s.expect(execute_command(c, "edit.undo")["ok"] == true, "undo");
      counts[tool].push_back(settled(c)["document"]["layers"].size());
    }
    // While a drag lasts the canvas previews the shape in its fill; the document has no layer yet.
    if (const auto points = s.canvas_points()) {
      scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
      const auto from = points->at(40, 20), to = points->at(160, 100);
      inside = points->at(100, 60);
      (void)call(c, "ui.set", {{"tool", "EllipseShape"}});
      (void)call(c, "ui.move", {{"x", from[0]}, {"y", from[1]}});
      (void)call(c, "ui.press", {{"x", from[0]}, {"y", from[1]}});
      (void)call(c, "ui.move", {{"x", (from[0] + to[0]) / 2}, {"y", (from[1] + to[1]) / 2}});
      (void)call(c, "ui.move", {{"x", to[0]}, {"y", to[1]}});
      (void)call(c, "ui.screenshot", {{"path", "preview.png"}});
      during = s.inspect()["document"]["layers"].size();
      (void)call(c, "ui.release", {{"x", to[0]}, {"y", to[1]}});
      after = settled(c)["document"]["layers"].size();
      s.expect(execute_command(c, "edit.undo")["ok"] == true, "undo");
    }
    // A click, and a drag far past any document (as a broken zoom could give): nothing, and the reason.
    refused.push_back(
        call(c, "ui.pointer", {{"tool", "Rectangle"}, {"events", drag(30, 30, 30, 30)}})["result"]);
    refused.push_back(
        call(c, "ui.pointer", {{"tool", "Line"}, {"events", drag(1e30, 0, -1e30, 5)}})["result"]);
    after_refusals = settled(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(opened["ok"], true) << opened;
  for (const auto& [tool, c] : counts.items()) {
    EXPECT_EQ(c, (json{2, false, 1})) << tool << ": a shape layer, no error, gone after one undo";
  }
  EXPECT_EQ(shapes["Rectangle"]["live"]["rect"], (json{50.0, 20.0, 30.0, 30.0})) << shapes["Rectangle"];
  EXPECT_EQ(shapes["Rectangle"]["kind"], "rect");
  EXPECT_EQ(shapes["EllipseShape"]["kind"], "ellipse");
  EXPECT_EQ(shapes["Triangle"]["live"]["sides"], 3) << shapes["Triangle"];
  EXPECT_EQ(shapes["Polygon"]["live"]["sides"], 5) << shapes["Polygon"];
  EXPECT_EQ(shapes["Line"]["kind"], "line");
  ASSERT_TRUE(inside);
  EXPECT_EQ(during, 1u) << "the preview is no layer";
  EXPECT_EQ(after, 2u) << "the release makes it";
  const auto shown =
      test::screenshot_pixel(dir.path / "files" / "preview.png", (*inside)[0], (*inside)[1], scale);
  ASSERT_TRUE(shown);
  EXPECT_LE(std::max({(*shown)[0], (*shown)[1], (*shown)[2]}), 40)
      << "the ellipse's black fill previewed mid-drag";
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0]["status"], "Drag at least one pixel wide and tall to draw a shape") << refused;
  EXPECT_EQ(refused[1]["status"], "A pointer position outside the range of document positions was ignored");
  EXPECT_EQ(after_refusals["document"]["layers"].size(), 1u);
  EXPECT_EQ(after_refusals["statusError"], true);
  EXPECT_EQ(after_refusals["status"], refused[1]["status"]) << "the status bar shows the reason";
}

// A double click turns a number field of the bar into a text entry; the text replaces its number.
void type_into(test::WindowSession& s, const std::string& field, const std::string& text) {
  s.click_widget(field, 2);
  (void)call(s.c, "ui.type", {{"text", text}});
  (void)call(s.c, "ui.key", {{"key", "Enter"}});
  (void)settled(s.c);
}

// The bar's Sides, Star, Weight and Radius reach the next drag's shape; the fill swatch's popup takes
// the foreground colour and a gradient preset into the active shape layer, each one undo step, and the
// stroke popup of a shape without a stroke offers no "No Color".
TEST(WindowShapeTools, BarFieldsShapeTheNextDragAndThePaintPopupEditsTheLayer) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir.path / "files" / "white.qvdoc");
  json seen = json::object();
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto done = [&] {
      faults = std::move(s.faults);
      return false;
    };
    s.expect(call(c, "app.open", {{"path", "white.qvdoc"}})["ok"] == true, "open");
    s.expect(execute_command(c, "tools.setColors", {{"foreground", "#3366cc"}})["ok"] == true, "colours");
    const auto shape_after = [&](const char* tool,
                                 std::initializer_list<std::pair<const char*, const char*>> typed) {
      (void)call(c, "ui.set", {{"tool", tool}});
      for (const auto& [field, text] : typed) type_into(s, field, text);
      s.expect(call(c, "ui.pointer", {{"tool", tool}, {"events", drag(20, 20, 60, 50)}})["ok"] == true,
               std::string("drag with ") + tool);
      (void)settled(c);
      return execute_command(c, "shape.info")["result"];
    };
    seen["polygon"] = shape_after("Polygon", {{"qv-shape-sides", "7"}, {"qv-shape-star", "50"}});
    seen["line"] = shape_after("Line", {{"qv-shape-weight", "9"}});
    seen["rect"] = shape_after("Rectangle", {{"qv-shape-radius", "6"}});
    const size_t steps = s.inspect()["historyRows"].size();

    s.click_widget("qv-shape-fill");
    if (!s.click_widget("qv-paint-use-foreground")) return done();
    seen["foreground"] = s.inspect_until([&](const json& j) { return j["historyRows"].size() == steps + 1; });
    seen["fgFill"] = execute_command(c, "shape.info")["result"]["fill"];

    s.click_widget("qv-shape-fill");
    const json popup =
        s.inspect_until([](const json& j) { return j["widgets"].contains("qv-paint-gradient.0"); });
    seen["patternSwatch"] = popup["widgets"].contains("qv-paint-pattern.0");
    seen["fillNone"] = popup["widgets"].contains("qv-paint-none");
    if (!s.click_widget("qv-paint-gradient.0")) return done();
    seen["gradient"] = s.inspect_until([&](const json& j) { return j["historyRows"].size() == steps + 2; });
    seen["gradientFill"] = execute_command(c, "shape.info")["result"]["fill"];
    (void)s.screenshot("gradient.png");
    s.expect(execute_command(c, "edit.undo")["ok"] == true, "undo");
    seen["undoneFill"] = execute_command(c, "shape.info")["result"]["fill"];

    // A pattern swatch of the fill popup paints the layer with that pattern preset, in one edit.
    const json centre = execute_command(c, "shape.info")["result"]["bounds"];
    const int cx = centre[0].get<int>() + centre[2].get<int>() / 2, cy = centre[1].get<int>() + centre[3].get<int>() / 2;
    seen["solidPixel"] = execute_command(c, "document.pixel", {{"x", cx}, {"y", cy}})["result"];
    s.click_widget("qv-shape-fill");
    (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-paint-pattern.0"); });
    if (!s.click_widget("qv-paint-pattern.0")) return done();
    seen["patternEdit"] =
        s.inspect_until([](const json& j) { return j["perf"]["timings"]["lastCommand"] == "shape.edit"; });
    seen["patternFill"] = execute_command(c, "shape.info")["result"]["fill"];
    seen["patternPixel"] = execute_command(c, "document.pixel", {{"x", cx}, {"y", cy}})["result"];
    seen["documentPatterns"] = execute_command(c, "pattern.list")["result"];
    (void)s.screenshot("pattern.png");

    // The pattern page's Scale and Angle place the layer's pattern anew, each field one undo step.
    const auto history = [&] { return execute_command(c, "document.inspect")["result"]["history"]; };
    const size_t placed_before = history().size();
    s.click_widget("qv-shape-fill");
    {
      const json w = s.inspect_until(
          [](const json& j) { return j["widgets"].contains("qv-paint-pattern-scale"); })["widgets"];
      seen["placementShown"] = w.contains("qv-paint-pattern-angle");
      // The popup, with its placement fields, still opens under its swatch in an 800-point window.
      seen["placementUnder"] =
          w.contains("qv-paint-use-foreground") && w.contains("qv-shape-fill") &&
          w["qv-paint-use-foreground"][1].get<double>() >= w["qv-shape-fill"][3].get<double>();
    }
    type_into(s, "qv-paint-pattern-scale", "250");
    type_into(s, "qv-paint-pattern-angle", "30");
    seen["placedFill"] = execute_command(c, "shape.info")["result"]["fill"];
    seen["placedSteps"] = history().size() - placed_before;
    seen["placedLabel"] = history().back();
    // A second click on its swatch closes the popup. The pointer comes to rest over the swatch first,
    // as a hand's does, once the Angle field has let go of its Enter: a press in the frame the pointer
    // jumps in belongs to the item hovered the frame before.
    // The popup is open before the closing click: should the field's Enter have let it go, the swatch
    // opens it again first, so the click tested is the one that closes it.
    const auto popup_open = [](const json& j) { return j["widgets"].contains("qv-paint-use-foreground"); };
    if (!popup_open(s.inspect())) {
      s.click_widget("qv-shape-fill");
      (void)s.inspect_until(popup_open, std::chrono::seconds(30));
    }
    seen["beforeClose"] = s.inspect()["widgets"];
    if (const json swatch = s.widget_rect("qv-shape-fill"); swatch.is_array()) {
      const double sx = (swatch[0].get<double>() + swatch[2].get<double>()) / 2,
                   sy = (swatch[1].get<double>() + swatch[3].get<double>()) / 2;
      (void)call(c, "ui.move", {{"x", sx}, {"y", sy}});
      (void)settled(c);
      (void)call(c, "ui.click", {{"x", sx}, {"y", sy}});
    }
    seen["placementClosed"] = !s.inspect_until(
                                   [](const json& j) { return !j["widgets"].contains("qv-paint-use-foreground"); },
                                   std::chrono::seconds(30))["widgets"]
                                   .contains("qv-paint-use-foreground");

    s.click_widget("qv-shape-stroke");
    const json stroke_popup =
        s.inspect_until([](const json& j) { return j["widgets"].contains("qv-paint-use-foreground"); });
    seen["strokeNone"] = stroke_popup["widgets"].contains("qv-paint-none");
    return done();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["polygon"]["live"]["sides"], 7) << seen["polygon"];
  EXPECT_DOUBLE_EQ(seen["polygon"]["live"]["star_ratio"].get<double>(), 0.5);
  EXPECT_EQ(seen["line"]["live"]["weight"], 9.0) << seen["line"];
  EXPECT_EQ(seen["rect"]["live"]["radii"], (json{6.0, 6.0, 6.0, 6.0})) << seen["rect"];
  EXPECT_EQ(seen["fgFill"], "#3366cc");
  EXPECT_EQ(seen["fillNone"], true) << "a filled shape can drop its fill";
  ASSERT_TRUE(seen["gradientFill"].is_object()) << seen["gradientFill"];
  EXPECT_GE(seen["gradientFill"]["gradient"]["stops"].size(), 2u) << seen["gradientFill"];
  EXPECT_EQ(seen["undoneFill"], "#3366cc") << "the gradient was one undo step";
  EXPECT_EQ(seen["strokeNone"], false) << "no stroke, no \"No Color\"";
  EXPECT_EQ(seen["patternSwatch"], true) << "the pattern page offers the pattern presets";
  ASSERT_TRUE(seen["patternFill"].is_object()) << seen["patternFill"];
  EXPECT_TRUE(seen["patternFill"]["pattern"].is_string()) << seen["patternFill"];
  EXPECT_FALSE(seen["patternFill"]["id"].get<std::string>().empty()) << seen["patternFill"];
  bool in_document = false;
  for (const json& p : seen["documentPatterns"])
    in_document |= p["id"] == seen["patternFill"]["id"] && p["inDocument"] == true;
  EXPECT_TRUE(in_document) << seen["documentPatterns"];
  EXPECT_NE(seen["patternPixel"], seen["solidPixel"]) << "the layer shows the pattern, not its old colour";
  EXPECT_EQ(seen["placementShown"], true) << "a pattern paint shows its Scale and Angle";
  EXPECT_EQ(seen["placementUnder"], true) << "the popup does not cover its own swatch";
  ASSERT_TRUE(seen["placedFill"].is_object()) << seen["placedFill"];
  EXPECT_EQ(seen["placedFill"]["id"], seen["patternFill"]["id"]) << "the same pattern, placed anew";
  EXPECT_EQ(seen["placedFill"]["scale"], 250.0) << seen["placedFill"];
  EXPECT_EQ(seen["placedFill"]["angle"], 30.0) << seen["placedFill"];
  EXPECT_EQ(seen["placedSteps"], 2) << "one step for each field typed into";
  EXPECT_EQ(seen["placedLabel"], "Edit Shape");
  EXPECT_EQ(seen["placementClosed"], true) << "the swatch's second click closes the popup: " << seen["beforeClose"];
}

// The fill popup's value rows are the Color Picker's: H in degrees, S and B in per cent, R, G and B from
// 0 to 255, and the hex field, each its own field of the same id as in the other colour popups. A value
// typed in one and ended with Enter is the shape layer's fill in the document at once. Each row starts
// from a red fill, so the expected colour tells the unit apart (a hue of 120 on the toolkit's 0…255
// scale would be a yellow-green, not green).
TEST(WindowShapeTools, TheFillPopupsRowsTakeDegreesPercentsBytesAndHexIntoTheLayer) {
  struct Row {
    const char* field;
    const char* text;
    const char* fill;
  };
  const Row rows[] = {
      {"qv-colour-field.h", "120", "#00ff00"},   {"qv-colour-field.s", "50", "#ff8080"},
      {"qv-colour-field.b", "50", "#800000"},    {"qv-colour-field.g", "255", "#ffff00"},
      {"qv-colour-field.hex", "3366cc", "#3366cc"},
  };
  const char* const fields[] = {"qv-colour-field.h",  "qv-colour-field.s", "qv-colour-field.b",
                                "qv-colour-field.r",  "qv-colour-field.g", "qv-colour-field.bl",
                                "qv-colour-field.hex"};
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir.path / "files" / "white.qvdoc");
  json shown, text_shown, fills = json::array();
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(call(c, "app.open", {{"path", "white.qvdoc"}})["ok"] == true, "open");
    (void)call(c, "ui.set", {{"tool", "Rectangle"}});
    s.expect(call(c, "ui.pointer", {{"tool", "Rectangle"}, {"events", drag(20, 20, 60, 50)}})["ok"] == true,
             "drag");
    (void)settled(c);
    const auto popup_open = [](const json& j) { return j["widgets"].contains("qv-paint-use-foreground"); };
    for (const Row& row : rows) {
      s.expect(execute_command(c, "shape.edit", {{"fill", "#ff0000"}})["ok"] == true, "red fill");
      (void)settled(c);
      s.click_widget("qv-shape-fill");
      const json opened = s.inspect_until(popup_open);
      if (shown.is_null()) shown = opened["widgets"];
      type_into(s, row.field, row.text);
      fills.push_back(execute_command(c, "shape.info")["result"]["fill"]);
      (void)call(c, "ui.key", {{"key", "Escape"}});
      (void)s.inspect_until([&](const json& j) { return !popup_open(j); });
    }
    // The text colour popup draws the same rows.
    (void)call(c, "ui.set", {{"tool", "Type"}});
    (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-text-color-swatch"); });
    s.click_widget("qv-text-color-swatch");
    text_shown = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-colour-field.h"); })["widgets"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const char* field : fields) {
    EXPECT_TRUE(shown.contains(field)) << "the fill popup has no " << field;
    EXPECT_TRUE(text_shown.contains(field)) << "the text colour popup has no " << field;
  }
  ASSERT_EQ(fills.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(fills[i], rows[i].fill) << rows[i].field << " typed " << rows[i].text;
}

TEST(WindowShapeTools, ErasersEraseAndNumberKeysSetTheBrushAndLayerOpacity) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir.path / "files" / "white.qvdoc");
  json opened, background, magic, brush5, brush42, brush0, layer, undone;
  bool quick = false;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    opened = call(c, "app.open", {{"path", "white.qvdoc"}});
    const auto alpha = [&](int x, int y) {
      return execute_command(c, "document.pixel", {{"x", x}, {"y", y}})["result"][3];
    };
    s.expect(execute_command(c, "tools.setBrush", {{"brush", {{"size", 20}}}})["ok"] == true, "brush size");
    s.expect(
        call(c, "ui.pointer", {{"tool", "BackgroundEraser"}, {"events", drag(20, 30, 80, 30)}})["ok"] == true,
        "background eraser");
    background = {alpha(50, 30), alpha(150, 100)};
    s.expect(execute_command(c, "edit.undo")["ok"] == true, "undo");
    s.expect(
        call(c, "ui.pointer", {{"tool", "MagicEraser"}, {"events", drag(100, 60, 100, 60)}})["ok"] == true,
        "magic eraser");
    magic = {alpha(100, 60), alpha(2, 2), settled(c)["document"]["layers"].size()};

    s.expect(call(c, "ui.set", {{"tool", "Brush"}})["ok"] == true, "brush tool");
    const auto key = [&](const char* k) { s.expect(call(c, "ui.key", {{"key", k}})["ok"] == true, k); };
    const auto shift_key = [&](const char* k) {
      s.expect(call(c, "ui.key", {{"key", k}, {"shift", true}})["ok"] == true, k);
    };
    const auto brush_opacity = [&] { return execute_command(c, "tools.setBrush")["result"]["opacity"]; };
    // The two digits' frames lie between sending the first and the answer to the second: when that
    // took under 0.8 s, the window saw them within its entry time.
    const auto start = std::chrono::steady_clock::now();
    key("4");
    key("2");
    quick = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(800);
    brush42 = brush_opacity();
    key("5");  // after a completed entry: a new one
    brush5 = brush_opacity();
    // A digit with Shift (the flow) ends the plain entry, so the next plain digit starts afresh.
    shift_key("9");
    key("0");
    brush0 = brush_opacity();
    shift_key("9");
    s.expect(call(c, "ui.set", {{"tool", "Move"}})["ok"] == true, "move tool");
    key("3");
    layer = settled(c)["document"]["layers"][0];
    s.expect(execute_command(c, "edit.undo")["ok"] == true, "undo");
    undone = settled(c)["document"]["layers"][0];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(opened["ok"], true) << opened;
  ASSERT_EQ(background.size(), 2u);
  EXPECT_LT(background[0].get<double>(), 0.05) << "the white under the stroke is erased";
  EXPECT_EQ(background[1], 1.0) << "away from it the white stays";
  EXPECT_EQ(magic, (json{0.0, 0.0, 1})) << "the contiguous white is removed in place";
  EXPECT_NEAR(brush5.get<double>(), 0.5, 1e-6) << brush5;
  if (quick)
    EXPECT_NEAR(brush42.get<double>(), 0.42, 1e-6) << brush42;
  else
    EXPECT_NEAR(brush42.get<double>(), 0.2, 1e-6) << "slower than the entry time: the second digit alone";
  EXPECT_NEAR(brush0.get<double>(), 1.0, 1e-6);
  EXPECT_NEAR(layer["opacity"].get<double>(), 0.3, 1e-6) << layer;
  EXPECT_NEAR(undone["opacity"].get<double>(), 1.0, 1e-6) << "one undo step";
}

}  // namespace
}  // namespace qv::app::window_shape_tools_test

namespace qv::app::window_shape_tools_test {
namespace {

TEST(WindowShapeTools, TheShapeLayersPropertiesEditItsFillAndBox) {
  test::TempDir dir;
  json layer_page, no_fill, undone, resized, starred, aligned;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const json alone = {
        {"properties", true}, {"layers", false}, {"history", false}, {"navigator", false}, {"color", false}};
    s.expect(call(c, "ui.set",
                  {{"panels", alone}, {"dockTabs", {{"properties", 0}}}, {"tool", "Move"}})["ok"] == true,
             "ui.set panels");
    s.expect(execute_command(c, "file.new", {{"width", 200}, {"height", 100}})["ok"] == true, "file.new");
    s.expect(
        execute_command(c, "shape.create", {{"rect", {20, 10, 60, 40}}, {"fill", "#ff0000"}})["ok"] == true,
        "shape.create");
    layer_page =
        s.inspect_until([](const json& j) { return j["widgets"].contains("qv-props-shape-fill-on"); });
    // The fill box off: one "shape.edit", one undo step.
    s.click_widget("qv-props-shape-fill-on");
    no_fill = execute_command(c, "shape.info")["result"];
    s.expect(execute_command(c, "edit.undo")["ok"] == true, "undo");
    undone = execute_command(c, "shape.info")["result"];
    // The box's width typed into its field.
    if (s.click_widget("qv-layer-props-field.shape-w", 2)) {
      (void)call(c, "ui.type", {{"text", "100"}});
      (void)call(c, "ui.key", {{"key", "Enter"}});
      (void)s.inspect();
      (void)s.inspect();
    }
    resized = execute_command(c, "shape.info")["result"];
    // A star's ratio shows in percent beside the sides; a typed 25 makes it a quarter.
    s.expect(
        execute_command(c, "shape.create",
                        {{"kind", "polygon"}, {"rect", {10, 10, 60, 60}}, {"starRatio", 0.5}})["ok"] == true,
        "polygon");
    if (s.click_widget("qv-layer-props-field.shape-star", 2)) {
      (void)call(c, "ui.type", {{"text", "25"}});
      (void)call(c, "ui.key", {{"key", "Enter"}});
      (void)s.inspect_until([&](const json&) {
        return execute_command(c, "shape.info")["result"]["live"]["star_ratio"] != 0.5;
      });
    }
    starred = execute_command(c, "shape.info")["result"];
    // A stroked shape offers where its stroke lies; "Outside" moves it out, one edit.
    s.expect(execute_command(c, "shape.create",
                             {{"rect", {30, 20, 40, 30}},
                              {"stroke", {{"width", 4}, {"color", "#0000ff"}}}})["ok"] == true,
             "stroked rectangle");
    if (s.click_widget("qv-props-shape-align")) s.click_widget("qv-choice.qv-props-shape-align.2");
    aligned = s.inspect_until([&](const json&) {
      return execute_command(c, "shape.info")["result"]["stroke"]["align"] == "outside";
    });
    aligned = execute_command(c, "shape.info")["result"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(layer_page["widgets"].contains("qv-layer-props-field.shape-w")) << layer_page["widgets"];
  EXPECT_TRUE(no_fill["fill"].is_null()) << no_fill;
  EXPECT_EQ(undone["fill"], "#ff0000") << undone;
  EXPECT_EQ(resized["live"]["rect"], (json{20.0, 10.0, 100.0, 40.0})) << resized;
  EXPECT_EQ(starred["live"]["star_ratio"], 0.25) << starred;
  EXPECT_EQ(aligned["stroke"]["align"], "outside") << aligned;
  EXPECT_FALSE(layer_page["widgets"].contains("qv-props-shape-align")) << "no stroke, no alignment";
}

}  // namespace
}  // namespace qv::app::window_shape_tools_test
