// The one window of every open dialog in headless frames: the width bounds, the body each marker
// chooses, the footer's buttons and keys, the P shortcut, the title drag, and the About, System Info
// and Error boxes.
#include "ui/dialogs/frame/dialog_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/addresses.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/key_input.hpp"

namespace qv::ui::dialog_frame_test {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> editor() {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  return s;
}

struct Frames : testing::HeadlessFrames {
  Frames() : HeadlessFrames(editor()) {}
  bool has(const std::string& id) const { return state->widget_rects.contains(id); }
  CanvasRect rect(const std::string& id) const { return state->widget_rects.at(id); }
  static std::string id(uint64_t dialog, std::string_view what = {}) {
    return "dialog." + std::to_string(dialog) + (what.empty() ? "" : "." + std::string(what));
  }
  bool open(uint64_t dialog) const {
    return std::any_of(state->dialogs.begin(), state->dialogs.end(),
                       [&](const OpenDialog& d) { return d.id == dialog; });
  }
  json& fields(uint64_t dialog) {
    return std::find_if(state->dialogs.begin(), state->dialogs.end(),
                        [&](const OpenDialog& d) { return d.id == dialog; })
        ->fields;
  }
  void press(int32_t key, uint8_t mods = 0) {
    frame({WindowKeyEvent{key, true, mods, false}, WindowKeyEvent{key, false, mods, false}});
  }
};

TEST(DialogWidth, FollowsTheKindAndTheWidthMarkers) {
  struct Case {
    DialogKind kind;
    json fields;
    DialogWidth width;
  };
  const Case cases[] = {
      {DialogKind::Command, json::object(), {380, 440}},
      {DialogKind::Command, {{"__prefsui", "prefs"}}, {460, 780}},
      {DialogKind::Command, {{"__prefsui", "shortcuts"}}, {460, 720}},
      {DialogKind::Command, {{"__prefsui", "presets"}}, {460, 460}},
      // Only a text names the family.
      {DialogKind::Command, {{"__prefsui", 7}}, {380, 440}},
      {DialogKind::NewDocument, json::object(), {800, 800}},
      {DialogKind::LayerStyle, json::object(), {380, 600}},
      {DialogKind::Command, {{"__colorPicker", false}}, {380, 600}},
      // Save for Web and print fix the width over everything else, the web test first.
      {DialogKind::Command, {{"__export", true}, {"__print", true}}, {720, 720}},
      {DialogKind::Command, {{"__web", 0}, {"__print", true}}, {900, 900}},
      {DialogKind::Command, {{"__fill", true}, {"__export", true}}, {380, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog_width(c.kind, c.fields), c.width) << c.fields.dump();
}

TEST(DialogArms, TheFirstMarkerOfTheTableChoosesTheBody) {
  const auto marker = [](const json& f) {
    const CommandDialogArm* arm = command_dialog_arm(f);
    return arm ? std::string(arm->marker) : std::string("none");
  };
  EXPECT_EQ(marker({{"__export", true}, {"__print", true}}), "__print");
  EXPECT_EQ(marker({{"__fill", true}, {"__export", true}}), "__fill");
  EXPECT_EQ(marker({{"__adjust", "levels"}, {"__filter", true}}), "__adjust");
  EXPECT_EQ(marker({{"__form", true}, {"__command", "x"}}), "__form");
  EXPECT_EQ(marker({{"__command", "x"}, {"radius", 2}}), "none");
  // Every marker is in the table once.
  std::vector<std::string_view> seen;
  for (const CommandDialogArm& arm : command_dialog_arms()) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), arm.marker), 0) << arm.marker;
    seen.push_back(arm.marker);
  }
}

TEST(DialogFrame, PTogglesThePreviewOfTheTopmostDialogOnlyWithoutModifiers) {
  Frames h;
  const uint64_t under =
      push_dialog(*h.state, DialogKind::Command, {{"__command", "x"}, {"__preview", true}});
  const uint64_t top = push_dialog(*h.state, DialogKind::Command, {{"__command", "y"}, {"__preview", true}});
  h.frame();
  h.press('p');
  EXPECT_EQ(h.fields(top)["__preview"], false);
  EXPECT_EQ(h.fields(under)["__preview"], true);
  h.press('p');
  EXPECT_EQ(h.fields(top)["__preview"], true);
  for (uint8_t mods : {uint8_t(kModCtrl), uint8_t(kModShift), uint8_t(kModAlt)}) {
    h.press('p', mods);
    EXPECT_EQ(h.fields(top)["__preview"], true) << int(mods);
  }
  // A switch that holds no flag becomes false on the first press.
  h.fields(top)["__preview"] = "on";
  h.press('p');
  EXPECT_EQ(h.fields(top)["__preview"], false);
}

