/*
 * Checks how ids are issued, what new layers and documents start with, and the exact texts made
 * from ids, pixel formats and measurement scales. Tests on a local IdCounter can expect absolute
 * numbers, since each counter starts at 1. Tests that create layers or documents draw from one
 * counter for the whole process, so they compare ids only relative to one another. These relative
 * checks also rely on nothing else taking an id between two creations.
 */
#include "doc/layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "base/fault.hpp"
#include "doc/document.hpp"
#include "doc/text_style_json.hpp"

namespace qv::doc::layer_test {
namespace {

TEST(IdCounter, IssuesInOrderAndRaises) {
  IdCounter c;
  EXPECT_EQ(c.take(), 1u);
  EXPECT_EQ(c.take(), 2u);
  // Takes 3 to 9, so that 10 is next; peek then reports it without using it up.
  for (int i = 0; i < 7; ++i) c.take();
  EXPECT_EQ(c.peek(), 10u);
  // Raising below the current position changes nothing, so 10 is still the next id. Raising to 500
  // counts 500 as used, and 501 follows.
  c.raise(5);
  EXPECT_EQ(c.take(), 10u);
  c.raise(500);
  EXPECT_EQ(c.take(), 501u);
}

TEST(IdCounter, LargestIdSaturatesInsteadOfWrapping) {
  IdCounter c;
  // UINT64_MAX - 1 is the last id that can be issued. After it the counter rests on the largest
  // value, and each further take throws.
  c.raise(UINT64_MAX - 2);
  EXPECT_EQ(c.take(), UINT64_MAX - 1);
  // The largest id is never issued and nothing wraps back to 0, 1, 2, ...
  EXPECT_THROW(c.take(), base::InternalFault);
  IdCounter d;
  d.take();
  // Here one past the raised value would wrap to 0, so raise has to stop at the largest value and
  // leave the counter exhausted.
  d.raise(UINT64_MAX);
  EXPECT_THROW(d.take(), base::InternalFault);
  d.raise(7);  // raising lower afterwards does not reopen the range
  EXPECT_THROW(d.take(), base::InternalFault);
}

TEST(IdCounter, ThreadsNeverShareAnId) {
  IdCounter c;
  constexpr int kThreads = 8, kEach = 5000;
  // The outer vector gets its full size before a thread starts, and each thread appends only to
  // its own inner vector. The counter is therefore the only thing the threads contend for, and no
  // lock is needed.
  std::vector<std::vector<uint64_t>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(c.take());
    });
  // The lists may be read only after every thread has been joined.
  for (auto& t : ts) t.join();
  std::set<uint64_t> all;
  for (auto& g : got) all.insert(g.begin(), g.end());
  // With 8 threads taking 5000 ids each, 40000 distinct values from 1 to 40000 mean that no id was
  // repeated and none was skipped.
  EXPECT_EQ(all.size(), size_t{kThreads} * kEach);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), uint64_t{kThreads} * kEach);
}

