// Lens Correction: the generic profile, the settings reader, the auto scale, the shared layer step
// (targets, locks, backgrounds, selection, history) and the re-render from stored parameters.
#include "commands/correct/lens_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "commands/correct/filter_frame.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::lens_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// The size matches the 64 x 48 document made by `photo`, and `filled_layer` fills exactly this
// rectangle. Changing one of them without the others would alter what the coverage and edge tests
// measure.
constexpr geom::Rect kCanvas{0, 0, 64, 48};

// A failed read is reported and then replaced by default settings, so the calling test carries on
// instead of dereferencing an error. The streamed message is evaluated only on failure, when an
// error exists.
algo::LensSettings settings_of(const json& params, std::optional<algo::ExifInfo> exif = std::nullopt) {
  auto s = parse_lens_settings("filter.lensCorrection", params, kCanvas, exif);
  EXPECT_TRUE(s) << s.error().text();
  return s ? *s : algo::LensSettings{};
}

// Success gives the text "no error", so a case that was wrongly accepted shows up as a plain text
// mismatch. No EXIF data takes part.
std::string error_of(const json& params) {
  auto s = parse_lens_settings("filter.lensCorrection", params, kCanvas, std::nullopt);
  return s ? std::string("no error") : s.error().text();
}

TEST(GenericLensProfile, InterpolatesInTheLogarithmOfTheFocalLength) {
  const algo::LensProfile p35 = generic_lens_profile(35);
  EXPECT_EQ(p35.name, "Generic Lens (35 mm equivalent)");
  EXPECT_DOUBLE_EQ(p35.k1, -0.025);
  EXPECT_DOUBLE_EQ(p35.k2, 0.004);
  EXPECT_DOUBLE_EQ(p35.vig1, -0.28);
  EXPECT_DOUBLE_EQ(p35.vig2, 0.05);
  const algo::LensProfile p20 = generic_lens_profile(20);
  // The expected values are written to seven decimals, and the tolerance of 5e-8 is half a unit in
  // the last of them. The values at 35 mm are compared as exact doubles instead.
  EXPECT_NEAR(p20.k1, -0.0824830, 5e-8);
  EXPECT_NEAR(p20.k2, 0.0178456, 5e-8);
  EXPECT_NEAR(p20.vig1, -0.4339592, 5e-8);
  EXPECT_NEAR(p20.vig2, 0.0979864, 5e-8);
  EXPECT_EQ(p20.p1, 0);
  EXPECT_EQ(p20.ca_red, 0);
  const algo::LensProfile p10 = generic_lens_profile(10);
  // The name carries the focal length that was asked for, here 10, written without trailing zeros.
  EXPECT_EQ(p10.name, "Generic Lens (10 mm equivalent)");
  EXPECT_DOUBLE_EQ(p10.k1, -0.16);
  EXPECT_DOUBLE_EQ(p10.vig2, 0.15);
  const algo::LensProfile p300 = generic_lens_profile(300);
  EXPECT_DOUBLE_EQ(p300.k1, 0.02);
  EXPECT_DOUBLE_EQ(p300.vig1, -0.1);
  EXPECT_EQ(generic_lens_profile(28.5).name, "Generic Lens (28.5 mm equivalent)");
  // The name is also a way to recover the focal length: 28.5 is written into it and must be read
  // back as exactly 28.5. A change to the number format that loses digits breaks this.
  for (double f : {35.0, 28.5, 0.25, 1234.0})
    EXPECT_EQ(generic_profile_focal_length(generic_lens_profile(f).name), f);
  // A name that repeats the prefix still gives its number, 24, and a name of another form falls
  // back to 50.
  EXPECT_EQ(generic_profile_focal_length("Generic Lens (Generic Lens (24 mm equivalent)"), 24);
  EXPECT_EQ(generic_profile_focal_length("Some Lens"), 50);
}

