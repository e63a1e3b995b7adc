// Convert to Profile through the dispatcher: pixels and stored colours against an independent ICC
// implementation at every sample type, what is left alone, the refusals that leave the document as it
// was, and one undo step.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cms/builtin.hpp"
#include "cms/write.hpp"
#include "doc/effects.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/documents/new_document.hpp"
#include "edit/files/web_export.hpp"
#include "engine/history.hpp"
#include "io/open_save.hpp"
#include "profile_oracle.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::convert_profile_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using raster::ColorMode;
using raster::SampleType;
namespace fs = std::filesystem;

// Each test builds an engine, runs edit.convertToProfile by name through the dispatcher and looks
// at the document or the refusal that results. Where pixels matter, colours worked out separately
// by color_oracle serve as the reference. fixture supplies a small layered document with rgba_ramp
// as its pixels, and split parts colour from alpha, so that colours are judged by a ΔE limit and
// alpha by exact equality. The engine's document changes with each successful command, so a test
// copies it first when it needs the earlier state.
constexpr int32_t kSide = 16;
constexpr geom::Rect kCanvas{0, 0, kSide, kSide};

// Colours spread over the cube, with alpha varying so that its copy is checked too.
std::vector<float> rgba_ramp() {
  // Samples are interleaved, x running fastest: 16 * 16 pixels of four floats make 1024 values, in
  // the order write_region is given them.
  std::vector<float> v;
  // Pixel x = 5, y = 2 gets red 5/15 = 0.333, green 2/15 = 0.133, blue (35 + 6) % 16 = 9 over 15 =
  // 0.6, and alpha (1 + 1) / 4 = 0.5. Dividing by 15 lets the last row and column reach exactly 1.
  // Alpha runs from 0.25 to 1 and is never 0, so each pixel has a visible colour.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      v.insert(v.end(), {x / 15.0f, y / 15.0f, ((x * 7 + y * 3) % 16) / 15.0f, (x % 4 + 1) / 4.0f});
  return v;
}

