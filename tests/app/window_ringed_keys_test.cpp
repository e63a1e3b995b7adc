// The keys on what the ring shows, by real keys on an Xvfb screen (xdotool), on a quick window and on
// a slow one whose frames each gather the keys sent at once. Return presses the button that Tab ringed:
// the unsaved-changes prompt's Don't Save closes the document (before, Return was Save whatever the ring
// showed, and opened the Save browser), and the Color Picker's Cancel keeps the colour typed into it from
// the swatch (before, Return was OK). Space presses the Layers panel's button that Tab ringed instead of
// holding the Hand. The font list's search starts empty at every opening (before, the text an Escape left
// stayed and kept the caret out of it) and walks its rows by keys: Return picks the first family the
// typed search lists, a Space typed into the search stays in it, and Up picks the row above. Liquify's
// Cancel, ringed by Shift+Tab, takes the Return that would apply the strokes. The buttons the windows draw
// themselves take the Return as well (before, it was the window's OK): the picker's "current" swatch
// restores the starting colour and leaves the picker open, the Save browser's Cancel saves nothing, and
// the colour profile prompt's Cancel answers it (before, Return there did nothing at all).
#include <gtest/gtest.h>

#include <fstream>

#include "codecs/png/png.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_ringed_keys_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::middle_of;

// The ringed control of the one open dialog: its widget's name, or empty.
std::string dialog_focus(const json& j) {
  if (j["dialogs"].size() != 1) return {};
  const json& f = j["dialogs"][0]["focus"];
  return f.is_object() && f["widget"].is_string() ? f["widget"].get<std::string>() : std::string();
}

// A new document with a black foreground, its Color Picker opened from the swatch and #bb4411 typed into
// the picker's hex field, the caret left there; false when the picker did not open.
bool picker_typed_into(test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
  if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                "new"))
    return false;
  (void)test::execute_command(c, "tools.setColors", {{"foreground", "#000000"}});
  const json shown = after_frames(s);
  (void)x.run("mousemove " + middle_of(shown["widgets"]["swatch.foreground"]) + " click 1");
  const json opened = s.inspect_until_frames(
      [](const json& j) { return j["dialogs"].size() == 1 && j["widgets"].contains("picker.hex"); },
      60);
  if (!s.expect(opened["widgets"].contains("picker.hex"), "the picker did not open")) return false;
  (void)x.run("mousemove " + middle_of(opened["widgets"]["picker.hex"]) + " click 1");
  (void)after_frames(s);
  (void)x.run("key --delay 0 ctrl+a type --delay 0 bb4411");
  (void)s.inspect_until_frames(
      [](const json& j) {
        return j["dialogs"].size() == 1 && j["dialogs"][0]["fields"]["color"] == "#bb4411";
      },
      60);
  return true;
}

struct Seen {
  json prompt_ringed, prompt_after;  // the prompt's ring after Tab; the window after Return
  json picker_ringed, picker_after;  // the picker's ring after its hex field and Tab; the window after Return
  json layers_before, layers_after;  // the layers and the view before Space and after it
  json fonts;                        // the family after each search and its keys
  json liquify_after;                // the window after a stroke in Liquify, Shift+Tab and Return
};