TEST(LensSettingsReader, ProfilesFromExifOrFocalLength) {
  algo::ExifInfo exif;
  // The two EXIF lengths differ so that the profile name shows which was used: the 35 mm
  // equivalent, 27, has to win over the plain 18.
  exif.focal_length = 18;
  exif.focal_length_35mm = 27;
  struct Case {
    json params;
    std::optional<algo::ExifInfo> exif;
    std::optional<std::string> name;
  };
  // With `auto`, EXIF comes before `focalLength`, and with neither there is no profile. With
  // `generic`, EXIF is ignored and a missing `focalLength` means 50. A profile that is not text,
  // or parameters that are not an object, count as no profile instead of an error.
  const Case cases[] = {
      {{{"profile", "auto"}, {"focalLength", 50}}, exif, "Generic Lens (27 mm equivalent)"},
      {{{"profile", "auto"}, {"focalLength", 50}}, std::nullopt, "Generic Lens (50 mm equivalent)"},
      {{{"profile", "auto"}}, std::nullopt, std::nullopt},
      {{{"profile", "generic"}}, exif, "Generic Lens (50 mm equivalent)"},
      {{{"profile", "generic"}, {"focalLength", 16}}, std::nullopt, "Generic Lens (16 mm equivalent)"},
      {{{"profile", "none"}, {"focalLength", 16}}, exif, std::nullopt},
      {{{"profile", 3}}, exif, std::nullopt},
      {json::array(), exif, std::nullopt},
  };
  for (const Case& c : cases) {
    const algo::LensSettings s = settings_of(c.params, c.exif);
    EXPECT_EQ(s.profile ? std::optional(s.profile->name) : std::nullopt, c.name) << c.params.dump();
  }
  // Profile names are case-sensitive, so `Auto` is refused although `auto` is accepted.
  EXPECT_EQ(error_of({{"profile", "Auto"}}),
            "invalid parameters for `filter.lensCorrection`: unknown profile `Auto` (none|auto|generic)");
}

