// The slice tools on the canvas: which slice a point hits, what a press, drag and release of Slice and
// Slice Select select and send, the Slice Options dialog's fields and what its OK runs, and what the
// slice overlay draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "ui/canvas/gestures/slice_tools.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::slice_tools_test {
namespace {

using nlohmann::json;

// What the stand-ins of the slice commands were sent, in order.
std::vector<std::pair<std::string, json>>& sent() {
  static std::vector<std::pair<std::string, json>> list;
  return list;
}

engine::CommandResult record_new(engine::Engine&, const json& params) {
  sent().emplace_back("slice.new", params);
  return json{{"number", 5}};
}
engine::CommandResult record_set(engine::Engine&, const json& params) {
  sent().emplace_back("slice.set", params);
  return json::object();
}

// The full catalogue with "slice.new" and "slice.set" answered by stand-ins that record their
// parameters, so a gesture's one command can be read back whatever the engine's own slice commands do.
std::shared_ptr<const engine::Catalogue> recording_catalogue() {
  std::vector<engine::CommandSpec> specs;
  for (const engine::CommandSpec& c : commands::full_catalogue()->commands)
    if (c.id != "slice.new" && c.id != "slice.set") specs.push_back(c);
  specs.push_back({"slice.new", "New Slice", {}, R"({"rect":json})", engine::always_available, record_new, std::nullopt, true});
  specs.push_back({"slice.set", "Slice Options…", {}, R"({"slice":id?,"number":n?})", engine::always_available, record_set, std::nullopt, true});
  return engine::make_catalogue(std::move(specs));
}

doc::Slice stored(uint32_t id, geom::Rect rect, doc::SliceOrigin origin = doc::SliceOrigin::User) {
  doc::Slice s;
  s.id = id;
  s.origin = origin;
  s.rect = rect;
  s.name = "s" + std::to_string(id);
  if (origin == doc::SliceOrigin::Layer) s.layer = 1;
  return s;
}

// A 100 × 100 document with user slices 1 (10..50) and 2 (30..70) overlapping, and a layer-based
// slice 3 (80..90 across, 0..20 down); the rest is automatic.
struct Fixture {
  std::unique_ptr<AppState> s;
  explicit Fixture(Tool tool = Tool::SliceSelect) {
    sent().clear();
    s = new_app_state(engine::new_engine(recording_catalogue()), PlatformServices{});
    s->background_jobs = false;
    doc::Document d = doc::new_document("t", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.slices.list = {stored(1, {10, 10, 50, 50}), stored(2, {30, 30, 70, 70}), stored(3, {80, 0, 90, 20}, doc::SliceOrigin::Layer)};
    engine::add_document(s->engine, std::move(d));
    s->ui.active_tool = static_cast<uint8_t>(tool);
  }
  const doc::Document& document() const { return *s->engine.slots[0].document; }
  bool event(CanvasPointerEvent::Phase phase, double x, double y) { return slice_tool_pointer(*s, {phase, 1, x, y}); }
  void drag(std::array<double, 2> from, std::array<double, 2> to) {
    event(CanvasPointerEvent::Phase::Press, from[0], from[1]);
    event(CanvasPointerEvent::Phase::Drag, to[0], to[1]);
    event(CanvasPointerEvent::Phase::Release, to[0], to[1]);
  }
  std::optional<uint32_t> selected_id() const {
    if (!s->ui.selected_slice) return std::nullopt;
    for (const auto& e : doc::slice_layout(document()))
      if (e.number == *s->ui.selected_slice) return e.stored_id ? *e.stored_id : 0;
    return std::nullopt;
  }
};

TEST(SliceTools, TheTopmostSliceUnderAPointIsTheLatestStored) {
  Fixture f;
  struct Case {
    std::array<double, 2> at;
    std::optional<uint32_t> id;  // 0: an automatic slice
  } cases[] = {
      {{40, 40}, 2},          // slices 1 and 2 overlap: the later one
      {{20.9, 20.9}, 1},      // floored into slice 1 alone
      {{85, 5}, 3},           // layer-based
      {{5, 5}, 0},            // automatic
      {{-0.5, 5}, std::nullopt},  // floored to −1: outside the canvas
      {{100, 50}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto hit = slice_at_point(f.document(), c.at);
    ASSERT_EQ(hit.has_value(), c.id.has_value()) << c.at[0] << "," << c.at[1];
    if (hit) {
      EXPECT_EQ(hit->stored_id.value_or(0), *c.id) << c.at[0] << "," << c.at[1];
    }
  }
  // A user slice listed before an overlapping layer-based one still loses to it.
  doc::Document d = f.document();
  d.slices.list = {stored(1, {0, 0, 60, 60}), stored(7, {40, 40, 80, 80}, doc::SliceOrigin::Layer)};
  EXPECT_EQ(slice_at_point(d, {50, 50})->stored_id, 7u);
  EXPECT_EQ(slice_number_for_id(7, d), slice_at_point(d, {50, 50})->number);
  EXPECT_FALSE(slice_number_for_id(99, d));
}

TEST(SliceTools, SliceSelectMovesUserSlicesByTheRoundedTravel) {
  struct Case {
    double dx, dy;
    std::optional<std::array<int64_t, 4>> rect;  // [x, y, width, height] sent, or nothing
  } cases[] = {
      {0.4, -0.4, std::nullopt},
      {0.5, 0, std::array<int64_t, 4>{11, 10, 40, 40}},
      {-12.5, 3.2, std::array<int64_t, 4>{-3, 13, 40, 40}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.drag({20, 20}, {20 + c.dx, 20 + c.dy});
    EXPECT_EQ(f.selected_id(), 1u);
    if (!c.rect) {
      EXPECT_TRUE(sent().empty()) << c.dx;
      continue;
    }
    ASSERT_EQ(sent().size(), 1u) << c.dx;
    EXPECT_EQ(sent()[0].first, "slice.set");
    EXPECT_EQ(sent()[0].second, (json{{"slice", 1}, {"rect", *c.rect}}));
    EXPECT_EQ(f.s->canvas.tools.slice.mode, SliceGesture::Mode::Idle);
  }
}

// The selected user slice's handles resize it: a corner moves two edges, an edge's middle one; past the
// opposite edge the slice turns over; flat or unchanged sends nothing. The handle wins over the
// overlapping slice beside it, and its reach follows the zoom.
TEST(SliceTools, HandlesOfTheSelectedUserSliceResizeIt) {
  EXPECT_EQ(slice_handle_at({10, 10, 50, 50}, {10.5, 9}, 2), uint8_t{0});
  EXPECT_EQ(slice_handle_at({10, 10, 50, 50}, {30, 51}, 2), uint8_t{5});
  EXPECT_EQ(slice_handle_at({10, 10, 50, 50}, {50, 30}, 2), uint8_t{3});
  EXPECT_FALSE(slice_handle_at({10, 10, 50, 50}, {30, 30}, 2));
  EXPECT_FALSE(slice_handle_at({10, 10, 50, 50}, {std::nan(""), 10}, 2));
  // Overlapping handles of a tiny slice: the nearest.
  EXPECT_EQ(slice_handle_at({0, 0, 2, 2}, {1.9, 0.1}, 8), uint8_t{2});
  EXPECT_EQ(slice_resize_rect({10, 10, 50, 50}, 7, 60, 99), (std::array<int32_t, 4>{50, 10, 70, 50}));
  EXPECT_EQ(slice_resize_rect({0, 0, 10, 10}, 4, INT32_MAX, 0), (std::array<int32_t, 4>{0, 0, INT32_MAX, 10}));

  struct Case {
    std::array<double, 2> from, to;
    std::optional<std::array<int64_t, 4>> rect;  // [x, y, width, height] sent, or nothing
  } cases[] = {
      {{50, 50}, {60.4, 55.6}, std::array<int64_t, 4>{10, 10, 50, 46}},  // bottom-right corner
      {{30, 10}, {80, 2}, std::array<int64_t, 4>{10, 2, 40, 48}},        // top edge: x ignored
      {{10, 30}, {70, 30}, std::array<int64_t, 4>{50, 10, 20, 40}},      // left past right: turned over
      {{10, 30}, {50, 30}, std::nullopt},                                // flat
      {{50, 10}, {50.3, 10.2}, std::nullopt},                            // unchanged after rounding
  };
  for (const Case& c : cases) {
    Fixture f;
    f.s->ui.selected_slice = slice_number_for_id(1, f.document());
    f.drag(c.from, c.to);
    EXPECT_EQ(f.selected_id(), 1u) << c.from[0] << "," << c.from[1];
    if (!c.rect) {
      EXPECT_TRUE(sent().empty()) << c.from[0] << "," << c.from[1];
      continue;
    }
    ASSERT_EQ(sent().size(), 1u) << c.from[0] << "," << c.from[1];
    EXPECT_EQ(sent()[0].second, (json{{"slice", 1}, {"rect", *c.rect}})) << c.from[0] << "," << c.from[1];
  }

  // While the handle is held the overlay's last outline is the slice as the release would leave it.
  {
    Fixture g;
    g.s->ui.selected_slice = slice_number_for_id(1, g.document());
    g.event(CanvasPointerEvent::Phase::Press, 50, 50);
    g.event(CanvasPointerEvent::Phase::Drag, 60.4, 55.6);
    const CanvasMapping view{{0, 0, 400, 400}, 2, {0, 0}, false};
    const SliceOverlay o = slice_overlay(*g.s, view);
    ASSERT_FALSE(o.shapes.empty());
    const auto a = view.doc_to_screen(10, 10), b = view.doc_to_screen(60, 56);
    const std::vector<ScreenPoint> want{{float(a[0]), float(a[1])}, {float(b[0]), float(a[1])},
                                        {float(b[0]), float(b[1])}, {float(a[0]), float(b[1])}};
    EXPECT_EQ(o.shapes.back().points, want);
    EXPECT_TRUE(sent().empty());
  }

  // At 400 % a handle reaches 2 pixels: 3 pixels inside the corner of slice 2 it is a move of slice 2.
  Fixture zoomed;
  zoomed.s->views.resize(1);
  zoomed.s->views[0].zoom = 4;
  zoomed.s->ui.selected_slice = slice_number_for_id(2, zoomed.document());
  zoomed.drag({33, 33}, {35, 35});
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].second, (json{{"slice", 2}, {"rect", {32, 32, 40, 40}}}));
  // Locked slices, or a selected layer-based slice, have no handles to drag.
  Fixture locked;
  locked.s->engine.remembered_settings.slices_locked = true;
  locked.s->ui.selected_slice = slice_number_for_id(1, locked.document());
  locked.drag({50, 50}, {60, 60});
  Fixture layer;
  layer.s->ui.selected_slice = slice_number_for_id(3, layer.document());
  layer.drag({90, 20}, {95, 30});
  EXPECT_TRUE(sent().empty());
}

TEST(SliceTools, AutomaticAndLayerSlicesAreSelectedButNotMoved) {
  for (const std::array<double, 2> at : {std::array<double, 2>{5, 5}, {85, 5}}) {
    Fixture f;
    f.drag(at, {at[0] + 8, at[1] + 8});
    EXPECT_TRUE(f.s->ui.selected_slice) << at[0];
    EXPECT_TRUE(sent().empty()) << at[0];
  }
  Fixture f;
  f.s->ui.selected_slice = 1;
  f.drag({150, 150}, {150, 150});
  EXPECT_FALSE(f.s->ui.selected_slice) << "a click outside every slice clears the selection";
}

TEST(SliceTools, TheSliceToolDrawsWholePixelRectangles) {
  struct Case {
    std::array<double, 2> from, to;
    std::optional<std::array<int64_t, 4>> rect;
  } cases[] = {
      {{10.2, 10.2}, {10.9, 13.7}, std::array<int64_t, 4>{10, 10, 1, 4}},  // thin, but taller than 2
      {{10.9, 13.7}, {10.2, 10.2}, std::array<int64_t, 4>{10, 10, 1, 4}},  // drawn the other way
      {{60.5, 5.5}, {3, 2}, std::array<int64_t, 4>{3, 2, 58, 4}},
      {{20.2, 20.2}, {21.8, 21.8}, std::nullopt},  // 2 × 2 once rounded outwards: a click
      // Far outside the 32-bit plane: the ends saturate and the width is the true difference.
      {{-3e9, 1}, {3e9, 6}, std::array<int64_t, 4>{INT32_MIN, 1, int64_t{INT32_MAX} - INT32_MIN, 5}},
  };
  for (const Case& c : cases) {
    Fixture f(Tool::Slice);
    f.drag(c.from, c.to);
    if (!c.rect) {
      EXPECT_TRUE(sent().empty());
      EXPECT_EQ(f.selected_id(), 1u) << "the click selects the slice under the release";
      continue;
    }
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], (std::pair<std::string, json>{"slice.new", json{{"rect", *c.rect}}}));
    EXPECT_EQ(f.s->ui.selected_slice, 5u) << "the number the command answers";
  }
}