Seen walk(std::chrono::milliseconds frame_pause) {
  Seen seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto changed_document = [&] {
          return s.expect(
                     test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                     "new") &&
                 s.expect(call(c, "ui.pointer",
                               {{"tool", "Brush"},
                                {"events", json::array({{{"kind", "down"}, {"x", 40}, {"y", 40}},
                                                        {{"kind", "up"}, {"x", 150}, {"y", 100}}})}})["ok"] ==
                              true,
                          "stroke");
        };
        // The prompt: Tab from Save goes round to Don't Save, and Return presses it.
        if (!changed_document()) return;
        (void)after_frames(s);
        (void)x.run("key --delay 0 ctrl+w");
        if (!s.expect(!s.inspect_until_frames([](const json& j) { return !j["closePrompt"].is_null(); },
                                              60)["closePrompt"]
                           .is_null(),
                      "no prompt"))
          return;
        (void)x.run("key --delay 0 Tab Return");
        seen.prompt_after = s.inspect_until_frames(
            [](const json& j) { return j["closePrompt"].is_null() || !j["fileDialog"].is_null(); }, 60);
        seen.prompt_ringed = seen.prompt_after["closePrompt"].is_null()
                                 ? json("closed")
                                 : seen.prompt_after["closePrompt"]["focus"];
        if (!seen.prompt_after["closePrompt"].is_null() || !seen.prompt_after["fileDialog"].is_null()) {
          (void)x.run("key --delay 0 Escape");
          (void)after_frames(s);
          (void)x.run("key --delay 0 Escape");
          (void)after_frames(s);  // the browser, then the prompt, let go: the walk goes on
        }

        // The picker: a value typed into the hex field, Tab to Cancel, Return.
        if (!picker_typed_into(c, s, x)) return;
        (void)x.run("key --delay 0 Tab Return");
        seen.picker_after = s.inspect_until_frames([](const json& j) { return j["dialogs"].empty(); }, 60);
        seen.picker_ringed = dialog_focus(seen.picker_after);
        if (!seen.picker_after["dialogs"].empty()) {
          (void)x.run("key --delay 0 Escape");
          (void)after_frames(s);
        }

        // The Layers panel: its Opacity field clicked, Tab rings the Delete button, Space presses it.
        s.expect(test::execute_command(c, "layer.duplicate")["ok"] == true, "duplicate");
        const json panel = after_frames(s);
        seen.layers_before = {panel["document"]["layers"].size(), panel["views"][0]["center"]};
        (void)x.run("mousemove " + middle_of(panel["widgets"]["qv-layers-opacity"]) + " click 1");
        (void)after_frames(s);
        (void)x.run("key --delay 0 Tab space");
        const json spaced =
            s.inspect_until_frames([](const json& j) { return j["document"]["layers"].size() == 1; }, 60);
        seen.layers_after = {spaced["document"]["layers"].size(), spaced["views"][0]["center"],
                             spaced["document"]["history"].back()};
        (void)x.run("key --delay 0 Escape");

        // The font list of the Type tool's options bar.
        (void)call(c, "ui.set", {{"tool", "Type"}});
        // xdotool takes every word after `type` as text: the keys go in a command of their own, sent
        // straight after it.
        const auto family = [&](const std::string& text, const std::string& keys, const std::string& want) {
          const json bar = after_frames(s);
          (void)x.run("mousemove " + middle_of(bar["widgets"]["qv-type-family"]) + " click 1");
          // The list is the font warm-up's: it fills once the machine's fonts are read.
          const json listed = s.inspect_until_frames(
              [](const json& j) { return j["widgets"].contains("qv-font-family.1"); }, 300);
          if (!s.expect(listed["widgets"].contains("qv-font-search"), "the font list did not open")) return;
          (void)x.run("type --delay 0 '" + text + "'");
          (void)x.run_in_place("key --delay 0 " + keys);
          const json j = s.inspect_until_frames(
              [&](const json& i) {
                return i["toolOptions"]["type_font"] == want && !i["widgets"].contains("qv-font-search");
              },
              60);
          seen.fonts.push_back(j["toolOptions"]["type_font"]);
          if (j["widgets"].contains("qv-font-search")) (void)x.run("key --delay 0 Escape");
        };
        // A search left by Escape: the next opening starts empty and takes what is typed.
        family("zz", "Escape", "Inter");
        // The search lists DejaVu Serif first (and its condensed face's family, if any, after it).
        family("dejavu se", "Return", "DejaVu Serif");
        // With the current family among the rows, the arrows walk from it: Up is the row above.
        family("dejavu s", "Up Return", "DejaVu Sans Mono");

        // Liquify: a stroke, then Shift+Tab rings the window's last button, Cancel, and Return presses it.
        (void)x.run("key --delay 0 ctrl+shift+x");
        const json liquify = s.inspect_until_frames(
            [](const json& j) {
              return j["modal"] == "liquify" && j["widgets"].contains("qv-liquify-canvas");
            },
            60);
        if (!s.expect(liquify["modal"] == "liquify", "Liquify did not open")) return;
        (void)test::stroke_from_middle(x, liquify["widgets"]["qv-liquify-canvas"]);
        (void)after_frames(s);
        (void)x.run_in_place("key --delay 0 shift+Tab Return");
        seen.liquify_after = s.inspect_until_frames([](const json& j) { return j["modal"].is_null(); }, 60);
        if (!seen.liquify_after["modal"].is_null()) (void)x.run("key --delay 0 Escape");
      },
      frame_pause);
  return seen;
}