// One raster layer with a mask and a drop shadow, a gradient fill layer, a pattern fill layer and a
// colour table.
doc::Document fixture(SampleType depth) {
  // The order in which layers are added below is relied on by index in the tests: 0 raster, 1
  // gradient, 2 pattern, 3 text.
  doc::Document d = doc::new_document("C", kSide, kSide, ColorMode::Rgb, depth);
  raster::Surface s = raster::new_surface({ColorMode::Rgb, depth, true});
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot be
  // used in a function that returns a document.
  EXPECT_TRUE(raster::write_region(s, kCanvas, rgba_ramp()));
  doc::Layer a = doc::new_layer("A", std::move(s));
  a.mask = doc::Mask{};
  // One sample, as a mask has a single channel. A value between black and white is more likely to
  // shift if a colour transform touched the mask by mistake.
  const float grey[1] = {0.3f};
  EXPECT_TRUE(raster::fill_region(a.mask->surface, {2, 2, 9, 9}, grey));
  doc::DropShadow shadow;
  // The component array has four slots. RGB uses the first three and leaves the last at 0, while
  // alpha is kept apart as 0.75.
  shadow.color = color::Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 0.75f};
  a.effects.items.push_back(shadow);
  d.layers.push_back(std::move(a));
  vector::Fill::Gradient g;
  g.stops = {{0, color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1, color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  d.layers.push_back(doc::new_layer("G", vector::Fill(g)));
  d.layers.push_back(doc::new_layer("P", vector::Fill(vector::Fill::Pattern{"Dots", 1, "dots-id"})));
  doc::TextContent text;
  text.text = "ab";
  // Two runs of length 1 cover the two letters. The first keeps the default style, whose colour
  // has to follow the conversion; the second gets its own colour on the next line.
  text.runs = {{1, {}}, {1, {}}};
  text.runs[1].style.color = color::Color{ColorMode::Cmyk, {0, 1, 0, 0}, 1};  // another mode: left alone
  d.layers.push_back(doc::new_layer("T", std::move(text)));
  // A single entry is enough to show that the conversion drops the table and that undo brings it
  // back.
  d.color_table = doc::ColorTable{{{1, 2, 3}}, std::nullopt};
  return d;
}

// The reference points into the document, so it is good only while that document lives unchanged.
// Asking for a layer that is not raster makes std::get throw.
const raster::Surface& pixels_of(const doc::Document& d, size_t layer = 0) {
  return std::get<raster::Surface>(d.layers[layer].content);
}

// The colour channels and the alphas of a surface's canvas pixels.
std::pair<std::vector<float>, std::vector<float>> split(const raster::Surface& s) {
  auto all = raster::read_region(s, kCanvas);
  EXPECT_TRUE(all);
  // Alpha is taken to be the last sample, so the surface must have one. CMYK with alpha gives a
  // stride of 5 and n = 4.
  const size_t stride = raster::samples_per_pixel(s.format), n = stride - 1;
  std::vector<float> colours, alphas;
  for (size_t p = 0; p < all->size() / stride; ++p) {
    // For pixel 2 of a CMYK surface the samples 10 to 13 go to the colours and sample 14 to the
    // alphas.
    colours.insert(colours.end(), all->begin() + p * stride, all->begin() + p * stride + n);
    alphas.push_back((*all)[p * stride + n]);
  }
  return {colours, alphas};
}

// A reference is returned, not the pointer, so the profile has to be kept alive by its owner for
// as long as a test uses it.
const cms::Profile& builtin(cms::BuiltinProfile id) { return *cms::build_builtin_profile(id); }

TEST(ConvertToProfileTest, RgbToCmykAndBackAgreeWithTheOracleAtEveryDepth) {
  using cms::BuiltinProfile;
  const struct {
    SampleType depth;
    // ΔE: the table's allowance, plus about 0.5 where integer samples go through the resampled table
    // (one code of 8-bit black ink in the shadows alone is worth that much).
    double tolerance;
  } cases[] = {{SampleType::U8, 1.5}, {SampleType::U16, 1.5}, {SampleType::F32, 1.0}};
  for (const auto& c : cases) {
    // The same assertions run once per sample type, so the trace names the type in a failure
    // message.
    SCOPED_TRACE(raster::sample_type_name(c.depth));
    Engine e = engine_with(fixture(c.depth));
    // A copy, because doc_of(e) shows the converted document once the command has run.
    const doc::Document before = doc_of(e);
    // Black-point compensation off: the two implementations detect a table profile's black differently.
    auto r = run(e, "edit.convertToProfile", {{"profile", "coated-cmyk"}, {"bpc", false}});
    ASSERT_TRUE(r) << r.error().text();
    // The call names no intent, so "relative" here is the default being reported back.
    EXPECT_EQ(result_json(r), (json{{"profile", "VESKA Coated CMYK (synthetic, 300% TAC, medium GCR)"},
                                    {"mode", "Cmyk"},
                                    {"intent", "relative"},
                                    {"bpc", false}}));
    // This refers to the engine's current document and is not used after the next command. What is
    // needed later, the inks, is copied out by split.
    const doc::Document& cmyk = doc_of(e);
    EXPECT_EQ(cmyk.mode, ColorMode::Cmyk);
    EXPECT_EQ(cmyk.depth, c.depth);
    ASSERT_TRUE(cmyk.icc_profile);
    EXPECT_EQ(cmyk.icc_profile->color_space.kind, cms::IccColorSpace::Kind::Cmyk);
    EXPECT_FALSE(cmyk.color_table);
    // The last field is the alpha flag: only the colour mode changes, while sample type and alpha
    // stay.
    EXPECT_EQ(pixels_of(cmyk).format, (raster::PixelFormat{ColorMode::Cmyk, c.depth, true}));
    // The mask keeps its values; alpha passes unchanged.
    EXPECT_EQ(cmyk.layers[0].mask->surface, before.layers[0].mask->surface);
    const auto [src, src_alpha] = split(pixels_of(before));
    const auto [ours, ours_alpha] = split(pixels_of(cmyk));
    EXPECT_EQ(ours_alpha, src_alpha);
    const size_t n = src_alpha.size();
    const auto& srgb = builtin(BuiltinProfile::Srgb);
    const auto& coated = builtin(BuiltinProfile::CoatedCmyk);
    const auto theirs = color_oracle::oracle_rgb_to_cmyk(srgb, coated, src, n);
    // The inks are compared as colours, not channel by channel, because different mixes of black
    // and the other three can print almost the same colour.
    EXPECT_LE(color_oracle::worst_delta_e(coated, ColorMode::Cmyk, ours, theirs, n), c.tolerance);

    // Stored colours take the same transform; the pattern fill is not a colour.
    const auto& shadow = std::get<doc::DropShadow>(cmyk.layers[0].effects.items[0]);
    EXPECT_EQ(shadow.color.mode, ColorMode::Cmyk);
    EXPECT_EQ(shadow.color.alpha, 0.75f);
    const float shadow_rgb[3] = {0.2f, 0.4f, 0.6f};
    const auto shadow_ref = color_oracle::oracle_rgb_to_cmyk(srgb, coated, shadow_rgb, 1);
    // The limit is 1.0 at each depth, since a stored colour is held in floats whatever the sample
    // type of the document.
    EXPECT_LE(color_oracle::worst_delta_e(coated, ColorMode::Cmyk, std::span(shadow.color.c.data(), 4), shadow_ref, 1), 1.0);
    const auto& gradient = std::get<vector::Fill::Gradient>(std::get<vector::Fill>(cmyk.layers[1].content).value);
    for (const auto& stop : gradient.stops) EXPECT_EQ(stop.color.mode, ColorMode::Cmyk);
    EXPECT_EQ(std::get<vector::Fill>(cmyk.layers[2].content), std::get<vector::Fill>(before.layers[2].content));
    const auto& text = std::get<doc::TextContent>(cmyk.layers[3].content);
    // The fixture never sets this colour, so the text layer's default is converted too.
    EXPECT_EQ(text.color.mode, ColorMode::Cmyk);
    EXPECT_EQ(text.runs[0].style.color.mode, ColorMode::Cmyk);
    // The whole colour is compared, so passing the magenta through a transform, even one that kept
    // the mode, would show up.
    EXPECT_EQ(text.runs[1].style.color, std::get<doc::TextContent>(before.layers[3].content).runs[1].style.color);

    // Back to sRGB from the converted inks.
    auto back = run(e, "edit.convertToProfile", {{"profile", "sRGB"}, {"intent", "Relative Colorimetric"}, {"bpc", false}});
    ASSERT_TRUE(back) << back.error().text();
    // The request used the long name of the intent; the result gives the short one.
    EXPECT_EQ(result_json(back)["intent"], "relative");
    EXPECT_EQ(result_json(back)["bpc"], false);
    const doc::Document& rgb = doc_of(e);
    EXPECT_EQ(rgb.mode, ColorMode::Rgb);
    const auto [again, again_alpha] = split(pixels_of(rgb));
    EXPECT_EQ(again_alpha, src_alpha);
    // The reference starts from our own inks, not the oracle's. The error of the first conversion
    // therefore does not count again, and each direction is measured by itself.
    const auto back_ref =
        color_oracle::oracle_convert(coated, ColorMode::Cmyk, srgb, ColorMode::Rgb, ours, n, INTENT_RELATIVE_COLORIMETRIC, false);
    EXPECT_LE(color_oracle::worst_delta_e(srgb, ColorMode::Rgb, again, back_ref, n), c.tolerance);

    // Two steps, each undone whole.
    ASSERT_TRUE(run(e, "edit.undo"));
    ASSERT_TRUE(run(e, "edit.undo"));
    EXPECT_EQ(doc_of(e).mode, ColorMode::Rgb);
    // Equality is exact although the conversions have tolerances: undo has to restore the earlier
    // pixels, not convert them back.
    EXPECT_EQ(pixels_of(doc_of(e)), pixels_of(before));
    EXPECT_EQ(doc_of(e).color_table, before.color_table);
    EXPECT_EQ(doc_of(e).layers[0].effects, before.layers[0].effects);
  }
}

TEST(ConvertToProfileTest, LabAndGrayDestinationsAgreeWithTheOracle) {
  using cms::BuiltinProfile;
  // Each row ties the word given to the command to the built-in profile the oracle uses and the
  // mode the document should end in.
  const struct {
    const char* profile;
    BuiltinProfile id;
    ColorMode mode;
  } cases[] = {{"lab-d50", BuiltinProfile::LabD50, ColorMode::Lab},
               {"sgray", BuiltinProfile::SGray, ColorMode::Grayscale},
               {"gray-gamma-2.2", BuiltinProfile::GrayGamma22, ColorMode::Grayscale},
               {"display-p3", BuiltinProfile::DisplayP3, ColorMode::Rgb}};
  // Two sample types and four profiles make eight runs, each with an engine of its own.
  for (SampleType depth : {SampleType::U16, SampleType::F32})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.profile) + " " + std::string(raster::sample_type_name(depth)));
      Engine e = engine_with(fixture(depth));
      const doc::Document before = doc_of(e);
      // Intent and black-point compensation are left out, so this also checks the defaults: the
      // oracle below is asked for relative colorimetric with compensation on.
      auto r = run(e, "edit.convertToProfile", {{"profile", c.profile}});
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(result_json(r)["mode"], raster::color_mode_name(c.mode));
      EXPECT_EQ(doc_of(e).mode, c.mode);
      // For display-p3 the mode stays Rgb, so the mode alone says nothing there and the ΔE check
      // carries the case.
      EXPECT_EQ(pixels_of(doc_of(e)).format, (raster::PixelFormat{c.mode, depth, true}));
      const auto [src, alpha] = split(pixels_of(before));
      const auto [ours, ours_alpha] = split(pixels_of(doc_of(e)));
      EXPECT_EQ(ours_alpha, alpha);
      const auto& dst = builtin(c.id);
      const auto theirs = color_oracle::oracle_convert(builtin(BuiltinProfile::Srgb), ColorMode::Rgb, dst, c.mode, src,
                                                  alpha.size(), INTENT_RELATIVE_COLORIMETRIC, true);
      EXPECT_LE(color_oracle::worst_delta_e(dst, c.mode, ours, theirs, alpha.size()), 0.5);
    }
}