TEST(LensSettingsReader, NumbersEdgesAndStraighten) {
  const algo::LensSettings d = settings_of(json::object());
  EXPECT_EQ(d.scale, 100);
  EXPECT_EQ(d.vignette_midpoint, 50);
  EXPECT_EQ(d.edge.mode, algo::LensEdgeMode::Transparency);
  EXPECT_TRUE(d.correct_ca);
  // Scale is held to 50 to 150, so 10 becomes 50 and 900 becomes 150. Text is not converted: "120"
  // gives the default 100.
  EXPECT_EQ(settings_of({{"scale", 10}}).scale, 50);
  EXPECT_EQ(settings_of({{"scale", 900}}).scale, 150);
  EXPECT_EQ(settings_of({{"scale", "120"}}).scale, 100);
  EXPECT_EQ(settings_of({{"distortion", -250.5}}).distortion, -100);
  // Unlike scale and distortion, the angle is neither clamped nor wrapped, so 720 stays 720 and
  // does not become 0.
  EXPECT_EQ(settings_of({{"angle", 720}}).angle, 720);
  // Numbers past the f64 range arrive as infinities from the text reader: they take the defaults.
  const json huge = json::parse(R"({"angle":1e400,"scale":-1e400,"straighten":[[0,0],[1e400,5]]})", nullptr, false);
  // Exceptions are off for this parse, so a parser that rejects out-of-range numbers hands back a
  // discarded value. The checks run only when the text was read.
  if (!huge.is_discarded()) {
    EXPECT_EQ(error_of(huge), "invalid parameters for `filter.lensCorrection`: `straighten` is [[x0,y0],[x1,y1]]");
    // An infinite coordinate makes the whole read fail, while an infinite angle or scale falls
    // back to its default. The line has to be removed before the other two can be seen.
    json no_line = huge;
    no_line.erase("straighten");
    EXPECT_EQ(settings_of(no_line).angle, 0);
    EXPECT_EQ(settings_of(no_line).scale, 100);
  }
  EXPECT_FALSE(settings_of({{"correctCA", false}}).correct_ca);
  // Only a boolean changes this switch: the number 0 is not taken as false, so the default of true
  // stands.
  EXPECT_TRUE(settings_of({{"correctCA", 0}}).correct_ca);

  struct EdgeCase {
    json edge;
    algo::LensEdgeMode mode;
    std::array<float, 4> color;
  };
  // Both spellings select edge extension, and an edge that is not text falls back to transparency.
  // The colour stays opaque black in each of these cases except `white`, even where the mode does
  // not fill.
  const EdgeCase edges[] = {
      {"extension", algo::LensEdgeMode::EdgeExtension, {0, 0, 0, 1}},
      {"edgeExtension", algo::LensEdgeMode::EdgeExtension, {0, 0, 0, 1}},
      {3, algo::LensEdgeMode::Transparency, {0, 0, 0, 1}},
      {"white", algo::LensEdgeMode::FillColor, {1, 1, 1, 1}},
      {"black", algo::LensEdgeMode::FillColor, {0, 0, 0, 1}},
  };
  for (const EdgeCase& c : edges) {
    const algo::LensSettings s = settings_of({{"edge", c.edge}});
    EXPECT_EQ(s.edge.mode, c.mode) << c.edge.dump();
    EXPECT_EQ(s.edge.color, c.color) << c.edge.dump();
  }
  // The hex colour is read only as far as red, green and blue, scaled from 0-255 to 0-1, and alpha
  // is 1: `#ff0000` gives 1, 0, 0, 1.
  EXPECT_EQ(settings_of({{"edge", "color"}, {"edgeColor", "#ff0000"}}).edge.color, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(error_of({{"edge", "mirror"}}),
            "invalid parameters for `filter.lensCorrection`: unknown edge `mirror` "
            "(transparency|edgeExtension|black|white|color)");

  // The line drops 5 over a run of 100, and atan(5/100) is 2.8624 degrees, so the correction turns
  // by the opposite amount.
  EXPECT_NEAR(settings_of({{"straighten", {{0, 0}, {100, 5}}}}).angle, -2.8624, 1e-4);
  // A line nearer to vertical is straightened to the vertical instead. It leans 5 over 100, which
  // gives the same size of angle with the other sign, not a turn of almost 90 degrees.
  EXPECT_NEAR(settings_of({{"straighten", {{0, 0}, {5, 100}}}}).angle, 2.8624, 1e-4);
  // The straightening turn is added to the given angle: 10 - 2.8624 = 7.1376. The third coordinate
  // of the second point is ignored.
  EXPECT_NEAR(settings_of({{"straighten", {{0, 0}, {100, 5, 9}}}, {"angle", 10}}).angle, 7.1376, 1e-4);
  EXPECT_EQ(settings_of({{"straighten", nullptr}, {"angle", 4}}).angle, 4);
  // The bad lines are, in order, a single point, a second point without y, a coordinate given as
  // text, and two bare numbers where points belong.
  for (const json& bad : {json{{0, 0}}, json{{0, 0}, {1}}, json{{0, 0}, {"1", 2}}, json{1, 2}})
    EXPECT_EQ(error_of({{"straighten", bad}}),
              "invalid parameters for `filter.lensCorrection`: `straighten` is [[x0,y0],[x1,y1]]")
        << bad.dump();
}

TEST(LensAutoScale, KeepsACoveredCanvasAndGrowsUntilTheCornersAreInside) {
  // With no distortion or turn the canvas is covered at 100 already, so auto scale leaves it
  // alone. It also keeps a larger scale that the caller gave, here 120.
  EXPECT_EQ(settings_of({{"autoScale", true}}).scale, 100);
  EXPECT_EQ(settings_of({{"autoScale", true}, {"scale", 120}}).scale, 120);
  const algo::LensSettings barrel = settings_of({{"autoScale", true}, {"distortion", -100}});
  EXPECT_GT(barrel.scale, 100);
  // The upper bound is wider than the 150 that a typed scale is held to, because the automatic
  // value may go past that limit.
  EXPECT_LT(barrel.scale, 400);
  EXPECT_TRUE(lens_covers_canvas(barrel, kCanvas, barrel.scale));
  // One percent less must uncover a corner. Together with the check above, this pins the result
  // close to the smallest scale that covers, not just to one that is large enough.
  EXPECT_FALSE(lens_covers_canvas(barrel, kCanvas, barrel.scale * 0.99));
}

doc::Document photo(doc::Layer layer) {
  doc::Document d = doc::new_document("A", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(std::move(layer));
  return d;
}

doc::Layer filled_layer(std::string name, float v, bool alpha = true) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, alpha});
  // The fill takes one value per sample of the format, so the list is built for four samples and
  // cut to three when the layer has no alpha.
  std::vector<float> px{v, v, v, 1};
  px.resize(alpha ? 4 : 3);
  EXPECT_TRUE(raster::fill_region(s, kCanvas, px));
  return doc::new_layer(std::move(name), std::move(s));
}

