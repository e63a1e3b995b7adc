// The Image Size and Canvas Size dialogs: their starting field map, the unit conversions both ways, the
// byte-size readout, the rows' write-back (Relative, Resample, the anchor grid) and OK, which runs the
// command with the plain keys and adds nothing when the size is the document's own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui::size_dialog_test {
namespace {

using nlohmann::json;

// Press at `from`, drag `dx` points sideways in four steps and let go: a numeric field's drag.
template <class F>
void drag(testing::BareFrames& bare, ImVec2 from, float dx, F&& body) {
  // The first frame hovers with the button up, so the next one is seen as a press going down on
  // the field. The last frame lets go at the end point, which keeps the release from adding
  // movement of its own.
  bare.frame(from, false, body);
  bare.frame(from, true, body);
  // The pointer moves a quarter of `dx` per frame and never changes height: with `dx` = -2000 it
  // stands at -500, -1000, -1500 and -2000 from the start.
  for (int i = 1; i <= 4; ++i) bare.frame(ImVec2(from.x + dx * static_cast<float>(i) / 4, from.y), true, body);
  bare.frame(ImVec2(from.x + dx, from.y), false, body);
}

// An application state with the full command catalogue, default platform services and no document
// until add_doc is called. Background jobs are off, and the tests read the document straight after
// a submit without waiting.
struct Fixture {
  std::unique_ptr<AppState> s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  Fixture() { s->background_jobs = false; }
  // Adds a document at 300 dpi with one layer. The views are synced after the engine has taken the
  // document over, because the engine and the UI state are separate and the dialogs are opened on
  // the UI side.
  void add_doc(uint32_t w, uint32_t h, raster::PixelFormat format = doc::testing::rgba8()) {
    doc::Document d = doc::new_document("Size", w, h, format.mode, format.sample);
    d.resolution_dpi = 300;
    d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(format)));
    engine::add_document(s->engine, std::move(d));
    sync_document_views(*s);
  }
  // Needs a document: it dereferences the optional active id unchecked, so call it after add_doc.
  // The reference leads into the engine, so the tests call slot() afresh after each command
  // instead of keeping it.
  const engine::DocumentSlot& slot() const { return s->engine.slots.at(*s->engine.active_document); }
};

TEST(SizeDialog, OpensWithTheDocumentsSizeAndThePreferences) {
  Fixture f;
  EXPECT_FALSE(open_size_dialog(*f.s, "image.imageSize").first) << "no document, no dialog";
  EXPECT_TRUE(f.s->dialogs.empty());
  f.add_doc(3000, 2000, {raster::ColorMode::Rgb, raster::SampleType::U8, false});
  // Both preferences are set before the dialog opens because its field map is filled at that
  // moment. The ruler unit arrives as "cm" and BicubicSharper as the method name "lanczos".
  f.s->engine.preferences.units_and_rulers.rulers = prefs::Units::Cm;
  f.s->engine.preferences.general.image_interpolation = prefs::ImageInterpolation::BicubicSharper;

  const auto [opened, id] = open_size_dialog(*f.s, "image.imageSize");
  ASSERT_TRUE(opened);
  const json& is = f.s->dialogs.back().fields;
  EXPECT_EQ(f.s->dialogs.back().id, id);
  EXPECT_EQ(is["__sizing"], true);
  EXPECT_EQ(is["__label"], "Image Size\u2026");
  EXPECT_EQ(is["__origW"], 3000);
  EXPECT_EQ(is["__origH"], 2000);
  EXPECT_EQ(is["__origRes"], 300.0);
  // Three channels of one byte each; an alpha channel would make it 4.
  EXPECT_EQ(is["__bytesPerPixel"], 3) << "8-bit RGB without alpha";
  EXPECT_EQ(is["__unit"], "cm");
  EXPECT_EQ(is["resample"], "lanczos");
  EXPECT_EQ(is["__constrain"], true);
  EXPECT_FALSE(is.contains("anchor"));

  ASSERT_TRUE(open_size_dialog(*f.s, "image.canvasSize").first);
  // Read from back() again, since the canvas dialog is now the last one. Its keys with two leading
  // underscores are the dialog's own state: they are absent from the parameters expected below,
  // which hold the plain keys alone.
  const json& cs = f.s->dialogs.back().fields;
  EXPECT_EQ(cs["__label"], "Canvas Size\u2026");
  EXPECT_FALSE(cs.contains("resolution"));
  // What an untouched Canvas Size would send.
  EXPECT_EQ(dialog_params_from_fields(cs), (json{{"width", 3000}, {"height", 2000}, {"relative", false},
                                                 {"anchor", "center"}, {"extensionColor", "background"}}));
}

