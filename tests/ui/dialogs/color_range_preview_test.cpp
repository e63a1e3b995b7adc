// The Color Range preview over an editor: the proxy's reduction, the samples brought onto the proxy,
// the selection the command makes on the throw-away engine, when it is made again (and when not, after
// a failure among others), a click's sample, and the dialog's parameters and fields.
#include "ui/dialogs/color_range/color_range_preview.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "edit/color/proof_setup.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::color_range_preview_test {
namespace {

using json = nlohmann::json;
using testing::BareFrames;

// The factor is the longer edge divided by 200, rounded up: 201 gives 2, 1001 gives 6. An empty
// document still gets 1, so the factor can serve as a divisor.
TEST(ColorRangeFactor, KeepsTheLongerEdgeWithin200) {
  struct Case {
    uint32_t w, h, factor;
  };
  // The last case guards the rounding up: 4294967295 / 200 is 21474836.475, so 21474837, while
  // adding 199 first in 32 bits would wrap round to 198 and give 0.
  for (const Case& c : {Case{200, 200, 1}, Case{201, 10, 2}, Case{1000, 300, 5}, Case{1000, 1000, 5},
                        Case{0, 0, 1}, Case{1, 1, 1}, Case{10, 1001, 6}, Case{UINT32_MAX, 1, 21474837}})
    EXPECT_EQ(color_range_factor(c.w, c.h), c.factor) << c.w << " x " << c.h;
}

// A sample is divided by the factor, rounded down and then held inside the proxy. Entries that are
// not two numbers pass through in their place, so the positions in the list stay the same.
TEST(ProxyColorRangeParams, SamplesLandOnTheProxyPixelThatHoldsThem) {
  const json in = {{"select", "sampledColors"},
                   {"points", json::array({json::array({1000, 250}), json::array({2, 2}), json::array({-7.5, 1e300}),
                                           json::array({1, 2, 3}), "x", json::array({1, "a"})})},
                   {"subtractPoints", json::array({json::array({4.9, 5})})},
                   {"fuzziness", 40}};
  // 1000 × 300 at factor 5: a 200 × 60 proxy.
  const json out = proxy_color_range_params(in, 5, 200, 60);
  // 1000 / 5 is 200, one past the last column, so it is held at 199; 250 / 5 is row 50 and needs
  // no clamping.
  EXPECT_EQ(out["points"][0], json::array({199.0, 50.0}));
  EXPECT_EQ(out["points"][1], json::array({0.0, 0.0}));
  // 1e300 fits no integer type, so the clamp has to come before any conversion to one.
  EXPECT_EQ(out["points"][2], json::array({0.0, 59.0}));
  EXPECT_EQ(out["points"][3], in["points"][3]) << "not a pair: unchanged";
  EXPECT_EQ(out["points"][4], "x");
  EXPECT_EQ(out["points"][5], in["points"][5]);
  // 4.9 / 5 is 0.98 and belongs to pixel 0, while 5 / 5 is the first of pixel 1: rounding to the
  // nearest would put both on 1.
  EXPECT_EQ(out["subtractPoints"][0], json::array({0.0, 1.0}));
  EXPECT_EQ(out["fuzziness"], 40);
  // Parameters that are no object have no keys to look up, so they come back in the kind they had.
  EXPECT_TRUE(proxy_color_range_params(json::array({1, 2}), 5, 10, 10).is_array());
  // An empty proxy keeps every sample at 0.
  EXPECT_EQ(proxy_color_range_params(in, 5, 0, 0)["points"][0], json::array({0.0, 0.0}));
}

// Values are clamped to 0..1 before scaling, so 2 becomes 255 and -1 becomes 0. NaN must be caught
// as well, since turning it into a byte is undefined; it counts as unselected.
TEST(ColorRangeMaskBytes, GreyPerPixelOrTheCountsError) {
  const std::vector<float> v = {0, 0.5f, 1, 2, -1, std::numeric_limits<float>::quiet_NaN()};
  // 0.5 × 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(color_range_mask_bytes(v, 6), (std::vector<uint8_t>{0, 128, 255, 255, 0, 0}));
  // A count that differs from the expected one gives an error instead of a mask, since a mask of
  // the wrong length would be read with the wrong rows.
  const auto wrong = color_range_mask_bytes(v, 7);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "the selection preview has 6 pixels, expected 7");
}

