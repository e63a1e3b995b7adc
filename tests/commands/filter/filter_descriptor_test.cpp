// The descriptor a filter command answers with: every kind's exact member set, exact f32 widening,
// integers, choices, nested records and the gallery's sorted parameter maps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

#include "commands/filter/filter_params.hpp"

namespace qv::commands::filter_descriptor_test {
namespace {

using nlohmann::json;
namespace f = algo::filters;

// Builds filter specs, turns them into JSON with filter_spec_to_json and compares the result with
// literal names, dumps and member sets. The first test walks the kinds by index through
// default_spec and members; the others fill a parameter struct by hand, wrap it in braces as a
// FilterSpec and look at one member or the whole dump. The tests share no state. Dumps are
// compared as text, so they rely on nlohmann::json writing object keys in sorted order, whatever
// order the struct's fields have.
algo::FilterSpec default_spec(size_t kind) { return algo::default_filter_spec(static_cast<algo::FilterKind>(kind)); }

// Walks with explicit iterators because a range-for over json yields the values without their
// keys. The set makes the comparison independent of order, and a failure prints the differing
// names. Pass an object: key() throws on the iterator of an array.
std::set<std::string> members(const json& o) {
  std::set<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key());
  return out;
}

TEST(FilterDescriptor, EveryKindWritesExactlyItsMembers) {
  // `others` leaves out "filter", which the loop adds to the expected set, so a kind without
  // parameters has an empty list here.
  struct Row {
    const char* filter;
    std::set<std::string> others;
  };
  // A row's position is its kind's number: rows[0] is compared with the spec whose FilterKind
  // value is 0. A kind added in the middle of the enumeration needs its row at the same place, or
  // the rows after it are compared with the wrong filter.
  const Row rows[] = {
      {"gaussianBlur", {"radius"}},
      {"boxBlur", {"radius"}},
      {"motionBlur", {"angle", "distance"}},
      {"radialBlur", {"amount", "method", "centerX", "centerY"}},
      {"surfaceBlur", {"radius", "threshold"}},
      {"unsharpMask", {"amount", "radius", "threshold"}},
      {"smartSharpen", {"amount", "radius", "reduceNoise"}},
      {"highPass", {"radius"}},
      {"addNoise", {"amount", "distribution", "monochromatic", "seed"}},
      {"median", {"radius"}},
      {"dustAndScratches", {"radius", "threshold"}},
      {"minimum", {"radius", "preserve"}},
      {"maximum", {"radius", "preserve"}},
      {"offset", {"horizontal", "vertical", "undefined"}},
      {"mosaic", {"cellSize"}},
      {"emboss", {"angle", "height", "amount"}},
      {"findEdges", {}},
      {"solarize", {}},
      {"invert", {}},
      {"desaturate", {}},
      {"twirl", {"angle"}},
      {"pinch", {"amount"}},
      {"spherize", {"amount", "mode"}},
      {"wave",
       {"generators", "wavelengthMin", "wavelengthMax", "amplitudeMin", "amplitudeMax", "waveType", "undefined",
        "seed"}},
      {"ripple", {"amount", "size"}},
      {"polarCoordinates", {"mode"}},
      {"colorHalftone", {"maxRadius", "angles"}},
      {"crystallize", {"cellSize", "seed"}},
      {"facet", {}},
      {"fragment", {}},
      {"mezzotint", {"kind", "seed"}},
      {"pointillize", {"cellSize", "seed", "background"}},
      {"diffuse", {"mode", "seed"}},
      {"extrude", {"kind", "size", "depth", "levelBased", "solidFront", "maskIncomplete", "seed"}},
      {"oilPaint", {"stylization", "cleanliness", "scale", "bristleDetail", "lighting", "angle", "shine"}},
      {"tiles", {"count", "maxOffset", "fill", "foreground", "background", "seed"}},
      {"traceContour", {"level", "upper"}},
      {"wind", {"method", "fromRight", "seed"}},
      {"displace", {"horizontal", "vertical", "stretch", "undefined"}},
      {"shear", {"points", "undefined"}},
      {"zigZag", {"amount", "ridges", "style"}},
      {"fibers", {"variance", "strength", "seed", "foreground", "background"}},
      {"lensFlare", {"brightness", "centerX", "centerY", "lens"}},
      {"lightingEffects",
       {"lights", "gloss", "metallic", "exposure", "ambience", "texture", "height", "whiteIsHigh"}},
      {"reduceNoise", {"strength", "preserveDetails", "reduceColorNoise", "sharpenDetails", "removeJpegArtifact"}},
      {"smartBlur", {"radius", "threshold", "quality", "mode"}},
      {"lensBlur",
       {"radius", "blades", "curvature", "rotation", "depth", "focalDistance", "invertDepth", "brightness",
        "threshold", "noise", "distribution", "monochromatic", "seed"}},
      {"shapeBlur", {"radius", "shape"}},
      {"tiltShift", {"blur", "centerX", "centerY", "angle", "focus", "transition"}},
      {"irisBlur", {"pins"}},
      {"fieldBlur", {"pins"}},
      {"spinBlur", {"pins"}},
      {"pathBlur", {"paths"}},
      {"custom", {"kernel", "scale", "offset"}},
      {"hsbHsl", {"input", "output"}},
      {"deInterlace", {"eliminateEven", "interpolate"}},
      {"ntscColors", {}},
      {"filterGallery", {"effects"}},
  };
  // Stops the build when a kind has no row, which also keeps rows[kind] in range. It can't see two
  // rows in the wrong order; that shows up as a name mismatch in the loop.
  static_assert(std::size(rows) == algo::kFilterKindCount);
  for (size_t kind = 0; kind < algo::kFilterKindCount; ++kind) {
    const algo::FilterSpec spec = default_spec(kind);
    // The default spec must report the index it was made from, otherwise the row picked below
    // belongs to another filter.
    EXPECT_EQ(static_cast<size_t>(spec.kind()), kind);
    const json d = filter_spec_to_json(spec);
    // A copy, since the table is const and "filter" still has to be added.
    std::set<std::string> want = rows[kind].others;
    want.insert("filter");
    EXPECT_EQ(d.at("filter"), rows[kind].filter) << kind;
    EXPECT_EQ(members(d), want) << rows[kind].filter;
    // A null stands for a number that is not finite, as the next test shows, so no default may
    // produce one. The look goes one level deep: values inside arrays and nested records are not
    // visited.
    for (auto it = d.begin(); it != d.end(); ++it) EXPECT_FALSE(it->is_null()) << rows[kind].filter << "." << it.key();
  }
}

TEST(FilterDescriptor, NumbersAreExactAndIntegersStayIntegers) {
  // The float nearest to 0.1 is about 0.10000000149011612. Widening it to double keeps that value,
  // and the dump shows it in full instead of a rounded 0.1.
  EXPECT_EQ(filter_spec_to_json({f::GaussianBlur{0.1f}}).dump(),
            R"({"filter":"gaussianBlur","radius":0.10000000149011612})");
  // The cell size is a float, so 10 is written as 10.0. The seed is the largest 32-bit unsigned
  // value: passing through a float would round it to 4294967296, and through a signed 32-bit
  // integer it would turn negative.
  EXPECT_EQ(filter_spec_to_json({f::Crystallize{10, 4294967295u}}).dump(),
            R"({"cellSize":10.0,"filter":"crystallize","seed":4294967295})");
  EXPECT_EQ(filter_spec_to_json({f::Offset{-7, 3, algo::UndefinedAreas::Repeat}}).dump(),
            R"({"filter":"offset","horizontal":-7,"undefined":"repeat","vertical":3})");

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // is_null looks at the stored value, not its text. A NaN kept as a JSON number would also dump
  // as null but would fail here.
  EXPECT_TRUE(filter_spec_to_json({f::Pinch{nan}}).at("amount").is_null());
  f::ColorHalftone halftone;
  halftone.angles[2] = inf;
  // Only the infinite angle becomes null; its neighbours keep their default values and the array
  // keeps its length of four.
  EXPECT_EQ(filter_spec_to_json({halftone}).at("angles").dump(), "[108.0,162.0,null,45.0]");

  f::Tiles tiles;
  tiles.count = 99;
  tiles.seed = 4294967295u;
  const json t = filter_spec_to_json({tiles});
  // Tells an unsigned JSON integer from a signed one and from a float, a difference that the text
  // 99 alone would not show.
  EXPECT_TRUE(t.at("count").is_number_unsigned());
  EXPECT_EQ(t.at("seed").get<uint64_t>(), 4294967295u);
  // A colour is written as four floats, here the default opaque black.
  EXPECT_EQ(t.at("foreground").dump(), "[0.0,0.0,0.0,1.0]");
}

TEST(FilterDescriptor, ChoicesUseTheirNames) {
  struct Case {
    // Held as the general parameter type so that one table can mix filters; the loop wraps it in a
    // FilterSpec.
    algo::FilterParams params;
    const char* member;
    const char* name;
  };
  // These two need nested fields changed after construction, so they are built ahead of the table.
  // `lens` serves two rows, one for its depth source and one for its noise distribution.
  f::Extrude pyramids;
  pyramids.extrude.pyramids = true;
  f::LensBlur lens;
  lens.lens.depth_source = algo::LensDepthSource::LayerMask;
  lens.lens.gaussian = true;
  // Flags are written as words just like enumerators: RadialBlur's true becomes "zoom", the
  // gaussian flag becomes "gaussian" and PolarCoordinates{true} becomes "polarToRectangular".
  const Case cases[] = {
      {f::RadialBlur{10, true, 0.5f, 0.5f}, "method", "zoom"},
      {f::Mezzotint{algo::MezzotintType::LongStrokes, 0}, "kind", "longStrokes"},
      {f::Diffuse{algo::DiffuseMode::Anisotropic, 0}, "mode", "anisotropic"},
      {pyramids, "kind", "pyramids"},
      {f::Wind{algo::WindMethod::Stagger, false, 0}, "method", "stagger"},
      {f::ZigZag{1, 2, algo::ZigZagStyle::AroundCenter}, "style", "aroundCenter"},
      {f::LensFlare{100, 0.5f, 0.5f, algo::FlareLens::MoviePrime}, "lens", "moviePrime"},
      {f::SmartBlur{3, 25, algo::SmartBlurQuality::Low, algo::SmartBlurMode::OverlayEdge}, "mode", "overlayEdge"},
      {f::SmartBlur{3, 25, algo::SmartBlurQuality::Low, algo::SmartBlurMode::OverlayEdge}, "quality", "low"},
      {lens, "depth", "layerMask"},
      {lens, "distribution", "gaussian"},
      {f::ShapeBlur{10, algo::ShapeKind::Cross}, "shape", "cross"},
      {f::HsbHsl{algo::HueModel::Hsl, algo::HueModel::Rgb}, "input", "hsl"},
      {f::Spherize{1, algo::SpherizeMode::HorizontalOnly}, "mode", "horizontalOnly"},
      {f::PolarCoordinates{true}, "mode", "polarToRectangular"},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_spec_to_json({c.params}).at(c.member), c.name) << c.member;
  f::LightingEffects lighting;
  lighting.lighting.texture = algo::TextureChannel::Luminance;
  // Relies on a default LightingEffects holding at least one light.
  lighting.lighting.lights[0].kind = algo::LightKind::Infinite;
  const json l = filter_spec_to_json({lighting});
  EXPECT_EQ(l.at("texture"), "luminance");
  EXPECT_EQ(l.at("lights")[0].at("kind"), "infinite");
  EXPECT_EQ(members(l.at("lights")[0]),
            (std::set<std::string>{"kind", "x", "y", "z", "targetX", "targetY", "angle", "elevation", "color",
                                   "intensity", "cone", "hotspot", "radius"}));
  // A light's colour has three components and no alpha, unlike the four of the Tiles colours
  // above.
  EXPECT_EQ(l.at("lights")[0].at("color").size(), 3u);
}

TEST(FilterDescriptor, ListsKeepTheirOrderAndMayBeEmpty) {
  f::LightingEffects dark;
  // The default light has to be removed first; the member must then still be there as [], not null
  // or left out.
  dark.lighting.lights.clear();
  EXPECT_EQ(filter_spec_to_json({dark}).at("lights"), json::array());
  f::PathBlur path;
  // Empties the points but keeps the path itself, so the list still has one record, with its
  // default speed and taper.
  path.paths[0].points.clear();
  EXPECT_EQ(filter_spec_to_json({path}).at("paths").dump(), R"([{"points":[],"speed":50.0,"taper":0.0}])");
  f::Shear shear;
  // A point is written as a pair in an array, not as an object with named members.
  shear.points = {{0, 0.25f}, {1, -0.5f}};
  EXPECT_EQ(filter_spec_to_json({shear}).at("points").dump(), "[[0.0,0.25],[1.0,-0.5]]");
  f::SpinBlur spin;
  // The second pin has a different number in each field, so two swapped members would change the
  // dump: 1 and 2 are the radii, 3 the angle and 4 the blur angle.
  spin.pins = {algo::SpinPin{}, algo::SpinPin{0.25f, 0.75f, 1, 2, 3, 4}};
  const json pins = filter_spec_to_json({spin}).at("pins");
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[1].dump(), R"({"angle":3.0,"blurAngle":4.0,"radiusX":1.0,"radiusY":2.0,"x":0.25,"y":0.75})");
  f::Custom custom;
  // The weights come out under "kernel" at the length they have; two are not padded to a full
  // kernel.
  custom.weights = {1, -2.5f};
  EXPECT_EQ(filter_spec_to_json({custom}).at("kernel").dump(), "[1.0,-2.5]");
}