TEST(SizeDialog, UnitsConvertTheSameWayBothWays) {
  // One row checks both directions. `resolution` is in pixels per inch and matters to the physical
  // units; `base` is the old size in pixels and matters to percent.
  struct Case {
    const char* unit;
    double pixels, resolution, base, shown;
  };
  // Physical units go through inches: 300 px at 300 is 1 inch, so 2.54 cm, 72 pt or 6 picas.
  // Percent is a share of the old size, 400 of 800 being 50. A unit that isn't known, such as
  // "furlong", passes the pixels through unchanged.
  const Case cases[] = {
      {"px", 1234, 300, 800, 1234},     {"in", 3000, 300, 0, 10},      {"cm", 300, 300, 0, 2.54},
      {"mm", 300, 300, 0, 25.4},        {"pt", 300, 300, 0, 72},       {"pica", 300, 300, 0, 6},
      {"percent", 400, 72, 800, 50},    {"percent", 200, 72, 800, 25}, {"furlong", 55, 300, 800, 55},
      // No resolution and no old size: both directions count them as 1, so an edit never becomes 0.
      {"in", 2, 0, 0, 2},               {"percent", 3, 72, 0, 300},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(size_shown_value(c.unit, c.pixels, c.resolution, c.base), c.shown, 1e-5) << c.unit << " " << c.pixels;
    EXPECT_NEAR(size_pixels_from_shown(c.unit, c.shown, c.resolution, c.base), c.pixels, 1e-4) << c.unit << " " << c.shown;
  }
  // 2.501 inches at 300 is 750.3 pixels, and the fraction must survive the conversion.
  EXPECT_NEAR(size_pixels_from_shown("in", 2.501, 300, 0), 750.3, 1e-6) << "no rounding outside Pixels";
}

