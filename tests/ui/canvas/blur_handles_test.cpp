// The Blur Gallery's pins on the canvas: the parameter layout the dialog and the command share (stored
// pin, loaded pin, added pin, deleted pin), where each kind's handles sit, what a drag of each handle
// writes, and one frame of the handles against an open dialog (the first frame's pin, a press that
// drags, a click that adds or selects, Delete, a pointer far off the document).
#include "ui/canvas/gestures/blur_handles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::blur_handles_test {
namespace {

using nlohmann::json;
using P = std::array<float, 2>;

// A 200 × 100 document shown 1:1 on a 200 × 100 canvas: screen points are document pixels.
CanvasMapping identity_map() {
  CanvasMapping m;
  m.rect = {0, 0, 200, 100};
  m.zoom = 1;
  // This document point is shown at the middle of the rectangle, which is (100, 50) as well, so at
  // zoom 1 nothing shifts.
  m.center = {100, 50};
  return m;
}
// Radii, focus and transition are fractions of S, while positions are fractions of the width and
// height: a centerX of 0.3 is pixel 60, a radiusX of 0.3 is 30 pixels.
const BlurPinBounds kBounds{0, 0, 200, 100};  // S = 100

std::optional<P> handle(const std::vector<BlurHandle>& hs, std::string_view name) {
  for (const BlurHandle& h : hs)
    if (h.name == name) return h.at;
  return std::nullopt;
}

TEST(BlurParams, ReadersFallBackToTheirDefaults) {
  // A negative or fractional index reads as pin 0, whereas 3 is passed on although no list exists.
  // Holding it within the list is left to store_blur_pin.
  EXPECT_EQ(blur_pin_index(json{{"__pin", -1}}), 0u);
  EXPECT_EQ(blur_pin_index(json{{"__pin", 2.5}}), 0u);
  EXPECT_EQ(blur_pin_index(json{{"__pin", 3}}), 3u);
  EXPECT_FLOAT_EQ(blur_pin_focus(json{{"focus", "x"}}), 0.1f);
  // Neither kind has a strength that the ring could set, so there is no key to name. For spinBlur
  // the strength is an angle.
  EXPECT_FALSE(blur_amount_key("tiltShift"));
  EXPECT_FALSE(blur_amount_key("pathBlur"));
  EXPECT_EQ(blur_amount_key("spinBlur")->first, "blurAngle");
  // The first path mixes a point with a surplus number, one with too few and a good one. The
  // second has no points at all, and index 2 below lies past the list.
  const json paths = {
      {"paths", json::array({{{"points", json::array({json::array({10, 20, 30}), json::array({10}),
                                                      json::array({0.5, 0.25})})}},
                             json::object()})}};
  EXPECT_EQ(blur_path_points(paths, 0), (std::vector<P>{{10, 20}, {0.5f, 0.25f}})) << "[10] is skipped";
  EXPECT_TRUE(blur_path_points(paths, 2).empty());
  EXPECT_EQ(blur_gallery_kind(json{{"__command", "filter.blurGallery.irisBlur"}}), "irisBlur");
  EXPECT_FALSE(blur_gallery_kind(json{{"__command", "filter.blur.gaussianBlur"}}));
}

TEST(BlurParams, StoreSelectAddAndDeleteKeepTheListAndTheTopLevelTogether) {
  // The top-level fields mirror the selected pin and the list under pins holds them all. Storing
  // copies the top level into the selected entry, selecting copies an entry back up.
  json p = {{"centerX", 0.25}, {"centerY", 0.75}, {"blur", 40}};
  store_blur_pin("fieldBlur", p);
  ASSERT_EQ(p["pins"].size(), 1u) << "the first frame stores the top-level pin";
  EXPECT_EQ(p["pins"][0], (json{{"x", 0.25}, {"y", 0.75}, {"blur", 40.0}}));
  EXPECT_EQ(p["__pin"], 0u);

  EXPECT_EQ(add_blur_pin("fieldBlur", p, kBounds, {-10, -10}, 1), "center");
  // 150 of 200 pixels gives x 0.75. The returned name is the handle a drag would go on with.
  EXPECT_EQ(add_blur_pin("fieldBlur", p, kBounds, {150, 50}, 1), "center");
  ASSERT_EQ(p["pins"].size(), 3u);
  EXPECT_EQ(p["pins"][1]["x"], 0.0) << "a click outside the rectangle is clamped onto it";
  EXPECT_EQ(p["__pin"], 2u);
  // Adding also selects, so the top level already shows the new pin.
  EXPECT_EQ(p["centerX"], 0.75);
  EXPECT_EQ(p["pins"][2]["blur"], 40.0) << "a new pin copies the selected one's settings";

  // Editing the top level alone leaves the list behind until the next store, which writes to pin 2
  // because that one is selected.
  p["blur"] = 90;
  store_blur_pin("fieldBlur", p);
  EXPECT_EQ(p["pins"][2]["blur"], 90.0);
  select_blur_pin("fieldBlur", p, 0);
  EXPECT_EQ(p["centerX"], 0.25);
  EXPECT_EQ(p["blur"], 40.0);
  const json before = p;
  select_blur_pin("fieldBlur", p, 3);
  EXPECT_EQ(p, before) << "no pin 3: nothing changes";

  p["__pin"] = 7;
  store_blur_pin("fieldBlur", p);
  EXPECT_EQ(p["__pin"], 2u) << "a selection past the end holds the last pin";

  // Deleting the last entry moves the selection back to the one before it. Deleting entry 0
  // further down leaves the index at 0, which is then the former entry 1.
  EXPECT_TRUE(delete_blur_pin("fieldBlur", p));
  EXPECT_EQ(p["pins"].size(), 2u);
  EXPECT_EQ(p["__pin"], 1u);
  p["__pin"] = 0;
  EXPECT_TRUE(delete_blur_pin("fieldBlur", p));
  EXPECT_EQ(p["pins"].size(), 1u);
  EXPECT_EQ(p["__pin"], 0u);
  EXPECT_FALSE(delete_blur_pin("fieldBlur", p)) << "the last pin stays";

  json tilt = {{"centerX", 0.5}};
  // Tilt-shift takes no further pins, and the refusal leaves the fields as they were, without even
  // storing the first pin.
  EXPECT_FALSE(add_blur_pin("tiltShift", tilt, kBounds, {5, 5}, 1));
  EXPECT_EQ(tilt, (json{{"centerX", 0.5}}));
}

TEST(BlurParams, APathKeepsItsInteriorPointsWhenItsEndsMove) {
  json p = json::object();
  // The path starts at the click, 900 / 1000 = 0.9, and ends to its right on the edge at 1.0. The
  // end's handle is returned, so the same drag goes on to place the end.
  EXPECT_EQ(add_blur_pin("pathBlur", p, BlurPinBounds{0, 0, 1000, 100}, {900, 50}, 1), "p1");
  EXPECT_EQ(p["paths"][0]["points"], (json::array({json::array({0.9, 0.5}), json::array({1.0, 0.5})})));
  // The top-level fields know just the two ends, so storing must replace those inside the existing
  // list. Writing a fresh two-point path would lose this middle point.
  p["paths"][0]["points"].insert(p["paths"][0]["points"].begin() + 1, json::array({0.95, 0.2}));
  p["startX"] = 0.1;
  store_blur_pin("pathBlur", p);
  ASSERT_EQ(p["paths"][0]["points"].size(), 3u);
  EXPECT_EQ(p["paths"][0]["points"][1], (json::array({0.95, 0.2})));
  EXPECT_NEAR(p["paths"][0]["points"][0][0].get<double>(), 0.1, 1e-7);
}

TEST(BlurParams, StrengthsShrinkForAReducedPreviewAndPositionsStay) {
  // The text entry among the pins checks that something that is not an object is passed over
  // without harm.
  json iris = {{"blur", 40}, {"centerX", 0.25}, {"pins", json::array({{{"blur", 20}, {"x", 0.25}}, "x"})}};
  scale_blur_gallery_amounts("irisBlur", iris, 4);
  EXPECT_EQ(iris["blur"], 40) << "the top-level strength is one of the shared pixel keys";
  // The preview is four times smaller, so a blur of 20 pixels becomes 5. Positions are fractions
  // of the size and need no change.
  EXPECT_EQ(iris["pins"][0]["blur"], 5.0);
  EXPECT_EQ(iris["pins"][0]["x"], 0.25);
  EXPECT_EQ(iris["centerX"], 0.25);
  json spin = {{"blurAngle", 40}};
  scale_blur_gallery_amounts("spinBlur", spin, 4);
  EXPECT_EQ(spin["blurAngle"], 40) << "an angle is the same at any size";
  json full = {{"pins", json::array({{{"blur", 20}}})}};
  scale_blur_gallery_amounts("tiltShift", full, 1);
  EXPECT_EQ(full["pins"][0]["blur"], 20);
}

TEST(BlurHandles, EachKindPlacesItsHandles) {
  const auto tilt = blur_handle_points("tiltShift", json::object(), kBounds);
  ASSERT_EQ(tilt.size(), 4u);
  EXPECT_EQ(tilt[0].at, (P{100, 50}));
  // Focus lies 10 pixels from the centre and the transition's end 25, so the transition adds 15
  // pixels beyond the focus edge.
  EXPECT_NEAR((*handle(tilt, "focus"))[1], 60, 1e-4) << "0.1 S below";
  EXPECT_NEAR((*handle(tilt, "transition"))[1], 75, 1e-4);
  EXPECT_NEAR((*handle(tilt, "rotate"))[0], 135, 1e-4);

  const auto iris = blur_handle_points("irisBlur", json::object(), kBounds);
  EXPECT_NEAR((*handle(iris, "radiusX"))[0], 135, 1e-4);
  EXPECT_NEAR((*handle(iris, "radiusY"))[1], 75, 1e-4);
  // Feather is a fraction of the horizontal radius: half of 35 pixels puts its handle at 117.5.
  EXPECT_NEAR((*handle(iris, "feather"))[0], 117.5, 1e-4);
  const auto spin = blur_handle_points("spinBlur", json::object(), kBounds);
  EXPECT_NEAR((*handle(spin, "radiusY"))[1], 80, 1e-4);
  const auto turned = blur_handle_points("irisBlur", json{{"angle", 90}}, kBounds);
  EXPECT_NEAR((*handle(turned, "radiusX"))[1], 85, 1e-4) << "rotated 90°: radiusX points down";
  // The field blur's ring can be dragged but is not among these points, which leaves the centre
  // alone. A path with nothing stored still offers its two default ends.
  EXPECT_EQ(blur_handle_points("fieldBlur", json::object(), kBounds).size(), 1u);
  EXPECT_EQ(blur_handle_points("pathBlur", json::object(), kBounds).size(), 2u);
}

TEST(BlurHandles, DragsWriteTheirValues) {
  const CanvasMapping map = identity_map();
  // The position is in document pixels. A negative wanted value means that the key must not be
  // written.
  struct Case {
    const char* kind;
    const char* handle;
    std::array<double, 2> at;
    const char* key;
    double want;
  };
  // The pin's centre is at (100, 50), S = 100.
  const Case cases[] = {
      {"irisBlur", "center", {300, -40}, "centerX", 1.0},  // off the document: clamped
      {"irisBlur", "center", {300, -40}, "centerY", 0.0},
      {"irisBlur", "radiusX", {100, 50}, "radiusX", 0.01},
      {"irisBlur", "radiusX", {160, 90}, "radiusX", 0.6},
      {"irisBlur", "radiusY", {100, 1000}, "radiusY", 1.0},
      {"irisBlur", "feather", {50, 50}, "feather", 0.0},  // past the centre
      {"irisBlur", "feather", {114, 50}, "feather", 0.4},
      {"tiltShift", "focus", {100, 5000}, "focus", 1.0},
      {"tiltShift", "transition", {100, 52}, "transition", 0.01},
      {"tiltShift", "rotate", {100, 10}, "angle", 90.0},
      {"tiltShift", "rotate", {60, 50}, "angle", 0.0},
      {"tiltShift", "rotate", {60, 90}, "angle", 45.0},
      {"fieldBlur", "ring", {100, 0}, "blur", 0.0},  // the top of the ring
      {"fieldBlur", "ring", {160, 50}, "blur", 50.0},
      {"spinBlur", "ring", {100, 120}, "blurAngle", 180.0},
      {"tiltShift", "radiusX", {160, 50}, "radiusX", -1},  // no such handle: nothing written
      {"pathBlur", "p0", {20, 10}, "startX", 0.1},
      {"pathBlur", "p1", {400, 10}, "endX", 1.0},
  };
  // With the default radiusX of 35 pixels, a feather drag to x 114 gives 14 / 35 = 0.4. A
  // transition drag to 2 pixels from the centre falls inside the 10-pixel focus and stops at the
  // minimum of 0.01. Rotation folds by half turns, so a pointer left of the centre reads 0 and not
  // 180. The ring reads the direction from the centre, so the pointer may be 60 or 70 pixels out.
  for (const Case& c : cases) {
    // Starting from empty fields makes the defaults apply, and no case sees what another one
    // wrote.
    json p = json::object();
    const auto screen = map.doc_to_screen(c.at[0], c.at[1]);
    drag_blur_handle(c.kind, p, kBounds, c.handle, c.at,
                     {static_cast<float>(screen[0]), static_cast<float>(screen[1])}, map);
    if (c.want < 0)
      EXPECT_FALSE(p.contains(c.key)) << c.kind << " " << c.handle;
    else
      EXPECT_NEAR(p.value(c.key, -99.0), c.want, 1e-9) << c.kind << " " << c.handle << " " << p;
  }
  json p = {{"centerX", 0.5}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only x is not a number, yet y is not written either: the position is refused as a whole.
  drag_blur_handle("irisBlur", p, kBounds, "center", {nan, 3}, {0, 0}, map);
  EXPECT_EQ(p, (json{{"centerX", 0.5}})) << "a pointer that is no number moves nothing";
}

TEST(BlurHandles, AnInteriorPathPointFollowsItsDrag) {
  json p = {{"paths", json::array({{{"points", json::array({json::array({0.1, 0.1}), json::array({0.5, 0.5}),
                                                            json::array({0.9, 0.9})})}}})}};
  // With three stored points p1 is the middle one, not the end as in a path of two. It is written
  // straight into the list, as 40 / 200 and 20 / 100.
  drag_blur_handle("pathBlur", p, kBounds, "p1", {40, 20}, {40, 20}, identity_map());
  EXPECT_EQ(p["paths"][0]["points"][1], (json::array({0.2, 0.2})));
  drag_blur_handle("pathBlur", p, kBounds, "p7", {40, 20}, {40, 20}, identity_map());
  EXPECT_EQ(p["paths"][0]["points"].size(), 3u) << "a point that does not exist changes nothing";
}

TEST(BlurOverlay, TiltShiftLinesIrisEllipsesAndTheRingFollowTheView) {
  CanvasMapping map = identity_map();
  OverlayShapes out;
  const json tilt = json::object();
  paint_blur_overlay("tiltShift", tilt, kBounds, map, blur_handle_points("tiltShift", tilt, kBounds), "", "",
                     out);
  // The sharp band's edges 10 px above and below the centre, solid, each a shadow and a white stroke
  // right across the canvas.
  size_t band = 0, dashes = 0;
  // Counting the white strokes alone takes each line once, since its dark shadow has another
  // colour.
  for (const OverlayShape& sh : out)
    if (sh.kind == OverlayShape::Kind::Line && sh.colour == Rgba8{255, 255, 255, 255}) {
      const bool level = std::abs(sh.points[0][1] - sh.points[1][1]) < 1e-3f;
      EXPECT_TRUE(level) << "angle 0: horizontal";
      // The edges lie at y 40 and 60, and each is longer than 400 pixels on a canvas 200 wide.
      if (std::abs(std::abs(sh.points[0][1] - 50) - 10) < 1e-3f && sh.points[1][0] - sh.points[0][0] > 400)
        ++band;
      // The transition ends at y 25 and 75. A dashed line arrives as many short strokes, hence a
      // count well above two.
      if (std::abs(std::abs(sh.points[0][1] - 50) - 25) < 1e-3f) ++dashes;
    }
  EXPECT_EQ(band, 2u);
  EXPECT_GT(dashes, 20u) << "the transition's ends dashed";
  for (const OverlayShape& sh : out)
    EXPECT_FALSE(sh.kind == OverlayShape::Kind::Circle && sh.radius == 30)
        << "tilt-shift has no strength ring";

  // An ellipse is recognised by its 73 points. If it were drawn with another number of segments,
  // this would find none and return 0.
  const auto widest = [](const OverlayShapes& shapes) {
    float w = 0;
    for (const OverlayShape& sh : shapes)
      if (sh.kind == OverlayShape::Kind::Polyline && sh.points.size() == 73)
        for (const auto& p : sh.points) w = std::max(w, p[0]);
    return w;
  };
  const json iris = json::object();
  paint_blur_overlay("irisBlur", iris, kBounds, map, blur_handle_points("irisBlur", iris, kBounds), "", "",
                     out);
  EXPECT_NEAR(widest(out), 135, 0.01) << "radiusX 0.35 of S = 100";
  map.zoom = 2;
  paint_blur_overlay("irisBlur", iris, kBounds, map, blur_handle_points("irisBlur", iris, kBounds), "", "",
                     out);
  // The centre stays at x 100 and the 35 pixels of radius become 70 on screen.
  EXPECT_NEAR(widest(out), 170, 0.01) << "twice the zoom, twice the radius on screen";
  size_t ring = 0;
  for (const OverlayShape& sh : out)
    if (sh.kind == OverlayShape::Kind::Circle && sh.radius == 30) ++ring;
  // The two circles are the shadow and the white stroke. Painting has to replace what the list
  // held, or the rings of the earlier iris paint would be counted as well.
  EXPECT_EQ(ring, 2u) << "the strength ring keeps its 30 points";
}

// Plays canvas frames against one open filter dialog on a painted document. The frames share the
// dialog's fields, where pins and a running drag are kept, so what one frame writes the next one
// reads.
struct Frames {
  std::unique_ptr<AppState> s = testing::painted_editor(200, 100, {0, 0, 8, 8});
  BlurHandlesFrame out;
  CanvasMapping map = identity_map();
  // The button as the previous frame left it.
  bool down = false;

  explicit Frames(std::string_view command) {
    s->dialogs.push_back(OpenDialog{s->next_dialog_id++, DialogKind::Command,
                                    json{{"__command", std::string(command)}, {"__filter", true}}});
  }
  json& fields() { return s->dialogs.back().fields; }
  void frame(P at, bool press_or_hold, bool del = false) {
    BlurHandlesInput in;
    // A press is the change from up to down, so holding the button over several frames counts as
    // one press followed by a drag.
    in.pressed = press_or_hold && !down;
    in.primary_down = press_or_hold;
    in.delete_pressed = del;
    in.pointer = at;
    in.hover = at;
    blur_gallery_handles(*s, in, map, out);
    // Updated after the call, since the press above is worked out from the earlier state.
    down = press_or_hold;
  }
};

TEST(BlurGalleryFrame, IrisPinAtTheCentreDraggedByItsHandles) {
  Frames f("filter.blurGallery.irisBlur");
  // No button is needed: the first frame that finds the dialog stores its default pin.
  f.frame({5, 5}, false);
  ASSERT_TRUE(f.out.active);
  ASSERT_EQ(f.fields()["pins"].size(), 1u) << "the dialog opens with one pin at the centre";
  EXPECT_EQ(f.fields()["pins"][0]["x"], 0.5);
  EXPECT_EQ(f.out.cursor, CanvasCursor::Crosshair);
  EXPECT_FALSE(f.out.shapes.empty());

  f.frame({101, 51}, false);
  EXPECT_EQ(f.out.cursor, CanvasCursor::Grab) << "over the centre handle";
  f.frame({101, 51}, true);
  // The grabbed handle's name is kept in the dialog's fields, which is how the following frames
  // know what to move even when the pointer is far from it.
  EXPECT_EQ(f.fields()[kBlurDragKey], "center");
  // The centre goes to the pointer itself, 60 / 200 = 0.3, without keeping the offset of the first
  // grab.
  f.frame({60, 20}, true);
  EXPECT_NEAR(f.fields()["centerX"].get<double>(), 0.3, 1e-9);
  EXPECT_NEAR(f.fields()["pins"][0]["x"].get<double>(), 0.3, 1e-6)
      << "the stored pin follows in the same frame";
  f.frame({-5000, 90000}, true);  // far off the document
  EXPECT_EQ(f.fields()["centerX"], 0.0);
  EXPECT_EQ(f.fields()["centerY"], 1.0);
  f.frame({-5000, 90000}, false);
  EXPECT_FALSE(f.fields().contains(kBlurDragKey)) << "the release ends the drag";

  // Back to the middle, then the radiusX handle 35 px to the right.
  f.fields()["centerX"] = 0.5;
  f.fields()["centerY"] = 0.5;
  f.frame({135, 50}, true);
  EXPECT_EQ(f.fields()[kBlurDragKey], "radiusX");
  // 60 pixels from the centre over S = 100 gives 0.6.
  f.frame({160, 50}, true);
  f.frame({160, 50}, false);
  EXPECT_NEAR(f.fields()["radiusX"].get<double>(), 0.6, 1e-9);
  EXPECT_NEAR(f.fields()["pins"][0]["radiusX"].get<double>(), 0.6, 1e-6);
  EXPECT_EQ(f.fields()["pins"].size(), 1u) << "a handle drag adds no pin";
}

TEST(BlurGalleryFrame, ClicksAddAndSelectPinsAndDeleteRemovesOne) {
  Frames f("filter.blurGallery.fieldBlur");
  // This one frame both stores the default pin at the centre and adds a second under the pointer,
  // which is why two are expected.
  f.frame({20, 20}, true);  // empty canvas: a new pin that follows the pointer
  f.frame({30, 20}, true);
  f.frame({30, 20}, false);
  ASSERT_EQ(f.fields()["pins"].size(), 2u);
  EXPECT_EQ(f.fields()["__pin"], 1u);
  // The new pin followed the pointer to 30 / 200 = 0.15 within the same press.
  EXPECT_NEAR(f.fields()["pins"][1]["x"].get<double>(), 0.15, 1e-6);
  f.frame({105, 52}, true);  // the first pin, 5 points off: selected, not dragged
  // Pin 1 was selected, so the press on pin 0 merely switched to it. Moving on with the button
  // held must leave it at the centre, unlike a press on the pin already selected.
  f.frame({150, 90}, true);
  f.frame({150, 90}, false);
  EXPECT_EQ(f.fields()["__pin"], 0u);
  EXPECT_EQ(f.fields()["centerX"], 0.5) << "a selecting click starts no drag";
  // Delete acts on the selected pin 0, so the added one moves up to index 0 and its values reach
  // the top level.
  f.frame({100, 50}, false, true);
  EXPECT_EQ(f.fields()["pins"].size(), 1u);
  EXPECT_NEAR(f.fields()["centerX"].get<double>(), 0.15, 1e-6) << "the pin before it is loaded";
}

TEST(BlurGalleryFrame, WithoutADialogNothingIsDrawnOrTaken) {
  // A filter dialog is open here, but its command is outside the blur gallery, so even a press on
  // the canvas writes no pin.
  Frames f("filter.blur.gaussianBlur");
  f.frame({100, 50}, true);
  EXPECT_FALSE(f.out.active);
  EXPECT_FALSE(f.out.took_pointer);
  EXPECT_TRUE(f.out.shapes.empty());
  EXPECT_FALSE(f.fields().contains("pins"));
}

}  // namespace
}  // namespace qv::ui::blur_handles_test
