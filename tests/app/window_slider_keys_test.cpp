// A slider the Tab walk ringed, stepped by real arrow keys on an Xvfb screen (xdotool), on a quick window
// and on a slow one whose frames each gather every key sent at once: before, the arrows did nothing there
// (the window leaves the toolkit's keyboard navigation off), and Space on the ringed slider set its value
// to wherever the pointer rested. Each press is one step of the slider's own, ten with Shift; a held
// arrow steps once for each repeat the window system sent and stops at its release; the arrows move no
// layer under the dialog with the Move tool, and the dialog's OK applies the stepped value once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_slider_keys_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::middle_of;

json widget_ending(const json& snapshot, const std::string& suffix) {
  for (const auto& [name, rect] : snapshot["widgets"].items())
    if (name.ends_with(suffix)) return rect;
  return nullptr;
}
json brightness(const json& j) { return j["dialogs"].empty() ? json() : j["dialogs"].back()["fields"]["brightness"]; }
json ringed(const json& j) {
  if (j["dialogs"].empty()) return nullptr;
  const json focus = j["dialogs"].back().value("focus", json());
  return focus.is_object() ? focus.value("widget", json()) : json();
}

struct Outcome {
  json ring;                 // the ringed control's name after the Tab
  std::vector<json> values;  // the brightness after each burst, as the cases list them
  json held;                 // {the value the hold ended at, presses the window was sent, the value frames later}
  json layer_moved;          // the top layer's bounds before and after, while the dialog was open
  json applied;              // the steps OK made and the last one's label
};

// Keys sent at once (on the slow window they land in one frame), and the brightness they leave.
struct Burst {
  const char* keys;
  int want;
};

Outcome walk(std::chrono::milliseconds frame_pause, const std::vector<Burst>& bursts) {
  Outcome out;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
          return;
        s.expect(test::execute_command(c, "layer.duplicate")["ok"] == true, "duplicate");
        (void)call(c, "ui.set", {{"tool", "Move"}});
        const json before = after_frames(s);
        const size_t steps = before["document"]["history"].size();
        s.expect(call(c, "ui.menu.invoke", {{"command", "image.adjustments.brightnessContrast"}})["ok"] == true,
                 "open");
        const json field = widget_ending(after_frames(s), "-brightness-field");
        if (!s.expect(field.is_array(), "no brightness field")) return;
        // The pointer stays on the field, right of the slider's middle, for Space to be tried against.
        (void)x.run("mousemove " + middle_of(field) + " click 1");
        (void)after_frames(s);
        (void)x.run("key --delay 0 Tab");
        out.ring = ringed(s.inspect_until_frames([](const json& j) { return ringed(j).is_string(); }, 30));
        // A few frames on, whatever was sent has been taken.
        const auto settled = [&] {
          for (int i = 0; i < 4; ++i) (void)s.inspect();
          return s.inspect();
        };
        for (const Burst& b : bursts) {
          (void)x.run(b.keys);
          (void)s.inspect_until_frames([&](const json& j) { return brightness(j) == b.want; }, 20);
          out.values.push_back(brightness(settled()));
        }
        // Held for a while: the window system repeats it, every repeat a step, none after the release.
        const auto presses = [&] { return settled()["keyPresses"].get<int64_t>(); };
        const int64_t start = presses();
        const json from = brightness(s.inspect());
        (void)x.run("keydown Left sleep 0.8 keyup Left");
        const int64_t sent = presses() - start;
        const json ended = brightness(s.inspect());
        out.held = {from.get<double>() - ended.get<double>(), sent, brightness(settled())};
        out.held.push_back(ended);
        out.layer_moved = {before["document"]["layers"][0]["bounds"], s.inspect()["document"]["layers"][0]["bounds"]};
        (void)x.run("key --delay 0 Return");
        const json done = s.inspect_until_frames(
            [&](const json& j) { return j["dialogs"].empty() && j["document"]["history"].size() > steps; }, 60);
        const json last = settled();
        out.applied = {last["document"]["history"].size() - steps, last["document"]["history"].back(),
                       done["dialogs"].size()};
      },
      frame_pause, std::chrono::milliseconds(250));
  return out;
}

void expect_steps(std::chrono::milliseconds frame_pause) {
  // Three steps, ten less one, one, and Space none (the pointer rests right of the slider's middle).
  const std::vector<Burst> bursts = {{"key --delay 0 Right Right Right", 3},
                                     {"key --delay 0 shift+Right Left", 12},
                                     {"key --delay 0 Down Up Up", 13},
                                     {"key --delay 0 space", 13}};
  const Outcome o = walk(frame_pause, bursts);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(o.ring.is_string()) << "Tab ringed nothing";
  EXPECT_TRUE(o.ring.get<std::string>().ends_with("-brightness")) << o.ring;
  ASSERT_EQ(o.values.size(), bursts.size());
  for (size_t i = 0; i < bursts.size(); ++i) EXPECT_EQ(o.values[i], bursts[i].want) << bursts[i].keys;
  ASSERT_EQ(o.held.size(), 4u);
  EXPECT_GE(o.held[1].get<int64_t>(), 3) << "Left was not repeated";
  EXPECT_EQ(o.held[0], o.held[1]) << "a step for each press and repeat of the held Left";
  EXPECT_EQ(o.held[2], o.held[3]) << "steps went on after the release";
  EXPECT_EQ(o.layer_moved[0], o.layer_moved[1]) << "the arrows nudged the layer under the dialog";
  EXPECT_EQ(o.applied, json({1, "Brightness/Contrast", 0})) << "OK applied once";
}

TEST(WindowSliderKeys, ArrowsStepTheRingedSliderOnAQuickWindow) { expect_steps({}); }

TEST(WindowSliderKeys, ArrowsSentAtOnceStepTheRingedSliderOnASlowWindow) { expect_steps(std::chrono::milliseconds(300)); }

}  // namespace
}  // namespace qv::app::window_slider_keys_test
