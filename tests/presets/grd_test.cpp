// The gradient library reader: header errors, the stop fields and their defaults, skipped elements.
#include <gtest/gtest.h>

#include "presets/grd.hpp"
#include "presets/preset_files.hpp"

namespace qv::presets::grd_test {
namespace {

using psd::DescValue;
using psd::Descriptor;
using psd::PsdResult;
using namespace test;

// A successful read becomes a fixed word, so a file that should have been refused shows up as a
// plain text mismatch.
std::string error_text(const PsdResult<std::vector<GrdGradient>>& r) {
  return r ? std::string("(read)") : r.error().text();
}

// Wraps one gradient in a library file and reads it back. A result with any other count comes back
// as a default gradient without a failure of its own, so the caller's checks have to notice it.
GrdGradient only(const Descriptor& gradient) {
  auto r = read_grd_file(grd_file(grd_library({gradient})));
  EXPECT_TRUE(r) << error_text(r);
  return r && r->size() == 1 ? r->front() : GrdGradient{};
}

TEST(GrdReader, HeaderErrors) {
  // The short files show that the signature is read as four bytes and the version as two: an error
  // gives the offset where the field starts and how many bytes it still lacks. A missing "GrdL"
  // and one that is not a list end in the same error as an empty library.
  const struct {
    Bytes file;
    std::string error;
  } cases[] = {
      {{'8', 'B', 'G'}, "unexpected end of data at offset 0 (needed 1 more bytes)"},
      {{'8', 'B', 'G', 'R'}, "unexpected end of data at offset 4 (needed 2 more bytes)"},
      {{'8', 'B', 'G', 'R', 0}, "unexpected end of data at offset 4 (needed 1 more bytes)"},
      {{'8', 'B', 'P', 'S', 0, 5}, "invalid signature [56, 66, 80, 83], expected 8BGR"},
      {grd_file(grd_library({}), 3), "unsupported: gradient file version 3 (only version 5, Dorarezoz 6 and later)"},
      {grd_file(desc("null", {})), "invalid data: the gradient file holds no gradients"},
      {grd_file(desc("null", {{"GrdL", d_num(1)}})), "invalid data: the gradient file holds no gradients"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(read_grd_file(c.file)), c.error);
  Bytes bad_descriptor = grd_file(grd_library({}));
  // Twelve bytes keep the six of signature and version, so the header passes and the data runs out
  // inside the descriptor.
  bad_descriptor.resize(12);
  EXPECT_TRUE(error_text(read_grd_file(bad_descriptor)).starts_with("unexpected end of data"));
}

TEST(GrdReader, ReadsStopsInFileOrderWithTheirScales) {
  Descriptor g = grd_gradient("Sunset\0", {grd_rgb_stop(255, 51, 0, 4096, 25), grd_rgb_stop(0, 0, 255, 2048)},
                              {grd_opacity_stop(50, 0), grd_opacity_stop(100, 4096)});
  const GrdGradient r = only(g);
  EXPECT_EQ(r.name, "Sunset");
  EXPECT_FALSE(r.noise);
  ASSERT_EQ(r.color_stops.size(), 2u);
  // Channels are divided by 255, so 51 becomes 0.2; the fourth component stays 0 for a three-part
  // colour.
  EXPECT_EQ(r.color_stops[0].color, (GrdStopColor{GrdColorKind::Rgb, {1.0f, 0.2f, 0.0f, 0.0f}}));
  // Locations are divided by 4096 and midpoints by 100. The stop at 1.0 stays ahead of the one at
  // 0.5, because the reader does not sort.
  EXPECT_EQ(r.color_stops[0].location, 1.0f);
  EXPECT_EQ(r.color_stops[0].midpoint, 0.25f);
  EXPECT_EQ(r.color_stops[1].location, 0.5f);
  EXPECT_EQ(r.color_stops[1].midpoint, 0.5f);
  ASSERT_EQ(r.opacity_stops.size(), 2u);
  // The fields run location, opacity, midpoint, while the helper above takes the opacity first: 50
  // percent at location 0.
  EXPECT_EQ(r.opacity_stops[0], (GrdOpacityStop{0.0f, 0.5f, 0.5f}));
}

TEST(GrdReader, StopFieldDefaultsAndLimits) {
  // Builds a colour stop that has a valid grey colour, so it is never skipped and only the extra
  // fields vary.
  const auto stop_with = [](std::vector<std::pair<std::string_view, DescValue>> extra) {
    std::vector<std::pair<std::string_view, DescValue>> items = {
        {"Clr ", d_obj(desc("Grsc", {{"Gry ", d_num(40)}}))}};
    for (auto& e : extra) items.push_back(std::move(e));
    return desc("Clrt", std::move(items));
  };
  // Out-of-range numbers are clamped: 8192 gives 1, -5 gives 0 and a midpoint of 250 gives 1.
  // Integers and unit values count as numbers whatever the unit, but text falls back to the
  // default. In the last row the infinity gives 0 rather than 1, and the second "Lctn" does not
  // replace it.
  const struct {
    std::vector<std::pair<std::string_view, DescValue>> items;
    float location, midpoint;
  } cases[] = {
      {{{"Lctn", d_num(8192)}}, 1.0f, 0.5f},
      {{{"Lctn", d_num(-5)}}, 0.0f, 0.5f},
      {{{"Lctn", d_long(1024)}}, 0.25f, 0.5f},
      {{{"Lctn", d_text("2048")}}, 0.0f, 0.5f},
      {{{"Lctn", d_unit(2048, "#Pxl")}, {"Mdpn", d_num(250)}}, 0.5f, 1.0f},
      {{{"Lctn", d_num(std::numeric_limits<double>::infinity())}, {"Lctn", d_num(4096)}}, 0.0f, 0.5f},
  };
  for (const auto& c : cases) {
    const GrdGradient r = only(grd_gradient("g", {stop_with(c.items)}, {}));
    ASSERT_EQ(r.color_stops.size(), 1u);
    EXPECT_EQ(r.color_stops[0].color, (GrdStopColor{GrdColorKind::Gray, {0.4f, 0, 0, 0}}));
    EXPECT_EQ(r.color_stops[0].location, c.location);
    EXPECT_EQ(r.color_stops[0].midpoint, c.midpoint);
  }
  // A stop without fields is still kept, fully opaque at location 0.
  const GrdGradient empty_opacity = only(grd_gradient("g", {}, {desc("TrnS", {})}));
  EXPECT_EQ(empty_opacity.opacity_stops, (std::vector<GrdOpacityStop>{{0.0f, 1.0f, 0.5f}}));
  const GrdGradient no_opct = only(grd_gradient("g", {}, {desc("TrnS", {{"Lctn", d_num(4096)}})}));
  EXPECT_EQ(no_opct.opacity_stops, (std::vector<GrdOpacityStop>{{1.0f, 1.0f, 0.5f}}));
}

TEST(GrdReader, ColourModelsAndSkippedStops) {
  // Puts "Type" first when one is given; without it, the class of the colour object alone selects
  // the model.
  const auto stop = [](Descriptor color, std::optional<std::string_view> type = std::nullopt) {
    std::vector<std::pair<std::string_view, DescValue>> items = {{"Clr ", d_obj(std::move(color))}};
    if (type) items.insert(items.begin(), {"Type", d_enum("Clry", *type)});
    return desc("Clrt", std::move(items));
  };
  const GrdGradient r = only(grd_gradient(
      "models",
      {stop(desc("HSBC", {{"H   ", d_unit(400, "#Ang")}, {"Strt", d_num(50)}, {"Brgh", d_num(200)}})),
       stop(desc("CMYC", {{"Cyn ", d_num(10)}, {"Mgnt", d_num(20)}, {"Ylw ", d_num(30)}, {"Blck", d_num(40)}})),
       stop(desc("LbCl", {{"Lmnc", d_num(50)}, {"A   ", d_num(-20)}, {"B   ", d_text("x")}})),
       stop(desc("BkCl", {{"Bk  ", d_text("book")}})),  // a book colour: not carried over
       desc("Clrt", {{"Lctn", d_num(0)}}),              // no colour at all
       stop(desc("RGBC", {{"Rd  ", d_num(10)}}), "FrgC"), stop(desc("RGBC", {}), "BckC")},
      {}));
  // Seven stops go in; the book colour and the stop without a colour drop out, and the others keep
  // their order.
  ASSERT_EQ(r.color_stops.size(), 5u);
  // Percentages are divided by 100 but not clamped, and the hue stays in degrees without wrapping,
  // so 400 and 2.0 come through as they are.
  EXPECT_EQ(r.color_stops[0].color, (GrdStopColor{GrdColorKind::Hsb, {400.0f, 0.5f, 2.0f, 0}}));
  EXPECT_EQ(r.color_stops[1].color, (GrdStopColor{GrdColorKind::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}}));
  // Lab components are not scaled, and a component that is not a number reads as 0.
  EXPECT_EQ(r.color_stops[2].color, (GrdStopColor{GrdColorKind::Lab, {50.0f, -20.0f, 0.0f, 0}}));
  // Here "Type" wins over the RGB colour stored beside it.
  EXPECT_EQ(r.color_stops[3].color.kind, GrdColorKind::Foreground);
  EXPECT_EQ(r.color_stops[4].color.kind, GrdColorKind::Background);
}

TEST(GrdReader, ElementsAndNames) {
  Descriptor noise = grd_gradient("Noise", {}, {}, true);
  // A name of the wrong type reads as empty and does not drop the gradient.
  Descriptor unnamed = desc("Grdn", {{"Nm  ", d_long(3)}});
  auto r = read_grd_file(grd_file(grd_library({noise, unnamed, desc("Grdn", {})})));
  ASSERT_TRUE(r) << error_text(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_TRUE((*r)[0].noise);
  EXPECT_EQ((*r)[1].name, "");
  EXPECT_EQ((*r)[2], GrdGradient{});

  // Elements that are not objects, or lack "Grad", yield nothing but count toward the 10000.
  std::vector<DescValue> list(kMaxGrdGradients, d_num(1));
  // The one real gradient sits just past the limit, at position 10001, so it is not reached.
  list.push_back(d_obj(desc("Grdn", {{"Grad", d_obj(grd_gradient("late", {}, {}))}})));
  EXPECT_EQ(error_text(read_grd_file(grd_file(desc("null", {{"GrdL", d_list(list)}})))),
            "invalid data: the gradient file holds no gradients");
  // With one filler fewer the gradient takes the last position that counts.
  list.erase(list.begin());
  auto late = read_grd_file(grd_file(desc("null", {{"GrdL", d_list(list)}})));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->front().name, "late");
}

}  // namespace
}  // namespace qv::presets::grd_test