TEST(SliceTools, LockedSlicesAreSelectedButNeitherToolStartsAGesture) {
  Fixture f;
  f.s->engine.remembered_settings.slices_locked = true;
  f.drag({20, 20}, {30, 30});
  EXPECT_EQ(f.selected_id(), 1u);
  EXPECT_TRUE(sent().empty());
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::Slice);
  f.s->ui.selected_slice.reset();
  f.drag({2, 2}, {60, 60});
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(f.s->ui.selected_slice) << "the Slice tool does nothing at all";
}

// A Slice Select click says why it selected nothing (off the canvas) or why a drag will not move what
// it selected (an automatic or layer-based slice); a user slice is selected without a word.
TEST(SliceTools, SliceSelectSaysWhyAClickSelectsNothingOrWillNotMove) {
  struct Case {
    std::array<double, 2> at;
    std::optional<uint32_t> selected;  // the stored id, 0 for an automatic slice
    std::string_view status;           // "{number}" the slice's badge number
  } cases[] = {{{20, 20}, 1u, ""},
               {{-5, 30}, std::nullopt, "No slice here: click inside a slice to select it"},
               {{85, 10}, 3u, "Slice {number} follows its layer and does not move"},
               {{5, 95}, 0u, "Slice {number} is automatic: promote it to move it"}};
  for (const Case& c : cases) {
    Fixture f;
    f.drag(c.at, c.at);  // a click
    EXPECT_EQ(f.selected_id(), c.selected) << c.at[0];
    std::string want(c.status);
    if (const auto at = want.find("{number}"); at != std::string::npos)
      want.replace(at, 8, slice_badge_text(*slice_at_point(f.document(), c.at)));
    EXPECT_EQ(f.s->ui.status_message, want) << c.at[0];
    EXPECT_TRUE(sent().empty()) << c.at[0];
  }
}

