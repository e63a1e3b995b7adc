// The channel command set through the dispatcher: targeting and visibility, channel management, Split and
// Merge, Quick Mask, Save/Load Selection, Apply Image, Calculations and Merge Spot Channel.
#include "commands/channel/channel_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "algo/coverage.hpp"
#include "edit/channels/source.hpp"
#include "edit/selection/selection.hpp"
#include "engine/commit.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::channel_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// The last member is the alpha flag. With it off a pixel is a single sample, which is what
// channels and masks here hold.
raster::PixelFormat grey_format(raster::SampleType t = raster::SampleType::U8) {
  return {raster::ColorMode::Grayscale, t, false};
}

// A layer of `format` whose pixel (x, y) holds values from a fixed pseudo-random sequence, opaque.
doc::Layer noise_layer(raster::PixelFormat format, uint32_t w, uint32_t h, uint32_t seed = 7) {
  // A fixed seed makes a failure repeatable, and the standard fixes the sequence mt19937 produces
  // for it.
  std::mt19937 rng(seed);
  const size_t spp = raster::samples_per_pixel(format);
  std::vector<float> v(static_cast<size_t>(w) * h * spp);
  // Samples are drawn as whole levels and divided by the top level, for example 128 / 255. They
  // therefore fit the storage depth exactly, which the lossless comparisons below depend on.
  const float top = format.sample == raster::SampleType::U8 ? 255.0f : 65535.0f;
  // With alpha, the last sample of a pixel is set to 1 without drawing a number: indices 3, 7, 11
  // and so on for RGBA.
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = (format.alpha && i % spp == spp - 1) ? 1.0f : static_cast<float>(rng() % static_cast<uint32_t>(top + 1)) / top;
  raster::Surface s = raster::new_surface(format);
  // ASSERT_TRUE returns void, so it can't be used in a function that returns a layer; EXPECT_TRUE
  // records the failure and carries on.
  EXPECT_TRUE(raster::write_region(s, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, v));
  return doc::new_layer("Noise", std::move(s));
}

doc::Document noise_document(std::string name, raster::ColorMode mode, raster::SampleType t, uint32_t w = 40,
                             uint32_t h = 300) {
  // The layer takes its format from the same mode and depth as the document and covers the whole
  // canvas, so no pixel is left unset.
  doc::Document d = doc::new_document(std::move(name), w, h, mode, t);
  d.layers.push_back(noise_layer(doc::layer_format_for(mode, t), w, h));
  return d;
}

// Builds a channel at the depth of `d` with one value over the whole canvas. At 8 bits the value
// is rounded to a level: 0.25 becomes 64 / 255, about 0.251, hence the tolerances of 0.003 in
// later comparisons.
doc::Channel grey_channel(std::string name, const doc::Document& d, float value) {
  doc::Channel c;
  c.name = std::move(name);
  c.surface = raster::new_surface(grey_format(d.depth));
  edit::fill_rect_shared(c.surface, doc::canvas_rect(d), value);
  return c;
}

// Reads exactly the canvas, so the vector holds width times height values: 16 for a 4 by 4
// document.
std::vector<float> plane(const raster::Surface& s, const doc::Document& d) {
  return edit::read_first_channel(s, doc::canvas_rect(d));
}

// The reference points into `d`. Copy the surface when it must outlive the document, as the
// before-and-after tests do. std::get throws if the layer does not hold a surface.
const raster::Surface& layer_surface(const doc::Document& d, size_t i = 0) {
  return std::get<raster::Surface>(d.layers[i].content);
}

// A success yields a fixed text instead of touching the error, so a command that should have been
// refused shows up as a plain string mismatch.
std::string error_text(const CommandResult& r) {
  return r ? std::string("(succeeded)") : r.error().text();
}

// Expects a result that succeeded and holds JSON; std::get throws if it holds another alternative.
json value_of(const CommandResult& r) {
  return std::get<json>(*r);
}