// The fields are changed step by step on one object, so each check also shows that values left
// over from an earlier mode do not reach the parameters of the next.
TEST(ColorRangeParams, TheModeTakesWhatItNeedsAndBadNumbersTheirDefaults) {
  json f = color_range_opening_fields();
  EXPECT_EQ(color_range_params(f), (json{{"select", "sampledColors"}, {"invert", false}, {"points", json::array()},
                                         {"subtractPoints", json::array()}, {"fuzziness", 40.0}, {"localized", false}}));
  f["select"] = "midtones";
  // The low level now lies above the high one, which still has its opening value of 150.
  f["midtonesLow"] = 200;
  f["toneFuzziness"] = std::numeric_limits<double>::quiet_NaN();
  const json mid = color_range_params(f);
  EXPECT_EQ(mid["tonalRange"], json::array({150.0, 200.0})) << "the two levels come in order";
  // The tonal modes send toneFuzziness under the key "fuzziness"; the NaN gives way to that
  // field's own default of 20, not the 40 of the sampled colours.
  EXPECT_EQ(mid["fuzziness"], 20.0);
  f["select"] = "reds";
  f["points"] = "not a list";
  // A colour family sends neither fuzziness nor localized, and a "points" that is no list is
  // replaced by an empty one.
  EXPECT_EQ(color_range_params(f), (json{{"select", "reds"}, {"invert", false}, {"points", json::array()},
                                         {"subtractPoints", json::array()}}));
  EXPECT_EQ(color_range_params(json(3))["select"], "sampledColors");
  // Localized clusters need a sample to grow from: without one the box sends nothing the command
  // would refuse, with one it sends the range.
  json local = color_range_opening_fields();
  local["localized"] = true;
  local["range"] = 25;
  EXPECT_EQ(color_range_params(local)["localized"], false);
  EXPECT_FALSE(color_range_params(local).contains("range"));
  // A subtracted sample alone is enough to let Localized through.
  local["subtractPoints"] = json::array({json::array({1, 2})});
  EXPECT_EQ(color_range_params(local)["localized"], true);
  EXPECT_EQ(color_range_params(local)["range"], 25.0);
}

// A 1000 × 1000 document: red on the left half, blue on the right.
std::unique_ptr<AppState> red_and_blue() {
  // The fixture paints the left half; the right half is filled on a copy below, because the engine
  // holds its document as const.
  auto s = testing::painted_editor(1000, 1000, {0, 0, 500, 1000}, {1, 0, 0, 1});
  doc::Document d = *s->engine.slots[0].document;
  // This reference points into d, so the fill has to be done before d is moved into the new shared
  // document.
  raster::Surface& px = std::get<raster::Surface>(d.layers[0].content);
  (void)raster::fill_region(px, {500, 0, 1000, 1000}, std::vector<float>{0, 0, 1, 1});
  s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  // The preview notices a changed document by its revision, so replacing the pointer goes with a
  // new number.
  ++s->engine.slots[0].revision;
  return s;
}

// Takes proxy pixels, not document ones, and needs a preview that was already made. The mask is
// stored row by row; at() throws past its end, but an x beyond the width would read the next row
// unnoticed.
uint8_t mask_at(const AppState& s, uint32_t x, uint32_t y) {
  const ColorRangePreview& c = *s.color_range_preview;
  return c.mask.at(uint64_t{y} * c.proxy->width + x);
}