TEST(DialogFrame, TheFooterFitsTheKindAndEnterPressesThePrimaryButton) {
  Frames h;
  const uint64_t error = push_dialog(*h.state, DialogKind::Error, {{"message", 42}});
  h.frame();
  h.frame();
  EXPECT_EQ(error_box_text(h.fields(error)), "Error");
  EXPECT_TRUE(h.has(Frames::id(error, "ok")));
  EXPECT_FALSE(h.has(Frames::id(error, "cancel")));
  // Its one button is OK, which Return presses as it presses a command dialog's.
  h.press(kKeyEnter);
  EXPECT_FALSE(h.open(error)) << "Enter is the Error box's OK";

  // Enter anywhere confirms the topmost command dialog: its command runs (here it opens About).
  const uint64_t command = push_dialog(*h.state, DialogKind::Command, {{"__command", "help.about"}});
  h.frame();
  h.frame();
  EXPECT_TRUE(h.has(Frames::id(command, "ok")));
  EXPECT_TRUE(h.has(Frames::id(command, "cancel")));
  EXPECT_FALSE(h.has(Frames::id(command, "apply")));
  h.press(kKeyEnter);
  EXPECT_FALSE(h.open(command));
  ASSERT_EQ(h.state->dialogs.size(), 1u);
  EXPECT_EQ(h.state->dialogs[0].kind, DialogKind::About);
  EXPECT_FALSE(h.has(Frames::id(command)));

  // Cancel runs nothing.
  const uint64_t other = push_dialog(*h.state, DialogKind::Command, {{"__command", "help.about"}});
  h.frame();
  h.frame();
  h.click(h.rect(Frames::id(other, "cancel")));
  EXPECT_FALSE(h.open(other));
  EXPECT_EQ(h.state->dialogs.size(), 1u);
}

TEST(DialogFrame, EveryMarkerDrawsItsBodyAndAMapWithoutOneOnlyItsFrame) {
  for (const CommandDialogArm& arm : command_dialog_arms()) EXPECT_NE(arm.body, nullptr) << arm.marker;
  Frames h;
  const uint64_t prompt =
      push_dialog(*h.state, DialogKind::Command, {{"__rasterize", "type"}, {"__label", "VESKA"}});
  h.frame();
  h.frame();
  EXPECT_TRUE(h.has("qv-rasterize-message"));
  EXPECT_TRUE(h.has(Frames::id(prompt, "ok")));
  h.click(h.rect(Frames::id(prompt, "cancel")));
  EXPECT_FALSE(h.open(prompt));
  // A command dialog without any marker has no body at all, and still confirms or cancels.
  const uint64_t bare = push_dialog(*h.state, DialogKind::Command, {{"__command", "x"}});
  h.frame();
  h.frame();
  EXPECT_FALSE(h.has("qv-rasterize-message"));
  EXPECT_TRUE(h.has(Frames::id(bare, "cancel")));
}

TEST(DialogFrame, DraggingATitleMovesOnlyItsOwnWindowAndKeepsItOnTheScreen) {
  Frames h;
  const uint64_t first = push_dialog(*h.state, DialogKind::About, json::object());
  const uint64_t second = push_dialog(*h.state, DialogKind::Error, {{"message", "x"}});
  for (int i = 0; i < 3; ++i) h.frame();
  const CanvasRect a0 = h.rect(Frames::id(first)), b0 = h.rect(Frames::id(second));
  const CanvasRect title = h.rect(Frames::id(second, "title"));
  // Right of the title text, within the title's height, drags too.
  const ImVec2 from(title.right - 10, (title.top + title.bottom) / 2);
  h.drag(from, ImVec2(from.x - 100, from.y + 60));
  const CanvasRect a1 = h.rect(Frames::id(first)), b1 = h.rect(Frames::id(second));
  EXPECT_NEAR(b1.left - b0.left, -100, 1.0f);
  EXPECT_NEAR(b1.top - b0.top, 60, 1.0f);
  EXPECT_EQ(a1.left, a0.left);
  EXPECT_EQ(a1.top, a0.top);
  // Far past the screen's corner, the window stops at it.
  const CanvasRect t1 = h.rect(Frames::id(second, "title"));
  const ImVec2 again(t1.right - 10, (t1.top + t1.bottom) / 2);
  h.drag(again, ImVec2(again.x - 3000, again.y - 3000));
  EXPECT_NEAR(h.rect(Frames::id(second)).left, 0, 0.5f);
  EXPECT_NEAR(h.rect(Frames::id(second)).top, 0, 0.5f);
}