TEST(ChannelCommands, CatalogueRowsInOrder) {
  const auto rows = channel_command_specs();
  // The rows are checked by position, so inserting or moving a command means updating these
  // indices. The last of the 26 rows is index 25.
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0].id, "select.saveSelection");
  EXPECT_EQ(rows[2].shortcut, std::optional<std::string>("Q"));
  EXPECT_EQ(rows[17].id, "channel.list");
  EXPECT_FALSE(rows[17].changes_document);
  EXPECT_EQ(rows[25].id, "channel.target.slot9");
  EXPECT_EQ(rows[25].shortcut, std::optional<std::string>("Cmd+9"));
  // Availability depends on the active document: an RGB document without alpha channels can be
  // split but has nothing to delete.
  Engine e = engine_with(doc::new_document("A", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  EXPECT_TRUE(is_command_available(e, "channel.split"));
  EXPECT_EQ(command_unavailable_reason(e, "channel.delete"), "the document has no alpha channels");
}

TEST(ChannelCommands, ChannelNamesParse) {
  using K = edit::ChannelSpec::Kind;
  doc::Document rgb = doc::new_document("r", 2, 2, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The two alpha names are chosen to clash: "alpha 1" tests case, and "Red" competes with the
  // colour channel of that name.
  rgb.channels.push_back(grey_channel("alpha 1", rgb, 0));
  rgb.channels.push_back(grey_channel("Red", rgb, 0));
  doc::Document lab = doc::new_document("l", 2, 2, raster::ColorMode::Lab, raster::SampleType::U8);
  doc::Document grey = doc::new_document("g", 2, 2, raster::ColorMode::Grayscale, raster::SampleType::U8);
  struct Case {
    const doc::Document* d;
    json value;
    std::optional<edit::ChannelSpec> want;
  };
  // A bare integer means an alpha index, while a colour index needs the {"color": n} form. The
  // number 1.0 is refused because JSON stores it as a float, not an integer. For a grayscale
  // document, "gray" means the composite, not colour 0.
  const Case cases[] = {
      {&rgb, "green", edit::ChannelSpec{K::Color, 1}},
      {&rgb, "GREEN", edit::ChannelSpec{K::Color, 1}},
      {&rgb, {{"color", 1}}, edit::ChannelSpec{K::Color, 1}},
      {&rgb, 1, edit::ChannelSpec{K::Alpha, 1}},
      {&rgb, 1.0, std::nullopt},
      {&rgb, "Quick Mask", edit::ChannelSpec{K::QuickMask, 0}},
      {&rgb, "alpha 1", edit::ChannelSpec{K::Alpha, 0}},
      {&rgb, "Alpha 1", std::nullopt},                      // alpha names are case-sensitive
      {&rgb, "Red", edit::ChannelSpec{K::Color, 0}},        // a colour name wins over an alpha name
      {&rgb, "rgb", edit::ChannelSpec{K::Composite, 0}},
      {&lab, "A", edit::ChannelSpec{K::Color, 1}},
      {&grey, "gray", edit::ChannelSpec{K::Composite, 0}},
      {&grey, "vector mask", edit::ChannelSpec{K::VectorMask, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(edit::parse_channel_spec(c.value, *c.d), c.want) << c.value.dump();
  // The lowest free number is used: with 1 and 3 taken the next name is "Alpha 2", neither one
  // past the highest nor a count of the channels.
  EXPECT_EQ(edit::next_channel_name("Alpha", std::vector<doc::Channel>{grey_channel("Alpha 1", rgb, 0),
                                                                        grey_channel("Alpha 3", rgb, 0)}),
            "Alpha 2");
}

TEST(ChannelCommands, TargetingShowsTheTargetAndKeepsASavedDocumentSaved) {
  doc::Document d = doc::new_document("c", 4, 4, raster::ColorMode::Cmyk, raster::SampleType::U8);
  d.channels.push_back(grey_channel("A", d, 0));
  d.channels.push_back(grey_channel("B", d, 0));
  Engine e = engine_with(std::move(d));
  // Kept to show that a change of view raises the revision, while the document stays unmodified
  // and no undo step appears.
  const uint64_t revision = slot_of(e).revision;

  auto r = run(e, "channel.target", {{"channel", "Yellow"}});
  ASSERT_TRUE(r) << error_text(r);
  const json list = value_of(r);
  // Yellow is the third CMYK colour, so its zero-based index is 2. Targeting it hides the other
  // colours, and the composite then no longer counts as visible.
  EXPECT_EQ(list["target"], (json{{"index", 2}, {"kind", "color"}}));
  EXPECT_EQ(list["colors"][2]["visible"], true);
  EXPECT_EQ(list["colors"][0]["visible"], false);
  EXPECT_EQ(list["compositeVisible"], false);
  EXPECT_GT(slot_of(e).revision, revision);
  EXPECT_FALSE(slot_of(e).modified());
  EXPECT_TRUE(slot_of(e).history.undo.empty());

  // Slots number the colours from 3, so CMYK uses 3 to 6 and the alphas follow: slot 7 is alpha 0
  // and slot 8 is alpha 1. With two alphas, slot 9 has nothing to target.
  ASSERT_TRUE(run(e, "channel.target.slot8"));
  EXPECT_EQ(slot_of(e).channel_view.target_channel, (ChannelTarget{ChannelTarget::Kind::Alpha, 1}));
  EXPECT_EQ(error_text(run(e, "channel.target.slot9")),
            "command `channel.target.slot9` is not available right now: no channel for Ctrl+9");
  // There are two alphas, so index 5 is refused as a bad parameter rather than clamped to the last
  // channel.
  EXPECT_EQ(error_text(run(e, "channel.target", {{"channel", 5}})),
            "invalid parameters for `channel.target`: `channel` must be \"composite\", a colour channel name or an "
            "alpha channel");
  ASSERT_TRUE(run(e, "channel.target.composite"));
  EXPECT_EQ(value_of(run(e, "channel.list"))["target"], (json{{"kind", "composite"}}));
}

TEST(ChannelCommands, RgbSlotsEndAfterBlue) {
  Engine e = engine_with(doc::new_document("c", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  // RGB has three colours, so slot 5 is blue and slot 6 would be the first alpha, which this
  // document lacks. The second run, in the message, is evaluated only if the assertion fails.
  ASSERT_TRUE(run(e, "channel.target.slot5")) << error_text(run(e, "channel.target.slot5"));
  EXPECT_EQ(error_text(run(e, "channel.target.slot6")),
            "command `channel.target.slot6` is not available right now: no channel for Ctrl+6");
}

TEST(ChannelCommands, VisibilityNeverHidesEverything) {
  doc::Document d = doc::new_document("v", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.channels.push_back(grey_channel("A", d, 0));
  Engine e = engine_with(std::move(d));
  // Hiding all colours with no alpha shown shows them again.
  json list = value_of(run(e, "channel.setVisible", {{"channel", "composite"}, {"visible", false}}));
  // The command succeeds even though its request is overridden, so a caller has to read the
  // returned list to learn the real state.
  EXPECT_EQ(list["compositeVisible"], true);
  ASSERT_TRUE(run(e, "channel.setVisible", {{"channel", 0}}));  // toggles the alpha on
  // Now that the alpha is shown, the same request takes effect, because something stays visible.
  list = value_of(run(e, "channel.setVisible", {{"channel", "composite"}, {"visible", false}}));
  EXPECT_EQ(list["compositeVisible"], false);
  EXPECT_EQ(list["alpha"][0]["visible"], true);
  // The quick mask flag flips without a quick mask.
  ASSERT_TRUE(run(e, "channel.setVisible", {{"channel", "quickMask"}}));
  // The flag belongs to the slot's view, not to the document, which is why it can change with no
  // quick mask present.
  EXPECT_TRUE(slot_of(e).channel_view.quick_mask_hidden);
  // "selection" is a valid channel name elsewhere, so the refusal comes from this command and not
  // from the name parser.
  EXPECT_EQ(error_text(run(e, "channel.setVisible", {{"channel", "selection"}})),
            "invalid parameters for `channel.setVisible`: that channel has no visibility");
}

TEST(ChannelCommands, NewRenameMoveDeleteKeepTheViewOnItsChannel) {
  Engine e = engine_with(doc::new_document("m", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  // Opacity is a percentage held to 100, so 150 is stored as 1.0. The reply carries the index of
  // the new channel.
  ASSERT_EQ(value_of(run(e, "channel.new", {{"fill", "white"}, {"opacity", 150}})), (json{{"channel", 0}}));
  ASSERT_TRUE(run(e, "channel.new"));
  ASSERT_TRUE(run(e, "channel.new", {{"name", "C"}, {"color", "#00ff00"}}));
  // Use this pointer only until the next command runs. An edit puts a new document in the slot, so
  // the later checks call doc_of(e) again.
  const doc::Document* d = &doc_of(e);
  EXPECT_EQ(d->channels[1].name, "Alpha 2");
  EXPECT_EQ(d->channels[0].opacity, 1.0f);
  // White means 1.0 in all 64 pixels of the 8 by 8 canvas.
  EXPECT_EQ(plane(d->channels[0].surface, *d), std::vector<float>(64, 1.0f));
  EXPECT_EQ(d->channels[2].color.c[1], 1.0f);
  // The newest channel is the target and the only one shown.
  EXPECT_EQ(slot_of(e).channel_view.target_channel, (ChannelTarget{ChannelTarget::Kind::Alpha, 2}));

  // Names are trimmed before the check, so one made of spaces counts as missing, while " X " below
  // is stored as "X".
  EXPECT_EQ(error_text(run(e, "channel.rename", {{"channel", 0}, {"name", "  "}})),
            "invalid parameters for `channel.rename`: missing `name`");
  ASSERT_TRUE(run(e, "channel.rename", {{"channel", "Alpha 1"}, {"name", " X "}}));
  EXPECT_EQ(doc_of(e).channels[0].name, "X");

  // Moving channel 2 (the target) to the front: the target and its visibility follow it.
  ASSERT_EQ(value_of(run(e, "channel.move", {{"channel", 2}, {"to", 0}})), (json{{"channel", 0}}));
  // The order X, Alpha 2, C has become C, X, Alpha 2. The target index changes from 2 to 0 because
  // it has to stay on C.
  EXPECT_EQ(slot_of(e).channel_view.target_channel, (ChannelTarget{ChannelTarget::Kind::Alpha, 0}));
  // A negative position is reported as a missing `to`, while one past the end is clamped, as the
  // next case shows.
  EXPECT_EQ(error_text(run(e, "channel.move", {{"channel", 0}, {"to", -1}})),
            "invalid parameters for `channel.move`: missing `to`");
  const size_t steps = slot_of(e).history.undo.size();
  // 99 is clamped to index 2, where the channel already is. Such a move must succeed without
  // leaving an empty undo step.
  ASSERT_TRUE(run(e, "channel.move", {{"channel", 2}, {"to", 99}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);  // already last: nothing changes

  // Deleting a channel below the target keeps the same channel targeted and shown.
  ASSERT_TRUE(run(e, "channel.target", {{"channel", 2}}));
  // Removing index 0 shifts the rest down, so Alpha 2 moves from index 2 to 1. A target left at 2
  // would point past the end.
  ASSERT_TRUE(run(e, "channel.delete", {{"channel", 0}}));
  EXPECT_EQ(slot_of(e).channel_view.target_channel, (ChannelTarget{ChannelTarget::Kind::Alpha, 1}));
  EXPECT_EQ(value_of(run(e, "channel.list"))["alpha"][1]["visible"], true);
  // Deleting the target itself returns to the composite with every colour shown.
  ASSERT_TRUE(run(e, "channel.delete"));
  // The delete above names no channel, so it takes the target. The view then has no channel to
  // follow and falls back to its default state.
  EXPECT_EQ(slot_of(e).channel_view.target_channel, ChannelTarget{});
  EXPECT_EQ(value_of(run(e, "channel.list"))["compositeVisible"], true);
  // One undo brings back just the last deleted channel: X and Alpha 2 are present again, and C
  // stays deleted.
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(doc_of(e).channels.size(), 2u);
}

TEST(ChannelCommands, ChannelOptions) {
  Engine e = engine_with(doc::new_document("o", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(run(e, "channel.newSpot", {{"solidity", 20}}));
  // On a spot channel `opacity` sets the solidity: 30 replaces the 20 given at creation and is
  // stored as 0.3.
  ASSERT_TRUE(run(e, "channel.options", {{"channel", 0}, {"opacity", 30}}));
  EXPECT_FLOAT_EQ(doc_of(e).channels[0].spot->solidity, 0.3f);
  // Changing what the channel indicates to selected areas drops its spot colour, so `spot` becomes
  // empty.
  ASSERT_TRUE(run(e, "channel.options", {{"channel", 0}, {"indicates", "selected"}}));
  EXPECT_FALSE(doc_of(e).channels[0].spot);
  EXPECT_EQ(doc_of(e).channels[0].indicates, doc::ChannelIndicates::SelectedAreas);
  EXPECT_EQ(error_text(run(e, "channel.options", {{"channel", 0}, {"indicates", "both"}})),
            "invalid parameters for `channel.options`: unknown `indicates` both");
  // "quickMask" is accepted as a channel here, but it cannot take the spot setting.
  EXPECT_EQ(error_text(run(e, "channel.options", {{"channel", "quickMask"}, {"indicates", "spot"}})),
            "invalid parameters for `channel.options`: Quick Mask can't be a spot channel");
  // Quick mask options are kept in the engine, not in the document, so changing them must leave
  // the undo history alone.
  const size_t steps = slot_of(e).history.undo.size();
  ASSERT_TRUE(run(e, "channel.options", {{"channel", "quickMask"}, {"opacity", 70}}));
  EXPECT_FLOAT_EQ(e.quick_mask.opacity, 0.7f);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(ChannelCommands, DuplicateNamesAndDestinations) {
  doc::Document d = doc::new_document("dup", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.channels.push_back(grey_channel("Alpha 1", d, 0.25f));
  Engine e = engine_with(std::move(d));
  // Slot 1 differs from the source in width and slot 2 in bit depth. The first must be refused and
  // the second converted.
  add_document(e, doc::new_document("other", 5, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  add_document(e, doc::new_document("deep", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U16));
  // The commands work on the active document, so the source has to be made active again after the
  // others are added.
  e.active_document = 0;
  ASSERT_TRUE(run(e, "channel.duplicate", {{"channel", "Alpha 1"}, {"invert", true}}));
  EXPECT_EQ(doc_of(e).channels[1].name, "Alpha 1 copy");
  // 0.25 is stored as level 64; inverted it is 191 / 255, about 0.749, which lies within the
  // tolerance.
  EXPECT_NEAR(plane(doc_of(e).channels[1].surface, doc_of(e))[0], 0.75f, 0.003f);
  ASSERT_TRUE(run(e, "channel.duplicate", {{"channel", "red"}}));
  // The copy is named after the channel's own spelling, "Red", not the "red" typed in the request.
  EXPECT_EQ(doc_of(e).channels[2].name, "Red copy");
  EXPECT_EQ(error_text(run(e, "channel.duplicate", {{"channel", 0}, {"document", 1}})),
            "invalid parameters for `channel.duplicate`: the destination document must have the same size");
  // The target document had no channels, so the copy gets index 0 there. The reply names both the
  // channel and its document.
  ASSERT_EQ(value_of(run(e, "channel.duplicate", {{"channel", 0}, {"document", 2}})),
            (json{{"channel", 0}, {"document", 2}}));
  // Copying into another document must not switch to it.
  EXPECT_EQ(*e.active_document, 0u);
  // The 8-bit source channel is stored at the destination's 16 bits, so channels match the depth
  // of the document they belong to.
  EXPECT_EQ(e.slots[2].document->channels[0].surface.format.sample, raster::SampleType::U16);
}

TEST(ChannelCommands, SplitThenMergeIsLossless) {
  // Runs at both depths, since a detour through 8 bits would pass the first round and lose levels
  // in the second.
  for (raster::SampleType t : {raster::SampleType::U8, raster::SampleType::U16}) {
    doc::Document d = noise_document("photo", raster::ColorMode::Rgb, t);
    d.channels.push_back(grey_channel("Mask", d, 0.5f));
    // These copies are taken before `d` is moved into the engine, where the split closes the
    // document.
    const raster::Surface before = layer_surface(d);
    const raster::Surface mask = d.channels[0].surface;
    Engine e = engine_with(std::move(d));
    auto split = run(e, "channel.split");
    ASSERT_TRUE(split) << error_text(split);
    // Red, green, blue and the alpha become documents 0 to 3. There are four slots and not five
    // because the original is closed by default.
    EXPECT_EQ(value_of(split), (json{{"documents", {0, 1, 2, 3}}}));
    ASSERT_EQ(e.slots.size(), 4u);
    EXPECT_EQ(e.slots[0].document->name, "photo_R");
    EXPECT_EQ(e.slots[3].document->name, "photo_Mask");
    EXPECT_EQ(e.slots[3].document->layers[0].name, "Background");

    // RGB uses the first three documents and the fourth becomes an alpha channel. Merging closes
    // all four, leaving just the result.
    auto merged = run(e, "channel.merge", {{"documents", {0, 1, 2, 3}}, {"name", "back"}});
    ASSERT_TRUE(merged) << error_text(merged);
    ASSERT_EQ(e.slots.size(), 1u);
    const doc::Document& out = doc_of(e);
    EXPECT_EQ(out.name, "back");
    EXPECT_EQ(out.depth, t);
    const geom::Rect canvas = doc::canvas_rect(out);
    // Stored samples are compared rather than floats, so a rounding error of a single level would
    // fail the test.
    EXPECT_EQ(*raster::read_region_raw(layer_surface(out), canvas), *raster::read_region_raw(before, canvas));
    ASSERT_EQ(out.channels.size(), 1u);
    // The alpha gets a fresh default name; "Mask" survives the split only in the document name.
    EXPECT_EQ(out.channels[0].name, "Alpha 1");
    EXPECT_EQ(plane(out.channels[0].surface, out), plane(mask, out));
  }
}

TEST(ChannelCommands, SplitKeepsOriginalAndMergeRefusesBeforeClosing) {
  Engine e = engine_with(noise_document("lab", raster::ColorMode::Lab, raster::SampleType::U8, 4, 4));
  // The original stays in slot 0 and its three channels land in slots 1 to 3, so "lab_A" is slot
  // 2.
  ASSERT_TRUE(run(e, "channel.split", {{"closeOriginal", false}}));
  ASSERT_EQ(e.slots.size(), 4u);
  EXPECT_EQ(e.slots[2].document->name, "lab_A");
  // This becomes slot 4: it is grayscale but one pixel narrower, so only its size can cause the
  // refusal.
  add_document(e, doc::new_document("small", 3, 4, raster::ColorMode::Grayscale, raster::SampleType::U8));
  e.active_document = 1;
  struct Case {
    json params;
    const char* error;
  };
  // Mode names are matched in lower case, so "RGB" is unknown. With no mode given, three documents
  // are needed. The index 2.0 is refused for being a float, just as -1 is for its sign.
  const Case cases[] = {
      {{{"mode", "RGB"}}, "unknown mode `RGB`"},
      {{{"documents", json::array()}}, "Rgb needs 3 grayscale documents, got 0"},
      {{{"documents", {1, 2, -1}}}, "bad document index"},
      {{{"documents", {1, 2.0, 3}}}, "bad document index"},
      {{{"mode", "cmyk"}, {"documents", {1, 2, 3}}}, "Cmyk needs 4 grayscale documents, got 3"},
      {{{"documents", {1, 2, 4}}}, "\"small\" is not a grayscale document of the same size"},
      {{{"documents", {0, 1, 2}}}, "\"lab\" is not a grayscale document of the same size"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(run(e, "channel.merge", c.params)), std::string("invalid parameters for `channel.merge`: ") + c.error);
    // All five documents must still be open after a refusal. The cases share one engine, so a
    // document closed too early would also shift the indices used by the next case.
    EXPECT_EQ(e.slots.size(), 5u);
  }
  // [1, 1, 1]: every channel from one document, which is closed once.
  auto r = run(e, "channel.merge", {{"documents", {1, 1, 1}}});
  ASSERT_TRUE(r) << error_text(r);
  // Five open documents, less the one that was closed, plus the merged one.
  EXPECT_EQ(e.slots.size(), 5u);
}

TEST(ChannelCommands, QuickMaskRoundTrips) {
  doc::Document d = doc::new_document("q", 20, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface selection = edit::new_selection_surface();
  // Rectangles are left, top, right, bottom, so this one is 8 pixels wide and 277 high and touches
  // no canvas edge.
  edit::fill_rect_shared(selection, {2, 3, 10, 280}, 1.0f);
  d.selection = selection;
  Engine e = engine_with(std::move(d));
  // With no `on` given, the command toggles. Entering moves the selection into the quick mask and
  // leaves the document without one.
  ASSERT_EQ(value_of(run(e, "select.editInQuickMaskMode")), (json{{"quickMask", true}}));
  EXPECT_FALSE(doc_of(e).selection);
  // Asking for a state that already holds succeeds but adds no step, so the undo count remains 1.
  ASSERT_EQ(value_of(run(e, "select.editInQuickMaskMode", {{"on", true}})), (json{{"quickMask", true}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
  ASSERT_EQ(value_of(run(e, "select.editInQuickMaskMode", {{"on", false}})), (json{{"quickMask", false}}));
  ASSERT_TRUE(doc_of(e).selection);
  const geom::Rect canvas = doc::canvas_rect(doc_of(e));
  // Coverage is compared over the whole canvas, so the trip through the mask must lose nothing
  // inside or outside the rectangle.
  EXPECT_EQ(algo::mask_region_f32(&*doc_of(e).selection, canvas), algo::mask_region_f32(&selection, canvas));

  // Without a selection the quick mask is white, and leaving gives no selection; one pixel at 254 does.
  Engine g = engine_with(doc::new_document("w", 300, 10, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(run(g, "select.editInQuickMaskMode"));
  ASSERT_TRUE(run(g, "select.editInQuickMaskMode"));
  EXPECT_FALSE(doc_of(g).selection);
  ASSERT_TRUE(run(g, "select.editInQuickMaskMode"));
  {
    // The slot holds a shared const document, so the test edits a copy and swaps it in. That
    // imitates a brush stroke without adding an undo step.
    doc::Document edited = doc_of(g);
    // This is one level below full white, written to the last pixel of the 300 by 10 canvas. The
    // check for an all-white mask has to be exact and has to reach the far corner.
    const float v = 254.0f / 255.0f;
    raster::write_pixel(edited.quick_mask->surface, 299, 9, std::span(&v, 1));
    slot_of(g).document = std::make_shared<const doc::Document>(std::move(edited));
  }
  ASSERT_TRUE(run(g, "select.editInQuickMaskMode"));
  EXPECT_TRUE(doc_of(g).selection);
}

TEST(ChannelCommands, SaveAndLoadSelection) {
  doc::Document d = noise_document("s", raster::ColorMode::Rgb, raster::SampleType::U8, 8, 8);
  raster::Surface selection = edit::new_selection_surface();
  edit::fill_rect_shared(selection, {0, 0, 4, 8}, 1.0f);
  d.selection = selection;
  Engine e = engine_with(std::move(d));
  // Without parameters the selection goes into a new alpha channel of the active document under
  // the next free name.
  EXPECT_EQ(value_of(run(e, "select.saveSelection")), (json{{"channel", 0}, {"document", 0}, {"name", "Alpha 1"}}));
  // Operation names are case-sensitive: "Add" is refused.
  EXPECT_EQ(error_text(run(e, "select.saveSelection", {{"operation", "Add"}})),
            "invalid parameters for `select.saveSelection`: unknown operation `Add`");
  // "red" is a real channel, but a selection can be saved only to an alpha channel.
  EXPECT_EQ(error_text(run(e, "select.saveSelection", {{"channel", "red"}})),
            "invalid parameters for `select.saveSelection`: `channel` must be \"new\" or an existing alpha channel");

  // Intersect with no selection leaves none, and still records the step.
  ASSERT_TRUE(run(e, "select.loadSelection", {{"channel", "selection"}, {"invert", true}}));
  const geom::Rect canvas = doc::canvas_rect(doc_of(e));
  // The left half was selected and the load inverted it, so in the first row pixel 0 is now clear
  // and pixel 7 is selected.
  EXPECT_EQ(algo::mask_region_f32(&*doc_of(e).selection, canvas)[0], 0.0f);
  EXPECT_EQ(algo::mask_region_f32(&*doc_of(e).selection, canvas)[7], 1.0f);
  // Channel 0 holds the left half and the selection is the right half, so they share no pixel. The
  // reply reports no selection instead of keeping an empty one.
  ASSERT_EQ(value_of(run(e, "select.loadSelection", {{"channel", 0}, {"operation", "intersect"}})),
            (json{{"selected", false}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Load Selection");
  ASSERT_TRUE(run(e, "select.loadSelection", {{"channel", "transparency"}, {"layer", doc_of(e).layers[0].id}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Load Transparency");
  // No layer is named here, so the command picks one itself and names it in the error.
  EXPECT_EQ(error_text(run(e, "select.loadSelection", {{"channel", "mask"}})),
            "layer \"Noise\" has no mask");
  EXPECT_EQ(error_text(run(e, "select.loadSelection")), "invalid parameters for `select.loadSelection`: missing `channel`");

  // Add into an existing channel: the maximum of the two.
  ASSERT_TRUE(run(e, "select.loadSelection", {{"channel", 0}}));
  // The load above replaced the selection with the left half held by channel 0. Subtracting it
  // from that same channel leaves all 64 pixels at 0. The new name is trimmed to "Cut".
  ASSERT_TRUE(run(e, "select.saveSelection", {{"channel", 0}, {"operation", "subtract"}, {"name", " Cut "}}));
  EXPECT_EQ(doc_of(e).channels[0].name, "Cut");
  EXPECT_EQ(plane(doc_of(e).channels[0].surface, doc_of(e)), std::vector<float>(64, 0.0f));
}

TEST(ChannelCommands, ApplyImageBlendsIntoLayerAndKeepsUnselectedSamples) {
  // An opaque 16-bit CMYK layer, a selection of the left half: samples outside keep their bytes exactly.
  doc::Document d = noise_document("cmyk", raster::ColorMode::Cmyk, raster::SampleType::U16, 300, 20);
  raster::Surface selection = edit::new_selection_surface();
  // Full coverage over the left 150 of 300 columns, with no partly selected pixels, so the two
  // halves can be compared separately.
  edit::fill_rect_shared(selection, {0, 0, 150, 20}, 1.0f);
  d.selection = selection;
  const raster::Surface before = layer_surface(d);
  Engine e = engine_with(std::move(d));
  // The command edits the active layer while the composite is targeted, so one has to be set
  // first.
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  auto r = run(e, "image.applyImage", {{"blending", "screen"}, {"opacity", 50}});
  ASSERT_TRUE(r) << error_text(r);
  const raster::Surface& after = layer_surface(doc_of(e));
  // The raw samples outside the selection must match exactly: a trip through float blending could
  // shift a 16-bit value even at zero coverage.
  EXPECT_EQ(*raster::read_region_raw(after, {150, 0, 300, 20}), *raster::read_region_raw(before, {150, 0, 300, 20}));
  EXPECT_NE(*raster::read_region_raw(after, {0, 0, 150, 20}), *raster::read_region_raw(before, {0, 0, 150, 20}));
  EXPECT_EQ(slot_of(e).history.current_label, "Apply Image");

  // The message is the one given by the blend parser, which explains the lower-case `hue`.
  EXPECT_EQ(error_text(run(e, "image.applyImage", {{"blending", "Hue"}})),
            "invalid parameters for `image.applyImage`: unsupported blending `hue`");
}

TEST(ChannelCommands, ApplyImageNormalAveragesAndTargetsFollowTheView) {
  doc::Document d = noise_document("n", raster::ColorMode::Rgb, raster::SampleType::U8, 4, 4);
  d.channels.push_back(grey_channel("A", d, 0.0f));
  const std::vector<float> before = *raster::read_region(layer_surface(d), doc::canvas_rect(d));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  // The source is a separate document of the same size, filled with opaque white, so the expected
  // results can be worked out by hand.
  add_document(e, [] {
    doc::Document src = doc::new_document("src", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
    doc::Layer l = doc::new_layer("W", raster::new_surface(doc::testing::rgba8()));
    edit::fill_rect_shared(std::get<raster::Surface>(l.content), {0, 0, 4, 4}, 1.0f);
    src.layers.push_back(std::move(l));
    return src;
  }());
  e.active_document = 0;
  ASSERT_TRUE(run(e, "image.applyImage", {{"source", {{"document", 1}}}, {"blending", "normal"}, {"opacity", 50}}));
  const std::vector<float> after = *raster::read_region(layer_surface(doc_of(e)), doc::canvas_rect(doc_of(e)));
  // Normal at 50% gives the mean of the old value and white: 0.2 becomes (0.2 + 1) / 2 = 0.6.
  // Every fourth sample is alpha and is skipped.
  for (size_t i = 0; i < after.size(); ++i)
    if (i % 4 != 3) {
      EXPECT_NEAR(after[i], (before[i] + 1.0f) / 2, 0.003f) << i;
    }

  // With the alpha channel targeted, the command edits the channel, not the layer.
  ASSERT_TRUE(run(e, "channel.target", {{"channel", 0}}));
  // `sourceDocument` is a flat way to write the nested {"source": {"document": 1}} used above.
  ASSERT_TRUE(run(e, "image.applyImage", {{"sourceDocument", 1}, {"blending", "screen"}}));
  // Screen with white gives 1 - (1 - 0) * (1 - 1) = 1, so the black channel turns fully white.
  EXPECT_EQ(plane(doc_of(e).channels[0].surface, doc_of(e)), std::vector<float>(16, 1.0f));
  // The layer must still equal the result of the first Apply Image, which shows that the target
  // decides what gets edited.
  EXPECT_EQ(*raster::read_region(layer_surface(doc_of(e)), doc::canvas_rect(doc_of(e))), after);

  add_document(e, doc::new_document("big", 5, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  e.active_document = 0;
  EXPECT_EQ(error_text(run(e, "image.applyImage", {{"source", {{"document", 2}}}})),
            "invalid parameters for `image.applyImage`: source document \"big\" is 5\u00d74; it must match the target "
            "size");
}

TEST(ChannelCommands, MaskViewMakesPixelCommandsEditTheMask) {
  doc::Document d = noise_document("mv", raster::ColorMode::Rgb, raster::SampleType::U8, 4, 4);
  // The layer gets a one-sample mask of its own, and its pixels are recorded so that a write to
  // the wrong surface is noticed.
  doc::Mask mask;
  mask.surface = raster::new_surface(grey_format());
  d.layers[0].mask = mask;
  const std::vector<float> pixels = *raster::read_region(layer_surface(d), doc::canvas_rect(d));
  Engine e = engine_with(std::move(d));
  DocumentSlot& slot = slot_of(e);
  slot.active_layer_id = doc_of(e).layers[0].id;
  // The view needs both the layer whose mask is shown and the way it is shown. The test sets them
  // directly instead of running view.layerMask.
  slot.channel_view.mask_target_layer = *slot.active_layer_id;
  slot.channel_view.mask_target = kMaskViewGray;
  auto r = run(e, "image.applyImage", {{"blending", "screen"}, {"source", {{"channel", "selection"}, {"invert", true}}}});
  ASSERT_TRUE(r) << error_text(r);
  const doc::Document& out = doc_of(e);
  EXPECT_EQ(plane(out.layers[0].mask->surface, out), std::vector<float>(16, 1.0f));
  // The layer pixels must be untouched, even though that layer is the active one.
  EXPECT_EQ(*raster::read_region(layer_surface(out), doc::canvas_rect(out)), pixels);
}

TEST(ChannelCommands, LayerMaskViewToggles) {
  doc::Document d = doc::testing::document_with({"A", "B", "Layer 1"});
  d.layers[0].mask.emplace();
  d.layers[1].mask.emplace();
  Engine e = engine_with(std::move(d));
  // The ids are read before any command runs: `a` and `b` have masks and `plain` has none.
  const doc::LayerId a = doc_of(e).layers[0].id, b = doc_of(e).layers[1].id, plain = doc_of(e).layers[2].id;
  slot_of(e).active_layer_id = a;
  const auto mode = [&](json params) { return value_of(run(e, "view.layerMask", std::move(params)))["mode"]; };
  // With neither mode nor layer given, the view of the active layer's mask goes from off to gray.
  EXPECT_EQ(mode(json::object()), "gray");
  EXPECT_EQ(mode({{"mode", "toggleOverlay"}}), "overlay");
  EXPECT_EQ(mode({{"mode", "off"}, {"layer", b}}), "off");  // another layer's view stays as it is
  // The overlay of `a` was still on, so this toggle turns it off. Had the "off" sent for `b`
  // cleared it, the reply would be "overlay".
  EXPECT_EQ(mode({{"mode", "toggleOverlay"}}), "off");
  EXPECT_EQ(mode({{"mode", "gray"}, {"layer", b}}), "gray");
  // Viewing the mask of another layer also makes that layer active, so later edits go to the mask
  // on screen.
  EXPECT_EQ(slot_of(e).active_layer_id, b);
  // Viewing a mask changes the slot, not the document, so there is nothing to undo or save.
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  EXPECT_FALSE(slot_of(e).modified());
  EXPECT_EQ(error_text(run(e, "view.layerMask", {{"mode", 5}})),
            "invalid parameters for `view.layerMask`: `mode` must be a string");
  EXPECT_EQ(error_text(run(e, "view.layerMask", {{"mode", "grey"}})),
            "invalid parameters for `view.layerMask`: unknown mode `grey` (off|gray|overlay|toggleGray|toggleOverlay)");
  EXPECT_EQ(error_text(run(e, "view.layerMask", {{"mode", "gray"}, {"layer", plain}})),
            "invalid parameters for `view.layerMask`: layer \"Layer 1\" has no layer mask");
  // Once the viewed layer loses its mask, the next commit clears the view and edits go to the pixels again.
  DocumentSlot& slot = slot_of(e);
  // Works on a copy and commits it, since the slot's document is const and it is the commit that
  // brings the view up to date.
  doc::Document edited = *slot.document;
  doc::find_layer(edited, b)->mask.reset();
  commit_document(e, slot, std::move(edited), "Delete Mask", b);
  EXPECT_FALSE(slot_of(e).channel_view.mask_target);
}

TEST(ChannelCommands, CalculationsResults) {
  // Taller than one tile row, so the result crosses bands.
  doc::Document d = noise_document("calc", raster::ColorMode::Grayscale, raster::SampleType::U8, 3, 600);
  // The layer stores gray and alpha in turn, so a step of 2 picks out the gray samples. This has
  // to run before `d` is moved into the engine.
  const std::vector<float> grey = [&] {
    auto v = *raster::read_region(layer_surface(d), doc::canvas_rect(d));
    std::vector<float> g;
    for (size_t i = 0; i < v.size(); i += 2) g.push_back(v[i]);
    return g;
  }();
  Engine e = engine_with(std::move(d));
  // By default both sources are the same gray image and the blending is Multiply, so a sample of
  // 0.5 becomes 0.25.
  ASSERT_EQ(value_of(run(e, "image.calculations")), (json{{"channel", 0}}));
  const std::vector<float> squared = plane(doc_of(e).channels[0].surface, doc_of(e));
  for (size_t i = 0; i < grey.size(); ++i) ASSERT_NEAR(squared[i], grey[i] * grey[i], 0.003f) << i;
  EXPECT_EQ(doc_of(e).channels[0].name, "Alpha 1");

  // Equal sources subtract to 0, and the offset of 255 levels adds 1, giving white everywhere. An
  // empty name that is given explicitly is kept, not replaced by a default.
  ASSERT_TRUE(run(e, "image.calculations", {{"blending", "subtract"}, {"offset", 255}, {"name", ""}}));
  EXPECT_EQ(doc_of(e).channels[1].name, "");
  EXPECT_EQ(plane(doc_of(e).channels[1].surface, doc_of(e)), std::vector<float>(grey.size(), 1.0f));
  // Without the offset the result is 0 everywhere, and an all-zero result means no selection.
  ASSERT_EQ(value_of(run(e, "image.calculations", {{"blending", "subtract"}, {"result", "selection"}})),
            (json{{"selected", false}}));
  EXPECT_EQ(error_text(run(e, "image.calculations", {{"result", "NewChannel"}})),
            "invalid parameters for `image.calculations`: unknown result `NewChannel` "
            "(newChannel|newDocument|selection)");
  // At opacity 0 the blend has no weight, so the new document is a plain copy of the gray image.
  ASSERT_EQ(value_of(run(e, "image.calculations", {{"result", "newDocument"}, {"opacity", 0}})),
            (json{{"document", 1}}));
  // The new document becomes the active one, so doc_of(e) now refers to it; the source is reached
  // through slot 0.
  EXPECT_EQ(doc_of(e).name, "Untitled");
  // The two channels made earlier are still the only ones: results sent elsewhere add none to the
  // source.
  EXPECT_EQ(e.slots[0].document->channels.size(), 2u);
  std::vector<float> copy = *raster::read_region(layer_surface(doc_of(e)), doc::canvas_rect(doc_of(e)));
  for (size_t i = 0; i < grey.size(); ++i) ASSERT_FLOAT_EQ(copy[2 * i], grey[i]);
}

TEST(ChannelCommands, HugeCanvasesFailClearlyBeforeAnyWork) {
  // That is 90 billion pixels, or 180 GB for a single 16-bit plane. The document has no layers, so
  // creating it costs little.
  Engine e = engine_with(doc::new_document("huge", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U16));
  struct Case {
    const char* id;
    const char* what;
  };
  for (const Case& c : {Case{"image.calculations", "Calculations needs about"},
                        Case{"channel.split", "Split Channels needs about"}}) {
    const std::string text = error_text(run(e, c.id));
    // Searching from position 0 tests for a prefix, so the amount of memory quoted after it is
    // left open.
    EXPECT_EQ(text.rfind(c.what, 0), 0u) << text;
  }
  // A refusal has to come before anything changes: no new document, no undo step and no channel.
  EXPECT_EQ(e.slots.size(), 1u);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  EXPECT_TRUE(doc_of(e).channels.empty());
}

TEST(ChannelCommands, MergeSpotPrintsTheInk) {
  doc::Document d = doc::new_document("spot", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer white = doc::new_layer("W", raster::new_surface(doc::testing::rgba8()));
  edit::fill_rect_shared(std::get<raster::Surface>(white.content), {0, 0, 4, 4}, 1.0f);
  d.layers.push_back(std::move(white));
  d.layers.push_back(doc::testing::pixel_layer("Other"));
  // A hidden layer is included to show what the merge does with it.
  d.layers[1].visible = false;
  d.channels.push_back(grey_channel("Alpha", d, 1.0f));
  doc::Channel spot = grey_channel("Ink", d, 0.0f);
  // The ink covers the left two columns at full strength and leaves the right two without ink.
  edit::fill_rect_shared(spot.surface, {0, 0, 2, 4}, 1.0f);
  // The ink is black with solidity 1, so it hides whatever lies under it.
  spot.spot = doc::SpotColor{color::Color{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}, 1.0f};
  d.channels.push_back(std::move(spot));
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "channel.target", {{"channel", 0}}));
  // With no channel named, the command takes the target, here the ordinary alpha, and refuses it.
  EXPECT_EQ(error_text(run(e, "channel.mergeSpot")), "invalid parameters for `channel.mergeSpot`: not a spot channel");
  auto r = run(e, "channel.mergeSpot", {{"channel", "Ink"}});
  ASSERT_TRUE(r) << error_text(r);
  const doc::Document& out = doc_of(e);
  // Merging flattens the document: the hidden layer is gone and a single "Background" remains.
  ASSERT_EQ(out.layers.size(), 1u);
  EXPECT_EQ(out.layers[0].name, "Background");
  // The merged ink channel is removed and the ordinary alpha is kept.
  EXPECT_EQ(out.channels.size(), 1u);
  const std::vector<float> px = *raster::read_region(layer_surface(out), {0, 0, 4, 1});
  // Pixel 0 lies under the ink and turns opaque black. Pixel 2 starts at sample 8 (2 * 4), has no
  // ink and stays white.
  EXPECT_EQ((std::vector<float>(px.begin(), px.begin() + 4)), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ((std::vector<float>(px.begin() + 8, px.begin() + 12)), (std::vector<float>{1, 1, 1, 1}));
  // The target returns to the composite, although the alpha that was targeted still exists.
  EXPECT_EQ(slot_of(e).channel_view.target_channel, ChannelTarget{});
}

TEST(ChannelCommands, UndoNormalisesTheView) {
  Engine e = engine_with(doc::new_document("u", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(run(e, "channel.new"));
  EXPECT_EQ(slot_of(e).channel_view.target_channel, (ChannelTarget{ChannelTarget::Kind::Alpha, 0}));
  ASSERT_TRUE(undo(e));
  // Undo removed the channel the view was pointing at. Without this reset, the target would be an
  // index into an empty list and the colours would stay hidden.
  EXPECT_EQ(slot_of(e).channel_view.target_channel, ChannelTarget{});
  EXPECT_EQ(value_of(run(e, "channel.list"))["compositeVisible"], true);
}

}  // namespace
}  // namespace qv::commands::channel_commands_test