// At factor 5 the proxy column 10 covers document columns 50 to 54, in the red half, and column
// 190 covers 950 to 954, in the blue one.
TEST(ColorRangePreview, RedsIsWhiteOnRedAndTheRealDocumentStaysAsItWas) {
  auto s = red_and_blue();
  // Keeping this pointer makes the later comparison one of identity: an equal copy put in its
  // place would fail too.
  const engine::DocumentPtr before = s->engine.slots[0].document;
  json f = color_range_opening_fields();
  f["select"] = "reds";
  refresh_color_range_preview(*s, f);
  ASSERT_TRUE(s->color_range_preview);
  const ColorRangePreview& c = *s->color_range_preview;
  EXPECT_EQ(c.factor, 5u);
  EXPECT_EQ(c.proxy->width, 200u);
  EXPECT_EQ(c.proxy->height, 200u);
  EXPECT_FALSE(c.error) << *c.error;
  EXPECT_EQ(mask_at(*s, 10, 10), 255);
  EXPECT_EQ(mask_at(*s, 190, 100), 0);
  EXPECT_EQ(s->engine.slots[0].document, before) << "the command ran on the throw-away engine only";
  EXPECT_TRUE(s->engine.slots[0].history.undo.empty());
}

// mask_runs counts how often the command ran for the present proxy. Each refresh is called twice
// where the second call must find nothing to do.
TEST(ColorRangePreview, TheMaskIsMadeAgainOnlyWhenTheParametersOrTheDocumentChange) {
  auto s = red_and_blue();
  json f = color_range_opening_fields();
  f["select"] = "reds";
  refresh_color_range_preview(*s, f);
  refresh_color_range_preview(*s, f);
  EXPECT_EQ(s->color_range_preview->mask_runs, 1u);
  f["select"] = "blues";
  refresh_color_range_preview(*s, f);
  refresh_color_range_preview(*s, f);
  EXPECT_EQ(s->color_range_preview->mask_runs, 2u);
  EXPECT_EQ(mask_at(*s, 190, 100), 255);
  // The image view leaves the mask alone, whatever the parameters do meanwhile.
  f["__view"] = "image";
  f["select"] = "greens";
  refresh_color_range_preview(*s, f);
  EXPECT_EQ(s->color_range_preview->mask_runs, 2u);
  f["__view"] = "selection";
  refresh_color_range_preview(*s, f);
  EXPECT_EQ(s->color_range_preview->mask_runs, 3u) << "back in the selection view: the current parameters";
  // An edit of the document makes a new proxy, and so a new mask.
  ++s->engine.slots[0].revision;
  refresh_color_range_preview(*s, f);
  // The count starts again at 1 because it belongs to the cache made with the new proxy; it does
  // not go on to 4.
  EXPECT_EQ(s->color_range_preview->mask_runs, 1u);
}

// The failed parameters are remembered like good ones, so a refresh in every frame does not run
// the refused command again. The mask still has its full size, filled with 0, and can be read as
// usual.
TEST(ColorRangePreview, AFailureShowsBlackWithItsTextAndIsNotRetriedEveryFrame) {
  auto s = red_and_blue();
  json f = color_range_opening_fields();
  f["select"] = "purples";
  refresh_color_range_preview(*s, f);
  ASSERT_TRUE(s->color_range_preview->error);
  EXPECT_NE(s->color_range_preview->error->find("unknown select"), std::string::npos) << *s->color_range_preview->error;
  EXPECT_EQ(mask_at(*s, 10, 10), 0);
  for (int i = 0; i < 3; ++i) refresh_color_range_preview(*s, f);
  EXPECT_EQ(s->color_range_preview->mask_runs, 1u);
  f["select"] = "reds";
  refresh_color_range_preview(*s, f);
  EXPECT_FALSE(s->color_range_preview->error) << "a success clears the error";
  // A document of another size than its proxy is no failure of the preview: each proxy is its own size.
}

