// The Export As dialog: its field readers and texts, the export copy on a throw-away engine, the
// columns drawn in a bare context (one preview record per dialog, remade only when the document or the
// settings change), and writing the file.
#include "ui/dialogs/export_as/export_as.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/photo_fixture.hpp"
#include "support/wait.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::export_as_test {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> editor_with(uint32_t w, uint32_t h, const char* background = "white") {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  auto r = engine::execute_command(s->engine, "file.new",
                                   {{"width", w}, {"height", h}, {"background", background}}, false);
  EXPECT_TRUE(r.has_value());
  return s;
}

json opening_fields(const AppState& s) {
  const auto& d = *engine::active_slot(s.engine)->document;
  return {{"__export", true}, {"__label", "Export As"}, {"format", "png"}, {"quality", 85},
          {"transparency", true}, {"scale", 100}, {"__w", d.width}, {"__h", d.height}};
}

// An encoder that answers a fixed number of bytes per pixel of what it is given.
DocumentEncoder counting_encoder(int* calls) {
  return [calls](const doc::Document& d, std::string_view, std::optional<uint8_t>)
             -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
    ++*calls;
    return std::make_pair(std::vector<uint8_t>(size_t{d.width} * d.height / 4), std::vector<std::string>{});
  };
}

TEST(ExportAsFields, ReadersKeepBadValuesOutOfTheSizes) {
  EXPECT_EQ(export_format(json::object()), "png");
  EXPECT_EQ(export_format({{"format", 3}}), "png");
  EXPECT_EQ(export_jpeg_quality({{"format", "png"}, {"quality", 50}}), std::nullopt);
  EXPECT_EQ(export_jpeg_quality({{"format", "jpg"}}), 85);
  EXPECT_EQ(export_jpeg_quality({{"format", "jpg"}, {"quality", 400}}), 100);
  EXPECT_EQ(export_jpeg_quality({{"format", "jpg"}, {"quality", -3}}), 1);
  EXPECT_EQ(export_jpeg_quality({{"format", "jpg"}, {"quality", std::nan("")}}), 85);
  struct Case {
    json scale;
    double percent;
  } cases[] = {{json(), 100},  {json("50"), 100}, {json(50), 50},        {json(0.2), 1},
               {json(1e300), 1000}, {json(std::nan("")), 100}, {json(-std::numeric_limits<double>::infinity()), 100}};
  for (const Case& c : cases) EXPECT_EQ(export_scale_percent({{"scale", c.scale}}), c.percent) << c.scale.dump();
  EXPECT_EQ(export_layer_id({{"__layer", -1}}), std::nullopt);
  EXPECT_EQ(export_layer_id({{"__layer", 1.5}}), std::nullopt);
  EXPECT_EQ(export_layer_id({{"__layer", 7}}), 7u);
}

TEST(ExportAsFields, KeysSizesAndTexts) {
  EXPECT_EQ(export_settings_key({{"format", "png"}, {"quality", 85}, {"transparency", true}, {"scale", 100}}),
            "png85true100");
  EXPECT_EQ(export_settings_key({{"format", "jpg"}, {"quality", 72.5}, {"scale", 50}}), "jpg72.550");
  // The same three values give the same id; each of them changes it.
  const uint64_t id = export_record_id(1, 2, std::nullopt);
  EXPECT_EQ(id, export_record_id(1, 2, std::nullopt));
  EXPECT_NE(id, export_record_id(1, 3, std::nullopt));
  EXPECT_NE(id, export_record_id(1, 2, 0));
  EXPECT_NE(export_record_id(1, 2, 0), export_record_id(1, 2, 1));

  const std::pair<std::optional<uint64_t>, const char*> texts[] = {
      {std::nullopt, "\u2014"}, {0, "1K"}, {1023, "1K"}, {1600, "2K"}, {1048576, "1.0M"}, {1073741824, "1.00G"},
      {uint64_t{1342177280}, "1.25G"}};
  for (const auto& [bytes, text] : texts) EXPECT_EQ(export_size_text(bytes), text);

  // 4000 × 3000 at 50 %: 2000 × 1500 out; a 512 × 384 sample of L bytes stands for L × 2000 × 1500 / (512 × 384).
  EXPECT_EQ(export_output_size(50, 4000, 3000), (std::array<uint32_t, 2>{2000, 1500}));
  EXPECT_EQ(export_estimate_bytes(196608, 4000, 3000, 0.5, 512, 384), 196608ull * 2000 * 1500 / (512 * 384));
  EXPECT_EQ(export_estimate_bytes(10, 1e300, 1e300, 1, 0, 0), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(export_estimate_bytes(10, std::nan(""), 5, 1, 1, 1), 0u);
}

TEST(ExportAsCopy, ScalesShrinksAndFlattensOnAnEngineOfItsOwn) {
  auto s = editor_with(4000, 3000, "transparent");
  const auto& source = *engine::active_slot(s->engine)->document;
  const uint64_t revision = engine::active_slot(s->engine)->revision;
  json f = opening_fields(*s);
  f["scale"] = 50;
  auto full = prepare_export_document(source, f, false, 0, s->engine.catalogue);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->width, 2000u);
  EXPECT_EQ(full->height, 1500u);
  auto sample = prepare_export_document(source, f, true, 512, s->engine.catalogue);
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(sample->width, 512u);
  EXPECT_EQ(sample->height, 384u);
  // A scale sent as NaN exports at 100 %.
  f["scale"] = std::nan("");
  auto whole = prepare_export_document(source, f, false, 0, s->engine.catalogue);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 4000u);
  // The application's document and history are untouched.
  EXPECT_EQ(engine::active_slot(s->engine)->revision, revision);
  EXPECT_EQ(engine::active_slot(s->engine)->document->width, 4000u);
}

