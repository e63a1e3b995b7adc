// Brush files to presets: names, the three brush lists, notes, cancellation and progress; the
// descriptor mapping's tables; tips and texture patterns through the box filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "presets/abr_import.hpp"
#include "presets/grd_import.hpp"
#include "presets/preset_files.hpp"

namespace qv::presets::abr_import_test {
namespace {

using namespace test;
using psd::Descriptor;

// Comparing the whole list checks order as well as which brushes were left out.
std::vector<std::string> names(const AbrImport& r) {
  std::vector<std::string> out;
  for (const auto& p : r.presets) out.push_back(p.name);
  return out;
}

// Returns a value, so it cannot use the ASSERT macros, which need a void function; a failed import
// is reported and an empty result handed back. The cancel callback here always says no, and
// progress is collected when the caller passes a vector.
AbrImport import_ok(const Bytes& file, std::vector<float>* progress = nullptr) {
  auto r = import_abr_brushes(
      file, "G", [progress](float f) { if (progress) progress->push_back(f); }, [] { return false; });
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(*r) : AbrImport{};
}

TEST(AbrImport, RecordBrushesBecomePresets) {
  const Bytes leaf = abr_sample(30, 12, 8, Bytes(360, 200));
  // The arguments of abr_computed are spacing, diameter, roundness, angle and hardness, with the
  // ratios in percent. The second brush uses values outside the usable range on purpose.
  const Bytes file = abr_v12(2, 4, {abr_record(1, abr_computed(25, 19, 100, 0, 0)),
                                    abr_record(1, abr_computed(0, 0, 50, -30, 250)),
                                    abr_record(2, abr_sampled(2, 0, "", false, leaf)),
                                    abr_record(2, abr_sampled(2, 40, " Leaf ", true, leaf))});
  const AbrImport r = import_ok(file);
  EXPECT_EQ(r.version, 2);
  // The name shows the diameter from the file, so "0 px Round" stays although the size is raised
  // to 1 below. An unnamed sampled brush is numbered by its place among all records, which gives 3
  // and not 1, and a given name is trimmed.
  EXPECT_EQ(names(r), (std::vector<std::string>{"19 px Round", "0 px Round", "Sampled Brush 3", "Leaf"}));
  const auto& round = r.presets[0].brush;
  EXPECT_EQ(round.size, 19);
  EXPECT_EQ(round.roundness, 1);
  // A hardness of 0 is raised to the lower limit 0.01, while 250 percent in the second brush is
  // cut to 1.
  EXPECT_EQ(round.hardness, 0.01f);
  EXPECT_EQ(round.spacing, 0.25f);
  EXPECT_FALSE(round.tip.sampled);
  EXPECT_EQ(r.presets[1].brush.size, 1);
  EXPECT_EQ(r.presets[1].brush.angle, -30);
  EXPECT_EQ(r.presets[1].brush.hardness, 1);
  const auto& sampled = r.presets[2].brush;
  ASSERT_TRUE(sampled.tip.sampled);
  EXPECT_EQ(sampled.tip.sampled->width, 30u);
  // Tips are kept in 16 bits: 200 / 255 * 65535 gives 51400.
  EXPECT_EQ(sampled.tip.sampled->data[0], uint16_t(std::lround(200 / 255.0 * 65535)));
  // A sampled brush takes its size from the longer edge of the tip, here 30 of 30 by 12.
  EXPECT_EQ(sampled.size, 30);
  // The fourth argument of abr_sampled is the antialias flag, and aliased is its inverse.
  EXPECT_TRUE(sampled.aliased);
  EXPECT_FALSE(r.presets[3].brush.aliased);
  EXPECT_EQ(r.presets[3].brush.spacing, 0.4f);
  for (const auto& p : r.presets) EXPECT_EQ(p.group, "G");
}

TEST(AbrImport, DescriptorBrushesNamesAndNotes) {
  Bytes two = abr_tip("present", 1, abr_sample(4, 4, 8, Bytes(16, 255)));
  append(two, abr_tip("also", 1, abr_sample(1, 1, 8, Bytes(1, 255))));
  const Bytes tips = abr_section("samp", two);
  // Builds a brush whose sampled tip id, "gone", matches neither tip in the file, so the brush is
  // dropped with a note and the import goes on.
  const auto missing = [](std::string_view name) {
    return desc("brushPreset", {{"Nm  ", d_text(name)}, {"Brsh", d_obj(desc("sampledBrush", {{"sampledData", d_text("gone")}}))}});
  };
  const Bytes file = abr_v6(1, {tips, abr_section("tips", Bytes(4)),
                                abr_desc_section({desc("brushPreset", {{"Nm  ", d_text("  First ")}, {"zKey", d_num(1)}}),
                                                  desc("brushPreset", {{"aKey", d_num(1)}, {"zKey", d_num(2)}}),
                                                  missing("Lost"), missing("Lost"), missing("Also lost"),
                                                  desc("brushPreset", {{"Nm  ", d_long(5)}})})});
  const AbrImport r = import_ok(file);
  EXPECT_EQ(r.version, 6);
  // Numbers for unnamed brushes follow the position in the file and count the skipped ones: the
  // three missing tips take places 3 to 5, so the last is "Brush 6". Its "Nm  " holds a long
  // instead of text and counts as no name.
  EXPECT_EQ(names(r), (std::vector<std::string>{"First", "Brush 2", "Brush 6"}));
  // After the reader's notes the importer's come sorted and without repeats: the two "Lost"
  // brushes share one line. Ignored keys are gathered over all brushes into a single note, so zKey
  // is listed once.
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "section tips ignored",  // the reader's notes come first
                         "\"Also lost\": its sampled tip is missing from the file; skipped",
                         "\"Lost\": its sampled tip is missing from the file; skipped",
                         "settings without a VESKA equivalent were ignored: aKey, zKey"}));
}