// The document is 100 × 100, so the factor is 1 and the proxy pixel (50, 50) is the document's
// own.
TEST(ColorRangePreview, OutOfGamutInvertedShowsTheInGamutPixelsWhite) {
  auto s = testing::painted_editor(100, 100, {0, 0, 100, 100}, {0.5f, 0.5f, 0.5f, 1});
  // The document's proof record, with the default printing profile, as the proof commands make it.
  (void)edit::proof_setup_entry(s->engine, s->engine.slots[0].document->id);
  json f = color_range_opening_fields();
  f["select"] = "outOfGamut";
  refresh_color_range_preview(*s, f);
  ASSERT_FALSE(s->color_range_preview->error) << *s->color_range_preview->error;
  EXPECT_EQ(mask_at(*s, 50, 50), 0) << "mid grey is inside any printing gamut";
  f["invert"] = true;
  refresh_color_range_preview(*s, f);
  EXPECT_EQ(mask_at(*s, 50, 50), 255);
}

// The preview in a bare window over the editor's state.
struct PreviewFrames {
  // The editor state stays null until the test sets it, which has to happen before the first draw.
  BareFrames h{ImVec2(400, 400)};
  std::unique_ptr<AppState> s;
  json fields = color_range_opening_fields();
  void draw() {
    // The flags are worked out from the fields in each frame, so a "select" changed by a test
    // counts from the next draw.
    color_range_preview(*s, fields, color_range_mode_flags(&fields), {14, 14, 15, 255}, {52, 52, 57, 255},
                        {96, 96, 104, 255});
  }
  // Shift is held during the click's frames and let go afterwards, so it does not leak into the
  // next click.
  void click(ImVec2 at, bool shift = false) {
    ImGui::GetIO().KeyShift = shift;
    h.click(at, [&] { draw(); });
    ImGui::GetIO().KeyShift = false;
  }
};

// A proxy pixel p stands for the document pixels 5p to 5p + 4 and the sample is the middle one:
// pixel 10 gives 10 × 5 + 2 = 52, pixel 0 gives 2.
TEST(ColorRangePreviewBody, AClickInSampledColorsSamplesTheMiddleOfTheProxyPixelsBlock) {
  PreviewFrames f;
  f.s = red_and_blue();
  // One frame with the pointer far outside notes where the parts lie; the clicks are aimed from
  // those rectangles.
  f.h.frame(-50, -50, false, [&] { f.draw(); });
  const RectF square = BareFrames::rect("qv-color-range-preview"), image = BareFrames::rect("qv-color-range-image");
  EXPECT_FLOAT_EQ(square.x1 - square.x0, kColorRangeSquare);
  EXPECT_FLOAT_EQ(image.x1 - image.x0, 200);  // 200 × 200 proxy, one point per pixel
  f.click(ImVec2(image.x0 + 10.5f, image.y0 + 10.5f));
  EXPECT_EQ(f.fields["points"], json::array({json::array({52.0, 52.0})}));
  f.click(ImVec2(image.x0 + 0.5f, image.y0 + 0.5f), true);
  EXPECT_EQ(f.fields["points"], json::array({json::array({52.0, 52.0}), json::array({2.0, 2.0})})) << "Shift appends";
  // Outside Sampled Colors a click samples nothing.
  f.fields["select"] = "reds";
  f.click(ImVec2(image.x0 + 100, image.y0 + 100));
  EXPECT_EQ(f.fields["points"].size(), 2u);
}

// The proxy is 200 × 60 in a square 200 high, which leaves bands of (200 - 60) / 2 = 70 above and
// below.
TEST(ColorRangePreviewBody, AWideDocumentIsLetterboxedAndTheBandTakesNoSample) {
  PreviewFrames f;
  f.s = testing::painted_editor(1000, 300, {0, 0, 10, 10});
  f.h.frame(-50, -50, false, [&] { f.draw(); });
  const RectF square = BareFrames::rect("qv-color-range-preview"), image = BareFrames::rect("qv-color-range-image");
  EXPECT_FLOAT_EQ(image.x1 - image.x0, 200);
  EXPECT_FLOAT_EQ(image.y1 - image.y0, 60);
  EXPECT_FLOAT_EQ(image.y0 - square.y0, 70) << "centred vertically";
  f.click(ImVec2(square.x0 + 100, square.y0 + 20));
  EXPECT_TRUE(f.fields["points"].empty());
  // The last proxy pixel is (199, 59), so the sample is 199 × 5 + 2 = 997 and 59 × 5 + 2 = 297,
  // inside the document.
  f.click(ImVec2(image.x1 - 0.5f, image.y1 - 0.5f));
  EXPECT_EQ(f.fields["points"], json::array({json::array({997.0, 297.0})}));
}