TEST(ExportAsPreview, JpegIsOpaqueAndTheEstimateScalesTheSample) {
  auto s = editor_with(40, 30, "transparent");
  const auto& source = *engine::active_slot(s->engine)->document;
  int calls = 0;
  json f = opening_fields(*s);
  ExportPreviewImage png = make_export_preview(source, f, s->engine.catalogue, counting_encoder(&calls));
  ASSERT_EQ(png.image.width, 40u);
  EXPECT_EQ(png.image.bytes[3], 0);  // transparent stays transparent
  EXPECT_EQ(png.estimate_bytes, 40u * 30 / 4);
  f["format"] = "jpg";
  ExportPreviewImage jpg = make_export_preview(source, f, s->engine.catalogue, counting_encoder(&calls));
  EXPECT_EQ(jpg.image.bytes[3], 255);
  EXPECT_EQ(calls, 2);
  // Without an encoder: no estimate, still a picture.
  ExportPreviewImage none = make_export_preview(source, f, s->engine.catalogue, nullptr);
  EXPECT_EQ(none.estimate_bytes, std::nullopt);
  EXPECT_EQ(none.image.width, 40u);
}

// The window's encoder: the file a document is written as by the name's extension.
base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> file_encoder(
    const doc::Document& d, std::string_view name, std::optional<uint8_t> quality) {
  io::FlatExportOptions options;
  if (quality) options.encode.quality = *quality;
  auto saved = io::save_document(d, name, options);
  if (!saved) return base::unexpected(saved.error().text());
  return std::make_pair(std::move(saved->bytes), std::move(saved->notes));
}

// A photograph's kind of picture: light falling off across the frame, soft blobs of colour and the
// sensor's fine grain, so neighbouring pixels are alike but never equal.
doc::Document photo_document(uint32_t w, uint32_t h) {
  doc::Document d = doc::new_document("photo.jpg", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  std::vector<float> px(size_t{w} * h * 4);
  uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto grain = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return static_cast<float>(state % 2001) / 2000.0f - 0.5f;
  };
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float u = static_cast<float>(x) / w, v = static_cast<float>(y) / h;
      const float blob = std::exp(-((u - 0.3f) * (u - 0.3f) + (v - 0.6f) * (v - 0.6f)) * 12.0f);
      const float sky = 0.75f - 0.45f * v, ripple = 0.08f * std::sin(u * 40.0f + v * 17.0f);
      float* p = px.data() + (size_t{y} * w + x) * 4;
      p[0] = std::clamp(sky * 0.8f + 0.5f * blob + ripple + 0.04f * grain(), 0.0f, 1.0f);
      p[1] = std::clamp(sky * 0.9f + 0.2f * blob + 0.5f * ripple + 0.04f * grain(), 0.0f, 1.0f);
      p[2] = std::clamp(sky + 0.1f * blob - ripple + 0.04f * grain(), 0.0f, 1.0f);
      p[3] = 1.0f;
    }
  raster::Surface surface = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::write_region(surface, doc::canvas_rect(d), px));
  d.layers.push_back(doc::new_layer("Background", std::move(surface)));
  return d;
}