TEST(AbrImport, TipsWithoutDescriptorsAndUnreadableFiles) {
  Bytes tips = abr_tip("a", 2, abr_sample(2, 3, 16, Bytes(12, 0x80)));
  append(tips, abr_tip("b", 2, abr_sample(5000, 1, 8, Bytes(5000, 10))));
  // Without a descriptor section the tips themselves become presets, numbered in order and given
  // the default spacing of 0.25.
  const AbrImport r = import_ok(abr_v6(2, {abr_section("samp", tips)}));
  EXPECT_EQ(names(r), (std::vector<std::string>{"Sampled Brush 1", "Sampled Brush 2"}));
  EXPECT_EQ(r.presets[0].brush.spacing, 0.25f);
  EXPECT_EQ(r.presets[0].brush.size, 3);
  // The brush keeps the natural size of 5000 while its stored raster is halved to 2500, so
  // limiting the raster does not shrink the stroke.
  EXPECT_EQ(r.presets[1].brush.size, 5000);
  EXPECT_EQ(r.presets[1].brush.tip.sampled->width, 2500u);
  EXPECT_EQ(r.notes, std::vector<std::string>{"tips larger than 2500 px were downsampled"});

  // A failure of the reader ends the import, and its text is passed on behind a fixed prefix.
  auto bad = import_abr_brushes(Bytes{0, 3, 0, 0}, "G", nullptr, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a readable Dorarezoz brush file: unsupported: brush file version 3");
}

TEST(AbrImport, CancellationAndProgress) {
  std::vector<Bytes> records(4, abr_record(1, abr_computed(25, 9, 100, 0, 100)));
  const Bytes file = abr_v12(1, 4, records);
  int asked = 0;
  // The third question is answered with yes, before the four brushes are done. The import then
  // returns an error and no partial list. The progress callback may be null on its own.
  auto cancelled = import_abr_brushes(file, "G", nullptr, [&asked] { return ++asked == 3; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cancelled");

  std::vector<float> progress;
  const AbrImport r = import_ok(file, &progress);
  EXPECT_EQ(r.presets.size(), 4u);
  // The values after the first are 0.1 + 0.9 * i / 4 for i from 0 to 3, that is 0.1, 0.325, 0.55
  // and 0.775, which is why 0.1 appears twice. The end is reported as exactly 1. The floats are
  // compared exactly, so regrouping the formula may break this.
  EXPECT_EQ(progress, (std::vector<float>{0.1f, 0.1f, 0.1f + 0.9f * 0.25f, 0.1f + 0.9f * 0.5f, 0.1f + 0.9f * 0.75f, 1.0f}));
}

// The caller owns the context, so notes and ignored keys pile up over several calls. A missing tip
// comes back as the error TipMissing and not as a note.
base::expected<paint::BrushSettings, TipMissing> settings_of(AbrMappingContext& c, const Descriptor& d) {
  return brush_settings_from_abr(c, d.items);
}

TEST(AbrBrushSettings, EmptyDescriptorGivesTheStartingRecord) {
  AbrFile file;
  AbrMappingContext c{file, {}, {}};
  auto s = settings_of(c, desc("brushPreset", {}));
  ASSERT_TRUE(s);
  // Spacing, size pressure and smoothing are set by the mapping itself; comparing the whole struct
  // shows that everything else stays at the BrushSettings default.
  paint::BrushSettings want;
  want.spacing = 0.25f;
  want.pressure_size = false;
  want.smoothing.amount = 0;
  EXPECT_EQ(*s, want);
  EXPECT_TRUE(c.notes.empty());
  EXPECT_TRUE(c.ignored.empty());
}

TEST(AbrBrushSettings, TipTable) {
  AbrFile file;
  // Each row pairs tip values with the expected result. Row one tests the lower limits: 0 becomes
  // 1 for size and 0.01 for spacing and roundness. Row two tests the upper ones: 9000 becomes
  // 5000, and 2000 percent is cut from 20 to 10. In row three a NaN diameter leaves the default
  // size of 20. "Intr" turns spacing off just as a boolean false; the long 0 in row two does not.
  const struct {
    std::vector<std::pair<std::string_view, psd::DescValue>> brsh;
    float size, hardness, roundness, spacing;
    bool spacing_enabled;
  } cases[] = {
      {{{"Dmtr", d_num(0)}, {"Spcn", d_num(0)}, {"Rndn", d_num(0)}, {"Hrdn", d_num(150)}}, 1, 1, 0.01f, 0.01f, true},
      {{{"Dmtr", d_unit(9000, "#Pxl")}, {"Spcn", d_long(2000)}, {"Intr", d_long(0)}}, 5000, 1, 1, 10, true},
      {{{"Dmtr", d_num(NAN)}, {"Hrdn", d_num(40)}, {"Intr", d_bool(false)}}, 20, 0.4f, 1, 0.25f, false},
  };
  for (const auto& t : cases) {
    // A fresh context for each row keeps notes of one from reaching the next.
    AbrMappingContext c{file, {}, {}};
    auto s = settings_of(c, desc("brushPreset", {{"Brsh", d_obj(desc("computedBrush", t.brsh))}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size, t.size);
    EXPECT_EQ(s->hardness, t.hardness);
    EXPECT_EQ(s->roundness, t.roundness);
    EXPECT_EQ(s->spacing, t.spacing);
    EXPECT_EQ(s->spacing_enabled, t.spacing_enabled);
  }
  AbrMappingContext c{file, {}, {}};
  auto angle = settings_of(c, desc("p", {{"Brsh", d_obj(desc("computedBrush", {{"Angl", d_num(-400)}}))},
                                        {"Brsh", d_obj(desc("computedBrush", {{"Angl", d_num(5)}}))}}));
  EXPECT_EQ(angle->angle, -400);  // only the first "Brsh" counts, unlimited
}

TEST(AbrBrushSettings, SectionsNeedTheBooleanSwitch) {
  AbrFile file;
  AbrMappingContext c{file, {}, {}};
  // Shared by two sections, one switched off and one on. Jitter 250 becomes 2.5, and a fade of 0
  // steps is raised to 1.
  const auto rot7 = d_obj(desc("brVr", {{"bVTy", d_num(7)}, {"jitter", d_num(250)}, {"fStp", d_num(0)}}));
  auto s = settings_of(
      c, desc("p", {{"useTipDynamics", d_long(1)}, {"szVr", rot7},
                    {"useScatter", d_bool(true)}, {"Cnt ", d_num(2.7)}, {"scatterDynamics", rot7},
                    {"useTexture", d_bool(true)}, {"textureBrightness", d_num(300)}, {"textureContrast", d_num(-100)},
                    {"textureBlendMode", d_enum("BlnM", "linearHeight")},
                    {"useBrushPose", d_bool(true)}, {"brushPoseAngle", d_num(-30)}, {"brushPoseTiltX", d_num(150)},
                    {"useColorDynamics", d_bool(true)}, {"clVr", d_obj(desc("brVr", {{"bVTy", d_num(2.5)}}))},
                    {"Wtdg", d_bool(true)},
                    {"toolOptions", d_obj(desc("null", {{"flow", d_num(50)}, {"wetness", d_num(80)},
                                                        {"smoothingValue", d_num(50)}, {"Md  ", d_enum("BlnM", "Mltp")}}))}}));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->shape_dynamics.enabled);  // a long 1 is not the boolean true
  EXPECT_TRUE(s->scattering.enabled);
  // The count 2.7 is cut to 2; rounding would give 3.
  EXPECT_EQ(s->scattering.count, 2u);
  EXPECT_EQ(s->scattering.scatter.control, "rotation");
  EXPECT_EQ(s->scattering.scatter.jitter, 2.5f);
  EXPECT_EQ(s->scattering.scatter.fade_steps, 1u);
  // Brightness 300 is limited to 1 and contrast -100 comes out as -1, so the sign survives.
  EXPECT_EQ(s->texture.brightness, 1);
  EXPECT_EQ(s->texture.contrast, -1);
  EXPECT_EQ(s->texture.mode, "linearHeight");
  // The pose rotation wraps into a full turn, -30 to 330, unlike the tip angle, which keeps its
  // value. Tilt is limited instead: 150 becomes 90.
  EXPECT_EQ(s->pose.rotation, 330);
  EXPECT_EQ(s->pose.tilt_x, 90);
  // A fractional control number, 2.5, still selects a control and is not refused.
  EXPECT_EQ(s->color_dynamics.fg_bg.control, "penPressure");
  EXPECT_TRUE(s->wet_edges);
  EXPECT_EQ(s->flow, 0.5f);
  EXPECT_EQ(s->mixer.wet, 0.8f);
  EXPECT_EQ(s->mixer.load, 0.5f);
  EXPECT_EQ(s->mixer.flow, 0.5f);
  EXPECT_EQ(s->smoothing.amount, 0.5f);
  // The tool's own blend mode in "Md  " leads just to a note, whereas the texture's blend mode
  // above is taken over.
  EXPECT_EQ(c.notes, (std::set<std::string>{"\"Initial Rotation\" control mapped to Rotation",
                                            "tool blend modes stored with presets are not applied"}));
  // The quotes count too: 18 characters for the quoted words and 27 for the rest.
  EXPECT_EQ(std::string("\"Initial Rotation\" control mapped to Rotation").size(), 45u);
}

TEST(AbrBrushSettings, DualBrushAndMissingTips) {
  AbrFile file;
  file.tips.push_back({"one", Bytes(300 * 120, 128), 300, 120, 8});
  file.tips.push_back({"two", Bytes(4, 0), 2, 2, 8});
  AbrMappingContext c{file, {}, {}};
  // The main brush names its tip. The dual brush gives no id, and with two tips in the file there
  // is no single candidate to fall back on.
  auto s = settings_of(c, desc("p", {{"Brsh", d_obj(desc("sampledBrush", {{"sampledData", d_text("one")}}))},
                                     {"dualBrush", d_obj(desc("dualBrush", {{"useDualBrush", d_bool(true)},
                                                                            {"Brsh", d_obj(desc("sampledBrush", {}))},
                                                                            {"Cnt ", d_num(40)}}))}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 300);  // the tip's natural size
  ASSERT_TRUE(s->tip.sampled);
  EXPECT_EQ(s->tip.sampled->height, 120u);
  EXPECT_TRUE(s->dual_brush.enabled);
  // A missing dual tip is milder than a missing main tip: the preset survives with a round tip of
  // size 20 and a note. The count of 40 is limited to 16.
  EXPECT_FALSE(s->dual_brush.tip.sampled);
  EXPECT_EQ(s->dual_brush.size, 20);
  EXPECT_EQ(s->dual_brush.count, 16u);
  EXPECT_EQ(c.notes, std::set<std::string>{"a dual brush tip is missing from the file; a round tip stands in"});

  EXPECT_FALSE(settings_of(c, desc("p", {{"Brsh", d_obj(desc("sampledBrush", {}))}})));  // two tips, no id
  // The context refers to the file and does not copy it, so removing a tip here changes what the
  // next call finds.
  file.tips.pop_back();
  EXPECT_TRUE(settings_of(c, desc("p", {{"Brsh", d_obj(desc("sampledBrush", {}))}})));  // the only tip
  // A tip of another class maps even though its id names no tip in the file.
  EXPECT_TRUE(settings_of(c, desc("p", {{"Brsh", d_obj(desc("other", {{"sampledData", d_text("x")}}))}})));
  AbrFile none;
  AbrMappingContext nc{none, {}, {}};
  EXPECT_FALSE(settings_of(nc, desc("p", {{"Brsh", d_obj(desc("sampledBrush", {}))}})));
}

TEST(AbrTips, BoxDownscaleAndQuantise) {
  // Each output value is the mean of the pixels it covers: (0 + 1) / 2 = 0.5 and (0.5 + 0.25) / 2
  // = 0.375. The height of 1 stays 1 although half of it would be less than a pixel.
  const FloatRaster r = box_downscale_to_max_edge({4, 1, {0.0f, 1.0f, 0.5f, 0.25f}}, 2);
  EXPECT_EQ(r.width, 2u);
  EXPECT_EQ(r.height, 1u);
  EXPECT_EQ(r.values, (std::vector<float>{0.5f, 0.375f}));
  // An edge equal to the limit is left alone.
  const FloatRaster same = box_downscale_to_max_edge({2500, 1, std::vector<float>(2500, 0.5f)}, 2500);
  EXPECT_EQ(same.width, 2500u);

  AbrFile file;
  AbrMappingContext c{file, {}, {}};
  // The 16-bit samples are big-endian, so 0x80 0x00 is 32768, and the value must survive the
  // conversion exactly.
  const AbrTip t = tip_from_abr_sample(c, {"", {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00}, 3, 1, 16});
  EXPECT_EQ(t.tile.data, (std::vector<uint16_t>{32768, 65535, 0}));
  EXPECT_EQ(t.natural_size, 3);
  EXPECT_TRUE(c.notes.empty());
}

// A texture's pattern: found by id, else by name; unusable ones fall back with a note.
TEST(AbrTips, TexturePatterns) {
  AbrFile file;
  psd::PsdPattern indexed;
  indexed.name = "Dots";
  indexed.id = "i1";
  indexed.mode = 2;
  indexed.width = indexed.height = 1;
  indexed.planes = {{0}};
  psd::PsdPattern rgb;
  rgb.name = "Paper";
  rgb.id = "r1";
  rgb.mode = 3;
  rgb.width = 2;
  rgb.height = 1;
  // One plane per channel. The three are equal, so the pixels are pure white and pure black and
  // come out as 65535 and 0.
  rgb.planes = {{255, 0}, {255, 0}, {255, 0}};
  psd::PsdPattern deep;
  deep.name = "Deep";
  deep.mode = 1;
  deep.depth = 32;
  deep.width = 2;
  deep.height = 1;
  deep.planes = {{0x3F, 0xC0, 0x00, 0x00, 0xBE, 0x4C, 0xCC, 0xCD}};  // 1.5, -0.2
  file.patterns = {indexed, rgb, deep};
  AbrMappingContext c{file, {}, {}};
  // All lookups share one context, so the notes checked below are the sum of these calls.
  const auto pattern = [&](std::string_view name, std::string_view id) {
    return texture_pattern_from_abr(c, desc("Ptrn", {{"Nm  ", d_text(name)}, {"Idnt", d_text(id)}}));
  };
  // The id matches no pattern, so the name decides.
  const paint::Pattern by_name = pattern("Paper", "nope");
  ASSERT_TRUE(by_name.tile);
  EXPECT_EQ(by_name.tile->data, (std::vector<uint16_t>{65535, 0}));
  // No pattern is found: the result has no tile, and a note quotes the requested name.
  const paint::Pattern clamped = pattern("", "");
  EXPECT_FALSE(clamped.tile);
  // The 32-bit floats 1.5 and -0.2 are limited to the range 0 to 1 before they are stored in 16
  // bits.
  EXPECT_EQ(pattern("Deep", "").tile->data, (std::vector<uint16_t>{65535, 0}));
  EXPECT_FALSE(pattern("Dots", "i1").tile);
  // "Dots" is found but its mode cannot be used, and it gets the same wording as a pattern that is
  // absent. The lookups of "Paper" and "Deep" add nothing.
  EXPECT_EQ(c.notes, (std::set<std::string>{
                         "texture pattern \"\" is not embedded in the file; a procedural paper texture stands in",
                         "texture pattern \"Dots\" is not embedded in the file; a procedural paper texture stands in"}));

  psd::PsdPattern big;
  big.mode = 1;
  big.name = "Big";
  big.width = big.height = 3000;
  big.planes = {Bytes(9000000, 7)};
  file.patterns = {big};
  // Patterns have a smaller limit than tips: the 3000 pixel edge is reduced to 1024, not 2500.
  const paint::Pattern down = pattern("Big", "");
  ASSERT_TRUE(down.tile);
  EXPECT_EQ(down.tile->width, 1024u);
  EXPECT_EQ(down.tile->height, 1024u);
}

}  // namespace
}  // namespace qv::presets::abr_import_test

namespace qv::presets::abr_import_test {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives no bytes, so
// the failure shows up in the caller's check together with the path.
std::vector<uint8_t> read_seed(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fuzz seeds are files our builders wrote: each reads and maps without notes of damage.
TEST(PresetSeeds, EveryBrushAndGradientSeedImports) {
  // The root comes from the build, so the test does not depend on the working directory. A missing
  // folder makes the iterator throw.
  const auto root = std::filesystem::path(QV_SOURCE_DIR) / "fuzz/corpus";
  size_t seen = 0;
  for (const auto& e : std::filesystem::directory_iterator(root / "presets_abr")) {
    // Both callbacks may be null for a complete import.
    auto r = import_abr_brushes(read_seed(e.path()), "Seeds", nullptr, nullptr);
    ASSERT_TRUE(r) << e.path() << ": " << r.error();
    EXPECT_FALSE(r->presets.empty()) << e.path();
    ++seen;
  }
  for (const auto& e : std::filesystem::directory_iterator(root / "presets_grd")) {
    auto g = read_grd_file(read_seed(e.path()));
    ASSERT_TRUE(g) << e.path() << ": " << g.error().text();
    EXPECT_TRUE(gradient_presets_from_grd(*g)) << e.path();
    ++seen;
  }
  // Both loops add to the count, so empty seed folders cannot let the test pass without reading
  // anything.
  EXPECT_GE(seen, 6u);
}

}  // namespace
}  // namespace qv::presets::abr_import_test
