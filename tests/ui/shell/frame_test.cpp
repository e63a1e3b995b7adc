// The per-frame bookkeeping of the application state: injected input one gesture per frame, the Tab
// keys, the frame rate, control replies and screenshots, and what the draw pass draws when.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "i18n/i18n.hpp"
#include "support/temp_dir.hpp"
#include "ui/shell/pointer_frames.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui::frame_test {
namespace {

std::unique_ptr<AppState> make_state() { return new_app_state(engine::new_engine(), PlatformServices{}); }

WindowKeyEvent key(int32_t k, bool pressed, uint8_t mods = 0) { return WindowKeyEvent{k, pressed, mods, false}; }

TEST(RawInput, InjectedEventsReachTheFrameOneGestureAtATime) {
  auto s = make_state();
  // Keys that neither a shortcut nor a tool takes, so every event reaches the frame.
  s->injected_events = {PointerMove{1, 1}, key('k', true), key('k', false), key('n', true), key('n', false),
                        PointerMove{2, 2}};
  std::vector<size_t> sizes;
  for (int frame = 0; frame < 4; ++frame) {
    FrameInput in;
    raw_input_hook(*s, in);
    sizes.push_back(in.events.size());
    EXPECT_EQ(s->injected_input_frame, !in.events.empty());
    s->injected_input_frame = false;
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 2, 1, 0}));
}

TEST(RawInput, TheTwoClicksOfADoubleClickReachTheFrameEachPressAndReleaseInAFrameOfItsOwn) {
  // The toolkit reads a button as down for the whole frame a press comes in: a release and the next
  // press in one frame would be one long press, so each ends its frame.
  auto s = make_state();
  s->injected_events = {PointerMove{5, 5},       PointerButton{0, true, 5, 5}, PointerButton{0, false, 5, 5},
                        PointerMove{5, 5},       PointerButton{0, true, 5, 5}, PointerButton{0, false, 5, 5},
                        PointerMove{5, 5}};
  std::vector<size_t> sizes;
  for (int frame = 0; frame < 8; ++frame) sizes.push_back(take_injected_events(*s).size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 1, 1, 1, 1, 1, 1, 0}));
}

