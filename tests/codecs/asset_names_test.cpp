// Layer names as image asset requests.
#include "codecs/web/asset_names.hpp"

#include <gtest/gtest.h>

namespace qv::codecs::asset_names_test {
namespace {

// The parse_asset_specs result expected for one layer name, in order of appearance. An empty list
// means the name asks for no asset at all.
struct SpecCase {
  const char* name;
  std::vector<AssetSpec> specs;
};

TEST(AssetNames, Specs) {
  using O = std::optional<double>;
  using Q = std::optional<uint8_t>;
  // A JPEG quality given as a bare digit counts in tens, so jpg8 is 80 and jpg0 is 10; with a
  // percent sign it is taken as written but held to 1..100, so 0% gives 1 and 250% gives 100. A
  // size or scale prefix that does not parse, as in "0% a.png", stays in the file name.
  const SpecCase cases[] = {
      {"foo.png", {{O{}, O{}, O{}, "foo.png", "png32", Q{}}}},
      {"200% foo@2x.png", {{2.0, O{}, O{}, "foo@2x.png", "png32", Q{}}}},
      {"48x48 icons/a.png8", {{O{}, 48.0, 48.0, "icons/a.png", "png8", Q{}}}},
      {"photo.jpg80%", {{O{}, O{}, O{}, "photo.jpg", "jpg", 80}}},
      {"photo.jpg8", {{O{}, O{}, O{}, "photo.jpg", "jpg", 80}}},
      {"photo.jpg0", {{O{}, O{}, O{}, "photo.jpg", "jpg", 10}}},
      {"photo.jpg0%", {{O{}, O{}, O{}, "photo.jpg", "jpg", 1}}},
      {"photo.jpg250%", {{O{}, O{}, O{}, "photo.jpg", "jpg", 100}}},
      {"photo.JPEG5", {{O{}, O{}, O{}, "photo.jpeg", "jpg", 50}}},
      {"100 x 50 a.gif", {{O{}, 100.0, 50.0, "a.gif", "gif", Q{}}}},
      {"1inx1in b.png", {{O{}, 300.0, 300.0, "b.png", "png32", Q{}}}},
      {"2.54cmx10mm b.png24", {{O{}, 300.0, 300.0 / 2.54, "b.png", "png24", Q{}}}},
      {"? x 64 c.png", {{O{}, O{}, 64.0, "c.png", "png32", Q{}}}},
      {"box.png", {{O{}, O{}, O{}, "box.png", "png32", Q{}}}},
      {"max 2.png", {{O{}, O{}, O{}, "max 2.png", "png32", Q{}}}},
      {"a.png, b.webp", {{O{}, O{}, O{}, "a.png", "png32", Q{}}, {O{}, O{}, O{}, "b.webp", "webp", Q{}}}},
      {"a+b.png", {{O{}, O{}, O{}, "b.png", "png32", Q{}}}},
      {".png", {}},
      {"readme", {}},
      {"x.bmp", {}},
      {"p.jpg%", {}},
      {"p.jpg-5", {}},
      {"p.jpg99999999999%", {}},
      {"0% a.png", {{O{}, O{}, O{}, "0% a.png", "png32", Q{}}}},
      {"0x5 a.png", {{O{}, O{}, O{}, "0x5 a.png", "png32", Q{}}}},
  };
  for (const SpecCase& c : cases) {
    // The second argument is the resolution that physical units are converted with: at 300, 1in
    // gives 300 pixels and 10mm gives 300 / 2.54, about 118.11.
    const auto got = parse_asset_specs(c.name, 300.0);
    ASSERT_EQ(got.size(), c.specs.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].file_name, c.specs[i].file_name) << c.name;
      EXPECT_EQ(got[i].format, c.specs[i].format) << c.name;
      EXPECT_EQ(got[i].quality, c.specs[i].quality) << c.name;
      EXPECT_EQ(got[i].scale, c.specs[i].scale) << c.name;
      // Both sides must agree on presence before the values are dereferenced below.
      ASSERT_EQ(got[i].width.has_value(), c.specs[i].width.has_value()) << c.name;
      ASSERT_EQ(got[i].height.has_value(), c.specs[i].height.has_value()) << c.name;
      if (got[i].width) {
        EXPECT_NEAR(*got[i].width, *c.specs[i].width, 1e-9) << c.name;
      }
      if (got[i].height) {
        EXPECT_NEAR(*got[i].height, *c.specs[i].height, 1e-9) << c.name;
      }
    }
  }
}

// An empty optional means the name is no default layer; an optional holding an empty list means it
// is one that sets nothing.
TEST(AssetNames, DefaultLayers) {
  EXPECT_EQ(parse_default_assets("default", 72), std::vector<AssetDefault>{});
  EXPECT_FALSE(parse_default_assets("defaults", 72));
  EXPECT_FALSE(parse_default_assets("Default 2x", 72));
  // The percentage becomes the factor 2.0, and the remaining text, having no slash, is the suffix.
  EXPECT_EQ(parse_default_assets("default 200% @2x", 72),
            (std::vector<AssetDefault>{{2.0, std::nullopt, std::nullopt, "", "@2x"}}));
  // Text up to the last slash is the folder, here leaving an empty suffix.
  EXPECT_EQ(parse_default_assets("default 50% small/", 72),
            (std::vector<AssetDefault>{{0.5, std::nullopt, std::nullopt, "small/", ""}}));
  // No-break space counts as white space after the word; empty items give nothing.
  EXPECT_EQ(parse_default_assets("default\xC2\xA0, 32x32 a/b/-s,", 72),
            (std::vector<AssetDefault>{{std::nullopt, 32.0, 32.0, "a/b/", "-s"}}));
}

}  // namespace
}  // namespace qv::codecs::asset_names_test