void expect_ringed_keys(std::chrono::milliseconds frame_pause) {
  const Seen o = walk(frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(o.prompt_ringed, "closed") << "Return did not press Don't Save, which the ring was on";
  EXPECT_TRUE(o.prompt_after["fileDialog"].is_null()) << "Return opened the Save browser";
  EXPECT_TRUE(o.prompt_after["session"]["documents"].empty()) << o.prompt_after["session"];

  EXPECT_TRUE(o.picker_after["dialogs"].empty())
      << "Return left the picker open, ring on " << o.picker_ringed;
  EXPECT_EQ(o.picker_after["session"]["foreground"], json({0.0, 0.0, 0.0, 1.0}))
      << "Return with the ring on Cancel set the colour";

  ASSERT_EQ(o.layers_before.size(), 2u);
  ASSERT_EQ(o.layers_after.size(), 3u);
  EXPECT_EQ(o.layers_before[0], 2);
  EXPECT_EQ(o.layers_after[0], 1) << "Space did not press the ringed Delete button";
  EXPECT_EQ(o.layers_after[2], "Delete Layer");
  EXPECT_EQ(o.layers_after[1], o.layers_before[1]) << "the view moved";

  EXPECT_EQ(o.fonts, json({"Inter", "DejaVu Serif", "DejaVu Sans Mono"}))
      << "the font list's keys picked other rows";

  EXPECT_TRUE(o.liquify_after["modal"].is_null()) << "Return left Liquify open";
  ASSERT_TRUE(o.liquify_after["document"]["history"].is_array()) << o.liquify_after["document"];
  EXPECT_NE(o.liquify_after["document"]["history"].back(), "Liquify")
      << "Return with the ring on Cancel applied the stroke";
}

// An image with no colour profile in it, for the prompt that asks what to do about that.
void write_untagged_png(const std::filesystem::path& file) {
  codecs::DecodedImage image;
  image.width = 8;
  image.height = 6;
  image.color_type = codecs::ImageColorType::Rgba;
  image.sample_type = codecs::ImageSampleType::U8;
  image.pixels.assign(size_t{8} * 6 * 4, 200);
  auto bytes = codecs::encode_png(image, codecs::ImageSampleType::U8, codecs::ImageColorType::Rgba, {});
  ASSERT_TRUE(bytes.has_value());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

struct SeenOwnButtons {
  json swatch_after;   // the picker after a hex typed, three Tabs (Cancel, OK, the swatch) and Return
  json prompt_after;   // the window after the prompt's second choice, two Tabs (OK, Cancel) and Return
  json browser_after;  // after Save As, three Tabs from the name (format, Save, Cancel), Return, the save's job
};

SeenOwnButtons walk_own_buttons(std::chrono::milliseconds frame_pause) {
  SeenOwnButtons seen;
  test::TempDir outside;
  const std::filesystem::path plain = outside.path / "plain.png";
  write_untagged_png(plain);
  if (::testing::Test::HasFatalFailure()) return seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!picker_typed_into(c, s, x)) return;
        (void)x.run("key --delay 0 Tab Tab Tab Return");
        seen.swatch_after = s.inspect_until_frames(
            [](const json& j) {
              return j["dialogs"].size() != 1 || j["dialogs"][0]["fields"]["color"] == "#000000";
            },
            60);
        (void)after_frames(s);
        (void)x.run("key --delay 0 Escape");
        (void)s.inspect_until_frames([](const json& j) { return j["dialogs"].empty(); }, 60);

        (void)test::execute_command(c, "edit.colorSettings", {{"askOnMissing", true}});
        (void)after_frames(s);
        (void)x.run("key --delay 0 ctrl+o");
        if (!s.expect(!s.inspect_until_frames([](const json& j) { return !j["fileDialog"].is_null(); },
                                              60)["fileDialog"]
                           .is_null(),
                      "the Open browser did not open"))
          return;
        (void)after_frames(s);
        (void)x.run("key --delay 0 ctrl+a type --delay 0 '" + plain.string() + "'");
        (void)after_frames(s);
        (void)x.run_in_place("key --delay 0 Return");
        const json asked = s.inspect_until_frames(
            [](const json& j) { return j["dialogs"].size() == 1; }, 300);
        if (!s.expect(asked["dialogs"].size() == 1 && asked["dialogs"][0]["fields"]["missing"] == true,
                      "the profile prompt did not open"))
          return;
        (void)after_frames(s);
        // The second choice (assign the working space), then the ring round to Cancel.
        (void)x.run("key --delay 0 Tab Tab space Tab Tab Return");
        seen.prompt_after = s.inspect_until_frames([](const json& j) { return j["dialogs"].empty(); }, 60);
        if (!seen.prompt_after["dialogs"].empty()) (void)x.run("key --delay 0 Escape");
        (void)s.inspect_until_frames([](const json& j) { return j["dialogs"].empty(); }, 60);

        // A changed document of its own: the browser's Save would rename it and leave it unchanged.
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true &&
                          test::execute_command(c, "layer.duplicate")["ok"] == true,
                      "new"))
          return;
        (void)after_frames(s);
        (void)x.run("key --delay 0 ctrl+shift+s");
        if (!s.expect(!s.inspect_until_frames([](const json& j) { return !j["fileDialog"].is_null(); },
                                              60)["fileDialog"]
                           .is_null(),
                      "the Save browser did not open"))
          return;
        (void)after_frames(s);
        (void)x.run("key --delay 0 Tab Tab Tab Return");
        (void)s.inspect_until_frames([](const json& j) { return j["fileDialog"].is_null(); }, 60);
        // A save runs as a job: the document takes the file's name once it is done.
        (void)after_frames(s);
        seen.browser_after = s.inspect_until_frames(
            [](const json& j) {
              const json& jobs = j["jobs"].value("jobs", json::array());
              return j["fileDialog"].is_null() && std::none_of(jobs.begin(), jobs.end(), [](const json& job) {
                       return job.value("state", "") == "running" || job.value("state", "") == "queued";
                     });
            },
            300);
        if (!seen.browser_after["fileDialog"].is_null()) (void)x.run("key --delay 0 Escape");
      },
      frame_pause);
  return seen;
}