TEST(ConvertToProfileTest, RefusalsLeaveTheDocumentAsItWas) {
  test::TempDir dir;
  // A profile of the XYZ data colour space: a gray profile's bytes with that space written in.
  std::vector<uint8_t> xyz = *builtin(cms::BuiltinProfile::SGray).icc_bytes;
  // Bytes 16 to 19 of an ICC header hold the data colour space as four characters padded with
  // spaces. The other bytes stay those of a real profile, so the file still parses and is refused
  // for its colour space.
  std::copy_n("XYZ ", 4, xyz.begin() + 16);
  const std::string xyz_path = dir / "xyz.icc";
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // command reads it.
  std::ofstream(xyz_path, std::ios::binary).write(reinterpret_cast<const char*>(xyz.data()), std::streamsize(xyz.size()));
  const std::string junk_path = dir / "junk.icc";
  // Thirteen bytes, far short of the 128-byte ICC header, which is why the expected message speaks
  // of truncation.
  std::ofstream(junk_path) << "not a profile";
  // This file is never created, so that reading it fails.
  const std::string missing = dir / "missing.icc";

  // Messages are compared whole. A profile of the wrong JSON type counts as missing, while an
  // empty string counts as an unknown name. The list of built-ins is part of the text, so adding a
  // profile means updating it here.
  const struct {
    json params;
    std::string message;
  } cases[] = {
      {json::object(), "missing `profile`"},
      {{{"profile", 5}}, "missing `profile`"},
      {{{"profile", "srgb"}, {"intent", "hue"}}, "unknown intent `hue` (perceptual|relative|saturation|absolute)"},
      {{{"profile", "Working"}},
       "unknown profile `Working` (built-ins: srgb, display-p3, oprgb-compat, prophoto-compat, linear-srgb, rec2020, "
       "gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
      {{{"profile", ""}},
       "unknown profile `` (built-ins: srgb, display-p3, oprgb-compat, prophoto-compat, linear-srgb, rec2020, "
       "gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
      {{{"profile", xyz_path}}, "cannot convert to a Xyz profile"},
      {{{"profile", junk_path}}, "colour management: ICC profile is truncated"},
  };
  Engine e = engine_with(fixture(SampleType::U8));
  // Comparing this pointer at the end shows that the slot still holds the same document object,
  // which is stricter than equal content.
  const DocumentPtr before = slot_of(e).document;
  const uint64_t revision = slot_of(e).revision;
  // The cases share one engine, so a change left behind by any refusal is caught by the checks
  // after the loop.
  for (const auto& c : cases) {
    auto r = run(e, "edit.convertToProfile", c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_EQ(r.error().message, c.message) << c.params.dump();
  }
  auto unreadable = run(e, "edit.convertToProfile", {{"profile", missing}});
  ASSERT_FALSE(unreadable);
  // Only the start is compared; what follows the colon is the reason the read failed and is not
  // fixed by this test.
  EXPECT_TRUE(unreadable.error().message.starts_with("cannot read profile `" + missing + "`: "))
      << unreadable.error().message;
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_TRUE(slot_of(e).history.undo.empty());

  // Without a document the dispatcher refuses before the handler runs.
  Engine empty = commands::new_full_engine();
  // The profile word is valid, so the absent document is the only ground for refusal.
  auto none = run(empty, "edit.convertToProfile", {{"profile", "srgb"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, CommandError::Kind::NotAvailable);
  EXPECT_EQ(none.error().message, "no document open");
  const CommandSpec* spec = find_command_spec(*commands::full_catalogue(), "edit.convertToProfile");
  // ASSERT, because the lines below dereference the pointer.
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Convert to Profile…");
  EXPECT_EQ(spec->menu, std::vector<std::string>{"Edit"});
  // Only the beginning is checked, so the parameter help can grow at its end without breaking the
  // test.
  EXPECT_TRUE(spec->params.starts_with(R"({"profile":"srgb|display-p3|)")) << spec->params;
  EXPECT_TRUE(spec->changes_document);
  EXPECT_FALSE(spec->shortcut);
}

// A Duotone document is read as Grayscale and loses its ink data; its embedded RGB profile (the wrong
// family) is not used, so the pixels are read in the Gray default.
TEST(ConvertToProfileTest, DuotoneReadsAsGrayAndLosesItsInks) {
  doc::Document d = doc::new_document("D", kSide, kSide, ColorMode::Duotone, SampleType::U8);
  // The document's mode is Duotone but its layer is stored as Grayscale with alpha, so the surface
  // takes two samples per pixel.
  raster::Surface s = raster::new_surface({ColorMode::Grayscale, SampleType::U8, true});
  const float grey[2] = {0.25f, 1.0f};
  ASSERT_TRUE(raster::fill_region(s, kCanvas, grey));
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  // A default record is enough, since the test only asks whether it is gone afterwards.
  d.duotone = doc::Duotone{};
  d.icc_profile = cms::build_builtin_profile(cms::BuiltinProfile::DisplayP3);
  Engine e = engine_with(std::move(d));
  auto r = run(e, "edit.convertToProfile", {{"profile", "srgb"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(doc_of(e).mode, ColorMode::Rgb);
  EXPECT_FALSE(doc_of(e).duotone);
  const auto [ours, alpha] = split(pixels_of(doc_of(e)));
  const float g[1] = {0.25f};
  // The reference reads 0.25 through SGray. Had the document's Display P3 profile shaped the
  // reading, the result would have to match this by chance.
  const auto theirs = color_oracle::oracle_convert(builtin(cms::BuiltinProfile::SGray), ColorMode::Grayscale,
                                                   builtin(cms::BuiltinProfile::Srgb), ColorMode::Rgb, g, 1,
                                                   INTENT_RELATIVE_COLORIMETRIC, true);
  // The canvas was filled with one value, so the first pixel's three samples stand for the whole.
  EXPECT_LE(color_oracle::worst_delta_e(builtin(cms::BuiltinProfile::Srgb), ColorMode::Rgb,
                                        std::span(ours.data(), 3), theirs, 1),
            0.5);
}

TEST(ConvertToProfileTest, ProfileWordsResolveThroughTheSettings) {
  Engine e = engine_with(fixture(SampleType::U8));
  e.color_settings.working_cmyk = "srgb";  // a working space of the wrong family falls back silently
  e.color_settings.working_rgb = "display-p3";
  // Neither saturation nor compensation off is the default seen in the other tests, so finding
  // them in the result shows that the settings were read.
  e.color_settings.intent = "saturation";
  e.color_settings.bpc = false;
  auto to_cmyk = run(e, "edit.convertToProfile", {{"profile", "working-cmyk"}, {"intent", 3}});
  ASSERT_TRUE(to_cmyk) << to_cmyk.error().text();
  // The word asked for the CMYK working space, which the settings name as srgb; the coated profile
  // is what it falls back to.
  EXPECT_EQ(result_json(to_cmyk)["profile"], "VESKA Coated CMYK (synthetic, 300% TAC, medium GCR)");
  // The number passed as intent is not refused. It has no effect on the choice, and the intent
  // from the settings is reported.
  EXPECT_EQ(result_json(to_cmyk)["intent"], "saturation");
  EXPECT_EQ(result_json(to_cmyk)["bpc"], false);
  auto to_rgb = run(e, "edit.convertToProfile", {{"profile", "workingRgb"}});
  ASSERT_TRUE(to_rgb) << to_rgb.error().text();
  // The working words are accepted hyphenated, as in the first call, and in camel case, as here.
  EXPECT_EQ(result_json(to_rgb)["profile"], "Display P3");
  // "document" on an RGB document is still a conversion and an undo step.
  auto same = run(e, "edit.convertToProfile", {{"profile", "document"}});
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(result_json(same)["profile"], "Display P3");
  // Three commands, three steps: the last one counts although source and destination are the same
  // profile.
  EXPECT_EQ(slot_of(e).history.undo.size(), 3u);
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Convert to Profile");
}

// The export copy takes the colour commands: a CMYK document becomes RGB, and a document tagged with
// another RGB profile is converted to sRGB (perceptual) when the settings ask for it.
TEST(ConvertToProfileTest, ExportPreparationConvertsThroughTheColourCommands) {
  Engine e = engine_with(fixture(SampleType::F32));
  ASSERT_TRUE(run(e, "edit.convertToProfile", {{"profile", "display-p3"}}));
  // A copy, because the engine's own document is turned into CMYK further down while this one
  // serves both RGB exports.
  const doc::Document p3 = doc_of(e);
  codecs::WebExportSettings settings;
  settings.convert_to_srgb = true;
  auto prepared = edit::prepare_export_document(p3, json::object(), settings, commands::full_catalogue());
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->document.icc_profile->description, "sRGB IEC61966-2.1");
  const auto [src, alpha] = split(pixels_of(p3));
  const auto [ours, ours_alpha] = split(pixels_of(prepared->document));
  // Alpha passes through the export conversion exactly, as it does in the command.
  EXPECT_EQ(ours_alpha, alpha);
  const auto& srgb = builtin(cms::BuiltinProfile::Srgb);
  // The reference uses the perceptual intent, unlike the command's relative default, so an export
  // that merely took the default would be measured against another rendering.
  const auto theirs = color_oracle::oracle_convert(builtin(cms::BuiltinProfile::DisplayP3), ColorMode::Rgb, srgb,
                                                   ColorMode::Rgb, src, alpha.size(), INTENT_PERCEPTUAL, true);
  EXPECT_LE(color_oracle::worst_delta_e(srgb, ColorMode::Rgb, ours, theirs, alpha.size()), 0.5);

  settings.convert_to_srgb = false;
  auto kept = edit::prepare_export_document(p3, json::object(), settings, commands::full_catalogue());
  ASSERT_TRUE(kept) << kept.error().text();
  // With the option off, a document that is already RGB keeps its own profile.
  EXPECT_EQ(kept->document.icc_profile->description, "Display P3");

  ASSERT_TRUE(run(e, "edit.convertToProfile", {{"profile", "coated-cmyk"}}));
  // convert_to_srgb is still off here, so the change to RGB comes from the CMYK mode alone.
  auto from_cmyk = edit::prepare_export_document(doc_of(e), json::object(), settings, commands::full_catalogue());
  ASSERT_TRUE(from_cmyk) << from_cmyk.error().text();
  EXPECT_EQ(from_cmyk->document.mode, ColorMode::Rgb);
  EXPECT_EQ(pixels_of(from_cmyk->document).format.mode, ColorMode::Rgb);
}

// Returns what the command prints, with its error output mixed in, or an empty string if it cannot
// be started. The exit status is dropped, so callers judge success by the text or by the file
// produced. The text goes through the shell, so paths in it must not contain spaces or shell
// characters.
std::string command_output(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  // fread returns 0 at the end or on an error, which ends the loop. Exactly n bytes are appended,
  // because the buffer is not null-terminated.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers need
// another sign that the file exists.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A document converted to the coated CMYK profile is saved as a four-sample TIFF with the profile
// embedded, so an independent ICC tool turns it back into the RGB our own conversion gives; undoing
// the conversion gives back the very pixels the first PNG held.
TEST(ConvertToProfileTest, CmykTiffCarriesItsProfileToOtherTools) {
  // The tools are looked up at fixed paths, and without them the test is skipped, not failed.
  if (!fs::exists("/usr/bin/tificc") || !fs::exists("/usr/bin/tiffinfo")) GTEST_SKIP() << "libtiff or lcms2 tools missing";
  test::TempDir dir;
  doc::Document d = doc::new_document("T", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  raster::Surface s = raster::new_surface({ColorMode::Rgb, SampleType::U8, true});
  // Opaque colours well inside the printable range, so that the file holds the four inks alone.
  const std::vector<float> ramp = rgba_ramp();
  std::vector<float> rgb;
  // Four floats at a time, replacing the ramp's alpha with 1. Red is squeezed into 0.1 to 0.9,
  // green into 0.2 to 0.8 and blue into 0 to 0.7, which keeps away from the strongest colours.
  for (size_t i = 0; i < ramp.size(); i += 4)
    rgb.insert(rgb.end(), {ramp[i] * 0.8f + 0.1f, ramp[i + 1] * 0.6f + 0.2f, ramp[i + 2] * 0.7f, 1.0f});
  ASSERT_TRUE(raster::write_region(s, kCanvas, rgb));
  d.layers.push_back(doc::new_layer("Background", std::move(s)));
  Engine e = engine_with(std::move(d));
  const std::string before = dir / "before.png", tiff = dir / "cmyk.tif", back = dir / "back.tif",
                    after = dir / "after.png";
  // Written before any conversion, as the bytes the last line compares with.
  ASSERT_TRUE(run(e, "file.saveACopy", {{"path", before}}));

  ASSERT_TRUE(run(e, "edit.convertToProfile", {{"profile", "coated-cmyk"}}));
  auto saved = run(e, "file.saveACopy", {{"path", tiff}});
  ASSERT_TRUE(saved) << saved.error().text();
  const std::string info = command_output("/usr/bin/tiffinfo " + tiff);
  // Four samples mean that no alpha channel was written beside the inks; an extra one would make
  // it five.
  EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;
  EXPECT_NE(info.find("ICC Profile: <present>"), std::string::npos) << info;
  EXPECT_NE(info.find("Photometric Interpretation: separated"), std::string::npos) << info;

  // The other tool reads the embedded profile; ours converts the same samples to sRGB.
  const std::string tool = command_output("/usr/bin/tificc -t1 -b -o*sRGB " + tiff + " " + back);
  // The tool's exit status is not available, so its output file is the proof that it ran, and its
  // printed text explains a failure.
  ASSERT_TRUE(fs::exists(back)) << tool;
  // Intent and compensation repeat the tool's -t1 and -b switches; with other values the two
  // results would differ by design.
  ASSERT_TRUE(run(e, "edit.convertToProfile", {{"profile", "srgb"}, {"intent", "relative"}, {"bpc", true}}));
  const auto [ours, ours_alpha] = split(pixels_of(doc_of(e)));
  const std::vector<uint8_t> back_bytes = file_bytes(back);
  auto opened = io::open_document(back, back_bytes);
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_EQ(opened->document.mode, ColorMode::Rgb);
  ASSERT_EQ(opened->document.width, uint32_t(kSide));
  const auto [theirs, theirs_alpha] = split(pixels_of(opened->document));
  // Both lists hold three floats per pixel, 16 * 16 * 3 = 768, so dividing by 3 below gives 256
  // pixels. Unequal lengths would make the comparison run past one of them.
  ASSERT_EQ(theirs.size(), ours.size());
  EXPECT_LT(color_oracle::worst_delta_e(builtin(cms::BuiltinProfile::Srgb), ColorMode::Rgb, ours, theirs,
                                        ours.size() / 3),
            3.0);

  // Two undos: the RGB pixels come back exactly.
  ASSERT_TRUE(undo(e));
  // The first undo takes back only the conversion to sRGB, so the document is CMYK again.
  EXPECT_EQ(doc_of(e).mode, ColorMode::Cmyk);
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(doc_of(e).mode, ColorMode::Rgb);
  ASSERT_TRUE(run(e, "file.saveACopy", {{"path", after}}));
  // Comparing the files byte for byte also relies on the PNG writer giving the same output for the
  // same document, so anything variable written into the file would break this.
  EXPECT_EQ(file_bytes(after), file_bytes(before));
}

}  // namespace
}  // namespace qv::commands::convert_profile_test