// The estimate the preview shows is within a quarter of the file Export As writes with the same
// settings, for a photograph and a flat drawing, in every format and at sizes whose files are
// estimated whole and by cuts. Before, a copy reduced to 512 pixels was encoded and scaled up: three
// times the PNG of a photograph at 100 %, 1.7 times at 50 %.
TEST(ExportAsPreview, TheSizeEstimateIsWithinAQuarterOfTheWrittenFile) {
  const std::vector<float> scene = test::drawn_scene(1400, 1000);
  struct Picture {
    const char* name;
    doc::Document document;
  };
  const Picture pictures[] = {
      {"photograph", photo_document(1400, 1000)},
      {"drawing", test::scene_document(scene, 1400, 0, 0, 1400, 1000, "drawing.png")}};
  struct Case {
    size_t picture;
    const char* format;
    double scale;
  };
  const Case cases[] = {{0, "png", 100},  {0, "png", 50},  {0, "jpg", 100}, {0, "jpg", 50},
                        {0, "webp", 100}, {0, "tif", 100}, {0, "tga", 25},  {1, "png", 100},
                        {1, "png", 50},   {1, "jpg", 100}, {1, "tif", 50}};
  for (const Case& c : cases) {
    const Picture& picture = pictures[c.picture];
    SCOPED_TRACE(std::string(picture.name) + " as " + c.format + " at " + std::to_string(int(c.scale)) +
                 " %");
    auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
    s->background_jobs = false;
    engine::add_document(s->engine, engine::clone_document(picture.document));
    s->services.encode_document = file_encoder;
    uint64_t written = 0;
    s->services.write_file = [&](std::string_view, std::span<const uint8_t> b) -> std::optional<std::string> {
      written = b.size();
      return std::nullopt;
    };
    json f = opening_fields(*s);
    f["format"] = c.format;
    f["scale"] = c.scale;
    const ExportPreviewImage preview =
        make_export_preview(picture.document, f, s->engine.catalogue, file_encoder, false);
    ASSERT_TRUE(preview.estimate_bytes);
    ASSERT_TRUE(export_as_to_path(*s, f, "/nowhere/out", false));
    ASSERT_GT(written, 0u);
    const double ratio = static_cast<double>(*preview.estimate_bytes) / static_cast<double>(written);
    EXPECT_NEAR(ratio, 1.0, 0.25) << *preview.estimate_bytes << " estimated, " << written << " written";
  }
}

struct Columns {
  std::unique_ptr<AppState> s;
  testing::BareFrames bare{ImVec2(700, 500)};
  MemoryTextureStore textures;
  json fields;
  uint64_t dialog = 0;
  explicit Columns(std::unique_ptr<AppState> state) : s(std::move(state)) {
    dialog = *open_export_as(*s);
    fields = s->dialogs.back().fields;
  }
  void frame(float x = 0, float y = 0, bool down = false) {
    bare.frame(x, y, down, [&] {
      std::shared_ptr<const doc::Document> d = engine::active_slot(s->engine)->document;
      export_settings_column(fields, *d, theme_palette().text, theme_palette().text_secondary);
      ImGui::SameLine(0, 12);
      export_preview_column(fields, *d, *s, textures, dialog, theme_palette().text_secondary, theme_palette().separator);
    });
  }
  const ExportPreviewCache& record() const { return s->export_previews.at(dialog); }
};

TEST(ExportAsColumns, OneRecordPerDialogRemadeOnlyWhenItsInputsChange) {
  int calls = 0;
  auto state = editor_with(10, 10);
  state->services.encode_document = counting_encoder(&calls);
  Columns c(std::move(state));
  c.frame();
  ASSERT_EQ(c.s->export_previews.size(), 1u);
  // A 10 × 10 document keeps its 10 × 10 texture and is drawn thirty times as large.
  ASSERT_TRUE(c.record().texture);
  EXPECT_EQ(c.record().texture->width, 10u);
  EXPECT_EQ(c.textures.creates, 1u);
  const RectF ready = testing::BareFrames::rect("qv-export-preview-ready");
  EXPECT_NEAR(ready.x1 - ready.x0, 300, 0.01);
  EXPECT_TRUE(c.record().has_estimate);
  // Steady frames make nothing.
  for (int i = 0; i < 3; ++i) c.frame();
  EXPECT_EQ(c.textures.creates, 1u);
  EXPECT_EQ(calls, 1);
  // Edits and their undo remake it, in the same one record: nothing is left behind.
  ASSERT_TRUE(engine::execute_command(c.s->engine, "image.adjustments.invert", json::object(), false));
  c.frame();
  ASSERT_TRUE(engine::execute_command(c.s->engine, "edit.undo", json::object(), false));
  c.frame();
  EXPECT_EQ(c.textures.creates, 3u);
  EXPECT_EQ(c.s->export_previews.size(), 1u);
  // "__w" alone changes only the label.
  c.fields["__w"] = 20;
  c.frame();
  EXPECT_EQ(c.textures.creates, 3u);
}