TEST(LensCorrectionCommand, RepliesWithTheResolvedSettingsAndStoresThem) {
  Engine e = engine::testing::engine_with(photo(filled_layer("Layer 1", 0.5f)));
  auto r = run(e, "filter.lensCorrection",
               {{"straighten", {{0, 0}, {100, 5}}}, {"angle", 10}, {"autoScale", true}, {"distortion", -100}});
  ASSERT_TRUE(r) << r.error().text();
  const json& reply = result_json(r);
  EXPECT_NEAR(reply["angle"].get<double>(), 7.1376, 1e-4);
  EXPECT_GT(reply["scale"].get<double>(), 100);
  EXPECT_TRUE(reply["profile"].is_null());
  // The time must be stored as a floating-point number: a whole number written as an integer would
  // fail here.
  EXPECT_TRUE(reply["ms"].is_number_float());
  const json& stored = reply["params"];
  // The stored angle already includes the straightening turn. If `straighten` were kept beside it,
  // reading the parameters again would turn the picture twice: 7.1376 - 2.8624 = 4.2752.
  EXPECT_FALSE(stored.contains("straighten"));
  EXPECT_FALSE(stored.contains("autoScale"));
  // No profile is null in the reply but the word "none" in the stored parameters, which is a value
  // the settings reader accepts.
  EXPECT_EQ(stored["profile"], "none");
  EXPECT_EQ(stored["angle"], reply["angle"]);
  EXPECT_EQ(stored["scale"], reply["scale"]);
  EXPECT_EQ(slot_of(e).history.current_label, "Lens Correction");
}

// A little-endian TIFF block whose first directory holds the focal length 24 mm.
std::vector<uint8_t> exif_focal_24() {
  // The value's offset follows from the layout: 8 header bytes + 2 for the count + 12 for the
  // entry + 4 for the next-directory field = 26. Another entry would move it by 12, and the offset
  // in the entry would have to follow. The value is the fraction 24/1.
  return {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
          1,   0,                       // one entry
          0x0A, 0x92, 5, 0, 1, 0, 0, 0, 26, 0, 0, 0,  // FocalLength, RATIONAL, 1, at 26
          0,   0, 0, 0,                                // no next directory
          24,  0, 0, 0, 1, 0, 0, 0};
}