TEST(SliceTools, TheSliceToolsTakeEveryEventEvenWithoutADocument) {
  Fixture f;
  f.s->engine.slots.clear();
  f.s->engine.active_document.reset();
  for (const auto phase : {CanvasPointerEvent::Phase::Press, CanvasPointerEvent::Phase::Drag, CanvasPointerEvent::Phase::Release})
    EXPECT_TRUE(f.event(phase, 1, 1));
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  EXPECT_FALSE(f.event(CanvasPointerEvent::Phase::Press, 1, 1));
}

TEST(SliceTools, SliceOptionsEditTheSelectedSliceByNumber) {
  Fixture f;
  open_slice_options_dialog(*f.s);
  EXPECT_TRUE(f.s->dialogs.empty()) << "nothing selected";
  f.s->ui.selected_slice = 999;
  open_slice_options_dialog(*f.s);
  EXPECT_TRUE(f.s->dialogs.empty()) << "a number no slice has";

  // An automatic slice: its number, its kind, and a kind choice of two whatever the slice's kind.
  const auto automatic = slice_at_point(f.document(), {5, 5});
  ASSERT_TRUE(automatic && !automatic->stored_id);
  f.s->ui.selected_slice = automatic->number;
  open_slice_options_dialog(*f.s);
  ASSERT_EQ(f.s->dialogs.size(), 1u);
  const json fields = f.s->dialogs[0].fields;
  EXPECT_EQ(f.s->dialogs[0].kind, DialogKind::Command);
  EXPECT_EQ(fields["__command"], "slice.set");
  EXPECT_EQ(fields["__label"], "Slice Options");
  EXPECT_EQ(fields["__form"], true);
  EXPECT_EQ(fields["__choices"], (json{{"kind", {"image", "noImage"}}}));
  EXPECT_EQ(fields["number"], automatic->number);
  EXPECT_EQ(fields["kind"], "image");
  EXPECT_EQ(fields["background"], "none");
  for (const char* key : {"name", "url", "target", "alt", "message", "cellText"}) EXPECT_TRUE(fields.contains(key)) << key;

  doc::Document d = f.document();
  d.slices.list[0].kind = doc::SliceKind::Table;
  d.slices.list[0].url = "https://example.invalid/a";
  d.slices.list[0].background = std::array<uint8_t, 4>{255, 255, 128, 0};
  const auto table = doc::slice_layout(d);
  const auto first = std::find_if(table.begin(), table.end(), [](const auto& e) { return e.stored_id == 1u; });
  ASSERT_NE(first, table.end());
  const json user = slice_options_fields(d, *first);
  EXPECT_EQ(user["kind"], "table");
  EXPECT_EQ(user["__choices"]["kind"], (json{"image", "noImage"}));
  EXPECT_EQ(user["url"], "https://example.invalid/a");
  EXPECT_EQ(user["background"], "#ff8000");

  // OK runs "slice.set" with the fields and none of the markers.
  f.s->dialogs[0].fields["name"] = "banner";
  const uint64_t id = f.s->dialogs[0].id;
  ASSERT_TRUE(submit_dialog(*f.s, id)) << f.s->ui.status_message;
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].first, "slice.set");
  const json& params = sent()[0].second;
  EXPECT_EQ(params["number"], automatic->number);
  EXPECT_EQ(params["name"], "banner");
  for (const auto& [key, value] : params.items()) EXPECT_FALSE(key.starts_with("__")) << key;
}

