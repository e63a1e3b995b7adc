/*
 * Checks the conversion between PSD descriptors and fills in both directions, and the reading of
 * placed-layer and type-tool blocks. Small builders assemble descriptors item by item. The reader
 * tests pass the items with a four-character block key and compare the resulting fill, while the
 * writer tests look at which keys come out and in what order. The round-trip test joins the two
 * through serialized bytes. The last two tests build raw blocks by hand, so their byte layouts are
 * part of what is checked.
 */
#include "io/psd/fill_descriptors.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "io/psd/descriptor_color.hpp"
#include "io/psd/gradient_bake.hpp"
#include "io/descriptor_builders.hpp"

namespace qv::io::psd_fill_descriptors_test {
namespace {

using psd::DescValue;
using test_desc::obj;
using test_desc::object;
using test_desc::text;
using test_desc::with;
using vector::Fill;
using Bytes = std::vector<uint8_t>;

color::Color rgb(float r, float g, float b) { return {raster::ColorMode::Rgb, {r, g, b, 0}, 1.0f}; }

// Takes the location as a fraction and stores it in 4096ths, so 0.5 becomes 2048. The midpoint is
// a whole percentage.
DescValue colour_stop(double location, double r, int32_t midpoint = 50) {
  psd::Descriptor s = object("Clrt");
  s = with(std::move(s), "Clr ", obj(color_to_descriptor(rgb(float(r), 0, 0))));
  s = with(std::move(s), "Lctn", {int32_t(location * 4096)});
  return obj(with(std::move(s), "Mdpn", {midpoint}));
}
// Unlike colour_stop, the location is already in 4096ths here, and the opacity is a percentage
// held as a double.
DescValue opacity_stop(int32_t location, double percent) {
  return obj(with(with(object("TrnS"), "Lctn", {location}), "Opct", {percent}));
}
// Both lists are written even when empty, so a test can supply only colours or only opacities.
psd::Descriptor grad(std::vector<DescValue> colours, std::vector<DescValue> opacities) {
  psd::Descriptor g = object("Grdn");
  g = with(std::move(g), "Clrs", {psd::DescList{std::move(colours)}});
  return with(std::move(g), "Trns", {psd::DescList{std::move(opacities)}});
}

// The reference points into the optional. Callers that pass a temporary must copy the result or
// use it within the same expression. An empty optional or another kind of fill throws, which fails
// the test.
const Fill::Gradient& gradient(const std::optional<Fill>& f) { return std::get<Fill::Gradient>(f.value().value); }

TEST(PsdFillDescriptors, GradientDefaults) {
  // Expected both when "Grad" is missing and when it holds a number instead of an object: black to
  // white at 90 degrees.
  const Fill::Gradient want{{{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, 90, 1, vector::GradientStyle::Linear, false,
                            {},  {},  {},  false, true};
  const psd::Descriptor empty = object("null");
  EXPECT_EQ(gradient(fill_from_descriptor("GdFl", empty.items)), want);
  const psd::Descriptor number_grad = with(object("null"), "Grad", {2.0});
  EXPECT_EQ(gradient(fill_from_descriptor("GdFl", number_grad.items)), want);
}

TEST(PsdFillDescriptors, GradientStopsMidpointsAndBaking) {
  // Midpoints of 50 and opacities of 100 carry no information, so both lists are expected to come
  // back empty.
  const psd::Descriptor even = with(
      object("null"), "Grad",
      obj(grad({colour_stop(0, 0), colour_stop(0.5, 128), colour_stop(1, 255)}, {opacity_stop(0, 100)})));
  const auto classic = gradient(fill_from_descriptor("GdFl", even.items));
  EXPECT_EQ(classic.stops.size(), 3u);
  EXPECT_TRUE(classic.midpoints.empty());
  EXPECT_TRUE(classic.opacity_stops.empty());

  // The same gradient marked "Perc" comes back as a fixed number of baked stops, with no midpoints
  // left to apply.
  const psd::Descriptor perceptual =
      with(even, "gs99", {psd::DescEnum{psd::DescKey::char_id("gs99"), psd::DescKey::char_id("Perc")}});
  const auto baked = gradient(fill_from_descriptor("GdFl", perceptual.items));
  EXPECT_EQ(baked.stops.size(), size_t(kBakedGradientStops));
  EXPECT_TRUE(baked.midpoints.empty());

  // A midpoint belongs to the span that ends at its stop: the second stop's 25 becomes 0.25, and
  // the first stop's 50 has no span, so two stops give one entry.
  const psd::Descriptor uneven =
      with(object("null"), "Grad", obj(grad({colour_stop(0, 0), colour_stop(1, 255, 25)}, {})));
  EXPECT_EQ(gradient(fill_from_descriptor("GdFl", uneven.items)).midpoints, std::vector<float>{0.25f});
}

TEST(PsdFillDescriptors, OpacityStops) {
  struct Case {
    std::vector<DescValue> stops;
    std::vector<vector::OpacityStop> want;
  };
  // Fully opaque stops collapse to an empty list, stops out of order are sorted by location, and a
  // lone stop is kept: 2048 / 4096 gives 0.5 and 25 percent gives 0.25.
  const Case cases[] = {
      {{opacity_stop(0, 100), opacity_stop(4096, 100)}, {}},
      {{opacity_stop(0, 100), opacity_stop(4096, 50)}, {{0, 1.0f}, {1, 0.5f}}},
      {{opacity_stop(4096, 50), opacity_stop(0, 100)}, {{0, 1.0f}, {1, 0.5f}}},
      {{opacity_stop(2048, 25)}, {{0.5f, 0.25f}}},
  };
  for (const Case& k : cases) {
    const psd::Descriptor d = with(object("null"), "Grad", obj(grad({}, k.stops)));
    EXPECT_EQ(gradient(fill_from_descriptor("GdFl", d.items)).opacity_stops, k.want);
  }
}

TEST(PsdFillDescriptors, ItemsOfTheWrongKindTakeDefaults) {
  // Doubles in place of booleans are ignored, so align stays true and reverse stays false. An
  // integer scale is still accepted as a number, 150 becoming 1.5, but the text "150" is not.
  psd::Descriptor d = object("null");
  d = with(std::move(d), "Algn", {3.0});
  d = with(std::move(d), "Rvrs", {1.0});
  d = with(std::move(d), "Scl ", {int32_t(150)});
  const auto g = gradient(fill_from_descriptor("GdFl", d.items));
  EXPECT_TRUE(g.align);
  EXPECT_FALSE(g.reverse);
  EXPECT_EQ(g.scale, 1.5f);
  const psd::Descriptor text_scale = with(object("null"), "Scl ", text("150"));
  EXPECT_EQ(std::get<Fill::Pattern>(fill_from_descriptor("PtFl", text_scale.items)->value).scale, 1.0f);

  const psd::Descriptor no_ref = object("null");
  EXPECT_EQ(std::get<Fill::Pattern>(fill_from_descriptor("PtFl", no_ref.items)->value), Fill::Pattern{});

  // A solid fill has no default colour to fall back on, so an unusable or missing colour yields no
  // fill at all, as does an unknown block key.
  const psd::Descriptor hsb = with(object("null"), "Clr ", obj(with(object("HSBC"), "H   ", {10.0})));
  EXPECT_FALSE(fill_from_descriptor("SoCo", hsb.items));
  EXPECT_FALSE(fill_from_descriptor("SoCo", object("null").items));
  EXPECT_FALSE(fill_from_descriptor("Xxxx", hsb.items));
}

// Keeps the item order, so comparisons against it check the order of writing as well as the set of
// keys.
std::vector<std::string> keys_of(const psd::Descriptor& d) {
  std::vector<std::string> out;
  for (const auto& item : d.items) out.push_back(item.key.bytes);
  return out;
}

TEST(PsdFillDescriptors, WriterOmitsDefaults) {
  Fill::Gradient g;
  g.stops = {{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}};
  const auto plain = fill_to_descriptor(Fill{g});
  EXPECT_EQ(plain.key, "GdFl");
  EXPECT_EQ(plain.descriptor.class_id.bytes, "null");
  EXPECT_EQ(keys_of(plain.descriptor), (std::vector<std::string>{"Angl", "Type", "Scl ", "Grad"}));
  // The zero angle is left out, while scale, alignment and phase are written even here. The empty
  // id leaves the pattern reference with only its name. The next check relies on that reference
  // being the second item.
  const auto pattern = fill_to_descriptor(Fill{Fill::Pattern{"Dots", 1, "", 0, true, {}}});
  EXPECT_EQ(keys_of(pattern.descriptor), (std::vector<std::string>{"Scl ", "Ptrn", "Algn", "phase"}));
  EXPECT_EQ(keys_of(std::get<psd::DescObject>(pattern.descriptor.items[1].value.v).descriptor),
            std::vector<std::string>{"Nm  "});
}

TEST(PsdFillDescriptors, FillsRoundTripThroughBlockBytes) {
  // Three stops need two midpoints, one per span. The other fields take distinctive values so that
  // one lost on the way is likely to show in the comparison.
  Fill::Gradient g{{{0, rgb(1, 0, 0)}, {0.25f, rgb(0, 0.5f, 0)}, {1, rgb(0, 0, 1)}},
                   -30,
                   1.25f,
                   vector::GradientStyle::Diamond,
                   true,
                   {{0, 1}, {1, 0.5f}},
                   {0.25f, 0.75f},
                   {0.5f, -0.25f},
                   true,
                   false};
  const Fill fills[] = {
      Fill{Fill::Solid{rgb(1, 0.5f, 0)}},
      Fill{Fill::Solid{{raster::ColorMode::Cmyk, {0.25f, 0.5f, 0.75f, 1}, 1.0f}}},
      Fill{g},
      Fill{Fill::Pattern{"Bricks", 0.5f, "0f3a-77", 45, false, {3, -7}}},
  };
  for (const Fill& f : fills) {
    const auto d = fill_to_descriptor(f);
    // The 16 is the descriptor version, written as four big-endian bytes ahead of the body.
    const auto read = read_block_descriptor(d.key, psd::write_versioned_descriptor(d.descriptor, 16));
    ASSERT_TRUE(read);
    EXPECT_TRUE(vector::compare_fill(*read, f)) << d.key;
  }
  // A valid version followed by a single byte is cut short, and must give an empty result.
  EXPECT_FALSE(read_block_descriptor("SoCo", Bytes{0, 0, 0, 16, 1}));
}

// Corners may be of any count, which lets a test build a malformed transform. The descriptor
// follows an eight-byte header: the signature and a big-endian version of 4.
Bytes placed_block(std::vector<double> corners, double width, double height) {
  psd::DescList trnf;
  for (double c : corners) trnf.values.push_back({c});
  psd::Descriptor d = object("null");
  d = with(std::move(d), "Idnt", text("abc-1"));
  d = with(std::move(d), "Trnf", {std::move(trnf)});
  d = with(std::move(d), "Sz  ", obj(with(with(object("Pnt "), "Wdth", {width}), "Hght", {height})));
  Bytes out{'s', 'o', 'L', 'D', 0, 0, 0, 4};
  const Bytes body = psd::write_versioned_descriptor(d, 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(PsdFillDescriptors, PlacedLayerTransform) {
  // Four x, y pairs, clockwise from the top left. The box is 100 by 50, so a 200 by 100 source
  // gives scales of 0.5 and 0.5 and an offset of 10, 20.
  const std::vector<double> corners{10, 20, 110, 20, 110, 70, 10, 70};
  struct Case {
    std::string key;
    Bytes block;
    std::string id;
    std::array<double, 6> m;
  };
  const std::array<double, 6> identity{1, 0, 0, 1, 0, 0};
  // Seven corner numbers or a zero width leave no usable transform, so identity is expected while
  // the id is still read. The "PlLd" key does not read this layout, and seven bytes are shorter
  // than the header; both give an empty id.
  const Case cases[] = {
      {"SoLd", placed_block(corners, 200, 100), "abc-1", {0.5, 0, 0, 0.5, 10, 20}},
      {"SoLE", placed_block({10, 20, 110, 20, 110, 70, 10}, 200, 100), "abc-1", identity},
      {"SoLd", placed_block(corners, 0, 100), "abc-1", identity},
      {"PlLd", placed_block(corners, 200, 100), "", identity},
      {"SoLd", Bytes{1, 2, 3, 4, 5, 6, 7}, "", identity},
  };
  for (const Case& k : cases) {
    const PlacedGeometry info = read_placed_layer_info(k.key, k.block);
    EXPECT_EQ(info.identity, k.id);
    EXPECT_EQ(info.transform.m, k.m);
  }
}

TEST(PsdFillDescriptors, TypeToolSummary) {
  // The fixed part is 52 bytes: a two-byte version, six doubles taking 48, and two more bytes. One
  // byte less is refused, whereas exactly 52 gives the transform with empty text.
  Bytes block{0, 1};
  const double m[6] = {1, 0, 0, 1, 12.5, 40};
  // Doubles are stored most significant byte first, so the shift runs from 56 down to 0.
  for (double v : m)
    for (int b = 7; b >= 0; --b) block.push_back(uint8_t(std::bit_cast<uint64_t>(v) >> (8 * b)));
  block.insert(block.end(), {0, 50});
  EXPECT_FALSE(read_type_tool_summary(std::span(block).first(51)));
  const Bytes header = block;
  const auto untexted = read_type_tool_summary(header);
  ASSERT_TRUE(untexted);
  EXPECT_EQ(untexted->text, "");
  EXPECT_EQ(untexted->transform, (std::array<double, 6>{1, 0, 0, 1, 12.5, 40}));
  const Bytes body = psd::write_versioned_descriptor(with(object("TxLr"), "Txt ", text("Hello", 3)), 16);
  block.insert(block.end(), body.begin(), body.end());
  EXPECT_EQ(read_type_tool_summary(block)->text, "Hello");
}

}  // namespace
}  // namespace qv::io::psd_fill_descriptors_test