// A dialog taller than the window scrolls its body and keeps its buttons on the screen: at 1280 × 800
// Lens Correction's OK and Cancel were drawn 36 points below the window's bottom edge (this context's
// font is smaller than the window's, so its window is lower). On a screen with room for it the body does
// not scroll.
TEST(DialogFrame, ABodyTallerThanTheWindowScrollsAndTheButtonsStayOnTheScreen) {
  for (const auto& [width, height, scrolls] :
       {std::tuple{1280.0f, 600.0f, true}, std::tuple{1600.0f, 1400.0f, false}}) {
    SCOPED_TRACE(std::to_string(int(width)) + " x " + std::to_string(int(height)));
    testing::HeadlessFrames h(editor(), width, height);
    ASSERT_TRUE(engine::execute_command(h.state->engine, "file.new", {{"width", 64}, {"height", 48}}, false));
    const auto [opened, dialog] = open_command_dialog(*h.state, "filter.lensCorrection");
    ASSERT_TRUE(opened);
    for (int i = 0; i < 4; ++i) h.frame();
    const CanvasRect window = h.state->widget_rects.at(Frames::id(dialog));
    for (const char* button : {"ok", "cancel"}) {
      const CanvasRect r = h.state->widget_rects.at(Frames::id(dialog, button));
      EXPECT_GE(r.top, 0) << button;
      EXPECT_LE(r.bottom, height) << button;
    }
    EXPECT_LE(window.bottom, height);
    const std::string scroll = "qv-dialog-body-scroll." + std::to_string(dialog);
    EXPECT_EQ(noted_widget_rects().contains(scroll) || h.state->widget_rects.contains(scroll), scrolls);
  }
}

TEST(DialogFrame, AboutShowsItsBoxAndSystemInfoItsLines) {
  Frames h;
  const uint64_t about = push_dialog(*h.state, DialogKind::About, {{"systemInfo", false}});
  h.frame();
  h.frame();
  for (const char* id : {"about.logo", "about.tagline", "about.version", "about.licences"}) {
    ASSERT_TRUE(h.has(id)) << id;
    EXPECT_GT(h.rect(id).height(), 0.0f) << id;
  }
  // The symbol keeps its proportions: 64 points high.
  EXPECT_NEAR(h.rect("about.logo").height(), 64, 0.01f);
  EXPECT_NEAR(h.rect("about.logo").right - h.rect("about.logo").left, 89.33f, 0.01f);
  // The maker's links close the box, under the licences; an address the build left empty opens nothing.
  ASSERT_TRUE(h.has("about.footer.product"));
  EXPECT_GE(h.rect("about.footer.product").top, h.rect("about.licences").bottom);
  int opened = 0;
  h.state->hooks.open_url = [&](AppState&, std::string_view url) {
    ++opened;
    return nlohmann::json{{"url", url}};
  };
  h.click(h.rect("about.footer.product"));
  EXPECT_EQ(opened, maker_links().product_page.empty() ? 0 : 1);
  EXPECT_TRUE(h.open(about));
  EXPECT_FALSE(h.has("systemInfo.copy"));
  EXPECT_FALSE(h.has(Frames::id(about, "cancel")));
  h.click(h.rect(Frames::id(about, "ok")));
  EXPECT_FALSE(h.open(about));

  const uint64_t info = push_dialog(*h.state, DialogKind::About, {{"systemInfo", true}});
  h.frame();
  h.frame();
  EXPECT_TRUE(h.has("systemInfo.copy"));
  EXPECT_TRUE(h.has("systemInfo.line0"));
  EXPECT_EQ(dialog_title(h.state->dialogs.back()), "System Info");
  EXPECT_TRUE(h.open(info));
}

