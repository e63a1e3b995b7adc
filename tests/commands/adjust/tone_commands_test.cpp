// Shadows/Highlights, Replace Color, Match Color and HDR Toning: their readers and their edits.
#include "commands/adjust/tone_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::tone_commands_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::doc_of;
using testing::engine_with;
using testing::run;

// Builds a U8 document with one layer, the whole canvas painted in a single colour. The layer's
// format is derived from the document mode, so a caller passes only the mode. The result of the
// fill is discarded, so a failed fill would show up later as wrong pixel values in the test that
// uses it.
doc::Document filled(std::array<float, 4> rgba, raster::ColorMode mode = raster::ColorMode::Rgb, uint32_t w = 32,
                     uint32_t h = 32) {
  doc::Document d = doc::new_document("A", w, h, mode, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_format_for(mode, raster::SampleType::U8));
  (void)raster::fill_region(s, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, rgba);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// Reads one pixel as four floats, which lets the tests compare whole colours. The layer index is
// not checked, and std::get throws std::bad_variant_access if the layer's content is not a raster
// surface.
std::array<float, 4> px(const doc::Document& d, size_t layer, int32_t x, int32_t y) {
  std::array<float, 4> out{};
  raster::sample_pixel(std::get<raster::Surface>(d.layers[layer].content), x, y, out);
  return out;
}

// A one-channel mask without alpha, set to 1 for x from 0 up to but not including w / 2. For a
// width of 32 that is columns 0 to 15; for 40 it is columns 0 to 19.
raster::Surface left_half_selection(int32_t w, int32_t h) {
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float one[1] = {1.0f};
  (void)raster::fill_region(sel, {0, 0, w / 2, h}, one);
  return sel;
}

TEST(ToneParams, ShadowsHighlightsAndHdrAreClampedAndLenient) {
  // Numbers outside a range are pulled to its nearer end (5000 becomes 2500, 80 becomes 50), while
  // 12.5 is kept as a fraction. A value of the wrong type falls back to the default, so the text
  // "10" gives 35 and not 10.
  const auto sh = parse_shadows_highlights_params(
      json{{"shadowRadius", 5000}, {"blackClip", -3}, {"whiteClip", 80}, {"shadowAmount", "10"}, {"midtone", 12.5}});
  EXPECT_EQ(sh.shadow_radius, 2500);
  EXPECT_EQ(sh.black_clip, 0);
  EXPECT_EQ(sh.white_clip, 50);
  EXPECT_EQ(sh.shadow_amount, 35);  // a text is no number
  EXPECT_EQ(sh.midtone, 12.5f);
  // Parameters that are not an object at all give the defaults and no error.
  const auto defaults = parse_shadows_highlights_params(json::array({1, 2}));
  EXPECT_EQ(defaults.color, 20);
  EXPECT_EQ(defaults.white_clip, 0.01f);

  // Curve points come in on a 0 to 255 scale and are stored divided by 255. The three malformed
  // entries (a text coordinate, a lone number, a bare text) are dropped one by one, so [0,0] and
  // [255,255] survive as {0, 0} and {1, 1}.
  const auto hdr = parse_hdr_toning_params(
      json{{"radius", 0}, {"strength", 10}, {"curve", json::parse(R"([[0,0],[128,"x"],[255,255],[7],"p"])")}});
  EXPECT_EQ(hdr.radius, 1);
  EXPECT_EQ(hdr.strength, 4);
  EXPECT_EQ(hdr.saturation, 20);
  EXPECT_EQ(hdr.curve, (std::vector<std::pair<float, float>>{{0, 0}, {1, 1}}));
  // A curve that is no list counts as no curve, not as an error.
  EXPECT_TRUE(parse_hdr_toning_params(json{{"curve", 5}}).curve.empty());
}

TEST(ToneParams, MatchAndReplaceColor) {
  struct SourceCase {
    json value;
    std::optional<uint64_t> source;
  };
  // Only a non-negative integer names a source document. 1.0 is refused for being a float even
  // though its value is whole; 2 and 0u cover the signed and unsigned integers that the JSON
  // library keeps apart.
  const SourceCase sources[] = {{1.0, std::nullopt}, {-1, std::nullopt}, {"1", std::nullopt}, {2, 2u}, {0u, 0u}};
  for (const SourceCase& c : sources)
    EXPECT_EQ(parse_match_color_params(json{{"source", c.value}})->source, c.source) << c.value.dump();
  // Luminance is raised to its minimum of 1 and fade lowered to its maximum of 100; neutralize is
  // left out here and so reads as false.
  const auto m =
      parse_match_color_params(json{{"luminance", 0}, {"fade", 150}, {"useSelectionInTarget", true}}).value();
  EXPECT_EQ(m.options.luminance, 1);
  EXPECT_EQ(m.options.fade, 100);
  EXPECT_FALSE(m.options.neutralize);
  EXPECT_TRUE(m.use_selection_in_target);
  // A flag only as a boolean: anything else is refused, not read as off.
  EXPECT_EQ(parse_match_color_params(json{{"neutralize", 1}}).error().message,
            "`neutralize` must be true or false");

  // The foreground colour stands in when no "color" is passed; its alpha is dropped, as line-up
  // with the three-channel result below shows.
  const std::array<float, 4> fg{0.25f, 0.5f, 0.75f, 1};
  EXPECT_EQ(parse_replace_color_params(json{{"color", 5}}, fg).error().message,
            "`color` must be \"#rrggbb\" or [r, g, b] in 0..1");
  EXPECT_EQ(parse_replace_color_params(json{{"color", "#ff0000"}}, fg)->color, (std::array<float, 3>{1, 0, 0}));
  // Hue is clamped, not wrapped round the colour circle: 200 becomes 180, where wrapping would
  // give -160.
  const auto r = parse_replace_color_params(json{{"hue", 200}, {"fuzziness", -4}, {"lightness", -101}}, fg);
  EXPECT_EQ(r->color, (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(r->hue, 180);
  EXPECT_EQ(r->fuzziness, 0);
  EXPECT_EQ(r->lightness, -100);
}

TEST(ToneCommands, RowsJoinTheCatalogueBeforeTheLooksList) {
  const auto rows = tone_command_specs();
  ASSERT_EQ(rows.size(), 4u);
  Engine e = commands::new_full_engine();
  const auto& cat = *e.catalogue;
  // The index maps a command id to its position. at() throws for an unknown id, so a row that was
  // not registered fails the test instead of comparing as position 0.
  const auto at = [&](std::string_view id) { return cat.index.at(id); };
  EXPECT_LT(at("image.adjustments.shadowsHighlights"), at("image.adjustments.replaceColor"));
  EXPECT_LT(at("image.adjustments.matchColor"), at("image.adjustments.hdrToning"));
  // The + 1 demands direct neighbours: a command inserted between these two rows breaks the test.
  EXPECT_EQ(at("image.adjustments.hdrToning") + 1, at("image.adjustments.colorLookup.list"));
  // Without a document the three target edits and HDR Toning are unavailable.
  EXPECT_EQ(run(e, "image.adjustments.hdrToning").error().text(),
            "command `image.adjustments.hdrToning` is not available right now: no document open");
}

TEST(ReplaceColor, HueTurnsSelectedRedCyanAndKeepsTheRest) {
  doc::Document d = filled({1, 0, 0, 1});
  // Columns 0 to 15 are selected, so of the two pixels read below x = 3 lies inside the selection
  // and x = 20 outside.
  d.selection = left_half_selection(32, 32);
  Engine e = engine_with(std::move(d));
  // Pure red has hue 0; turned by 180 degrees it is cyan, (0, 1, 1). Fuzziness 0 still matches the
  // exact colour.
  ASSERT_TRUE(run(e, "image.adjustments.replaceColor", {{"color", "#ff0000"}, {"hue", 180}, {"fuzziness", 0}}));
  EXPECT_EQ(px(doc_of(e), 0, 3, 3), (std::array<float, 4>{0, 1, 1, 1}));
  EXPECT_EQ(px(doc_of(e), 0, 20, 3), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(e.slots[0].history.current_label, "Replace Color");

  // Fuzziness 0 leaves a colour one step away alone.
  Engine near = engine_with(filled({254.0f / 255, 0, 0, 1}));
  // 254/255 is one 8-bit step below full red, which is already too far for an exact match, so the
  // same command succeeds and changes nothing here.
  ASSERT_TRUE(run(near, "image.adjustments.replaceColor", {{"color", "#ff0000"}, {"hue", 180}, {"fuzziness", 0}}));
  EXPECT_EQ(px(doc_of(near), 0, 3, 3), (std::array<float, 4>{254.0f / 255, 0, 0, 1}));
}

TEST(ToneCommands, RunnerRulesLockedLayerCoalesceAndLayerParameter) {
  doc::Document locked = filled({0.2f, 0.3f, 0.4f, 1});
  locked.layers[0].locks.pixels = true;
  Engine l = engine_with(std::move(locked));
  // Comparing document pointers is stricter than comparing pixels: equality afterwards proves that
  // the refused command did not put even an identical copy in the slot.
  const DocumentPtr before = l.slots[0].document;
  EXPECT_EQ(run(l, "image.adjustments.shadowsHighlights").error().text(),
            "Could not complete your request because the layer \"Layer 1\" is locked");
  EXPECT_EQ(l.slots[0].document, before);
  EXPECT_TRUE(l.slots[0].history.undo.empty());

  doc::Document two = filled({0.1f, 0.1f, 0.1f, 1});
  two.layers.push_back(two.layers[0]);
  // The pushed copy carries the id of the layer it was copied from. Without a fresh id, the active
  // layer id set below would match both layers.
  two.layers[1].id = doc::next_layer_id();
  Engine e = engine_with(std::move(two));
  e.slots[0].active_layer_id = doc_of(e).layers[1].id;
  const auto bottom = px(doc_of(e), 0, 4, 4);
  // The first run names the bottom layer while the top one is active. Both runs share the coalesce
  // key "k", so they must end up as one undo step.
  ASSERT_TRUE(run(e, "image.adjustments.shadowsHighlights",
                  {{"layer", doc_of(e).layers[0].id}, {"coalesce", "k"}, {"shadowAmount", 100}}));
  ASSERT_TRUE(run(e, "image.adjustments.shadowsHighlights", {{"coalesce", "k"}}));
  EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
  EXPECT_EQ(e.slots[0].history.current_label, "Shadows/Highlights");
  EXPECT_EQ(px(doc_of(e), 0, 4, 4), bottom);               // the "layer" parameter is ignored
  EXPECT_GT(px(doc_of(e), 1, 4, 4)[0], bottom[0]);          // the active layer's shadows lifted
}

// The checks run in a fixed order: the document index, then the layer id, then whether the source
// has opaque pixels. Each refusal must leave the target's document pointer as it was.
TEST(MatchColor, SourceChecksComeFirstAndLeaveTheTargetAlone) {
  Engine e = engine_with(filled({0.8f, 0.2f, 0.1f, 1}));
  doc::Document clear = doc::new_document("B", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
  clear.layers.push_back(doc::new_layer("Empty", raster::new_surface(doc::layer_format_for(raster::ColorMode::Rgb, raster::SampleType::U8))));
  const doc::LayerId empty_id = clear.layers[0].id;
  add_document(e, std::move(clear));
  // The edit applies to the active document, so the red document in slot 0 is made active and slot
  // 1 serves as the source.
  e.active_document = 0;
  const DocumentPtr before = e.slots[0].document;
  EXPECT_EQ(run(e, "image.adjustments.matchColor", {{"source", 2}}).error().text(),
            "invalid parameters for `image.adjustments.matchColor`: no document 2");
  EXPECT_EQ(run(e, "image.adjustments.matchColor", {{"source", 1}, {"sourceLayer", 999999}}).error().text(),
            "no such layer LayerId(999999)");
  EXPECT_EQ(run(e, "image.adjustments.matchColor", {{"source", 1}, {"sourceLayer", empty_id}}).error().text(),
            "invalid parameters for `image.adjustments.matchColor`: the source has no opaque pixels");
  // With no "sourceLayer" the whole source document is examined, and it is just as empty as its
  // one layer.
  EXPECT_EQ(run(e, "image.adjustments.matchColor", {{"source", 1}}).error().text(),
            "invalid parameters for `image.adjustments.matchColor`: the source has no opaque pixels");
  EXPECT_EQ(e.slots[0].document, before);

  // Fade 100 keeps every pixel but still records the step; a float "source" is no source.
  ASSERT_TRUE(run(e, "image.adjustments.matchColor", {{"source", 1.0}, {"fade", 100}, {"luminance", 50}}));
  // Had 1.0 been read as document 1, the run would have failed on that document's lack of opaque
  // pixels. Luminance 50 would alter the colours, but fade 100 gives the original back in full.
  EXPECT_EQ(px(doc_of(e), 0, 5, 5), px(*before, 0, 5, 5));
  EXPECT_EQ(e.slots[0].history.current_label, "Match Color");
  // Matched to a blue source, the red target turns towards blue.
  e.active_document = 1;
  // The fill layer gives document 1 opaque pixels, so the source that was refused above is now
  // accepted.
  ASSERT_TRUE(run(e, "layer.newFillLayer.solidColor", {{"color", "#0000ff"}}));
  e.active_document = 0;
  ASSERT_TRUE(run(e, "image.adjustments.matchColor", {{"source", 1}}));
  const auto p = px(doc_of(e), 0, 5, 5);
  // The target started with red 0.8 and blue 0.1, so blue exceeding red shows that the match
  // really moved the colours.
  EXPECT_GT(p[2], p[0]);
}

TEST(HdrToning, FlattensToOneLockedBackgroundOnWhite) {
  doc::Document d = doc::new_document("H", 40, 20, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_format_for(raster::ColorMode::Rgb, raster::SampleType::U8));
  const float grey[4] = {0.4f, 0.4f, 0.4f, 1};
  (void)raster::fill_region(s, {0, 0, 20, 20}, grey);  // the right half stays transparent
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  d.layers.push_back(doc::new_layer("Layer 2", raster::new_surface(doc::layer_format_for(raster::ColorMode::Rgb, raster::SampleType::U8))));
  // The selection is there to show that it does not survive: the result has none, and the pixel at
  // x = 35 outside it is processed too.
  d.selection = left_half_selection(40, 20);
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "image.adjustments.hdrToning", {{"saturation", 0}}));
  const doc::Document& out = doc_of(e);
  ASSERT_EQ(out.layers.size(), 1u);
  EXPECT_EQ(out.layers[0].name, "Background");
  EXPECT_TRUE(out.layers[0].locks.transparency);
  EXPECT_FALSE(out.layers[0].locks.pixels);
  EXPECT_EQ(e.slots[0].active_layer_id, out.layers[0].id);
  EXPECT_FALSE(out.selection);
  // x = 35 lies in the transparent half, so its colour comes from the white it was flattened on.
  // The test asks for more than 0.9 and not exactly 1, which leaves room for what the toning does
  // to white.
  const auto white = px(out, 0, 35, 10);
  EXPECT_EQ(white[3], 1.0f);
  EXPECT_GT(white[0], 0.9f);
  EXPECT_EQ(px(out, 0, 5, 5)[3], 1.0f);
  EXPECT_EQ(e.slots[0].history.current_label, "HDR Toning");
  // Flattening, renaming and dropping the selection are one step, so a single undo brings both
  // layers back.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).layers.size(), 2u);
}

TEST(HdrToning, LayerFormatFollowsTheMode) {
  struct Case {
    raster::ColorMode mode;
    raster::ColorMode layer;
  };
  // Indexed documents get an RGB layer, Bitmap and Duotone a Grayscale one; CMYK keeps its own
  // mode.
  const Case cases[] = {
      {raster::ColorMode::Indexed, raster::ColorMode::Rgb},
      {raster::ColorMode::Bitmap, raster::ColorMode::Grayscale},
      {raster::ColorMode::Duotone, raster::ColorMode::Grayscale},
      {raster::ColorMode::Cmyk, raster::ColorMode::Cmyk},
  };
  for (const Case& c : cases) {
    // The document starts without layers, so the command has to create the one read below; at(0)
    // throws if it did not.
    Engine e = engine_with(doc::new_document("M", 8, 8, c.mode, raster::SampleType::U8));
    ASSERT_TRUE(run(e, "image.adjustments.hdrToning")) << static_cast<int>(c.mode);
    const raster::Surface& s = std::get<raster::Surface>(doc_of(e).layers.at(0).content);
    EXPECT_EQ(s.format.mode, c.layer);
    EXPECT_TRUE(s.format.alpha);
  }
}

TEST(ToneCommands, CompositesTooLargeForMemoryAreRefusedBeforeAnyWork) {
  // 300000 x 300000 is 90 billion pixels, some 90 GB even at one byte each. The document has no
  // layers, so creating it costs next to nothing.
  Engine e = engine_with(doc::new_document("Big", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8));
  const DocumentPtr before = e.slots[0].document;
  const auto r = run(e, "image.adjustments.hdrToning");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("HDR Toning needs about")) << r.error().text();
  // Now the oversized document is the source and the added 32 x 32 one is small, so the refusal
  // must come from measuring the source.
  add_document(e, filled({1, 0, 0, 1}));
  const auto m = run(e, "image.adjustments.matchColor", {{"source", 0}});
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().text().starts_with("Match Color's source needs about")) << m.error().text();
  EXPECT_EQ(e.slots[0].document, before);
}

}  // namespace
}  // namespace qv::commands::tone_commands_test