TEST(LensCorrectionCommand, ExifFocalLengthChoosesTheGenericProfile) {
  doc::Document d = photo(filled_layer("Layer 1", 0.5f));
  d.metadata.exif = std::make_shared<const std::vector<uint8_t>>(exif_focal_24());
  Engine e = engine::testing::engine_with(std::move(d));
  // The 85 is there to lose: with `auto`, the 24 mm from the document's EXIF block has to be used.
  auto r = run(e, "filter.lensCorrection", {{"profile", "auto"}, {"focalLength", 85}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["profile"], "Generic Lens (24 mm equivalent)");
  // The stored form is `generic` with the resolved 24, not `auto`. Since `generic` ignores EXIF,
  // reading it again gives the same profile without the metadata.
  EXPECT_EQ(result_json(r)["params"]["profile"], "generic");
  EXPECT_EQ(result_json(r)["params"]["focalLength"], 24.0);
}

TEST(LensCorrectionCommand, TargetsAndLocksOfTheLayerStep) {
  doc::Document d = photo(filled_layer("Layer 1", 0.5f));
  doc::Layer text = doc::new_layer("Words", doc::TextContent{});
  // The id is read before the layer is moved into the document, as the local object should not be
  // used after that.
  const doc::LayerId text_id = text.id;
  d.layers.push_back(std::move(text));
  doc::Layer locked = filled_layer("Locked", 0.3f);
  locked.locks.pixels = true;
  const doc::LayerId locked_id = locked.id;
  d.layers.push_back(std::move(locked));
  Engine e = engine::testing::engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  const uint64_t revision = slot_of(e).revision;
  const DocumentPtr before = slot_of(e).document;

  struct Case {
    json layer;
    std::string error;
  };
  const Case cases[] = {
      {9999999, "no such layer LayerId(9999999)"},
      {text_id, "Lens Correction needs a pixel layer"},
      {locked_id, "layer \"Locked\" is locked"},
  };
  // The function is called directly, without the command name, so the refusals tested here are its
  // own. Each one must leave both the document pointer and the revision as they were.
  for (const Case& c : cases) {
    auto r = run_lens_correction(e, {{"layer", c.layer}, {"distortion", 30}});
    ASSERT_FALSE(r) << c.layer.dump();
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_EQ(slot_of(e).document, before);
    EXPECT_EQ(slot_of(e).revision, revision);
  }
  // A layer given as text is ignored: the active layer is corrected.
  auto r = run_lens_correction(e, {{"layer", std::to_string(text_id)}, {"distortion", 30}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["layer"], doc_of(e).layers[0].id);
  // The three refused runs did not count, so the revision has moved by one in all.
  EXPECT_EQ(slot_of(e).revision, revision + 1);
}

TEST(LensCorrectionCommand, BackgroundBecomesLayer0OnlyForTransparentEdges) {
  struct Case {
    const char* name;
    bool position_lock;
    const char* edge;
    const char* after;
  };
  // The layer is renamed when three things meet: the name is Background, its position is locked,
  // and the edges become transparent. Changing the edge or the lock alone keeps the name.
  const Case cases[] = {
      {"Background", true, "transparency", "Layer 0"},
      {"Background", true, "white", "Background"},
      {"Background", false, "transparency", "Background"},
  };
  for (const Case& c : cases) {
    doc::Layer bg = filled_layer(c.name, 0.5f, false);
    bg.locks.position = c.position_lock;
    bg.locks.transparency = c.position_lock;
    Engine e = engine::testing::engine_with(photo(std::move(bg)));
    ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
    auto r = run(e, "filter.lensCorrection", {{"edge", c.edge}, {"distortion", 20}});
    ASSERT_TRUE(r) << r.error().text();
    const doc::Layer& l = doc_of(e).layers[0];
    EXPECT_EQ(l.name, c.after) << c.edge;
    // The position lock goes away together with the name. In the second case it stays on, and in
    // the third it was off from the start.
    EXPECT_EQ(l.locks.position, c.position_lock && std::string(c.after) == "Background") << c.edge;
  }
}

TEST(LensCorrectionCommand, LockedSmartObjectTakesTheFilterIntoItsStack) {
  doc::SmartObject so;
  // The smart object gets a filled cache so that it has pixels for the filter to work on.
  so.cache = std::get<raster::Surface>(filled_layer("x", 0.5f).content);
  doc::Layer smart = doc::new_layer("Smart", std::move(so));
  // A pixel layer with locked pixels is refused in the test above, but here even a full lock lets
  // the filter through, because it is added to the object's filter stack.
  smart.locks.all = true;
  Engine e = engine::testing::engine_with(photo(std::move(smart)));
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  auto r = run_lens_correction(e, {{"straighten", {{0, 0}, {100, 5}}}, {"profile", "generic"}, {"focalLength", 20}});
  ASSERT_TRUE(r) << r.error().text();
  const auto& stack = std::get<doc::SmartObject>(doc_of(e).layers[0].content).smart_filters;
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0].command, "filter.lensCorrection");
  EXPECT_EQ(stack[0].params.get()["focalLength"], 20.0);
  // The stack holds the same resolved form as an ordinary run, with the straightening turn already
  // folded into the angle.
  EXPECT_FALSE(stack[0].params.get().contains("straighten"));
}