// The differences are exact, so creating an empty document or a raster layer must take one id and
// no more. An extra id drawn inside new_document would break these checks.
TEST(IdCounter, DocumentsAndLayersShareTheProcessCounter) {
  Document a = new_document("a", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  Document b = new_document("b", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  EXPECT_EQ(b.id, a.id + 1);
  Layer l = new_layer("L", raster::Surface{});
  Document c = new_document_from_str("c", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  EXPECT_EQ(l.id, b.id + 1);
  EXPECT_EQ(c.id, b.id + 2);
  // This moves the process counter for good, so tests that run later see the higher ids too.
  raise_layer_id_counter(c.id + 100);
  EXPECT_EQ(next_layer_id(), c.id + 101);
}

// The braces fill GroupContent by position, so reordering its fields would change what is set
// here.
Layer group_of(std::string name, std::vector<Layer> children) {
  Layer g = new_layer(std::move(name), GroupContent{std::move(children), true, std::nullopt});
  return g;
}

// The expected order is outer, inner, deep, second: a group comes before its children, and a
// child's whole subtree before the next sibling.
TEST(Layer, RenumberVisitsDepthFirstAndClearsPsdIds) {
  Layer inner = group_of("inner", {new_layer("deep", raster::Surface{})});
  Layer g = group_of("outer", {std::move(inner), new_layer("second", raster::Surface{})});
  // All four layers get a psd_id first, so that a layer missed by the renumbering shows up below.
  for (Layer* l : {&g, &g.group()->children[0], &g.group()->children[0].group()->children[0], &g.group()->children[1]})
    l->psd_id = 42;
  const std::string before_name = g.group()->children[1].name;
  renumber_layer_ids(g);
  // Before the call, deep had a lower id than inner, and inner a lower one than outer, because the
  // tree is built from the inside out. The ascending ids below can only come from the renumbering.
  const uint64_t first = g.id;
  auto& kids = g.group()->children;
  EXPECT_EQ(kids[0].id, first + 1);
  EXPECT_EQ(kids[0].group()->children[0].id, first + 2);
  EXPECT_EQ(kids[1].id, first + 3);
  for (const Layer* l : {&g, &kids[0], &kids[0].group()->children[0], &kids[1]}) EXPECT_FALSE(l->psd_id);
  EXPECT_EQ(kids[1].name, before_name);
}

TEST(Layer, NewLayerValuesAndCopies) {
  Layer g = group_of("Group 1", {});
  // A group starts as PassThrough, while a raster layer starts as Normal.
  EXPECT_EQ(g.blend, color::BlendMode::PassThrough);
  EXPECT_TRUE(g.group()->expanded);
  Layer r = new_layer("Layer 1", raster::new_surface(layer_format_for(raster::ColorMode::Rgb, raster::SampleType::U8)));
  EXPECT_EQ(r.blend, color::BlendMode::Normal);
  EXPECT_EQ(layer_kind(r.content), LayerKind::Raster);
  EXPECT_STREQ(layer_kind_name(layer_kind(g.content)), "group");
  EXPECT_TRUE(r.visible);
  EXPECT_EQ(r.opacity, 1.0f);
  EXPECT_TRUE(r.effects.enabled && r.effects.items.empty());
  EXPECT_FALSE(r.mask || r.vector_mask || r.video || r.psd_id || r.link_group || r.fill_cache);
  Layer snapshot = r;  // an undo snapshot copy keeps the id
  EXPECT_EQ(snapshot.id, r.id);
  Layer dup = r;
  // A copy shares its source's id until it is renumbered, so a duplicate meant to live beside the
  // original needs this call.
  renumber_layer_ids(dup);
  EXPECT_NE(dup.id, r.id);
  // The all flag is enough for locks_pixels to answer true, without a separate pixel lock.
  r.locks.all = true;
  EXPECT_TRUE(r.locks.locks_pixels());
}

// Duotone and Bitmap layers are stored as Grayscale, Indexed and Multichannel ones as Rgb, while
// Lab and Cmyk keep their mode. The sample type passes through unchanged, and the layer format has
// alpha in each row.
TEST(Layer, FormatForMode) {
  using M = raster::ColorMode;
  using S = raster::SampleType;
  struct Case {
    M mode;
    S depth;
    raster::PixelFormat want;
  } cases[] = {
      {M::Duotone, S::U8, {M::Grayscale, S::U8, true}}, {M::Bitmap, S::U8, {M::Grayscale, S::U8, true}},
      {M::Indexed, S::U8, {M::Rgb, S::U8, true}},       {M::Multichannel, S::U16, {M::Rgb, S::U16, true}},
      {M::Lab, S::U16, {M::Lab, S::U16, true}},         {M::Cmyk, S::F32, {M::Cmyk, S::F32, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(layer_format_for(c.mode, c.depth), c.want);
}

TEST(Document, NewDocumentDefaults) {
  // An empty name and a size of 0 by 0 are taken as given; creation neither refuses nor replaces
  // them.
  Document d = new_document_from_str("", 0, 0, raster::ColorMode::Lab, raster::SampleType::U16);
  EXPECT_EQ(d.name, "");
  EXPECT_EQ(d.width, 0u);
  EXPECT_TRUE(d.layers.empty() && d.channels.empty() && d.paths.empty() && d.patterns.empty());
  EXPECT_EQ(d.resolution_dpi, 72.0f);
  EXPECT_EQ(d.global_light, (GlobalLight{120, 30}));
  EXPECT_EQ(d.measurement.scale, (MeasurementScale{1.0, 1.0, "pixels"}));
  EXPECT_EQ(d.measurement.active_count_group, 0u);
  EXPECT_EQ(d.text_styles.basic.name, "Basic Paragraph");
  EXPECT_EQ(d.text_styles.basic.id, 0u);
  EXPECT_TRUE(d.text_styles.character.empty() && d.text_styles.paragraph.empty());
  EXPECT_FALSE(d.icc_profile || d.selection || d.quick_mask || d.work_path || d.clipping_path || d.color_table ||
               d.duotone || d.timeline || d.last_applied_comp || d.last_document_state || d.variables.active);
  EXPECT_TRUE(d.slices.list.empty() && d.slices.group_name.empty());
  Document e = new_document("x", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  // Each document owns its basic paragraph style, so renaming it in one must not show in another.
  d.text_styles.basic.name = "Changed";
  EXPECT_EQ(e.text_styles.basic.name, "Basic Paragraph");
}

// The pixel count prints without decimals when it is whole, and one too large for a signed 64-bit
// integer stops at that type's maximum, as 1e300 does. The logical length is rounded to four
// decimals, so 0.123456 becomes 0.1235.
TEST(Document, MeasurementScaleText) {
  struct Case {
    MeasurementScale s;
    const char* want;
  } cases[] = {
      {{}, "1 pixels = 1.0000 pixels"},
      {{2.5, 1, "mm"}, "2.5 pixels = 1.0000 mm"},
      {{100, 2.54, "cm"}, "100 pixels = 2.5400 cm"},
      {{1e300, 1, "km"}, "9223372036854775807 pixels = 1.0000 km"},
      {{-3, 0.123456, "in"}, "-3 pixels = 0.1235 in"},
  };
  for (const auto& c : cases) EXPECT_EQ(measurement_scale_text(c.s), c.want);
}

TEST(MessageForms, LayerIdsAndPixelFormats) {
  EXPECT_EQ(layer_id_text(42), "LayerId(42)");
  EXPECT_EQ("layer " + layer_id_text(7) + " has no pixels", "layer LayerId(7) has no pixels");
  EXPECT_EQ(raster::color_mode_name(raster::ColorMode::Multichannel), "Multichannel");
  EXPECT_EQ(raster::pixel_format_text({raster::ColorMode::Rgb, raster::SampleType::U8, true}),
            "PixelFormat { mode: Rgb, sample: U8, alpha: true }");
  EXPECT_EQ(raster::pixel_format_text({raster::ColorMode::Lab, raster::SampleType::F32, false}),
            "PixelFormat { mode: Lab, sample: F32, alpha: false }");
  // The second argument asks for the form over several lines, with four spaces of indent and a
  // comma after the last field as well.
  EXPECT_EQ(raster::pixel_format_text({raster::ColorMode::Lab, raster::SampleType::U16, false}, true),
            "PixelFormat {\n    mode: Lab,\n    sample: U16,\n    alpha: false,\n}");
}

}  // namespace
}  // namespace qv::doc::layer_test
