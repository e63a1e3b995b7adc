// Settings texts: the float form, the record forms, and that every field reaches the text.
#include "gpu/fx/settings_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::gpu::settings_text_test {
namespace {

// The expected form is the shortest run of digits that reads back as the same value, and a whole
// number keeps a trailing .0. Exponents appear only at the extremes: 0.0001 and 1e15 stay
// positional, while 1e-5 and 1e16 switch over.
TEST(SettingsText, Floats) {
  // Zero keeps its sign, but NaN loses it, so both NaN inputs give one text. A third needs eight
  // digits, 0.33333334, to name its float exactly.
  const std::vector<std::pair<float, std::string>> cases{
      {0.0f, "0.0"},          {-0.0f, "-0.0"},         {1.0f, "1.0"},        {0.0001f, "0.0001"},
      {0.00001f, "1e-5"},     {1e16f, "1e16"},         {1.0f / 3.0f, "0.33333334"}, {0.1f, "0.1"},
      {4096.0f, "4096.0"},    {0.25f, "0.25"},         {1.5e-5f, "1.5e-5"},  {-2.5e20f, "-2.5e20"},
      {123456.78f, "123456.78"}, {1e15f, "1000000000000000.0"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {INFINITY, "inf"},      {-INFINITY, "-inf"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(settings_text(v), text) << v;
  // Doubles are formatted at their own width: 1e300 does not fit in a float, so narrowing it first
  // could not give this text.
  EXPECT_EQ(settings_text(0.1), "0.1");
  EXPECT_EQ(settings_text(1e300), "1e300");
}

TEST(SettingsText, Records) {
  EXPECT_EQ(settings_text(geom::Rect{10, 20, 266, 276}), "Rect { x0: 10, y0: 20, x1: 266, y1: 276 }");
  EXPECT_EQ(settings_text(geom::Rect{-5, 0, 0, 0}), "Rect { x0: -5, y0: 0, x1: 0, y1: 0 }");
  EXPECT_EQ(settings_text(raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true}),
            "PixelFormat { mode: Rgb, sample: U8, alpha: true }");
  // A filled optional wraps its value in Some, an empty one is plain None, and an alternative
  // without fields, such as Linear, shrinks to its name.
  EXPECT_EQ(settings_text(std::optional<doc::BevelContour>(doc::BevelContour{doc::LinearContour{}, 0.5f, false})),
            "Some(BevelContour { contour: Linear, range: 0.5, anti_alias: false })");
  EXPECT_EQ(settings_text(std::optional<vector::VectorMask>()), "None");
  EXPECT_EQ(settings_text(PassKind::MBevelShade), "MBevelShade");
  EXPECT_EQ(settings_text(color::BlendMode::PassThrough), "PassThrough");
  EXPECT_EQ(settings_text(color::BlendMode::Luminosity), "Luminosity");
  EXPECT_EQ(settings_text(std::vector<float>{1.0f, 0.5f}), "[1.0, 0.5]");
  EXPECT_EQ(settings_text(std::vector<float>{}), "[]");
  // Mode and alpha stay at their defaults, so the expected texts below also pin those defaults.
  color::Color c;
  c.c = {1, 0, 0.5f, 0};
  EXPECT_EQ(settings_text(c), "Color { mode: Rgb, c: [1.0, 0.0, 0.5, 0.0], alpha: 1.0 }");
  EXPECT_EQ(settings_text(vector::Fill{vector::Fill::Solid{c}}),
            "Solid(Color { mode: Rgb, c: [1.0, 0.0, 0.5, 0.0], alpha: 1.0 })");
  vector::Fill::Pattern fp;
  fp.name = "a\"b\\c\td\ne\r\x01\x7f";
  // The NUL is pushed on its own because assigning from a literal stops at the first one.
  fp.name.push_back('\0');
  fp.name += "\xC2\x85\xC3\xA9";
  EXPECT_EQ(settings_text(vector::Fill{fp}),
            "Pattern { name: \"a\\\"b\\\\c\\td\\ne\\r\\u{1}\\u{7f}\\0\\u{85}\xC3\xA9\", scale: 1.0, id: \"\", angle: 0.0, "
            "link: true, phase: (0.0, 0.0) }");
  EXPECT_EQ(settings_text(doc::Adjustment{doc::Invert{}}), "Invert");
  EXPECT_EQ(settings_text(doc::Adjustment{doc::Posterize{6}}), "Posterize { levels: 6 }");
  doc::Unsupported u;
  u.psd_key = "blwh";
  // The bytes behind the shared pointer are printed, not its address, so equal contents give equal
  // text.
  u.raw = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0, 255});
  EXPECT_EQ(settings_text(doc::Adjustment{u}), "Unsupported { psd_key: \"blwh\", raw: [0, 255] }");
  doc::Effects fx;
  fx.items.push_back(doc::ColorOverlay{{true, color::BlendMode::Multiply, 0.5f}, c});
  // A fixed pair prints in round brackets, unlike the square ones of a vector.
  fx.reference = std::array<double, 2>{1.5, -2.0};
  EXPECT_EQ(settings_text(fx),
            "Effects { enabled: true, items: [ColorOverlay { common: FxCommon { enabled: true, blend: Multiply, "
            "opacity: 0.5 }, color: Color { mode: Rgb, c: [1.0, 0.0, 0.5, 0.0], alpha: 1.0 } }], psd_raw: None, "
            "reference: Some((1.5, -2.0)) }");
  doc::StrokeFx st;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the remaining defaults unpinned.
  EXPECT_EQ(settings_text(doc::Effect{st}).rfind("Stroke(StrokeFx { common: ", 0), 0u);
  doc::DropShadow ds;
  // The outer name tells the effect kind and the inner one the record that holds its fields; here
  // they differ.
  EXPECT_EQ(settings_text(doc::Effect{ds}).rfind("DropShadow(Shadow { common: ", 0), 0u);
  EXPECT_EQ(settings_text(doc::Effect{doc::Bevel{}}).rfind("BevelEmboss(Bevel { enabled: true, style: OuterBevel, ", 0), 0u);
  doc::Contour k = doc::CustomContour{"Cone", {{0.0f, 1.0f}}};
  EXPECT_EQ(settings_text(k), "Custom { name: \"Cone\", points: [CurvePoint { input: 0.0, output: 1.0 }] }");
}

// Every field of a record takes part: changing any one of them changes the text.
TEST(SettingsText, EveryFieldReachesTheText) {
  doc::Bevel b;
  // Both optionals must be filled before the edits run, since several of them write through the
  // arrow operator.
  b.texture = doc::BevelTexture{};
  b.contour = doc::BevelContour{};
  const std::string base = settings_text(b);
  // Each edit must move its field off the value in b, or its check fails. A field added to Bevel
  // is covered only once it gets an edit here.
  std::vector<std::function<void(doc::Bevel&)>> edits{
      [](doc::Bevel& x) { x.enabled = false; },          [](doc::Bevel& x) { x.style = doc::BevelStyle::Emboss; },
      [](doc::Bevel& x) { x.technique = doc::BevelTechnique::ChiselHard; },
      [](doc::Bevel& x) { x.depth = 2; },                [](doc::Bevel& x) { x.up = false; },
      [](doc::Bevel& x) { x.size = 3; },                 [](doc::Bevel& x) { x.soften = 1; },
      [](doc::Bevel& x) { x.angle = 1; },                [](doc::Bevel& x) { x.altitude = 1; },
      [](doc::Bevel& x) { x.use_global_light = true; },  [](doc::Bevel& x) { x.gloss_contour = doc::CustomContour{}; },
      [](doc::Bevel& x) { x.highlight.opacity = 0.5f; }, [](doc::Bevel& x) { x.highlight_color.alpha = 0.5f; },
      [](doc::Bevel& x) { x.shadow.blend = color::BlendMode::Screen; },
      [](doc::Bevel& x) { x.shadow_color.c[3] = 1; },    [](doc::Bevel& x) { x.contour->range = 0.2f; },
      [](doc::Bevel& x) { x.contour->anti_alias = true; }, [](doc::Bevel& x) { x.texture->name = "n"; },
      [](doc::Bevel& x) { x.texture->id = "i"; },        [](doc::Bevel& x) { x.texture->scale = 2; },
      [](doc::Bevel& x) { x.texture->depth = 2; },       [](doc::Bevel& x) { x.texture->invert = true; },
      [](doc::Bevel& x) { x.texture->link = false; },    [](doc::Bevel& x) { x.texture->phase[1] = 1; },
      [](doc::Bevel& x) { x.texture.reset(); },          [](doc::Bevel& x) { x.depth = -0.0f; },
  };
  b.depth = 0.0f;
  const std::string zero = settings_text(b);
  // The base text was taken at the default depth, so the loop isolates single edits only while
  // that default is 1.0.
  b.depth = 1.0f;
  for (size_t i = 0; i < edits.size(); ++i) {
    // A fresh copy each time keeps edits from piling up.
    doc::Bevel e = b;
    edits[i](e);
    EXPECT_NE(settings_text(e), base) << i;
  }
  // The two zeros compare equal as floats, so only the text, 0.0 against -0.0, can tell these
  // records apart.
  EXPECT_NE(zero, settings_text([&] {
              doc::Bevel n = b;
              n.depth = -0.0f;
              return n;
            }()));
}

}  // namespace
}  // namespace qv::gpu::settings_text_test