// The dialog shows the document it was opened on: another tab shown remakes nothing and keeps its picture,
// and an edit of its own document under that tab remakes it. Before, the picture followed the revision
// of whichever tab was shown.
TEST(ExportAsColumns, ThePictureFollowsTheDialogsDocumentNotTheTabShown) {
  auto state = editor_with(10, 10);
  ASSERT_TRUE(engine::execute_command(state->engine, "file.new", {{"width", 30}, {"height", 20}}, false));
  state->engine.active_document = 0;
  Columns c(std::move(state));
  const auto frame = [&] { c.bare.frame(0, 0, false, [&] { export_as_body(*c.s, c.textures, c.fields, c.dialog); }); };
  frame();
  ASSERT_TRUE(c.record().texture);
  EXPECT_EQ(c.textures.creates, 1u);
  c.s->engine.active_document = 1;
  frame();
  frame();
  EXPECT_EQ(c.textures.creates, 1u) << "showing another tab remade the picture";
  EXPECT_EQ(c.record().texture->width, 10u);
  c.s->engine.active_document = 0;
  ASSERT_TRUE(engine::execute_command(c.s->engine, "image.adjustments.invert", json::object(), false));
  c.s->engine.active_document = 1;
  frame();
  EXPECT_EQ(c.textures.creates, 2u) << "an edit of the dialog's document left its picture as it was";
  EXPECT_EQ(c.record().texture->width, 10u);
}

// With background work on, the remake runs on the worker, one at a time, and the frames only poll it;
// closing the dialog drops its record once the remake running has ended.
TEST(ExportAsColumns, RemakesOnTheWorkerAndTheRecordGoesWithTheDialog) {
  auto state = editor_with(10, 10);
  state->background_jobs = true;
  Columns c(std::move(state));
  const auto settle = [&] {
    (void)test::wait_until([&] { return !export_preview_pending(*c.s) && c.record().made; }, [&] { c.frame(); });
  };
  c.frame();
  settle();
  ASSERT_TRUE(c.record().texture);
  EXPECT_EQ(c.record().texture->width, 10u);
  c.fields["scale"] = 300;
  c.frame();
  c.fields["scale"] = 400;  // while the 300 % remake runs: made next, once that one is done
  c.frame();
  settle();
  c.frame();
  settle();
  EXPECT_EQ(c.record().settings_key, export_settings_key(c.fields));
  EXPECT_EQ(c.record().texture->width, 40u);
  c.fields["scale"] = 100;
  c.frame();
  c.s->dialogs.clear();
  c.bare.frame(0, 0, false, [&] { forget_closed_export_previews(*c.s); });
  EXPECT_TRUE(c.s->export_previews.empty());
}

TEST(ExportAsColumns, FormatSwapsTransparencyForQualityAndNormalisesNumbers) {
  Columns c(editor_with(4000, 3000));
  c.fields["scale"] = 50.4;
  c.frame();
  EXPECT_EQ(c.fields["scale"], 50.0);
  EXPECT_EQ(c.fields["transparency"], true);
  EXPECT_GT(testing::BareFrames::rect("qv-export-transparency").x1, 0);
  c.fields["format"] = "jpg";
  c.fields["quality"] = 72.6;
  c.frame();
  EXPECT_EQ(testing::BareFrames::rect("qv-export-transparency").x1, 0);  // no checkbox for JPEG
  EXPECT_EQ(c.fields["quality"], 73.0);
  const doc::Document& d = *engine::active_slot(c.s->engine)->document;
  EXPECT_EQ(export_size_label(c.fields, d), "2000 × 1500 px");
  // The label reads "__w" and "__h", the document's size without them.
  c.fields["__w"] = 1000;
  EXPECT_EQ(export_size_label(c.fields, d), "500 × 1500 px");
  c.fields.erase("__w");
  c.fields["__h"] = "tall";
  EXPECT_EQ(export_size_label(c.fields, d), "2000 × 1500 px");
  // Back to PNG: the checkbox keeps its value.
  c.fields["format"] = "png";
  c.frame();
  EXPECT_EQ(c.fields["transparency"], true);
}