TEST(ColorRangePreviewBody, WithoutADocumentOnlyTheSquareShows) {
  PreviewFrames f;
  f.s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  f.h.frame(-50, -50, false, [&] { f.draw(); });
  EXPECT_GT(BareFrames::rect("qv-color-range-preview").x1, 0);
  // A part that was not drawn has an all-zero rectangle.
  EXPECT_EQ(BareFrames::rect("qv-color-range-image").x1, 0);
  EXPECT_FALSE(f.s->color_range_preview);
}

TEST(ColorRangeDialog, TheMenuOpensItAndOkSelectsOnTheDocument) {
  auto s = red_and_blue();
  const auto opened = s->hooks.run_menu(*s, "select.colorRange", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(s->dialogs.size(), 1u);
  OpenDialog& d = s->dialogs.back();
  EXPECT_TRUE(is_color_range_dialog(d.fields));
  EXPECT_EQ(d.fields["__view"], "selection");
  d.fields["select"] = "reds";
  // No frame is drawn here, so the preview is made by hand to give the submit a cache to empty.
  refresh_color_range_preview(*s, d.fields);
  ASSERT_TRUE(s->color_range_preview);
  const size_t steps = s->engine.slots[0].history.undo.size();
  // d refers to an entry of the dialog list, which the submit empties, so it must not be used
  // after this call.
  const auto done = submit_dialog(*s, d.id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(s->color_range_preview) << "submitting empties the cache";
  EXPECT_TRUE(s->dialogs.empty());
  const doc::Document& after = *s->engine.slots[0].document;
  ASSERT_TRUE(after.selection);
  std::array<float, 1> on{}, off{};
  // The selection is read in document pixels: column 100 is in the red half, 900 in the blue one.
  raster::sample_pixel(*after.selection, 100, 500, on);
  raster::sample_pixel(*after.selection, 900, 500, off);
  EXPECT_GT(on[0], 0.99f);
  EXPECT_LT(off[0], 0.01f);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1);
}

// Modifiers are looked at before the tool; without any, "__tool" decides. The steps build on one
// another, so the list sizes depend on their order.
TEST(AddColorRangeSample, TheModifiersAndTheToolChooseTheList) {
  auto s = testing::painted_editor(100, 50, {0, 0, 1, 1});
  json f = color_range_opening_fields();
  add_color_range_sample(*s, f, {500, -3}, {});
  EXPECT_EQ(f["points"], json::array({json::array({99.0, 0.0})})) << "clamped to the document";
  add_color_range_sample(*s, f, {1, 1}, KeyMods{.alt = true});
  EXPECT_EQ(f["subtractPoints"], json::array({json::array({1.0, 1.0})}));
  add_color_range_sample(*s, f, {2, 2}, KeyMods{.alt = true, .shift = true});
  EXPECT_EQ(f["points"].size(), 2u) << "Shift wins over Alt";
  f["__tool"] = "subtract";
  add_color_range_sample(*s, f, {3, 3}, {});
  EXPECT_EQ(f["subtractPoints"].size(), 2u);
  f["__tool"] = "sample";
  add_color_range_sample(*s, f, {4, 4}, {});
  // The sample tool starts over: the new sample replaces the added ones and clears the subtracted
  // ones too.
  EXPECT_EQ(f["points"], json::array({json::array({4.0, 4.0})}));
  EXPECT_TRUE(f["subtractPoints"].empty());
}

}  // namespace
}  // namespace qv::ui::color_range_preview_test