TEST(LensCorrectionCommand, SelectionBlendsAndCoalescedRunsMergeIntoOneStep) {
  raster::Surface before = std::get<raster::Surface>(filled_layer("a", 100 / 255.0f).content);
  raster::Surface after = std::get<raster::Surface>(filled_layer("b", 200 / 255.0f).content);
  raster::Surface mask = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  // The mask covers only x 0 to 31, at about half strength, so one surface gives both a blended
  // pixel and an untouched one.
  ASSERT_TRUE(raster::fill_region(mask, {0, 0, 32, 48}, std::array<float, 1>{128 / 255.0f}));
  const raster::Surface out = blend_through_selection(before, after, mask);
  std::array<float, 4> px{};
  raster::sample_pixel(out, 5, 5, px);
  // The blend is 100 + (200 - 100) x 128/255 = 150.2, which rounds to 150. At x 40 the mask is
  // empty and the old 100 must remain.
  EXPECT_EQ(raster::encode_u8(px[0]), 150);
  EXPECT_EQ(px[3], 1.0f);
  raster::sample_pixel(out, 40, 5, px);
  EXPECT_EQ(raster::encode_u8(px[0]), 100);

  Engine e = engine::testing::engine_with(photo(filled_layer("Layer 1", 0.5f)));
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  const size_t steps = slot_of(e).history.undo.size();
  const uint64_t revision = slot_of(e).revision;
  ASSERT_TRUE(run(e, "filter.lensCorrection", {{"distortion", 10}, {"coalesce", "drag"}}));
  ASSERT_TRUE(run(e, "filter.lensCorrection", {{"distortion", 20}, {"coalesce", "drag"}}));
  // Runs that share a `coalesce` key fold into one undo step, but each still raises the revision.
  // Code that watches the revision therefore sees both changes.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).revision, revision + 2);
}

TEST(LensCorrectionCommand, AComponentTargetRestrictsTheNamedLayer) {
  doc::Document d = photo(filled_layer("Active", 0.5f));
  doc::Layer other = filled_layer("Other", 0.5f);
  raster::Surface& s = std::get<raster::Surface>(other.content);
  // The patch differs from the grey around it in all three colours, so moving its border would
  // change each channel if the restriction were missing. Row 10, sampled below, crosses that
  // border at x 20.
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 20, 20}, std::array<float, 4>{1, 0.2f, 0.6f, 1}));
  const doc::LayerId other_id = other.id;
  d.layers.push_back(std::move(other));
  Engine e = engine::testing::engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  e.component_target = 0;  // red only
  ASSERT_TRUE(run_lens_correction(e, {{"layer", other_id}, {"distortion", 60}, {"edge", "edgeExtension"}}));
  const raster::Surface& got = std::get<raster::Surface>(doc::find_layer(doc_of(e), other_id)->content);
  // The newest undo entry holds the document from before the run, so the old pixels can be read
  // without an earlier copy.
  const raster::Surface& old = std::get<raster::Surface>(doc::find_layer(*slot_of(e).history.undo.back().document, other_id)->content);
  bool red_changed = false;
  for (int x = 0; x < 64; ++x) {
    std::array<float, 4> a{}, b{};
    raster::sample_pixel(got, x, 10, a);
    raster::sample_pixel(old, x, 10, b);
    // Red has to differ somewhere along the row, not at each x, since flat areas look the same
    // after the shift. Green and blue must match at every x.
    red_changed = red_changed || a[0] != b[0];
    EXPECT_EQ(a[1], b[1]) << x;
    EXPECT_EQ(a[2], b[2]) << x;
  }
  EXPECT_TRUE(red_changed);
}

TEST(LensRerender, StoredScaleAboveTheCommandRangeRendersAsStored) {
  const raster::Surface src = std::get<raster::Surface>(filled_layer("a", 0.5f).content);
  // An unknown command and parameters that cannot be read both give an empty result, not an error
  // or the source pixels.
  EXPECT_FALSE(rerender_correction_filter("filter.blur.gaussianBlur", json::object(), src, kCanvas));
  EXPECT_FALSE(rerender_correction_filter("filter.lensCorrection", {{"edge", "mirror"}}, src, kCanvas));
  const json stored{{"scale", 300}, {"distortion", 40}, {"profile", "none"}, {"edge", "black"}};
  auto again = rerender_correction_filter("filter.lensCorrection", stored, src, kCanvas);
  ASSERT_TRUE(again);
  algo::LensSettings at300 = settings_of(stored);
  EXPECT_EQ(at300.scale, 150);
  // The reader cuts the stored 300 to 150, so the test puts it back by hand before rendering the
  // expected picture. If the re-render went through the same limit, a stored automatic scale above
  // 150 would change the picture.
  at300.scale = 300;
  EXPECT_EQ(*again, lens_correct_surface(at300, src, kCanvas));
}

}  // namespace
}  // namespace qv::commands::lens_commands_test