TEST(FilterDescriptor, GalleryEntriesNameTheirEffectAndSortTheirValues) {
  algo::GalleryEffect glow;
  // An effect's kind is its index in the gallery: 5 is written as "neonGlow" and 46 as
  // "texturizer". The parameters are given with glowSize first, while the dump has glowBrightness
  // first.
  glow.kind = 5;
  glow.params = {{"glowSize", 5}, {"glowBrightness", 15}};
  algo::GalleryEffect last;
  last.kind = 46;
  f::FilterGallery gallery;
  gallery.effects = {glow, last};
  const json d = filter_spec_to_json({gallery});
  const json& effects = d.at("effects");
  // Ends the test on a wrong size, because indexing a const json array past its end is undefined.
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].at("filter"), "neonGlow");
  EXPECT_EQ(effects[0].at("values").dump(), R"({"glowBrightness":15.0,"glowSize":5.0})");
  // The three colours are written even though this effect never set them.
  EXPECT_EQ(members(effects[0]), (std::set<std::string>{"filter", "values", "foreground", "background", "color"}));
  EXPECT_EQ(effects[1].at("filter"), "texturizer");
  // An effect without parameters still gets an object, so a reader can look up keys without
  // testing for null.
  EXPECT_EQ(effects[1].at("values"), json::object());
  EXPECT_EQ(filter_spec_to_json({f::FilterGallery{}}).at("effects"), json::array());
}

}  // namespace
}  // namespace qv::commands::filter_descriptor_test