// The frames a run of pointer events reaches the toolkit in, whichever frame the window system polled
// them in: each press ends its frame and follows its moves in a frame of their own (the toolkit sees it
// where it was made, with the items there hovered), the moves of a drag have
// a frame with the button down, and each release a frame of its own. Before, a frame holding a
// release and the next press read as the button never let go (two quick strokes joined by a chord),
// and a press whose frame went on moving was seen where the frame's last move left the pointer (a
// crop's box started late, a stroke's press landed on the tab strip it crossed). A wheel notch ends its
// frame, with the notches straight after it: before, a Ctrl let go after Ctrl+wheel notches in their
// frame made them scroll, a Ctrl pressed after a plain notch made it zoom, and notches made at two
// places all zoomed about the last.
TEST(RawInput, PointerPressesMovesAndReleasesReachTheToolkitInTheirOrderAndAtTheirPlaces) {
  const int32_t shift = 0x400000e1;
  const auto down = [](float x) { return PointerButton{0, true, x, 0}; };
  const auto up = [](float x) { return PointerButton{0, false, x, 0}; };
  const auto move = [](float x) { return PointerMove{x, 0}; };
  const WindowKeyEvent ctrl_down{0x400000e0, true, kModCtrl, false}, ctrl_up{0x400000e0, false, 0, false};
  const WheelEvent notch{0, 1};
  const WindowKeyEvent enter{'\r', true, 0, false}, enter_up{'\r', false, 0, false};
  const WindowKeyEvent repeat{' ', true, 0, true};
  // Each frame's events: "m3" a move to x 3, "v3"/"^3" the primary button pressed/let go at 3, "k" a key,
  // "w" a wheel notch.
  const auto frames = [](std::vector<InputEvent> polled, bool held) {
    auto s = make_state();
    CarriedInput carried;
    carried.button_down = held;
    std::vector<std::string> out;
    for (int n = 0; n < 12 && (n == 0 || !carried.empty()); ++n) {
      FrameInput in;
      take_frame_events(*s, carried, n == 0 ? std::move(polled) : std::vector<InputEvent>{}, in);
      std::string seen;
      for (const InputEvent& e : in.events) {
        if (!seen.empty()) seen += ' ';
        if (const auto* m = std::get_if<PointerMove>(&e))
          seen += "m" + std::to_string(static_cast<int>(m->x));
        if (const auto* b = std::get_if<PointerButton>(&e))
          seen += (b->pressed ? "v" : "^") + std::to_string(static_cast<int>(b->x));
        if (std::holds_alternative<WindowKeyEvent>(e)) seen += "k";
        if (std::holds_alternative<WheelEvent>(e)) seen += "w";
      }
      out.push_back(seen);
    }
    return out;
  };
  using Frames = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<InputEvent> polled;
    Frames expected;
    bool held = false;  // the primary button was pressed in an earlier frame
  };
  const Case cases[] = {
      {"two quick strokes", {move(1), down(1), move(2), move(3), up(3), move(4), down(4), move(5), up(5)},
       {"m1", "v1", "m2 m3", "^3", "m4", "v4", "m5", "^5"}},
      // The press finds the items hovered where it was made: before, a press that came with the move
      // onto a Layers row from its own eye was the row's no more and the eye's not yet, and was lost.
      {"a click", {move(1), down(1), up(1), move(2)}, {"m1", "v1", "^1", "m2"}},
      {"a double click", {down(1), up(1), down(1), up(1)}, {"v1", "^1", "v1", "^1"}},
      {"a key after a press",
       {down(1), WindowKeyEvent{shift, true, kModShift, false}, move(2)},
       {"v1", "k m2"}},
      {"moves alone", {move(1), move(2), move(3)}, {"m1 m2 m3"}},
      // The toolkit reads a frame's notches together, with its last modifiers and pointer place.
      {"notches, then the Ctrl they zoomed with let go", {notch, notch, notch, ctrl_up}, {"w w w", "k"}},
      {"a notch, then Ctrl and a notch", {move(1), notch, ctrl_down, notch, ctrl_up}, {"m1 w", "k w", "k"}},
      {"notches at two places", {move(1), notch, move(2), notch}, {"m1 w", "m2 w"}},
      {"a press after a notch", {notch, down(1), up(1)}, {"w", "v1", "^1"}},
      // A key pressed in a drag acts on what the moves before it made: before, the Enter of a handle
      // held in a transform box was read before those moves and applied the box as it was at the press.
      {"a key in a drag, after moves", {down(1), move(2), move(3), enter, enter_up, up(3)}, {"v1", "m2 m3", "k k ^3"}},
      {"a key in a drag polled later", {move(2), enter, enter_up, up(2)}, {"m2", "k k ^2"}, true},
      // A held key's repeats (the Space of a pan) would give every repeat a frame of its own.
      {"a held key's repeats in a drag", {down(1), move(2), repeat, move(3), repeat, up(3)}, {"v1", "m2 k m3 k", "^3"}},
      {"a key after moves with no button down", {move(1), move(2), enter, enter_up}, {"m1 m2 k k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frames(c.polled, c.held), c.expected);
  }
}

TEST(RawInput, TheWindowSystemsPressesCountIntoSeriesByTheirOwnTimes) {
  // At 0.3 s and 6 points, as the toolkit counts; the frames they fall in play no part.
  struct Press {
    uint8_t button;
    double time_s;
    float x;
    uint8_t count;
  };
  const Press presses[] = {
      {0, 10.0, 5, 1},  {0, 10.2, 7, 2},  {0, 10.4, 7, 3},  // a triple click
      {0, 10.8, 7, 1},                                      // too late after the last
      {0, 10.9, 20, 1},                                     // too far from it
      {2, 11.0, 20, 1},  {0, 11.1, 20, 1},                  // another button between
      {0, 11.2, 20, 2},  {0, 9.0, 20, 1},                   // a time before the last starts again
  };
  PressSeries series;
  for (const Press& p : presses) {
    SCOPED_TRACE(p.time_s);
    EXPECT_EQ(series.press(p.button, p.time_s, p.x, 0, 0.3, 6), p.count);
  }
}

// A press whose last press was dragged starts a series of its own: two quick drags from one spot (a
// move, a marquee, a Layers row dragged twice) were read as a double click, and the second opened a
// rename or a layer style. A pointer that only wavers, or moves with no button held, ends nothing.
TEST(RawInput, APressAfterADragStartsASeriesOfItsOwn) {
  // "v" a press (with the count it should get), "m" a move, "^" a release; at 0.3 s, 6 points, a
  // threshold of 6 points, and 0.05 s between the steps.
  struct Step {
    char what;
    float x, y;
    uint8_t count = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"two drags from one spot",
       {{'v', 5, 5, 1}, {'m', 30, 5}, {'^', 30, 5}, {'v', 5, 5, 1}, {'m', 30, 5}, {'^', 30, 5}}},
      {"a drag back to its start before the release",
       {{'v', 5, 5, 1}, {'m', 12, 5}, {'m', 5, 5}, {'^', 5, 5}, {'v', 5, 5, 1}}},
      {"a click after a drag's series goes on from it",
       {{'v', 5, 5, 1}, {'m', 30, 5}, {'^', 30, 5}, {'v', 5, 5, 1}, {'^', 5, 5}, {'v', 5, 5, 2}}},
      {"a press that wavers under the threshold", {{'v', 5, 5, 1}, {'m', 8, 7}, {'^', 8, 7}, {'v', 5, 5, 2}}},
      {"moves with no button held",
       {{'v', 5, 5, 1}, {'^', 5, 5}, {'m', 40, 40}, {'m', 5, 5}, {'v', 5, 5, 2}}},
      {"a release away from the press, with no move reported",
       {{'v', 5, 5, 1}, {'^', 30, 5}, {'v', 5, 5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PressSeries series;
    double t = 10;
    for (const Step& st : c.steps) {
      t += 0.05;
      if (st.what == 'v') {
        EXPECT_EQ(series.press(0, t, st.x, st.y, 0.3, 6), st.count) << "at " << t;
      } else if (st.what == 'm') {
        series.move(st.x, st.y, 6);
      } else {
        series.release(0, st.x, st.y, 6);
      }
    }
  }
}

// A press's or release's time is the server's, put on SDL's clock by the least gap seen: a slow window
// reads the second press of a double click a frame after the first, and SDL's stamps alone set them a
// frame apart. A note of another button or way, or none, leaves SDL's stamp; either clock wrapping
// changes nothing.
TEST(RawInput, PressesAreTimedByTheServersNotesOnSdlsClock) {
  struct Press {
    uint8_t noted;  // the note's button, 0 for none
    uint32_t server_ms, read_ms;
    uint8_t button;
    uint32_t made_ms;
    bool note_pressed = true, pressed = true;  // the note's way and the event's
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  const Case cases[] = {
      {"the second press read a frame late",
       {{1, 5000, 105000, 1, 105000}, {1, 5040, 105400, 1, 105040}, {1, 9000, 109350, 1, 109000}}},
      {"a late first read, then a quick one",
       {{1, 5000, 105300, 1, 105300}, {1, 6000, 106000, 1, 106000}, {1, 6040, 106400, 1, 106040}}},
      {"no note, or one of another button",
       {{1, 5000, 105000, 1, 105000},
        {0, 0, 106000, 1, 106000},
        {3, 7000, 107500, 1, 107500},
        {0, 0, 108000, 3, 108000}}},
      {"the server's clock wraps", {{1, 0xFFFFFFF0u, 1000, 1, 1000}, {1, 0x20u, 1600, 1, 1048}}},
      {"releases",
       {{1, 5000, 105000, 1, 105000},
        {1, 5100, 105400, 1, 105100, false, false},
        {1, 6000, 106300, 1, 106300, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonTimes times;
    for (const Press& p : c.presses) {
      if (p.noted) times.note(p.noted, p.note_pressed, p.server_ms, p.read_ms);
      EXPECT_EQ(times.made_ms(p.button, p.pressed, p.read_ms), p.made_ms) << "read at " << p.read_ms;
    }
  }
}

// The control client's events go through the same cut and hold as the window system's, after them and
// in one order. Before, the shell cut and held the window system's events alone and the client's were
// joined after that: text a client sent straight after Ctrl+A shared the chord's frame (read as
// Ctrl-held, dropped), and a client's name typed as a window opened went to frames before its field
// had the caret, and ahead of the window system's keys held for it.
TEST(RawInput, AClientsEventsAreCutAndHeldWithTheWindowSystemsInOneOrder) {
  const int32_t ctrl = 0x400000e0;
  // The keys of each frame, as names: "v" a press, "^" a release, "'" typed text; "*" for the client's.
  const auto frame = [](AppState& state, CarriedInput& carried, std::vector<InputEvent> polled) {
    FrameInput in;
    take_frame_events(state, carried, std::move(polled), in);
    std::string seen;
    for (const InputEvent& e : in.events) {
      if (const auto* k = std::get_if<WindowKeyEvent>(&e))
        seen += std::string(k->pressed ? "v" : "^") + (k->key == ctrl ? "Ctrl" : std::string(1, static_cast<char>(k->key)));
      else if (const auto* t = std::get_if<TextEvent>(&e))
        seen += "'" + t->text;
      seen += " ";
    }
    return std::pair{seen, in.origins.value()};
  };
  {
    SCOPED_TRACE("the window system's Ctrl+A, the client's name");
    auto s = make_state();
    CarriedInput carried;
    s->injected_events = {TextEvent{"Flyer"}};
    const auto [first, first_from] =
        frame(*s, carried, {key(ctrl, true, kModCtrl), key('a', true, kModCtrl), key('a', false, kModCtrl), key(ctrl, false)});
    EXPECT_EQ(first, "vCtrl va ");
    EXPECT_FALSE(first_from.client);
    EXPECT_TRUE(first_from.window_gestures);
    EXPECT_TRUE(first_from.client_waiting) << "the client is answered only once its text has come";
    const auto [second, second_from] = frame(*s, carried, {});
    EXPECT_EQ(second, "^a ^Ctrl 'Flyer ");
    EXPECT_TRUE(second_from.client);
    EXPECT_FALSE(second_from.client_waiting);
    EXPECT_TRUE(carried.empty());
  }
  {
    SCOPED_TRACE("a window settling: the window system's letter, then the client's name");
    auto s = make_state();
    s->modal_gate.settle_frames = 2;
    CarriedInput carried;
    s->injected_events = {TextEvent{"anner"}};
    const auto [first, first_from] = frame(*s, carried, {key('b', true), TextEvent{"B"}, key('b', false)});
    EXPECT_EQ(first, "");
    EXPECT_TRUE(first_from.client_waiting);
    EXPECT_FALSE(first_from.window_gestures);
    s->injected_events = {TextEvent{"!"}};
    EXPECT_EQ(frame(*s, carried, {}).first, "") << "still settling";
    const auto [third, third_from] = frame(*s, carried, {});
    EXPECT_EQ(third, "vb 'B ^b 'anner '! ");
    EXPECT_TRUE(third_from.client && third_from.window_gestures);
    EXPECT_FALSE(third_from.client_waiting);
  }
}

TEST(RawInput, TabHidesPanelsOncePerPressAndNeverWhileTyping) {
  auto s = make_state();
  auto press = [&](std::vector<InputEvent> events, bool typing = false) {
    FrameInput in;
    in.events = std::move(events);
    in.wants_keyboard = typing;
    raw_input_hook(*s, in);
    return in.events.size();
  };
  EXPECT_EQ(press({key(kKeyTab, true)}), 0u);  // the press is the panels', not the interface's
  EXPECT_EQ(s->ui.panel_hiding, 1);
  press({key(kKeyTab, true)});  // held: repeats change nothing
  EXPECT_EQ(s->ui.panel_hiding, 1);
  EXPECT_EQ(press({key(kKeyTab, false)}), 1u);  // the release passes
  press({key(kKeyTab, true)});
  EXPECT_EQ(s->ui.panel_hiding, 0);
  press({key(kKeyTab, false), key(kKeyTab, true, kModShift), key(kKeyTab, false)});
  EXPECT_EQ(s->ui.panel_hiding, 2);
  EXPECT_EQ(press({key(kKeyTab, true)}, /*typing=*/true), 1u);
  EXPECT_EQ(s->ui.panel_hiding, 2);
  press({key(kKeyTab, false), key(kKeyTab, true, kModCtrl)});
  EXPECT_EQ(s->ui.panel_hiding, 2);
}

TEST(LogicPass, FrameRateIgnoresRepeatedTimesAndCapsShortFrames) {
  auto s = make_state();
  FrameRequests r;
  FrameInput in;
  in.time_s = 1.0;
  logic_pass(*s, in, r);
  EXPECT_TRUE(r.install_fonts);
  EXPECT_FALSE(s->past_first_frame);
  const float after_first = s->fps_estimate;
  logic_pass(*s, in, r);  // the same input time
  EXPECT_EQ(s->fps_estimate, after_first);
  EXPECT_TRUE(s->past_first_frame);
  in.time_s = 1.001;
  logic_pass(*s, in, r);
  EXPECT_FLOAT_EQ(s->fps_estimate, 0.9f * after_first + 24.0f);
  EXPECT_EQ(s->frame_count, 3u);
}

// The Interface preferences' language and theme are taken when they change; a theme chosen otherwise
// (the control port's ui.set) stays until the preference changes again.
TEST(LogicPass, TheInterfaceFollowsItsPreferencesWhenTheyChange) {
  auto s = make_state();
  FrameRequests r;
  prefs::Interface& iface = s->engine.preferences.interface;
  logic_pass(*s, FrameInput{}, r);
  s->ui.theme = theme_of(prefs::Theme::Classic);
  logic_pass(*s, FrameInput{}, r);
  EXPECT_EQ(s->ui.theme, theme_of(prefs::Theme::Classic));
  iface.theme = prefs::Theme::StudioLight;
  iface.language = "es";
  follow_interface_preferences(*s);
  EXPECT_EQ(s->ui.theme, theme_of(prefs::Theme::StudioLight));
  EXPECT_EQ(i18n::current_language().code, "es");
  iface.language = "en";
  logic_pass(*s, FrameInput{}, r);
  EXPECT_EQ(i18n::current_language().code, "en");
}

TEST(LogicPass, TheDeferredStartupActionRunsOnceOnTheThirdFrame) {
  auto s = make_state();
  int runs = 0;
  s->deferred_startup_action = [&](AppState& st) {
    ++runs;
    EXPECT_EQ(st.frame_count, 3u);
  };
  for (int i = 0; i < 6; ++i) {
    FrameRequests r;
    logic_pass(*s, FrameInput{}, r);
  }
  EXPECT_EQ(runs, 1);
}

struct Queue : ControlRequestSource {
  std::vector<ControlRequest> items;
  std::optional<ControlRequest> try_pop() override {
    if (items.empty()) return std::nullopt;
    ControlRequest r = std::move(items.front());
    items.erase(items.begin());
    return r;
  }
};

TEST(LogicPass, ScreenshotsWaitThreeFramesAndAreMatchedById) {
  auto s = make_state();
  auto queue = std::make_unique<Queue>();
  std::vector<std::pair<std::string, nlohmann::json>> replies;
  for (const char* name : {"first", "second"})
    queue->items.push_back({[&replies, name](nlohmann::json j) {
                              replies.emplace_back(name, std::move(j));
                              return true;
                            },
                            "ui.screenshot", nlohmann::json::object()});
  s->control_requests = std::move(queue);
  uint64_t next = 7;
  s->handle_control_request = [&](AppState&, const ControlRequest&) -> ControlOutcome {
    return ScreenshotOutcome{next++, std::nullopt};
  };
  s->build_screenshot_reply = [](AppState&, const std::optional<std::string>&, const ScreenshotEvent& e) {
    return nlohmann::json{{"ok", true}, {"tag", e.tag}};
  };
  FrameInput in;
  in.animation_time_s = 0;  // due 60 ms after the request
  const double start = ui_clock_ms();
  size_t frames = 0;
  // Both are asked for once their time has come, in the order they came; the second's time is a few
  // microseconds after the first's, so a frame may fall between them and ask for it one frame later.
  std::vector<uint64_t> asked;
  double first_asked_ms = -1;
  while (asked.size() < 2 && ui_clock_ms() - start < 60000) {
    FrameRequests r;
    logic_pass(*s, in, r);
    ++frames;
    EXPECT_EQ(r.repaint_after_ms, std::optional<double>(16));  // pending: the window keeps repainting
    if (!r.screenshot_tags.empty() && asked.empty()) first_asked_ms = ui_clock_ms() - start;
    asked.insert(asked.end(), r.screenshot_tags.begin(), r.screenshot_tags.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(asked, (std::vector<uint64_t>{7, 8}));
  EXPECT_GE(frames, 3u);
  EXPECT_GE(first_asked_ms, 60.0);
  // The images arrive in the other order, and one nobody asked for.
  in.events = {ScreenshotEvent{8, 1, 1, nullptr}, ScreenshotEvent{99, 1, 1, nullptr}, ScreenshotEvent{7, 1, 1, nullptr}};
  FrameRequests r;
  logic_pass(*s, in, r);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].first, "second");
  EXPECT_EQ(replies[0].second["tag"], 8);
  EXPECT_EQ(replies[1].first, "first");
  EXPECT_TRUE(s->screenshot_waits.empty());
  EXPECT_FALSE(r.repaint_after_ms);
}

TEST(LogicPass, AScreenshotThatNeverArrivesIsAnsweredWithAnError) {
  auto s = make_state();
  std::optional<nlohmann::json> reply;
  s->screenshot_waits.push_back({std::nullopt, 3, [&](nlohmann::json j) {
                                      reply = std::move(j);
                                      return true;
                                    },
                                    ui_clock_ms() - 1});
  FrameRequests r;
  logic_pass(*s, FrameInput{}, r);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], false);
  EXPECT_TRUE(s->screenshot_waits.empty());
}

TEST(LogicPass, AFreeTransformEndsWhenItsLayerGoes) {
  auto s = make_state();
  s->transform_edit = new_transform_session(1, 42, {0, 0, 1, 1});
  FrameRequests r;
  logic_pass(*s, FrameInput{}, r);  // no document at all
  EXPECT_FALSE(s->transform_edit);
  doc::Document d;
  doc::Layer l;
  l.id = 42;
  d.layers.push_back(l);
  engine::add_document(s->engine, std::move(d));
  s->transform_edit = new_transform_session(1, 42, {0, 0, 1, 1});
  logic_pass(*s, FrameInput{}, r);
  EXPECT_TRUE(s->transform_edit);
  s->transform_edit->layer = 43;
  logic_pass(*s, FrameInput{}, r);
  EXPECT_FALSE(s->transform_edit);
}

TEST(LogicPass, DroppedFilesOpenThroughTheImporter) {
  auto s = make_state();
  s->background_jobs = false;
  std::vector<std::string> names;
  s->services.import_document = [&](std::string_view name, std::span<const uint8_t>, const prefs::RawDefaults&)
      -> base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> {
    names.emplace_back(name);
    return std::make_pair(doc::new_document(std::string(name), 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8), std::vector<std::string>{});
  };
  const test::TempDir temp;  // removed with the dropped file
  const std::string dir = temp.path.string();
  const std::string file = dir + "/dropped-a.png";
  { std::FILE* f = std::fopen(file.c_str(), "wb"); ASSERT_TRUE(f); std::fputs("x", f); std::fclose(f); }
  FrameInput in;
  in.dropped_files = {file, dir + "/no-such-file.png"};
  FrameRequests r;
  logic_pass(*s, in, r);
  EXPECT_EQ(names, std::vector<std::string>{"dropped-a.png"});
  ASSERT_EQ(s->engine.slots.size(), 1u);
  EXPECT_EQ(s->engine.slots[0].path, file);
  EXPECT_EQ(s->views.size(), 1u);
  // The missing one is reported under its file name, as an error.
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_TRUE(s->ui.status_message.starts_with("Couldn't open no-such-file.png: ")) << s->ui.status_message;
}

struct Recorder : DrawUi {
  std::vector<std::string> calls;
  bool escape = false;
  void title_bar(AppState&) override { calls.push_back("title"); }
  void options_bar(AppState&) override { calls.push_back("options"); }
  void status_bar(AppState&) override { calls.push_back("status"); }
  void toolbar(AppState&) override { calls.push_back("toolbar"); }
  void dock(AppState&, FrameRequests&) override { calls.push_back("dock"); }
  void canvas_area(AppState&, std::array<uint8_t, 3>) override { calls.push_back("canvas"); }
  void floating_windows(AppState&) override { calls.push_back("floating"); }
  void brush_settings_window(AppState&) override { calls.push_back("brushSettings"); }
  bool timeline_window(AppState&, bool&) override {
    calls.push_back("timeline");
    return false;
  }
  void dialogs(AppState&) override { calls.push_back("dialogs"); }
  bool escape_pressed() override { return escape; }
};

std::vector<std::string> draw(AppState& s, Recorder& ui) {
  ui.calls.clear();
  FrameRequests r;
  draw_pass(s, FrameInput{}, r, ui);
  return ui.calls;
}

TEST(DrawPass, PanelHidingAndScreenModesDecideWhatIsDrawn) {
  auto s = make_state();
  Recorder ui;
  FrameRequests r;
  draw_pass(*s, FrameInput{}, r, ui);
  EXPECT_TRUE(ui.calls.empty());  // the first frame draws nothing
  EXPECT_TRUE(r.repaint_now);
  s->past_first_frame = true;
  s->ui.timeline_visible = true;
  using V = std::vector<std::string>;
  EXPECT_EQ(draw(*s, ui), (V{"title", "options", "status", "toolbar", "dock", "canvas", "floating", "timeline", "dialogs"}));
  s->ui.panel_hiding = 1;
  EXPECT_EQ(draw(*s, ui), (V{"title", "status", "canvas", "dialogs"}));
  s->ui.panel_hiding = 2;
  EXPECT_EQ(draw(*s, ui), (V{"title", "options", "status", "toolbar", "canvas", "dialogs"}));
  s->ui.panel_hiding = 0;
  s->ui.menu_choice.screen_mode = "fullScreen";
  EXPECT_EQ(draw(*s, ui), (V{"canvas", "floating", "timeline", "dialogs"}));
  ui.escape = true;
  draw(*s, ui);
  EXPECT_EQ(s->ui.menu_choice.screen_mode, "standard");
  // An injected Escape is refused when the automation check says so.
  s->ui.menu_choice.screen_mode = "fullScreen";
  s->injected_input_frame = true;
  s->services.automation_check_method = [](std::string_view, const nlohmann::json&) {
    return std::optional<std::string>("refused");
  };
  draw(*s, ui);
  EXPECT_EQ(s->ui.menu_choice.screen_mode, "fullScreen");
  EXPECT_FALSE(s->injected_input_frame);
  // The Brush Settings window shows with the floating panels while its flag is set, and hides with them.
  s->injected_input_frame = false;
  s->services.automation_check_method = nullptr;
  s->ui.menu_choice.screen_mode = "standard";
  s->ui.timeline_visible = false;
  s->ui.panels.brush_settings = true;
  EXPECT_EQ(draw(*s, ui), (V{"title", "options", "status", "toolbar", "dock", "canvas", "floating", "brushSettings", "dialogs"}));
  s->ui.panel_hiding = 1;
  EXPECT_EQ(draw(*s, ui), (V{"title", "status", "canvas", "dialogs"}));
}

TEST(DrawPass, FrameRepliesWaitUntilInjectedInputIsDelivered) {
  auto s = make_state();
  s->past_first_frame = true;
  int answered = 0;
  s->after_frame_replies.push_back([&](nlohmann::json j) {
    EXPECT_EQ(j, (nlohmann::json{{"ok", true}, {"result", nullptr}}));
    ++answered;
    return true;
  });
  s->injected_events = {key('a', true)};
  Recorder ui;
  FrameRequests r;
  draw_pass(*s, FrameInput{}, r, ui);
  EXPECT_EQ(answered, 0);
  EXPECT_TRUE(r.repaint_now);
  EXPECT_GT(s->frame_time_avg_ms, 0.0);  // the first measurement, no ramp from zero
  s->injected_events.clear();
  draw_pass(*s, FrameInput{}, r, ui);
  EXPECT_EQ(answered, 1);
  EXPECT_TRUE(s->after_frame_replies.empty());
}

TEST(CanvasColor, PreferenceTableAndFullScreen) {
  prefs::Interface p;
  const std::array<uint8_t, 3> theme{1, 2, 3};
  struct Case {
    prefs::CanvasColor c;
    const char* custom;
    std::array<uint8_t, 3> want;
  };
  const Case cases[] = {
      {prefs::CanvasColor::Default, "", theme},           {prefs::CanvasColor::Black, "", {0, 0, 0}},
      {prefs::CanvasColor::DarkGray, "", {40, 40, 40}},   {prefs::CanvasColor::MediumGray, "", {83, 83, 83}},
      {prefs::CanvasColor::LightGray, "", {184, 184, 184}}, {prefs::CanvasColor::Custom, "#102030", {16, 32, 48}},
      {prefs::CanvasColor::Custom, "nope", {160, 160, 160}},
  };
  for (const Case& c : cases) {
    p.canvas_color = c.c;
    p.canvas_custom_color = c.custom;
    EXPECT_EQ(canvas_color(p, "standard", theme), c.want) << c.custom;
    EXPECT_EQ(canvas_color(p, "fullScreenWithMenuBar", theme), c.want);
    EXPECT_EQ(canvas_color(p, "fullScreen", theme), (std::array<uint8_t, 3>{0, 0, 0}));
  }
}

}  // namespace
}  // namespace qv::ui::frame_test
