// Storing computed channels, duplicating a channel into an open document, channel order and the Quick
// Mask options, each as one undo step of the document it changes.
#include "edit/channels/edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/engine_fixture.hpp"

namespace qv::edit::channel_edits_test {
namespace {

using engine::ChannelTarget;
using engine::Engine;
using nlohmann::json;

// A new grayscale surface without alpha stores no tiles, so the channel reads as 0 everywhere
// until something is written to it.
doc::Channel grey_channel(std::string name, raster::SampleType depth = raster::SampleType::U8) {
  return doc::Channel{std::move(name), raster::new_surface({raster::ColorMode::Grayscale, depth, false})};
}

// The document is the first one added, which is why the tests reach it as slots[0] and its undo
// list starts empty.
Engine engine_with(doc::Document d) {
  Engine e = engine::new_engine();
  engine::add_document(e, std::move(d));
  return e;
}

doc::Document small(uint32_t w, uint32_t h, raster::SampleType depth = raster::SampleType::U8) {
  return doc::new_document("T", w, h, raster::ColorMode::Rgb, depth);
}

// Names come back in stored order, so a comparison checks both which channels exist and where they
// stand.
std::vector<std::string> channel_names(const Engine& e, size_t slot = 0) {
  std::vector<std::string> out;
  for (const doc::Channel& c : e.slots[slot].document->channels) out.push_back(c.name);
  return out;
}

TEST(ChannelEdits, CalculationsMakeANewChannelInTheDocumentsDepth) {
  for (raster::SampleType depth : {raster::SampleType::U8, raster::SampleType::U16}) {
    doc::Document d = small(4, 1, depth);
    // The two names leave a gap at 2. The new channel is appended at index 2 but takes the lowest
    // free number, hence "Alpha 2" and not "Alpha 4".
    d.channels = {grey_channel("Alpha 1"), grey_channel("Alpha 3")};
    Engine e = engine_with(std::move(d));
    // One value each below the range, inside it, above it and not a number. They are stored as 0,
    // 0.25, 1 and 0. NaN needs its own rule because it has no defined conversion to an integer
    // sample.
    const float values[4] = {-0.5f, 0.25f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
    auto r = store_calculations(e, values, CalculationsOutput::NewChannel, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(engine::result_value(r), (json{{"channel", 2}}));
    const doc::Document& out = *e.slots[0].document;
    ASSERT_EQ(out.channels.size(), 3u);
    const doc::Channel& c = out.channels[2];
    EXPECT_EQ(c.name, "Alpha 2");
    EXPECT_EQ(c.surface.format, (raster::PixelFormat{raster::ColorMode::Grayscale, depth, false}));
    EXPECT_EQ(c.opacity, 0.5f);
    EXPECT_EQ(c.indicates, doc::ChannelIndicates::MaskedAreas);
    auto stored = raster::read_region(c.surface, {0, 0, 4, 1});
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[0], 0.0f);
    // In 8 bits 0.25 becomes 64/255 = 0.25098. Rounding is off by at most half a step, 1/510 or
    // about 0.002, so 0.003 covers both depths.
    EXPECT_NEAR((*stored)[1], 0.25f, 0.003f);
    EXPECT_EQ((*stored)[2], 1.0f);
    EXPECT_EQ((*stored)[3], 0.0f);
    EXPECT_EQ(engine::history_labels(e.slots[0].history).back(), "Calculations");
    EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
  }
  // A given name is used; every strip of a tall canvas lands in its own rows; an all-zero plane stores no
  // tile.
  Engine e = engine_with(small(3, 600));
  // One value for each pixel of the 3 x 600 canvas, row by row.
  std::vector<float> rows(1800);
  // The integer division i / 3 gives the row, so a whole row shares one value, from 0 in row 0 to
  // 1 in row 599. A strip written at the wrong height then shows as a wrong grey.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>(i / 3) / 599.0f;
  ASSERT_TRUE(store_calculations(e, rows, CalculationsOutput::NewChannel, "Mine"));
  const std::vector<float> zeros(1800, 0.0f);
  // "Mine" uses up no number, so the next unnamed channel is "Alpha 1".
  ASSERT_TRUE(store_calculations(e, zeros, CalculationsOutput::NewChannel, std::nullopt));
  EXPECT_EQ(channel_names(e), (std::vector<std::string>{"Mine", "Alpha 1"}));
  // The first and last rows, and the pairs on either side of 256 and 512, where a mistake in a row
  // offset would show first.
  for (int32_t y : {0, 255, 256, 511, 512, 599}) {
    float v[1];
    raster::sample_pixel(e.slots[0].document->channels[0].surface, 2, y, v);
    EXPECT_NEAR(v[0], y / 599.0f, 0.003f) << y;
  }
  // The channel is still added to the list; only its pixels take no storage, because they equal
  // the default.
  EXPECT_TRUE(e.slots[0].document->channels[1].surface.tiles.empty());
}

TEST(ChannelEdits, CalculationsToTheSelection) {
  Engine e = engine_with(small(2, 2));
  // With nothing selected the document must hold no selection at all, not a selection surface full
  // of zeros, and the answer reports it as false.
  const float none[4] = {0, 0, 0, 0};
  auto r = store_calculations(e, none, CalculationsOutput::Selection, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(engine::result_value(r), (json{{"selected", false}}));
  EXPECT_FALSE(e.slots[0].document->selection);

  const float some[4] = {0, 1, 0.5f, 0};
  r = store_calculations(e, some, CalculationsOutput::Selection, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(engine::result_value(r), (json{{"selected", true}}));
  // The plane is read row by row: index 1 is pixel (1, 0) and index 2 is pixel (0, 1).
  auto sel = raster::read_region(*e.slots[0].document->selection, {0, 0, 2, 2});
  ASSERT_TRUE(sel);
  EXPECT_EQ((*sel)[1], 1.0f);
  EXPECT_NEAR((*sel)[2], 0.5f, 0.003f);

  // A plane that does not fit the canvas changes nothing.
  const uint64_t revision = e.slots[0].revision;
  // Three values are given where the 2 x 2 canvas needs four. The size is checked before anything
  // is stored, so the revision stays and the selection made above survives.
  EXPECT_FALSE(store_calculations(e, std::span<const float>(some, 3), CalculationsOutput::Selection, {}));
  EXPECT_EQ(e.slots[0].revision, revision);
  EXPECT_TRUE(channel_names(e).empty());
}

TEST(ChannelEdits, DuplicateIntoAnotherOpenDocument) {
  Engine e = engine::new_engine();
  // Slot 0 is the source side, slot 1 has the same size but 16 bits, and slot 2 is one pixel
  // wider. Between them they test the depth conversion and the size rule.
  engine::add_document(e, small(8, 8));
  engine::add_document(e, small(8, 8, raster::SampleType::U16));
  engine::add_document(e, small(9, 8));
  e.active_document = 0;
  doc::Channel prepared = grey_channel("Alpha 1 copy");
  const float grey[1] = {0.5f};
  raster::write_pixel(prepared.surface, 1, 1, grey);

  auto r = duplicate_channel_into(e, prepared, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(engine::result_value(r), (json{{"channel", 0}, {"document", 1}}));
  // The destination is changed without becoming the active document, and the undo step goes to its
  // history alone. Undoing in slot 0 would not take the channel back.
  EXPECT_EQ(e.active_document, 0u);
  EXPECT_EQ(e.slots[0].history.undo.size(), 0u);
  ASSERT_EQ(e.slots[1].history.undo.size(), 1u);
  EXPECT_EQ(e.slots[1].history.current_label, "Duplicate Channel");
  const doc::Channel& c = e.slots[1].document->channels.at(0);
  // The channel arrives with 8-bit samples and is converted to the depth of its new document.
  EXPECT_EQ(c.surface.format.sample, raster::SampleType::U16);
  float px[1];
  raster::sample_pixel(c.surface, 1, 1, px);
  EXPECT_NEAR(px[0], 0.5f, 0.003f);

  // Only the size decides the refusal here. The revision is compared to show that the failed call
  // left slot 2 as it was.
  const uint64_t revision = e.slots[2].revision;
  r = duplicate_channel_into(e, prepared, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the destination document must have the same size");
  EXPECT_EQ(e.slots[2].revision, revision);
  EXPECT_EQ(e.active_document, 0u);

  // Without a slot the active document receives the channel. The prepared name is kept as given.
  ASSERT_TRUE(duplicate_channel_into(e, prepared));  // into the active document itself
  EXPECT_EQ(channel_names(e), (std::vector<std::string>{"Alpha 1 copy"}));
}

TEST(ChannelEdits, ChannelOrderMovesTheRecordAndTheViewFollows) {
  // The place "to" counts after the channel has been taken out. For 0 to 2, removing A leaves B,
  // C, D and inserting at 2 gives B, C, A, D. A place past the end is clamped: 2 to 9 puts C last
  // and answers 3.
  struct Case {
    size_t from, to;
    std::vector<std::string> order;
    size_t answer;
    uint32_t target_after;  // the targeted alpha, which was channel C (index 2)
    std::vector<bool> shown_after;  // A was shown
  };
  const Case cases[] = {
      {0, 2, {"B", "C", "A", "D"}, 2, 1, {false, false, true, false}},
      {3, 0, {"D", "A", "B", "C"}, 0, 3, {false, true, false, false}},
      {2, 9, {"A", "B", "D", "C"}, 3, 3, {true, false, false, false}},
      {1, 1, {"A", "B", "C", "D"}, 1, 2, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    doc::Document d = small(4, 4);
    for (const char* n : {"A", "B", "C", "D"}) d.channels.push_back(grey_channel(n));
    Engine e = engine_with(std::move(d));
    e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Alpha, 2};
    // Only the first entry is given for four channels; a missing entry means not shown. A real
    // move fills the list up to four entries, while moving a channel onto itself leaves the short
    // list alone, as the last case expects.
    e.slots[0].channel_view.visible_alphas = {true};
    auto r = reorder_channel(e, c.from, c.to);
    ASSERT_TRUE(r);
    EXPECT_EQ(engine::result_value(r), (json{{"channel", c.answer}}));
    EXPECT_EQ(channel_names(e), c.order);
    // The target is an index, so it must be recomputed to keep naming channel C. In the first case
    // A leaves from before it and C goes from 2 to 1.
    EXPECT_EQ(e.slots[0].channel_view.target_channel, (ChannelTarget{ChannelTarget::Kind::Alpha, c.target_after}));
    EXPECT_EQ(e.slots[0].channel_view.visible_alphas, c.shown_after);
    // A move to the same place succeeds but records no undo step.
    EXPECT_EQ(e.slots[0].history.undo.size(), c.from == c.to ? 0u : 1u);
  }
  Engine e = engine_with(small(4, 4));
  auto r = reorder_channel(e, 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no alpha channel 0 (document has 0)");
}

TEST(ChannelEdits, QuickMaskOptionsChangeTheDefaultsAndAnExistingQuickMask) {
  engine::QuickMaskOptions options;
  options.color = color::Color{raster::ColorMode::Rgb, {0, 0, 1, 0}, 1.0f};
  options.opacity = 0.75f;
  options.indicates = 1;

  Engine e = engine_with(small(4, 4));
  auto made = set_quick_mask_options(e, options);
  ASSERT_TRUE(made);
  // The returned flag tells whether a Quick Mask in the document was changed. Without one, only
  // the engine's defaults take the options, and there is nothing to undo.
  EXPECT_FALSE(*made);
  EXPECT_EQ(e.quick_mask.opacity, 0.75f);
  EXPECT_TRUE(e.slots[0].history.undo.empty());
  EXPECT_FALSE(e.slots[0].document->quick_mask);

  doc::Document d = small(4, 4);
  d.quick_mask = grey_channel("Quick Mask");
  Engine q = engine_with(std::move(d));
  made = set_quick_mask_options(q, options);
  ASSERT_TRUE(made);
  EXPECT_TRUE(*made);
  const doc::Channel& mask = *q.slots[0].document->quick_mask;
  EXPECT_EQ(mask.color, options.color);
  EXPECT_EQ(mask.opacity, 0.75f);
  // The plain number 1 in the options becomes SelectedAreas on the channel.
  EXPECT_EQ(mask.indicates, doc::ChannelIndicates::SelectedAreas);
  EXPECT_EQ(q.slots[0].history.current_label, "Quick Mask Options");

  Engine none = engine::new_engine();  // no document: only the defaults
  ASSERT_TRUE(set_quick_mask_options(none, options));
  EXPECT_EQ(none.quick_mask.indicates, 1);
}

}  // namespace
}  // namespace qv::edit::channel_edits_test