void expect_own_buttons_take_return(std::chrono::milliseconds frame_pause) {
  SeenOwnButtons o = walk_own_buttons(frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(o.swatch_after["dialogs"].size(), 1u) << "Return with the ring on the current swatch closed the picker";
  EXPECT_EQ(o.swatch_after["session"]["foreground"], json({0.0, 0.0, 0.0, 1.0}));
  if (o.swatch_after["dialogs"].size() == 1) {
    EXPECT_EQ(dialog_focus(o.swatch_after), "picker.current");
    EXPECT_EQ(o.swatch_after["dialogs"][0]["fields"]["color"], "#000000")
        << "Return with the ring on the current swatch did not restore the starting colour";
  }

  EXPECT_TRUE(o.browser_after["fileDialog"].is_null()) << "Return with the ring on Cancel left the browser open";
  // The newest document, saved, would no longer count as changed.
  const json& newest = o.browser_after["session"]["documents"].back();
  EXPECT_EQ(newest["dirty"], true) << "Return with the ring on Cancel saved the document: " << newest;

  EXPECT_TRUE(o.prompt_after["dialogs"].empty()) << "Return with the ring on Cancel left the profile prompt open";
  EXPECT_EQ(o.prompt_after["document"]["history"], json({"Open"}))
      << "Return with the ring on Cancel took the choice as OK would";
}

TEST(WindowRingedKeys, ReturnAndSpacePressWhatTheRingShowsOnAQuickWindow) {
  expect_ringed_keys({});
}

TEST(WindowRingedKeys, KeysSentAtOncePressWhatTheRingShowsOnASlowWindow) {
  expect_ringed_keys(std::chrono::milliseconds(300));
}

TEST(WindowRingedKeys, ButtonsTheWindowsDrawThemselvesTakeTheRingsReturnOnAQuickWindow) {
  expect_own_buttons_take_return({});
}

TEST(WindowRingedKeys, ButtonsTheWindowsDrawThemselvesTakeTheRingsReturnOnASlowWindow) {
  expect_own_buttons_take_return(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_ringed_keys_test