TEST(ExportAsColumns, HostileMapsDrawWithoutHarm) {
  Columns c(editor_with(64, 48));
  const json hostile[] = {
      {{"scale", std::nan("")}},       {{"scale", 1e300}},          {{"scale", "big"}},
      {{"quality", 1e300}, {"format", "jpg"}}, {{"__layer", -1}},  {{"__layer", 999}},
      {{"format", json::array({1, 2})}},      {{"transparency", "yes"}}, {{"__w", -1e300}, {"__h", std::nan("")}}};
  for (const json& h : hostile) {
    json f = c.fields;
    for (const auto& [k, v] : h.items()) f[k] = v;
    std::swap(c.fields, f);
    c.frame();
    c.frame();
    EXPECT_TRUE(c.fields["scale"].is_number()) << h.dump();
    EXPECT_GE(c.fields["scale"].get<double>(), 1) << h.dump();
    std::swap(c.fields, f);
  }
}

// Escape closes the topmost dialog once: Export As over About goes, About stays, and the next Escape
// closes About.
TEST(ExportAsMenu, EscapeClosesTheExportDialogOnTop) {
  testing::HeadlessFrames h(editor_with(64, 48));
  AppState& s = *h.state;
  const uint64_t about = push_dialog(s, DialogKind::About, json::object());
  auto opened = open_export_as(s);
  ASSERT_TRUE(opened) << opened.error();
  h.frame();
  h.key(kKeyEscape);
  h.frame();
  ASSERT_EQ(s.dialogs.size(), 1u);
  EXPECT_EQ(s.dialogs.back().id, about);
  EXPECT_TRUE(s.export_previews.empty());
  h.key(kKeyEscape);
  h.frame();
  EXPECT_TRUE(s.dialogs.empty());
}

TEST(ExportAsMenu, FileExportAsOpensTheDialogAndConfirmWritesThroughTheWriteRoot) {
  auto s = editor_with(200, 100);
  std::vector<std::pair<std::string, size_t>> written;
  s->services.encode_document = [](const doc::Document& d, std::string_view, std::optional<uint8_t> q)
      -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
    return std::make_pair(std::vector<uint8_t>{uint8_t(d.width), uint8_t(d.height), q.value_or(0)}, std::vector<std::string>{});
  };
  auto opened = run_menu_command(*s, "file.export.exportAs", json::object());
  ASSERT_TRUE(opened) << opened.error();
  const uint64_t id = (*opened)["dialog"].get<uint64_t>();
  OpenDialog& d = s->dialogs.back();
  EXPECT_TRUE(is_export_as_dialog(d.fields));
  d.fields["format"] = "jpg";
  d.fields["quality"] = 60;
  d.fields["scale"] = 50;
  d.fields["path"] = "out/picture";
  // Without the automation root a client's path is refused and nothing is written.
  auto refused = submit_dialog(*s, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "automation write authority is not configured");
  // The refused dialog stays open with its settings, to be confirmed again once writing is allowed.
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs.back().id, id);
  EXPECT_EQ(s->dialogs.back().fields["path"], "out/picture");
  EXPECT_EQ(s->dialogs.back().fields["quality"], 60);
  std::vector<uint8_t> bytes;
  std::string path;
  s->services.automation_write_file = [&](std::string_view p, std::span<const uint8_t> b) -> std::optional<std::string> {
    path = std::string(p);
    bytes.assign(b.begin(), b.end());
    return std::nullopt;
  };
  auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(path, "out/picture.jpg");  // the format's extension
  EXPECT_EQ(bytes, (std::vector<uint8_t>{100, 50, 60}));
  EXPECT_TRUE(s->dialogs.empty());
}

