// Save-for-web settings: defaults, presets, lenient members, errors and the writer's round trip.
#include "codecs/web/web_settings.hpp"

#include <gtest/gtest.h>

namespace qv::codecs::web_settings_test {
namespace {

using nlohmann::json;

// A refusal is reported but does not end the test: the defaults are returned and the caller's own
// checks run against them. The text must be valid JSON, since json::parse throws on anything else.
WebExportSettings parse(const char* text) {
  auto r = parse_web_export_settings(json::parse(text));
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? *r : WebExportSettings{};
}

TEST(WebSettings, DefaultsForNonObjects) {
  // A value that is not an object reads like an empty one. So does an object whose members have
  // the wrong JSON type: the number 7 as preset and the string "35" as quality are skipped, not
  // refused.
  for (const char* p : {"null", "[1, 2]", "{}", R"({"preset": 7, "quality": "35"})"})
    EXPECT_EQ(parse(p), WebExportSettings{}) << p;
  const WebExportSettings d;
  EXPECT_EQ(d.format, WebFormat::Png24);
  EXPECT_EQ(d.dither_amount, 0.88f);
  EXPECT_EQ(d.quality, 60);
}

TEST(WebSettings, MembersAreReadLeniently) {
  struct Case {
    const char* params;
    std::function<bool(const WebExportSettings&)> check;
  };
  // Colour counts are rounded and held to 2..256: 31.5 gives 32, 300.4 gives 256 and 1 gives 2.
  // Zero and negative counts give 256, not the lower bound.
  const Case cases[] = {
      {R"({"preset": "JPEG Low", "quality": 35})",
       [](const WebExportSettings& s) { return s.format == WebFormat::Jpeg && s.quality == 35; }},
      {R"({"preset": "GIF 64 No Dither"})",
       [](const WebExportSettings& s) { return s.colors == 64 && s.dither == WebDither::None; }},
      {R"({"format": "PNG-8"})", [](const WebExportSettings& s) { return s.format == WebFormat::Png8; }},
      {R"({"colors": 1})", [](const WebExportSettings& s) { return s.colors == 2; }},
      {R"({"colors": 0})", [](const WebExportSettings& s) { return s.colors == 256; }},
      {R"({"colors": -5, "palette": "web"})",
       [](const WebExportSettings& s) { return s.colors == 256 && s.palette == WebPalette::Restrictive; }},
      {R"({"colors": 300.4})", [](const WebExportSettings& s) { return s.colors == 256; }},
      {R"({"colors": 31.5})", [](const WebExportSettings& s) { return s.colors == 32; }},
      {R"({"colors": 18446744073709551615})", [](const WebExportSettings& s) { return s.colors == 256; }},
      {R"({"quality": 150})", [](const WebExportSettings& s) { return s.quality == 100; }},
      {R"({"quality": 55.5})", [](const WebExportSettings& s) { return s.quality == 56; }},
      {R"({"ditherAmount": 50, "webSnap": 250})",
       [](const WebExportSettings& s) { return s.dither_amount == 0.5f && s.web_snap == 1.0f; }},
      {R"({"matte": "FF8000"})",
       [](const WebExportSettings& s) {
         // Each pair of hex digits is divided by 255: FF gives 1, 80 is 128 and gives 128/255, 00
         // gives 0. The leading # may be left out.
         return s.matte == std::array<float, 3>{1, 128.0f / 255.0f, 0};
       }},
      {R"({"matte": "##00ff00"})",
       [](const WebExportSettings& s) {
         return s.matte == std::array<float, 3>{0, 1, 0};
       }},
      {R"({"matte": "none", "transparency": false, "embedIcc": true})",
       [](const WebExportSettings& s) { return !s.matte && !s.transparency && s.embed_icc; }},
      {R"({"metadata": "contact", "palette": "localAdaptive"})",
       [](const WebExportSettings& s) {
         return s.metadata == WebMetadata::CopyrightAndContact && s.palette == WebPalette::Adaptive;
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check(parse(c.params))) << c.params;
}

TEST(WebSettings, ErrorsNameTheOffendingTextInOrder) {
  struct Case {
    const char* params;
    const char* message;
  };
  // The second row has two bad members and expects only the format error, so format is checked
  // before dither. Palette names are case-sensitive: Web is refused though web is accepted above.
  const Case cases[] = {
      {R"({"preset": "Nope"})", "unknown preset `Nope`"},
      {R"({"format": "tiff", "dither": "x"})", "unknown format `tiff` (gif|png8|png24|jpeg|wbmp)"},
      {R"({"palette": "Web"})",
       "unknown palette `Web` "
       "(perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform)"},
      {R"({"dither": "Noise"})", "unknown dither `Noise` (none|diffusion|pattern|noise)"},
      {R"({"matte": "#fff"})", "matte is \"none\" or \"#rrggbb\""},
      {R"({"matte": "#gg0000"})", "matte is \"none\" or \"#rrggbb\""},
      {R"({"metadata": "everything"})",
       "unknown metadata `everything` (none|copyright|copyrightAndContact|all)"},
  };
  for (const Case& c : cases) {
    auto r = parse_web_export_settings(json::parse(c.params));
    // Ends the test on an unexpected success, because error() may be read only from a failed
    // result.
    ASSERT_FALSE(r) << c.params;
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_EQ(parse_web_format_name(""), WebFormat::Unknown);
  EXPECT_EQ(parse_web_format_name("JPG"), WebFormat::Jpeg);
}

TEST(WebSettings, WriterRoundTrips) {
  const json written =
      web_export_settings_to_json(parse(R"({"metadata": "contact", "palette": "web", "matte": "none"})"));
  EXPECT_EQ(written["metadata"], "copyrightAndContact");
  EXPECT_EQ(written["palette"], "restrictive");
  EXPECT_EQ(written["matte"], "none");
  EXPECT_TRUE(written["ditherAmount"].is_number_float());
  // 0.88f is slightly below 0.88, and multiplied by 100 in double it would give about 87.9999995.
  // The exact 88.0 needs the product rounded to float precision.
  EXPECT_EQ(written["ditherAmount"].get<double>(), 88.0);
  EXPECT_TRUE(written["colors"].is_number_unsigned());
  EXPECT_EQ(web_export_settings_to_json({})["matte"], "#ffffff");

  WebExportSettings s;
  s.format = WebFormat::Gif;
  s.palette = WebPalette::Perceptual;
  s.dither = WebDither::Pattern;
  s.colors = 17;
  s.dither_amount = 0.25f;
  s.web_snap = 0.5f;
  // These channels survive the trip through text: 0.2 times 255 is 51, written as 33 in hex, and
  // 51/255 reads back as the same float. A channel that is not a multiple of 1/255 would break the
  // equality below.
  s.matte = std::array<float, 3>{0, 0.2f, 1};
  s.quality = 7;
  s.interlaced = s.progressive = true;
  s.optimized = s.convert_to_srgb = false;
  const WebExportSettings back = parse(web_export_settings_to_json(s).dump().c_str());
  EXPECT_EQ(back, s);
}

}  // namespace
}  // namespace qv::codecs::web_settings_test