TEST(SliceTools, TheOverlayNumbersStoredSlicesAndShowsAutoOnesOnlyToTheSliceTools) {
  Fixture f;
  const CanvasMapping view{{0, 0, 400, 400}, 4, {50, 50}, false};
  f.s->ui.selected_slice = slice_number_for_id(2, f.document());
  SliceOverlay o = slice_overlay(*f.s, view);
  std::vector<std::string> texts;
  for (const SliceBadge& b : o.badges) texts.push_back(b.text);
  const std::string layer_badge = slice_badge_text(*slice_at_point(f.document(), {85, 5}));
  EXPECT_EQ(layer_badge.substr(2), " \u25aa");
  EXPECT_NE(std::find(texts.begin(), texts.end(), layer_badge), texts.end());
  const size_t with_tool = o.shapes.size();
  for (const SliceBadge& b : o.badges)
    if (b.text == slice_badge_text(*slice_at_point(f.document(), {60, 60}))) {
      EXPECT_EQ(b.fill, (Rgba8{255, 176, 0, 255}));
    }

  // Another tool: the stored slices only (3 badges), and nothing without Show Slices.
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  o = slice_overlay(*f.s, view);
  EXPECT_EQ(o.badges.size(), 3u);
  EXPECT_LT(o.shapes.size(), with_tool);
  f.s->ui.menu_choice.show.slices = false;
  EXPECT_TRUE(slice_overlay(*f.s, view).shapes.empty());
  f.s->ui.menu_choice.show.slices = true;
  doc::Document plain = f.document();
  plain.slices.list.clear();
  f.s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(plain));
  EXPECT_TRUE(slice_overlay(*f.s, view).shapes.empty()) << "no slice of its own: not even the automatic one";

  // Badges need more than 18 × 12 screen points: a slice 10 pixels wide gets one from zoom 1.9.
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::SliceSelect);
  doc::Document one = f.document();
  one.slices.list = {stored(1, {0, 0, 10, 10})};
  f.s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(one));
  const auto badges_at = [&](float zoom) {
    f.s->ui.hide_auto_slices = true;
    return slice_overlay(*f.s, {{0, 0, 400, 400}, zoom, {5, 5}, false}).badges.size();
  };
  EXPECT_EQ(badges_at(1.8f), 0u);
  EXPECT_EQ(badges_at(1.9f), 1u);
  doc::SliceLayoutEntry numbered;
  numbered.number = 7;
  EXPECT_EQ(slice_badge_text(numbered), "07");
  numbered.number = 123;
  EXPECT_EQ(slice_badge_text(numbered), "123");
}

TEST(SliceTools, TheSliceColourIsSixHexDigitsAfterAnyNumberSigns) {
  const Rgba8 fallback{56, 181, 255, 255};
  EXPECT_EQ(slice_overlay_colour("##ff8000"), (Rgba8{255, 128, 0, 255}));
  EXPECT_EQ(slice_overlay_colour("00FF00"), (Rgba8{0, 255, 0, 255}));
  for (const char* bad : {"#ff800", "#ff800000", "#gg8000", ""}) EXPECT_EQ(slice_overlay_colour(bad), fallback) << bad;
}

}  // namespace
}  // namespace qv::ui::slice_tools_test