TEST(DialogFrame, EscapeCancelsTheTopmostOnce) {
  Frames h;
  const uint64_t under = push_dialog(*h.state, DialogKind::About, json::object());
  const uint64_t top =
      push_dialog(*h.state, DialogKind::Command, {{"__form", true}, {"__command", "help.about"}});
  h.frame();
  h.key(kKeyEscape);
  EXPECT_FALSE(h.open(top));
  EXPECT_TRUE(h.open(under));
  // Nothing ran: no About was added by the form's command.
  EXPECT_EQ(h.state->dialogs.size(), 1u);
}

// Every number in `value`, at any depth, that is not finite: its path.
void non_finite_numbers(const json& value, const std::string& path, std::vector<std::string>& out) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) out.push_back(path);
  if (value.is_object())
    for (auto it = value.begin(); it != value.end(); ++it)
      non_finite_numbers(it.value(), path + "/" + it.key(), out);
  if (value.is_array())
    for (size_t i = 0; i < value.size(); ++i)
      non_finite_numbers(value[i], path + "/" + std::to_string(i), out);
}

TEST(DialogFrame, EveryBodyDrawsAHostileMapAndWritesBackOnlyFiniteNumbers) {
  // What a control-port client may set: numbers at the ends of the range, wrong types everywhere,
  // and long lists, under the keys the bodies read.
  json hostile = {{"width", 1e300},
                  {"height", -1e300},
                  {"resolution", "x"},
                  {"__origW", 1e300},
                  {"__origH", json::array()},
                  {"__origRes", -1e300},
                  {"__unit", 5},
                  {"__bytesPerPixel", 1e300},
                  {"relative", "yes"},
                  {"anchor", 3},
                  {"resample", json::object()},
                  {"opacity", 1e300},
                  {"contents", json::object()},
                  {"color", "#zz"},
                  {"mode", nullptr},
                  {"pattern", 7},
                  {"length", 1e308},
                  {"fontSize", -1e300},
                  {"pixelLength", 1e300},
                  {"logicalLength", -1e300},
                  {"units", 9},
                  {"preset", 7},
                  {"selection", "x"},
                  {"__preview", "on"},
                  {"__view", 1e300},
                  {"quality", 1e300},
                  {"scale", -1e300},
                  {"__command", 12},
                  {"__label", json::array()}};
  json many = json::array();
  for (int i = 0; i < 2000; ++i) many.push_back({{"name", i}, {"type", 1e300}});
  hostile["defs"] = many;
  hostile["dataSets"] = many;
  struct Marker {
    std::string_view key;
    json value;
    json extra = json::object();  // what the marker's body needs beside it
  };
  std::vector<Marker> markers;
  for (const CommandDialogArm& arm : command_dialog_arms()) {
    markers.push_back({arm.marker, true});
    markers.push_back({arm.marker, 1e300});
  }
  for (const char* kind : {"scale", "scaleMarker", "dataPoints"}) markers.push_back({"__analysis", kind});
  for (const char* page : {"prefs", "shortcuts", "presets"}) markers.push_back({"__prefsui", page});
  for (const char* command : {"image.imageSize", "image.canvasSize"})
    markers.push_back({"__sizing", true, {{"__command", command}}});

  Frames h;
  engine::add_document(h.state->engine,
                       doc::new_document("F", 48, 32, raster::ColorMode::Rgb, raster::SampleType::U8));
  for (const Marker& m : markers) {
    json fields = hostile;
    fields[std::string(m.key)] = m.value;
    fields.update(m.extra);
    const std::string seen = std::string(m.key) + "=" + m.value.dump() + " " + m.extra.dump();
    const uint64_t dialog = push_dialog(*h.state, DialogKind::Command, std::move(fields));
    for (int i = 0; i < 3; ++i) h.frame();
    ASSERT_TRUE(h.open(dialog)) << seen << ": a body alone neither confirms nor cancels";
    std::vector<std::string> bad;
    non_finite_numbers(h.fields(dialog), "", bad);
    for (const std::string& path : bad)
      ADD_FAILURE() << seen << " wrote a number that is not finite at " << path;
    h.click(h.rect(Frames::id(dialog, "cancel")));
    EXPECT_FALSE(h.open(dialog)) << seen;
  }
}

}  // namespace
}  // namespace qv::ui::dialog_frame_test