namespace qv::commands::lens_commands_test {
namespace {

using namespace engine;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

// A 40 x 30 opaque picture whose left half is light, saved as `name` in `folder`.
std::string write_picture(const std::filesystem::path& folder, const std::string& name) {
  doc::Document d = doc::new_document("P", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 40, 30}, std::array<float, 4>{0.1f, 0.1f, 0.1f, 1}));
  // The second fill overwrites the left half, x 0 to 19, so the order of the two fills matters. It
  // also makes the corner at 0, 0 light, which the batch test relies on.
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 20, 30}, std::array<float, 4>{0.9f, 0.9f, 0.9f, 1}));
  d.layers.push_back(doc::new_layer("Background", std::move(s)));
  const std::string path = (folder / name).string();
  EXPECT_TRUE(edit::save_document_to_path(d, path, std::nullopt));
  return path;
}

TEST(LensCorrectionBatch, CorrectsEveryReadableFileAndListsTheOthers) {
  qv::test::TempDir in, out;
  // The upper-case extension checks that matching ignores case; the result is expected under the
  // lower-case `IMG_1.png`.
  write_picture(in.path, "IMG_1.PNG");
  write_picture(in.path, "b.png");
  {
    // The inner block closes the stream, so the bytes are on disk before the batch reads the
    // folder.
    std::ofstream broken(in.path / "c.png", std::ios::binary);
    broken << "not a picture";
  }
  Engine e = commands::new_full_engine();
  auto r = run(e, "file.automate.lensCorrection",
               {{"input", in.path.string()}, {"output", out.path.string()}, {"distortion", -50}, {"edge", "black"}});
  ASSERT_TRUE(r) << r.error().text();
  const json& reply = result_json(r);
  ASSERT_EQ(reply["files"].size(), 2u) << reply.dump();
  // One unreadable file does not fail the command: it is listed with its name, and the other two
  // are still written.
  ASSERT_EQ(reply["errors"].size(), 1u) << reply.dump();
  EXPECT_NE(reply["errors"][0]["file"].get<std::string>().find("c.png"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out.path / "IMG_1.png"));
  EXPECT_TRUE(std::filesystem::exists(out.path / "b.png"));
  // The written file is corrected: a barrel correction with black edges darkens the corners.
  auto bytes = edit::read_file_bytes((out.path / "b.png").string());
  ASSERT_TRUE(bytes);
  auto opened = edit::open_document_file("b.png", *bytes);
  ASSERT_TRUE(opened);
  std::array<float, 4> corner{};
  raster::sample_pixel(std::get<raster::Surface>(opened->layers[0].content), 0, 0, corner);
  // The corner was 0.9 before the run, so a value below 0.5 shows that the black edge has reached
  // it.
  EXPECT_LT(corner[0], 0.5f);
}

TEST(LensCorrectionBatch, RefusesMissingOutputAndUnsafeFormatsBeforeTouchingFiles) {
  qv::test::TempDir in, out;
  write_picture(in.path, "a.png");
  Engine e = commands::new_full_engine();
  struct Case {
    json params;
    std::string error;
  };
  // The first two cases each leave out one required path, and the third gives a format that is not
  // in the accepted list. The input folder holds a good picture, so a late check would have had
  // something to write.
  const Case cases[] = {
      {{{"input", in.path.string()}}, "missing \"output\""},
      {{{"output", out.path.string()}}, "missing \"input\" (folder or array of files)"},
      {{{"input", in.path.string()}, {"output", out.path.string()}, {"format", "../x"}}, "not `../x`"},
  };
  for (const Case& c : cases) {
    auto r = run(e, "file.automate.lensCorrection", c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
  }
  // The folder is checked after all the cases, so a file left by any of them would fail the test.
  EXPECT_TRUE(std::filesystem::is_empty(out.path));
}

}  // namespace
}  // namespace qv::commands::lens_commands_test