// Confirmed without a path and without the platform's dialog: the window's own Save dialog asks, and
// the file chosen there is written with the settings the dialog had, through the user's writer.
TEST(ExportAsMenu, TheWindowsSaveDialogAsksForTheFile) {
  auto s = editor_with(80, 60);
  s->services.encode_document = [](const doc::Document& d, std::string_view, std::optional<uint8_t>)
      -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
    return std::make_pair(std::vector<uint8_t>{uint8_t(d.width)}, std::vector<std::string>{});
  };
  std::string written;
  s->services.write_file = [&](std::string_view p, std::span<const uint8_t> b) -> std::optional<std::string> {
    written = std::string(p) + ":" + std::to_string(b[0]);
    return std::nullopt;
  };
  const uint64_t id = *open_export_as(*s);
  s->dialogs.back().fields["scale"] = 25;
  auto asked = submit_dialog(*s, id);
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(*asked, (json{{"dialog", "save"}}));
  ASSERT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog_purpose, FileDialogPurpose::Export);
  s->file_dialog->chosen = "/tmp/nowhere/shot.png";
  finish_file_dialog(*s);
  EXPECT_EQ(written, "/tmp/nowhere/shot.png:20");
  EXPECT_FALSE(s->file_dialog);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
}

// Layer › Export As opens the Export As dialog for the active layer alone: titled with its name, sized as
// the layer cut to its pixels, confirmed through a Save browser that suggests the layer's name; Layer ›
// Quick Export as PNG asks for the file at once with the same suggestion. A layer with no pixels, or one
// that is not there, opens nothing. Before, both rows went straight to a Save browser with no choice of
// format, scale or transparency.
TEST(ExportAsMenu, LayerExportAsOpensTheDialogForTheLayerCutToItsPixels) {
  auto s = testing::painted_editor(2000, 1500, {100, 100, 400, 300});
  ASSERT_TRUE(run_ui_command(*s, "layer.renameLayer", {{"name", "Red/Blue"}}));
  const uint64_t layer = *engine::active_slot(s->engine)->active_layer_id;
  std::vector<std::string> written;
  s->services.encode_document = [](const doc::Document& d, std::string_view, std::optional<uint8_t>)
      -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
    return std::make_pair(std::vector<uint8_t>{uint8_t(d.width >> 1), uint8_t(d.height >> 1)},
                          std::vector<std::string>{});
  };
  s->services.write_file = [&](std::string_view p, std::span<const uint8_t> b) -> std::optional<std::string> {
    written.push_back(std::string(p) + ":" + std::to_string(b[0] * 2) + "x" + std::to_string(b[1] * 2));
    return std::nullopt;
  };

  auto opened = run_menu_command(*s, "layer.exportAs", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(*opened, (json{{"dialog", s->dialogs.back().id}}));
  // The dialog is bound to the layer it exports (its own marker, checked by the dialog-target tests).
  json f = s->dialogs.back().fields;
  EXPECT_EQ(f["__target"].value("layer", json()), json(layer));
  f.erase("__target");
  EXPECT_EQ(f, (json{{"__export", true},
                     {"__label", "Export As: Red/Blue"},
                     {"format", "png"},
                     {"quality", 85},
                     {"transparency", true},
                     {"scale", 100},
                     {"__w", 300},
                     {"__h", 200},
                     {"__layer", layer}}));
  s->dialogs.back().fields["scale"] = 50;
  ASSERT_EQ(*submit_dialog(*s, s->dialogs.back().id), (json{{"dialog", "save"}}));
  ASSERT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog->name, "Red-Blue.png") << "a layer's name is no path";
  EXPECT_EQ(s->file_dialog->filters, (std::vector<FileFilter>{{"PNG", {"png"}}}));
  s->file_dialog->chosen = "/tmp/nowhere/red.png";
  finish_file_dialog(*s);
  EXPECT_EQ(written, (std::vector<std::string>{"/tmp/nowhere/red.png:150x100"}));

  auto quick = run_menu_command(*s, "layer.quickExportAsPng", json::object());
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_EQ(*quick, (json{{"dialog", "save"}}));
  ASSERT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog->name, "Red-Blue.png");
  s->file_dialog->chosen = "/tmp/nowhere/quick";
  finish_file_dialog(*s);
  EXPECT_EQ(written.back(), "/tmp/nowhere/quick.png:300x200");

  const auto refused = [&](base::expected<uint64_t, std::string> r) {
    return r ? std::string("opened") : r.error();
  };
  EXPECT_EQ(refused(open_layer_export_as(*s, 987654)), "no such layer LayerId(987654)");
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", {{"name", "Empty"}}));
  auto empty = run_menu_command(*s, "layer.exportAs", json::object());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "the layer is empty");
  EXPECT_TRUE(s->dialogs.empty());
}

TEST(ExportAsMenu, WithoutADocumentNothingOpens) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  auto r = open_export_as(*s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no document");
}

}  // namespace
}  // namespace qv::ui::export_as_test