TEST(SizeDialog, ByteSizeText) {
  // Units step by 1024. 24,000,000 bytes over 1,048,576 is 22.89, shown as 22.9M. One byte short
  // of a megabyte still counts in K and rounds up to 1024K. Zero, negative and NaN sizes all end
  // at the 1K floor, so the readout never shows 0K.
  const std::pair<double, const char*> cases[] = {
      {3000.0 * 2000 * 4, "22.9M"}, {3000.0 * 2000 * 3, "17.2M"}, {100, "1K"},        {0, "1K"},
      {-5, "1K"},                   {1048575, "1024K"},          {1048576, "1.0M"},   {1073741824, "1.00G"},
      {std::nan(""), "1K"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

TEST(SizeDialog, AnchorNamesAndArrows) {
  // Cells are numbered row by row from the top left, 0 to 8. An unknown name, including one in the
  // wrong case, falls back to the centre cell, 4.
  EXPECT_EQ(anchor_index("topLeft"), 0u);
  EXPECT_EQ(anchor_index("bottomRight"), 8u);
  EXPECT_EQ(anchor_index("middle"), 4u);
  EXPECT_EQ(anchor_index("TopLeft"), 4u);
  // Centre anchor, canvas narrower and taller: horizontal components point in, vertical ones out.
  const auto left = anchor_arrow_direction(3, 4, true, false), below = anchor_arrow_direction(7, 4, true, false);
  // The lines below dereference these optionals, so the test has to stop here if either is empty.
  ASSERT_TRUE(left && below);
  EXPECT_FLOAT_EQ((*left)[0], 1.0f);
  EXPECT_FLOAT_EQ((*below)[1], 1.0f);
  // Cell 0 lies up and to the left of the anchor, so it mixes both rules: x points right, inwards,
  // and y points up, outwards. The diagonal is scaled to length 1, which keeps it as long as the
  // straight arrows.
  const auto corner = anchor_arrow_direction(0, 4, true, false);
  ASSERT_TRUE(corner);
  EXPECT_GT((*corner)[0], 0.0f);
  EXPECT_LT((*corner)[1], 0.0f);
  EXPECT_NEAR(std::hypot((*corner)[0], (*corner)[1]), 1.0, 1e-6);
  EXPECT_FALSE(anchor_arrow_direction(4, 4, false, false)) << "the anchor has its dot";
  EXPECT_FALSE(anchor_arrow_direction(2, 0, false, false)) << "not a neighbour";
  // Cell 3 is row 1, column 0 and cell 2 is row 0, column 2. Their indices differ by one, so a
  // test on index distance alone would wrongly call them neighbours.
  EXPECT_FALSE(anchor_arrow_direction(3, 2, false, false)) << "a row apart and two columns";
}

TEST(SizeDialog, RelativeKeepsTheCanvasSizeAcrossTheSwitch) {
  testing::BareFrames bare(ImVec2(500, 500));
  json fields = {{"__sizing", true}, {"__command", "image.canvasSize"}, {"__origW", 1000}, {"__origH", 800},
                 {"width", 1200}, {"height", 800}, {"relative", false}};
  const auto body = [&] { size_dialog_body(fields); };
  // One frame has to be drawn first, because the rectangles looked up by name come from drawing
  // the body.
  bare.frame(0, 0, false, body);
  const ImVec2 box = testing::BareFrames::middle(testing::BareFrames::rect("qv-size-relative"));
  bare.click(box, body);
  EXPECT_EQ(fields["relative"], true);
  // In relative mode the fields hold the difference from the old size: 1200 - 1000 = 200 and 800 -
  // 800 = 0. Switching back adds the old size again, which gives 1200 by 800.
  EXPECT_EQ(fields["width"], 200);
  EXPECT_EQ(fields["height"], 0);
  bare.click(box, body);
  EXPECT_EQ(fields["relative"], false);
  EXPECT_EQ(fields["width"], 1200);
  EXPECT_EQ(fields["height"], 800);
}

TEST(SizeDialog, AnAnchorClickStoresItsCellsName) {
  testing::BareFrames bare(ImVec2(500, 500));
  json fields = {{"__sizing", true}, {"__command", "image.canvasSize"}, {"__origW", 800}, {"__origH", 600},
                 {"width", 900}, {"height", 600}, {"anchor", "middle"}};
  const auto body = [&] { size_dialog_body(fields); };
  bare.frame(0, 0, false, body);
  const RectF cell = testing::BareFrames::rect("qv-anchor.0");
  EXPECT_FLOAT_EQ(cell.x1 - cell.x0, 22.0f);
  bare.click(testing::BareFrames::middle(cell), body);
  EXPECT_EQ(fields["anchor"], "topLeft");
  bare.click(testing::BareFrames::middle(testing::BareFrames::rect("qv-anchor.8")), body);
  EXPECT_EQ(fields["anchor"], "bottomRight");
}

TEST(SizeDialog, ResampleOffPutsTheSizeBackAndOnAlwaysChoosesBicubic) {
  testing::BareFrames bare(ImVec2(500, 500));
  json fields = {{"__sizing", true}, {"__command", "image.imageSize"}, {"__origW", 4000}, {"__origH", 3000},
                 {"width", 1000}, {"height", 750}, {"resample", "lanczos"}, {"resolution", 300}};
  const auto body = [&] { size_dialog_body(fields); };
  bare.frame(0, 0, false, body);
  // A right edge of 0 is how the test recognises a rectangle that was not drawn.
  EXPECT_FALSE(testing::BareFrames::rect("qv-is-resample").x1 == 0) << "the method box shows while resampling";
  const ImVec2 box = testing::BareFrames::middle(testing::BareFrames::rect("qv-size-resample"));
  bare.click(box, body);
  EXPECT_EQ(fields["resample"], "none");
  EXPECT_EQ(fields["width"], 4000);
  EXPECT_EQ(fields["height"], 3000);
  // The click's own frames may still have drawn the method box, so one more frame is needed before
  // checking that it is gone.
  bare.frame(0, 0, false, body);
  EXPECT_EQ(testing::BareFrames::rect("qv-is-resample").x1, 0) << "no method box from the next frame on";
  bare.click(box, body);
  // The earlier "lanczos" is not remembered: switching off overwrote it with "none".
  EXPECT_EQ(fields["resample"], "bicubic");

  // Without resampling a resolution change keeps the pixels: the size goes back to the old one and the
  // resolution never drops under 1.
  fields["resample"] = "none";
  // A width that differs from the old 4000, so that the drag below has something to put back.
  fields["width"] = 10;
  bare.frame(0, 0, false, body);
  const RectF res = testing::BareFrames::rect("qv-size-resolution");
  ASSERT_GT(res.x1, res.x0);
  // Far enough left to push 300 past the lower limit, where it must stop at exactly 1.
  drag(bare, testing::BareFrames::middle(res), -2000, body);
  EXPECT_EQ(fields["width"], 4000);
  EXPECT_EQ(fields["resolution"], 1.0);
}

TEST(SizeDialog, MissingKeysReadAsDefaults) {
  testing::BareFrames bare(ImVec2(500, 500));
  // The maps cover an empty object, values of the wrong type, negative counts, and numbers too
  // large for an integer or not numbers at all. Each must draw without an exception.
  for (json fields : {json::object(), json{{"__sizing", true}, {"width", "wide"}, {"__unit", 7}, {"resample", 3}},
                      json{{"__command", "image.canvasSize"}, {"relative", "yes"}, {"__bytesPerPixel", -4}},
                      json{{"__sizing", true}, {"width", 1e300}, {"height", std::nan("")}, {"__origW", -1e300},
                           {"__bytesPerPixel", 1e300}, {"resolution", 1e300}, {"__unit", "in"}},
                      json{{"__command", "image.canvasSize"}, {"relative", true}, {"width", -1e300}, {"anchor", 5}}}) {
    const json before = fields;
    bare.frame(0, 0, false, [&] { size_dialog_body(fields); });
    // Compared as text because NaN is not equal to itself, so comparing the maps directly would
    // fail even when nothing had changed. Both dumps write it as null.
    EXPECT_EQ(fields.dump(), before.dump()) << "drawing writes nothing of its own";
  }
}

TEST(SizeDialog, MenuRouteOpensTheDialogAndOkRunsOnlyAChange) {
  Fixture f;
  EXPECT_FALSE(run_menu_command(*f.s, "image.imageSize", json::object())) << "no document";
  f.add_doc(800, 600);
  const MenuAnswer opened = run_menu_command(*f.s, "image.imageSize", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE((*opened)["dialog"].is_number_unsigned()) << *opened;
  const uint64_t id = (*opened)["dialog"].get<uint64_t>();
  // Taken before the first OK as the baseline for the undo counts in the rest of the test.
  const size_t steps = f.slot().history.undo.size();
  const uint64_t revision = f.slot().revision;
  ASSERT_TRUE(submit_dialog(*f.s, id));
  EXPECT_TRUE(f.s->dialogs.empty());
  EXPECT_EQ(f.slot().history.undo.size(), steps) << "an untouched OK adds no step";
  EXPECT_EQ(f.slot().revision, revision);

  // A changed size runs the command with the plain keys.
  const auto [again, id2] = open_size_dialog(*f.s, "image.imageSize");
  ASSERT_TRUE(again);
  f.s->dialogs.back().fields["width"] = 400;
  f.s->dialogs.back().fields["height"] = 300;
  const auto done = submit_dialog(*f.s, id2);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(f.slot().document->width, 400u);
  EXPECT_EQ(f.slot().document->height, 300u);
  EXPECT_EQ(f.slot().history.undo.size(), steps + 1);

  // Canvas Size in relative mode with no change adds nothing either; parameters run at once.
  const auto [canvas, id3] = open_size_dialog(*f.s, "image.canvasSize");
  ASSERT_TRUE(canvas);
  // This reference points into the open dialog, which submit_dialog removes, so it must not be
  // used after the submit.
  json& cf = f.s->dialogs.back().fields;
  cf["relative"] = true;
  cf["width"] = 0;
  cf["height"] = 0;
  ASSERT_TRUE(submit_dialog(*f.s, id3));
  EXPECT_EQ(f.slot().history.undo.size(), steps + 1);
  const MenuAnswer direct = run_menu_command(*f.s, "image.canvasSize", {{"width", 500}, {"height", 300}});
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_TRUE(f.s->dialogs.empty()) << "a call with parameters opens no dialog";
  EXPECT_EQ(f.slot().document->width, 500u);
}

// A size chosen in Percent is sent, and so logged and recorded, in percent: replayed on documents of
// other sizes it scales each by the same share rather than giving them the first one's pixels.
TEST(SizeDialog, PercentIsSentAsPercentAndReplaysOnOtherSizes) {
  Fixture f;
  f.add_doc(1200, 900);
  const auto [opened, image] = open_size_dialog(*f.s, "image.imageSize");
  ASSERT_TRUE(opened);
  json& fields = f.s->dialogs.back().fields;
  fields["__unit"] = "percent";
  // The width field stays in pixels whatever unit is shown: 600 of the old 1200 is sent as 50.
  fields["width"] = 600;  // what typing 50 in Percent stores
  fields["height"] = 450;
  ASSERT_TRUE(submit_dialog(*f.s, image));
  ASSERT_EQ(f.slot().document->width, 600u);
  // Copied, because the canvas command appends to the same log and both entries are replayed at
  // the end.
  const engine::CommandLogEntry sized = f.s->engine.command_log.back();
  EXPECT_EQ(sized.id, "image.imageSize");
  EXPECT_EQ(sized.params.value("unit", ""), "percent");
  EXPECT_EQ(sized.params.value("width", 0.0), 50.0);

  const auto [canvas_open, canvas] = open_size_dialog(*f.s, "image.canvasSize");
  ASSERT_TRUE(canvas_open);
  json& cf = f.s->dialogs.back().fields;
  cf["__unit"] = "percent";
  cf["relative"] = true;
  cf["width"] = 60;  // +10 % of 600
  cf["height"] = 0;
  ASSERT_TRUE(submit_dialog(*f.s, canvas));
  ASSERT_EQ(f.slot().document->width, 660u);
  const engine::CommandLogEntry grown = f.s->engine.command_log.back();
  EXPECT_EQ(grown.params.value("width", 0.0), 10.0);
  EXPECT_EQ(grown.params.value("relative", false), true);

  // Worked through for the first size: 1000 by 800 halves to 500 by 400, then 10 % more width
  // gives 550 by 400. The second goes from 900 by 600 to 450 by 300, then 495 by 300.
  for (const auto& [w, h, want_w, want_h] :
       {std::array<uint32_t, 4>{1000, 800, 550, 400}, std::array<uint32_t, 4>{900, 600, 495, 300}}) {
    // A new state for each size, so both steps start from a document of exactly that size.
    Fixture other;
    other.add_doc(w, h);
    for (const engine::CommandLogEntry* step : {&sized, &grown}) {
      const auto r = engine::execute_command_and_wait(other.s->engine, step->id, step->params);
      ASSERT_TRUE(r) << r.error().text();
    }
    EXPECT_EQ(other.slot().document->width, want_w) << w;
    EXPECT_EQ(other.slot().document->height, want_h) << w;
  }
}

}  // namespace
}  // namespace qv::ui::size_dialog_test
