/*
 * Checks writing layer effects to a descriptor block, reading them back, and deciding whether a
 * kept block still matches a layer's effects. Some tests go from effects to bytes and back, others
 * parse the written block and look at single items, and others build descriptors by hand to reach
 * inputs the writer does not produce. The helpers mirror this: one group takes a block apart, the
 * other puts one together. The last test hands a written block to psd-tools, so that a mistake
 * shared by our reader and writer can still show up.
 */
#include "io/psd/effects.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "psd/oracle_tools.hpp"

namespace qv::io::psd_effects_test {
namespace {

using color::BlendMode;
using psd::Descriptor;
using psd::DescValue;

const color::Color kRed{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
const color::Color kHalfBlue{raster::ColorMode::Rgb, {0, 0.5f, 1, 0}, 1.0f};

// Skips the four leading bytes and parses the rest, which starts with the version. The block must
// hold at least those eight bytes. A failed parse is reported and yields an empty descriptor, so
// later lookups in it fail as well.
Descriptor top_of(const std::vector<uint8_t>& block) {
  EXPECT_GE(block.size(), 8u);
  const auto parsed = psd::parse_versioned_descriptor(std::span(block).subspan(4));
  EXPECT_TRUE(parsed.has_value());
  return parsed ? parsed->value.descriptor : Descriptor{};
}

// Keeps the stored order, which lets a test pin the order of items as well as their presence.
std::vector<std::string> keys(const Descriptor& d) {
  std::vector<std::string> out;
  for (const auto& item : d.items) out.push_back(item.key.bytes);
  return out;
}

// Returns a reference into d, so d has to be a named variable that outlives the result. On a
// missing or differently typed item the failure is recorded and the static empty descriptor is
// returned, which keeps the reference valid and nested calls working.
const Descriptor& object(const Descriptor& d, std::string_view key) {
  static const Descriptor kNone;
  const DescValue* v = psd::descriptor_get(d, key);
  const auto* o = v ? std::get_if<psd::DescObject>(&v->v) : nullptr;
  EXPECT_TRUE(o) << key;
  return o ? o->descriptor : kNone;
}

// Gives a copy, unlike the lookup above. A missing item is recorded as a failure and yields a
// default value, so the caller's comparison still runs.
psd::DescUnitFloat unit_of(const Descriptor& d, std::string_view key) {
  const DescValue* v = psd::descriptor_get(d, key);
  const auto* u = v ? std::get_if<psd::DescUnitFloat>(&v->v) : nullptr;
  EXPECT_TRUE(u) << key;
  return u ? *u : psd::DescUnitFloat{};
}

// The inverse of top_of, for descriptors built by hand: four zero bytes, then the descriptor with
// version 16.
std::vector<uint8_t> block_of(const Descriptor& top) {
  std::vector<uint8_t> out{0, 0, 0, 0};
  const auto body = psd::write_versioned_descriptor(top, 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Takes and returns the descriptor by value, so calls can be nested or a variable moved through a
// series of them.
Descriptor with(Descriptor d, std::string_view key, DescValue v) {
  return psd::descriptor_with(std::move(d), key, std::move(v));
}

Descriptor cls(std::string_view id) {
  Descriptor d;
  d.class_id = psd::desc_key_from_bytes(id);
  return d;
}

DescValue obj(Descriptor d) {
  return {psd::DescObject{std::move(d)}};
}

vector::Gradient two_stop_gradient() {
  vector::Gradient g;
  g.stops = {{0, kRed}, {1, kHalfBlue}};
  g.opacity_stops = {{0, 1}, {0.5f, 0.25f}};
  g.style = vector::GradientStyle::Reflected;
  g.angle = -45;
  g.scale = 1.5f;
  g.reverse = true;
  g.align = false;
  g.offset = {0.25f, -0.5f};
  return g;
}

// One effect of every kind with values away from every default, all exactly representable after the
// × 100 and / 100 of percentages.
std::vector<doc::Effect> every_kind() {
  // The base of one inner and two drop shadows below. Its last field, knocks_out, is false because
  // an inner shadow reads back as false whatever is stored; true would break that round trip.
  doc::Shadow shadow{{false, BlendMode::Darken, 0.5f},
                     kHalfBlue,
                     30,
                     false,
                     7,
                     0.25f,
                     9,
                     doc::CustomContour{"Ring", {{0, 0}, {0.5f, 1}, {1, 0}}},
                     true,
                     0.125f,
                     false};
  doc::Glow glow{{true, BlendMode::LinearDodge, 0.25f},
                 vector::FxPaint(two_stop_gradient()),
                 doc::GlowTechnique::Precise,
                 0.5f,
                 12,
                 doc::LinearContour{},
                 true,
                 0.75f,
                 0.125f,
                 0.25f,
                 doc::GlowSource::Center};
  doc::OuterGlow outer{glow};
  outer.paint = vector::FxPaint(vector::FxPaint::Color{kRed});
  outer.source = doc::GlowSource::Edge;  // an outer glow has no source of its own
  doc::InnerShadow inner{shadow};
  doc::DropShadow drop{shadow};
  // The other drop shadow keeps false, so the two entries of the list differ and cannot be swapped
  // unnoticed.
  drop.knocks_out = true;
  doc::Bevel bevel;
  bevel.enabled = false;
  bevel.style = doc::BevelStyle::StrokeEmboss;
  bevel.technique = doc::BevelTechnique::ChiselSoft;
  bevel.depth = 2.5f;
  bevel.up = false;
  bevel.size = 4;
  bevel.soften = 2;
  bevel.angle = 45;
  bevel.altitude = 60;
  bevel.use_global_light = false;
  bevel.gloss_contour = doc::CustomContour{"Cone", {{0, 1}, {1, 0}}};
  bevel.highlight = {true, BlendMode::ColorDodge, 0.5f};
  bevel.highlight_color = kHalfBlue;
  bevel.shadow = {true, BlendMode::LinearBurn, 0.25f};
  bevel.shadow_color = kRed;
  // An empty contour name has to survive as well, next to the named contours above.
  bevel.contour = doc::BevelContour{doc::CustomContour{"", {{0, 0.5f}, {1, 1}}}, 0.25f, true};
  bevel.texture = doc::BevelTexture{"Stone", "id-1", 2, 0.5f, true, false, {3, -4}};
  doc::StrokeFx stroke{{true, BlendMode::Overlay, 0.5f},
                       6,
                       doc::StrokePosition::Center,
                       vector::FxPaint(vector::FxPaint::Pattern{"Dots", "id-2", 0.5f})};
  // Together with the stroke above, this makes two of a kind, so strokes also take the list form.
  doc::StrokeFx gradient_stroke{
      {true, BlendMode::Normal, 1}, 2, doc::StrokePosition::Inside, vector::FxPaint(two_stop_gradient())};
  // Effects of one kind must stand next to each other here. The block groups them by kind, so
  // separated ones would come back in another order and the comparison by index in the round trip
  // would fail.
  return {
      drop,
      doc::DropShadow{shadow},  // a second drop shadow: the list form
      inner,
      outer,
      doc::InnerGlow{glow},
      bevel,
      doc::Satin{{true, BlendMode::Multiply, 0.5f}, kRed, 33, 4, 8, doc::LinearContour{}, true, true},
      doc::ColorOverlay{{true, BlendMode::Subtract, 0.75f}, kHalfBlue},
      doc::GradientOverlay{{true, BlendMode::Hue, 1}, two_stop_gradient(), true},
      doc::PatternOverlay{{true, BlendMode::Divide, 0.5f}, "Tiles", "", 0.25f, 15, false, {1.5f, 2}},
      stroke,
      gradient_stroke,
  };
}

TEST(PsdEffects, EveryKindRoundTrips) {
  const std::vector<doc::Effect> effects = every_kind();
  // With the master switch off, the effects must still be stored in full and read back.
  for (const bool enabled : {true, false}) {
    const auto back = read_effects_block(write_layer_effects_block(enabled, effects));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->enabled, enabled);
    // The list is already in the block's kind order, so it comes back as it went in.
    ASSERT_EQ(back->items.size(), effects.size());
    for (size_t i = 0; i < effects.size(); ++i) EXPECT_TRUE(back->items[i] == effects[i]) << i;
  }
}

// The keys follow the order in which each kind first appears among the items. A single effect is
// stored as an object under its own key, and two or more drop shadows or strokes as a list under
// another. Glows have no list, so the second one is dropped.
TEST(PsdEffects, WriterKeepsTheKindsOrderAndUsesListsOnlyWhereTheFormatHasThem) {
  const doc::ColorOverlay overlay{{true, BlendMode::Normal, 1}, kRed};
  doc::DropShadow shadow;
  doc::OuterGlow first_glow, second_glow;
  // Makes the second glow differ from the first, so that the check at the end can tell which of
  // them was kept.
  second_glow.size = 40;
  doc::StrokeFx stroke;

  struct Case {
    const char* name;
    std::vector<doc::Effect> items;
    std::vector<std::string> top_keys;
    std::vector<size_t> read_back;  // indices into items, in the order the block gives them back
  };
  // In the row with shadows around an overlay, the shadows are items 0 and 3. Both go into
  // dropShadowMulti, which stands where item 0 was, so the block gives back 0 and 3 first, then
  // the overlay 1 and the stroke 2.
  const Case cases[] = {
      {"empty", {}, {"Scl ", "masterFXSwitch"}, {}},
      {"overlay before shadow", {overlay, shadow}, {"Scl ", "masterFXSwitch", "SoFi", "DrSh"}, {0, 1}},
      {"shadow before overlay", {shadow, overlay}, {"Scl ", "masterFXSwitch", "DrSh", "SoFi"}, {0, 1}},
      {"two shadows", {shadow, shadow}, {"Scl ", "masterFXSwitch", "dropShadowMulti"}, {0, 1}},
      {"two strokes", {stroke, stroke}, {"Scl ", "masterFXSwitch", "frameFXMulti"}, {0, 1}},
      // One kind's instances share its list: a style interleaving kinds comes back grouped by kind.
      {"shadows around an overlay", {shadow, overlay, stroke, shadow},
       {"Scl ", "masterFXSwitch", "dropShadowMulti", "SoFi", "FrFX"}, {0, 3, 1, 2}},
      {"two glows", {first_glow, second_glow}, {"Scl ", "masterFXSwitch", "OrGl"}, {0}},
  };
  for (const Case& c : cases) {
    const auto block = write_layer_effects_block(true, c.items);
    // Four zero bytes, then the descriptor version 16 as a big-endian 32-bit number.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 16}))
        << c.name;
    const Descriptor top = top_of(block);
    EXPECT_EQ(keys(top), c.top_keys) << c.name;
    EXPECT_EQ(top.class_id, psd::DescKey::char_id("null"));
    EXPECT_EQ(unit_of(top, "Scl ").value, 100.0);
    // Compares whole variants, so the item must be a flag and not merely a number equal to 1.
    EXPECT_EQ(psd::descriptor_get(top, "masterFXSwitch")->v, DescValue{true}.v);
    const auto back = read_effects_block(block);
    ASSERT_TRUE(back.has_value());
    // Has to stop the test on a mismatch, because the loop below uses these positions in both
    // lists. That loop compares only the kind of each effect; their values are the round trip's
    // concern.
    ASSERT_EQ(back->items.size(), c.read_back.size()) << c.name;
    for (size_t i = 0; i < c.read_back.size(); ++i)
      EXPECT_EQ(back->items[i].index(), c.items[c.read_back[i]].index()) << c.name << " " << i;
  }
  // Only the first of two glows survives.
  const auto glows =
      read_effects_block(write_layer_effects_block(true, std::vector<doc::Effect>{first_glow, second_glow}));
  ASSERT_TRUE(glows && glows->items.size() == 1);
  EXPECT_EQ(std::get<doc::OuterGlow>(glows->items[0]).size, first_glow.size);
}

// Fractions are multiplied by 100 in single precision and only then widened to double. The float
// nearest 0.3 is about 0.3000000119; in double the product would be 30.00000119, but floats near
// 30 are about 0.0000019 apart, so it rounds to 30.0000019, the value expected below.
TEST(PsdEffects, NumbersAreSinglePrecisionProductsWithTheirUnits) {
  doc::DropShadow s;
  s.common.opacity = 0.3f;
  s.spread = 0.5f;
  doc::GradientOverlay g;
  g.gradient = two_stop_gradient();
  g.gradient.offset = {0.1f, -0.2f};
  const Descriptor top = top_of(write_layer_effects_block(true, std::vector<doc::Effect>{s, g}));
  const Descriptor& shadow = object(top, "DrSh");
  EXPECT_EQ(unit_of(shadow, "Opct").value, 30.000001907348633);
  EXPECT_EQ(unit_of(shadow, "Opct").unit, psd::os_type("#Prc"));
  // Spread is scaled like a percentage, 0.5 to 50, yet carries the pixel unit.
  EXPECT_EQ(unit_of(shadow, "Ckmt").value, 50.0);
  EXPECT_EQ(unit_of(shadow, "Ckmt").unit, psd::os_type("#Pxl"));
  // Pins the full item order of a shadow, so adding or moving an item in the writer must be
  // matched here.
  EXPECT_EQ(keys(shadow), (std::vector<std::string>{"enab", "present", "showInDialog", "Md  ", "Opct", "Clr ",
                                                    "uglg", "lagl", "Dstn", "Ckmt", "blur", "Nose", "AntA",
                                                    "TrnS", "layerConceals"}));
  const Descriptor& offset = object(object(top, "GrFl"), "Ofst");
  EXPECT_EQ(offset.class_id, psd::DescKey::char_id("Pnt "));
  // Offsets are fractions written as percentages. Here the rounding goes the other way: the
  // single-precision products of 0.1f and -0.2f by 100 land exactly on 10 and -20, while double
  // products would miss them slightly.
  EXPECT_EQ(unit_of(offset, "Hrzn").value, 10.0);
  EXPECT_EQ(unit_of(offset, "Vrtc").value, -20.0);
}

TEST(PsdEffects, WritingPieces) {
  // std::get throws if the written value is not an enumeration, which also fails the test. Some
  // modes use a four-character code padded with spaces, others a longer text id, and both forms
  // are checked below.
  const auto id_of = [](BlendMode m) { return std::get<psd::DescEnum>(blend_mode_enum(m).v).value; };
  EXPECT_EQ(id_of(BlendMode::Subtract), psd::DescKey::text("blendSubtraction"));
  EXPECT_EQ(id_of(BlendMode::Hue), psd::DescKey::char_id("H   "));
  EXPECT_EQ(id_of(BlendMode::PassThrough), psd::DescKey::text("passThrough"));
  // Runs over every mode by its number, from 0 up to kBlendModeCount. As each written key must
  // lead back to its own mode, no two modes can share one.
  for (int m = 0; m < color::kBlendModeCount; ++m)
    EXPECT_EQ(blend_mode_from_key(id_of(BlendMode(m)).bytes), BlendMode(m)) << m;

  // Collects the curve as pairs of doubles. Each point must be a CrPt object with both coordinates
  // stored as plain doubles, or std::get throws.
  const auto points = [](const Descriptor& contour) {
    std::vector<std::pair<double, double>> out;
    for (const DescValue& v : std::get<psd::DescList>(psd::descriptor_get(contour, "Crv ")->v).values) {
      const Descriptor& p = std::get<psd::DescObject>(v.v).descriptor;
      EXPECT_EQ(p.class_id, psd::DescKey::char_id("CrPt"));
      out.emplace_back(std::get<double>(psd::descriptor_get(p, "Hrzn")->v),
                       std::get<double>(psd::descriptor_get(p, "Vrtc")->v));
    }
    return out;
  };
  const Descriptor custom =
      contour_to_descriptor(doc::CustomContour{"Half", {{0, 0}, {0.5f, 0.25f}, {1, 1}}});
  EXPECT_EQ(custom.class_id, psd::DescKey::char_id("ShpC"));
  // Coordinates are scaled from 0..1 to 0..255: 0.5 becomes 127.5 and 0.25 becomes 63.75, with no
  // rounding to whole numbers.
  EXPECT_EQ(points(custom), (std::vector<std::pair<double, double>>{{0, 0}, {127.5, 63.75}, {255, 255}}));
  // A linear contour is not left out: it is written as a two-point curve under the name Linear.
  const Descriptor linear = contour_to_descriptor(doc::LinearContour{});
  EXPECT_EQ(std::get<psd::DescText>(psd::descriptor_get(linear, "Nm  ")->v).units,
            psd::encode_utf16_nul("Linear"));
  EXPECT_EQ(points(linear), (std::vector<std::pair<double, double>>{{0, 0}, {255, 255}}));

  const Descriptor common = append_effect_common({}, {false, BlendMode::Screen, 0.75f});
  EXPECT_EQ(keys(common), (std::vector<std::string>{"enab", "present", "showInDialog", "Md  ", "Opct"}));
  EXPECT_EQ(psd::descriptor_get(common, "enab")->v, DescValue{false}.v);
  // A disabled effect is still marked as present; only enab follows its switch.
  EXPECT_EQ(psd::descriptor_get(common, "present")->v, DescValue{true}.v);
  EXPECT_EQ(unit_of(common, "Opct").value, 75.0);
}

// One effect of each of four kinds, each lacking something that the format treats as optional, or
// holding a paint that its kind cannot store.
TEST(PsdEffects, OptionalItemsOfPatternsGlowsAndBevels) {
  doc::PatternOverlay overlay;
  overlay.name = "P";
  doc::StrokeFx stroke;
  stroke.paint = vector::FxPaint(vector::FxPaint::Pattern{"P", "", 1});
  doc::OuterGlow glow;
  glow.paint = vector::FxPaint(vector::FxPaint::Pattern{"P", "x", 1});
  doc::Bevel plain;
  plain.style = doc::BevelStyle::StrokeEmboss;
  const Descriptor top =
      top_of(write_layer_effects_block(true, std::vector<doc::Effect>{overlay, stroke, glow, plain}));

  const Descriptor& pattern = object(top, "patternFill");
  EXPECT_EQ(pattern.class_id, psd::DescKey::text("patternFill"));
  EXPECT_EQ(psd::descriptor_get(pattern, "Angl"), nullptr);  // angle 0 is not written
  // The overlay has no pattern id, so the item is omitted, in contrast to the stroke below.
  EXPECT_EQ(psd::descriptor_get(object(pattern, "Ptrn"), "Idnt"), nullptr);
  // A stroke's pattern writes its id even when empty: just the terminating zero unit.
  EXPECT_EQ(
      std::get<psd::DescText>(psd::descriptor_get(object(object(top, "FrFX"), "Ptrn"), "Idnt")->v).units,
      std::vector<uint16_t>{0});
  // A glow stores a colour or a gradient. One painted with a pattern is written with a plain white
  // colour in its place, hence 255 for each component.
  const Descriptor& white = object(object(top, "OrGl"), "Clr ");
  for (const char* k : {"Rd  ", "Grn ", "Bl  "})
    EXPECT_EQ(std::get<double>(psd::descriptor_get(white, k)->v), 255.0);

  const Descriptor& bevel = object(top, "ebbl");
  // Without a contour or a texture the two flags are still written, as false, while the items that
  // would describe them are left out.
  EXPECT_EQ(psd::descriptor_get(bevel, "useShape")->v, DescValue{false}.v);
  EXPECT_EQ(psd::descriptor_get(bevel, "useTexture")->v, DescValue{false}.v);
  for (const char* k : {"MpgS", "Inpr", "InvT", "textureDepth", "Ptrn", "phase"})
    EXPECT_EQ(psd::descriptor_get(bevel, k), nullptr) << k;
  EXPECT_EQ(std::get<psd::DescEnum>(psd::descriptor_get(bevel, "bvlS")->v).value,
            psd::DescKey::text("strokeEmboss"));
}

// Feeds descriptors with few or no items, so what comes back is the reader's own default for each
// kind. The defaults differ between kinds: a shadow's opacity falls back to 0.75, but a satin's to
// 0.5.
TEST(PsdEffects, ReadingFallsBackToEachKindsDefaults) {
  const Descriptor empty_shadow = cls("DrSh");
  const auto read = read_effects_block(block_of(with(cls("null"), "DrSh", obj(empty_shadow))));
  ASSERT_TRUE(read && read->items.size() == 1);
  EXPECT_TRUE(read->enabled);  // no master switch: effects on
  const auto& s = std::get<doc::DropShadow>(read->items[0]);
  // In order after the common part: colour, angle 120, global light on, distance 5, spread 0, size
  // 5, contour, then anti-aliasing off, noise 0 and knocking out on.
  const doc::Shadow expected{
      {true, BlendMode::Multiply, 0.75f}, {}, 120, true, 5, 0, 5, doc::LinearContour{}, false, 0, true};
  // Compares only the Shadow part, because the expected value is of that base type.
  EXPECT_TRUE(static_cast<const doc::Shadow&>(s) == expected);

  // The stored true is ignored: an inner shadow never knocks out.
  const auto inner = effect_from_descriptor("IrSh", with(cls("IrSh"), "layerConceals", {true}));
  EXPECT_FALSE(std::get<doc::InnerShadow>(*inner).knocks_out);
  const auto satin = std::get<doc::Satin>(*effect_from_descriptor("ChFX", cls("ChFX")));
  EXPECT_EQ(satin.common, (doc::FxCommon{true, BlendMode::Multiply, 0.5f}));
  EXPECT_EQ(std::tuple(satin.angle, satin.distance, satin.size), std::tuple(19.0f, 11.0f, 14.0f));
  const auto glow = std::get<doc::InnerGlow>(*effect_from_descriptor("IrGl", cls("IrGl")));
  EXPECT_EQ(glow.range, 0.5f);
  EXPECT_EQ(glow.source, doc::GlowSource::Edge);
  const auto bevel = std::get<doc::Bevel>(*effect_from_descriptor("ebbl", cls("ebbl")));
  EXPECT_EQ(bevel.style, doc::BevelStyle::InnerBevel);
  EXPECT_EQ(bevel.highlight_color, (color::Color{raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}));
  EXPECT_EQ(bevel.highlight, (doc::FxCommon{true, BlendMode::Screen, 0.75f}));
  // A missing "Grad": black to white.
  const auto overlay = std::get<doc::GradientOverlay>(*effect_from_descriptor("GrFl", cls("GrFl")));
  ASSERT_EQ(overlay.gradient.stops.size(), 2u);
  EXPECT_EQ(overlay.gradient.stops[1].color.c, (std::array<float, 4>{1, 1, 1, 0}));
  EXPECT_EQ(overlay.gradient.angle, 90.0f);
  // An unknown effect key gives nothing instead of some default effect.
  EXPECT_FALSE(effect_from_descriptor("Xxxx", cls("Xxxx")));
}

// Covers choices the reader makes between competing or odd items: a list against a single object,
// short against long blend mode keys, and contours that reduce to the linear one.
TEST(PsdEffects, ReadingListsModesContoursAndSwitches) {
  // The distance works as a label that shows which of several shadows was read.
  const auto shadow_with = [](double distance) {
    return obj(with(cls("DrSh"), "Dstn", {psd::DescUnitFloat{psd::os_type("#Pxl"), distance}}));
  };
  const auto mode = [](std::string_view key) {
    return with(cls("SoFi"), "Md  ",
                {psd::DescEnum{psd::DescKey::char_id("BlnM"), psd::desc_key_from_bytes(key)}});
  };
  Descriptor top = cls("null");
  top = with(std::move(top), "masterFXSwitch", {false});
  top = with(std::move(top), "DrSh", shadow_with(1));
  // When a list is present, it wins over the single object, so the shadow at distance 1 is not
  // read. The number between the two shadows is not an object and is skipped, which leaves
  // distances 2 and 3.
  top = with(std::move(top), "dropShadowMulti",
             {psd::DescList{{shadow_with(2), DescValue{1.0}, shadow_with(3)}}});
  top = with(std::move(top), "solidFillMulti", {1.0});  // not a list: the single object is read
  top = with(std::move(top), "SoFi", obj(mode("linearLight")));
  const auto read = read_effects_block(block_of(top));
  ASSERT_TRUE(read && read->items.size() == 3);
  EXPECT_FALSE(read->enabled);
  EXPECT_EQ(std::get<doc::DropShadow>(read->items[0]).distance, 2.0f);
  EXPECT_EQ(std::get<doc::DropShadow>(read->items[1]).distance, 3.0f);
  EXPECT_EQ(std::get<doc::ColorOverlay>(read->items[2]).common.blend, BlendMode::LinearLight);

  const auto blend = [&](std::string_view key) {
    return std::get<doc::ColorOverlay>(*effect_from_descriptor("SoFi", mode(key))).common.blend;
  };
  EXPECT_EQ(blend("lighten"), BlendMode::Lighten);
  EXPECT_EQ(blend("Lghn"), BlendMode::Lighten);
  EXPECT_EQ(blend("Lght"), BlendMode::Normal);  // unknown: the kind's default

  // Builds a contour named C from raw points in the 0..255 range and reads it through the same
  // item lookup the effects use.
  const auto contour_of = [](std::vector<std::pair<double, double>> pts) {
    psd::DescList list;
    for (auto [x, y] : pts) list.values.push_back(obj(with(with(cls("CrPt"), "Hrzn", {x}), "Vrtc", {y})));
    const Descriptor c = with(with(cls("ShpC"), "Nm  ", {psd::DescText{psd::encode_utf16_nul("C")}}), "Crv ",
                              {std::move(list)});
    return read_contour(with(cls("x"), "TrnS", obj(c)), "TrnS");
  };
  // The linear contour is recognised by its two end points, not by its name, which is C here. A
  // curve without points also counts as linear.
  EXPECT_TRUE(std::holds_alternative<doc::LinearContour>(contour_of({{0, 0}, {255, 255}})));
  EXPECT_TRUE(std::holds_alternative<doc::LinearContour>(contour_of({})));
  // One point is enough for a custom contour: 51 / 255 gives 0.2 and 255 / 255 gives 1. The
  // comparison is exact.
  EXPECT_EQ(contour_of({{51, 255}}), (doc::Contour{doc::CustomContour{"C", {{0.2f, 1}}}}));
  // An item that is not an object reads as linear too.
  EXPECT_TRUE(
      std::holds_alternative<doc::LinearContour>(read_contour(with(cls("x"), "TrnS", {1.0}), "TrnS")));

  // The integer 1 does not count as a set flag, so no contour is read.
  const Descriptor shaped = with(cls("ebbl"), "useShape", {int32_t(1)});
  EXPECT_FALSE(std::get<doc::Bevel>(*effect_from_descriptor("ebbl", shaped)).contour);
}

TEST(PsdEffects, UnreadableBlocksGiveNothing) {
  const auto good = write_layer_effects_block(true, std::vector<doc::Effect>{doc::DropShadow{}});
  std::vector<uint8_t> bad_version = good;
  // Byte 7 is the lowest byte of the big-endian version, so this turns 16 into 15 and leaves the
  // rest intact.
  bad_version[7] = 15;
  // No bytes at all, fewer than the four leading ones, a descriptor cut before its end, and a
  // wrong version.
  for (const auto& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 0, 0},
                            std::vector<uint8_t>(good.begin(), good.end() - 3), bad_version})
    EXPECT_FALSE(read_effects_block(bytes)) << bytes.size();
  // Every prefix is refused or read, never more.
  for (size_t n = 0; n < good.size(); ++n) (void)read_effects_block(std::span(good).first(n));
}

// Walks one layer through the three possible answers: nothing usable to compare with, unchanged,
// and changed. The steps build on each other, so each one restores what the next relies on.
TEST(PsdEffects, KeptBlockMatchesOnlyWhileTheEffectsAreUnchanged) {
  doc::DropShadow shadow;
  shadow.common.opacity = 0.5f;
  const std::vector<doc::Effect> items{shadow};
  const auto share = [](std::vector<uint8_t> b) {
    return std::make_shared<const std::vector<uint8_t>>(std::move(b));
  };
  const auto kept = read_effects_block(write_layer_effects_block(true, items));
  ASSERT_TRUE(kept);

  doc::Layer layer;
  EXPECT_EQ(effects_unchanged(layer), KeptEffects::NoUsableData);
  // Uses the effects as read back from a block, since the comparison is against what reading the
  // kept block gives.
  layer.effects.items = kept->items;
  layer.effects.psd_raw = share(write_layer_effects_block(true, items));
  EXPECT_EQ(effects_unchanged(layer), KeptEffects::Unchanged);
  // The master switch is part of the comparison, so flipping it alone counts as a change.
  layer.effects.enabled = false;
  EXPECT_EQ(effects_unchanged(layer), KeptEffects::Changed);
  layer.effects.enabled = true;

  // A kept "lmfx" wins over the effects block; unreadable, it leaves nothing to compare with.
  layer.psd_blocks.push_back({{'l', 'm', 'f', 'x'}, share({1, 2}), {'8', 'B', 'I', 'M'}, std::nullopt});
  // The effects block is still kept and still matches, yet the damaged lmfx is not passed over in
  // its favour.
  EXPECT_EQ(effects_unchanged(layer), KeptEffects::NoUsableData);
  // Readable now, but with no effects in it, while the layer has one shadow.
  layer.psd_blocks[0].data = share(write_layer_effects_block(true, {}));
  EXPECT_EQ(effects_unchanged(layer), KeptEffects::Changed);
  // Removes the lmfx, so that the next comparison uses the effects block again.
  layer.psd_blocks.clear();

  // Equality is exact: a NaN matches nothing, not even itself.
  std::get<doc::DropShadow>(layer.effects.items[0]).common.opacity = std::numeric_limits<float>::quiet_NaN();
  // The kept block is rewritten from the very effects it is compared with, so the NaN is the only
  // reason for a difference.
  layer.effects.psd_raw = share(write_layer_effects_block(true, layer.effects.items));
  EXPECT_EQ(effects_unchanged(layer), KeptEffects::Changed);
}

// psd-tools parses the block we write to the same values and writes it back to the same bytes.
TEST(PsdEffectsOracle, PsdToolsReadsWhatWeWrite) {
  // Skipping keeps the suite usable on machines without psd-tools; the other tests in this group
  // do not depend on it.
  if (!psd::test::has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  psd::test::TempDir dir;
  const auto path = dir.path / "lfx2.bin";
  psd::test::spill(path, write_layer_effects_block(false, every_kind()));
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_effects.py";
  // The keys must come in the writer's order, with lists for the two kinds that occur twice, drop
  // shadows and strokes. The shadow lines show the opacity 0.5 as 50.0, the Darken mode as Drkn
  // and the distance 7, once for each drop shadow. Changing every_kind may therefore mean changing
  // this text as well.
  EXPECT_EQ(psd::test::run(fmt::format("{} {} read {}", psd::test::kPython, script, path.string())),
            "version 0 16\n"
            "key Scl  UnitFloat\n"
            "key masterFXSwitch Bool\n"
            "key dropShadowMulti List\n"
            "key IrSh Descriptor\n"
            "key OrGl Descriptor\n"
            "key IrGl Descriptor\n"
            "key ebbl Descriptor\n"
            "key ChFX Descriptor\n"
            "key SoFi Descriptor\n"
            "key GrFl Descriptor\n"
            "key patternFill Descriptor\n"
            "key frameFXMulti List\n"
            "shadow 50.0 Drkn 7.0\n"
            "shadow 50.0 Drkn 7.0\n"
            "same bytes True\n");
}

}  // namespace
}  // namespace qv::io::psd_effects_test
