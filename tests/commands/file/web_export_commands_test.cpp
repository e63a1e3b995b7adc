// Save for Web (estimate, one file, slices with their page), Quick Export and Export Preferences, over
// files in a temporary folder read back with our decoders and, where installed, pngcheck and identify.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "codecs/image/codec.hpp"
#include "codecs/web/xmp_info.hpp"
#include "commands/file/file_commands.hpp"
#include "edit/files/helpers.hpp"
#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::web_export_commands_test {
namespace {

namespace fs = std::filesystem;
using namespace engine;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

doc::Document red_blue(uint32_t w, uint32_t h, const char* name = "poster.psd") {
  doc::Document d = doc::new_document(name, w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  EXPECT_TRUE(raster::fill_region(s, {0, 0, int32_t(w / 2), int32_t(h)}, red));
  EXPECT_TRUE(raster::fill_region(s, {int32_t(w / 2), 0, int32_t(w), int32_t(h)}, blue));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string file_text(const std::string& path) {
  const auto b = file_bytes(path);
  return {b.begin(), b.end()};
}

codecs::DecodedImage decode(const std::string& path) {
  auto d = codecs::decode_image_bytes(file_bytes(path));
  EXPECT_TRUE(d) << path;
  return d ? std::move(*d) : codecs::DecodedImage{};
}

int tool(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}
bool have(const char* path) {
  return access(path, X_OK) == 0;
}

TEST(SaveForWebTest, EstimateResizeAndSettingsErrors) {
  Engine e = engine_with(red_blue(101, 51));
  auto estimate = run(e, "file.export.saveForWebLegacy", json());
  ASSERT_TRUE(estimate) << estimate.error().text();
  const json& r = result_json(estimate);
  EXPECT_EQ(r["format"], "png");
  EXPECT_TRUE(r["colors"].is_null());
  EXPECT_EQ(r["width"], 101);
  EXPECT_GT(r["bytes"].get<uint64_t>(), 0u);
  auto half = run(e, "file.export.saveForWebLegacy", {{"percent", 50}, {"format", "GIF"}, {"colors", 1}});
  ASSERT_TRUE(half) << half.error().text();
  EXPECT_EQ(result_json(half)["width"], 51);
  EXPECT_EQ(result_json(half)["height"], 26);
  EXPECT_EQ(result_json(half)["format"], "gif");
  EXPECT_LE(result_json(half)["colors"].get<int>(), 2);
  EXPECT_EQ(slot_of(e).revision, 1u);  // the document is never changed
  const struct {
    json params;
    std::string message;
  } bad[] = {
      {{{"palette", "Web"}},
       "unknown palette `Web` "
       "(perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform)"},
      {{{"preset", "jpeg high"}}, "unknown preset `jpeg high`"},
      {{{"matte", "#0f0"}}, "matte is \"none\" or \"#rrggbb\""},
  };
  for (const auto& b : bad) {
    auto f = run(e, "file.export.saveForWebLegacy", b.params);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().kind, CommandError::Kind::InvalidParams);
    EXPECT_EQ(f.error().message, b.message);
  }
  EXPECT_EQ(e.remembered_settings.last_export_settings,
            (json{{"percent", 50}, {"format", "GIF"}, {"colors", 1}}));
}

TEST(SaveForWebTest, OneFileOfTheWholeImage) {
  test::TempDir dir;
  Engine e = engine_with(red_blue(40, 20));
  const struct {
    const char* name;
    json params;
  } cases[] = {
      {"a.png", {{"format", "png8"}, {"palette", "exact"}}},
      {"b.png", {{"format", "png24"}, {"interlaced", true}}},
      {"c.gif", {{"preset", "GIF 32 Dithered"}}},
      {"d.jpg", {{"preset", "JPEG Maximum"}}},
  };
  for (const auto& c : cases) {
    json p = c.params;
    p["path"] = dir / c.name;
    auto r = run(e, "file.export.saveForWebLegacy", p);
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(result_json(r)["files"], json::array({dir / c.name}));
    EXPECT_EQ(result_json(r)["bytes"], fs::file_size(dir / c.name));
    const codecs::DecodedImage d = decode(dir / c.name);
    ASSERT_EQ(d.width, 40u);
    const uint32_t ch = d.channels();
    EXPECT_NEAR(d.pixels[0], 255, 2) << c.name;                       // red on the left
    EXPECT_NEAR(d.pixels[(d.width - 1) * ch + 2], 255, 2) << c.name;  // blue on the right
    if (std::string_view(c.name).ends_with(".png") && have("/usr/bin/pngcheck")) {
      EXPECT_EQ(tool("/usr/bin/pngcheck -q '" + (dir / c.name) + "'"), 0) << c.name;
    }
  }
  if (have("/usr/bin/identify")) {
    FILE* p = popen(("/usr/bin/identify -format %Q '" + (dir / "d.jpg") + "' 2>/dev/null").c_str(), "r");
    char buf[32] = {};
    ASSERT_GT(fread(buf, 1, sizeof buf - 1, p), 0u);
    pclose(p);
    EXPECT_EQ(std::atoi(buf), 100);
  }
}

// The bytes written are what the file's name says: a typed extension of a web format chooses the
// format (JPEG settings under a .png name wrote JPEG data), a name without one gets the format's, and an
// extension no web format has is refused with nothing written.
TEST(SaveForWebTest, TheWrittenBytesMatchTheNamesExtension) {
  test::TempDir dir;
  Engine e = engine_with(red_blue(40, 20));
  const auto kind = [](const std::vector<uint8_t>& b) -> std::string {
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "png";
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "jpg";
    if (b.size() >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return "gif";
    return "other";
  };
  const struct {
    const char* format;
    const char* typed;
    const char* written;
    const char* kind;
    const char* remembered;
  } cases[] = {
      {"jpeg", "typed.png", "typed.png", "png", "png24"},
      {"png8", "eight.PNG", "eight.PNG", "png", "png8"},
      {"gif", "photo.jpeg", "photo.jpeg", "jpg", "jpeg"},
      {"png24", "anim.gif", "anim.gif", "gif", "gif"},
      {"jpeg", "bare", "bare.jpg", "jpg", "jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto r = run(e, "file.export.saveForWebLegacy", {{"format", c.format}, {"path", dir / c.typed}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r)["files"], json::array({dir / c.written}));
    EXPECT_EQ(kind(file_bytes(dir / c.written)), c.kind);
    EXPECT_EQ((*e.remembered_settings.last_export_settings)["format"], c.remembered);
  }
  EXPECT_FALSE(fs::exists(dir / "bare"));
  auto refused = run(e, "file.export.saveForWebLegacy", {{"format", "jpeg"}, {"path", dir / "notes.txt"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("not a web format"), std::string::npos) << refused.error().text();
  EXPECT_FALSE(fs::exists(dir / "notes.txt"));
}

TEST(SaveForWebTest, SlicesWithTheirPage) {
  test::TempDir dir;
  doc::Document d = red_blue(100, 50);
  doc::Slice left;
  left.id = 1;
  left.name = "left side/é";
  left.rect = {0, 0, 50, 50};
  left.url = "https://example.org/?a=1&b=2";
  left.alt = "the \"left\"";
  doc::Slice right;
  right.id = 2;
  right.name = "right";
  right.rect = {50, 0, 100, 50};
  right.kind = doc::SliceKind::NoImage;
  right.cell_text = "<b>note</b>";
  right.background = std::array<uint8_t, 4>{255, 255, 0, 10};
  d.slices.list = {left, right};
  Engine e = engine_with(std::move(d));
  auto r =
      run(e, "file.export.saveForWebLegacy", {{"dir", dir.path.string()}, {"html", true}, {"format", "gif"}});
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  EXPECT_EQ(out["slices"], 2);
  EXPECT_EQ(out["files"], json::array({dir / "images/left_side_é.gif"}));
  EXPECT_EQ(out["html"], dir / "poster.html");
  EXPECT_EQ(out["bytes"], fs::file_size(dir / "images/left_side_é.gif"));
  EXPECT_EQ(decode(dir / "images/left_side_é.gif").width, 50u);
  EXPECT_EQ(decode(dir / "images/spacer.gif").width, 1u);
  const std::string page = file_text(dir / "poster.html");
  EXPECT_NE(
      page.find("<a href=\"https://example.org/?a=1&amp;b=2\">\n\t\t\t<img src=\"images/left_side_é.gif\" "
                "width=\"50\" height=\"50\" alt=\"the &quot;left&quot;\"></a></td>"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("\t\t<td bgcolor=\"#FF000A\">&lt;b&gt;note&lt;/b&gt;</td>\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("<img src=\"images/spacer.gif\" width=\"1\" height=\"50\" alt=\"\"></td>"),
            std::string::npos);
  if (have("/usr/bin/xmllint")) {
    EXPECT_EQ(tool("/usr/bin/xmllint --html --noout '" + (dir / "poster.html") + "'"), 0);
  }

  test::TempDir none;
  auto nothing = run(e, "file.export.saveForWebLegacy",
                     {{"dir", none.path.string()}, {"numbers", json::array()}, {"html", true}});
  ASSERT_TRUE(nothing);
  EXPECT_EQ(result_json(nothing)["slices"], 0);
  EXPECT_EQ(result_json(nothing)["bytes"], 0);
  EXPECT_FALSE(fs::exists(none / "images/spacer.gif"));
  EXPECT_NE(file_text(none / "poster.html").find("cellspacing=\"0\">\n</table>"), std::string::npos);
}

TEST(SlicesPageTest, OverlappingCellsAndSpans) {
  const std::vector<SliceCell> cells = {
      {"", 0, 0, 20, 10, "A"},
      {"", 20, 0, 30, 20, "B"},
      {"", 0, 10, 20, 20, "C"},
      {"", 5, 5, 25, 15, "D"},  // overlaps A: left out
  };
  const std::string page = write_slices_html("t<", 30, 20, cells, std::nullopt);
  EXPECT_NE(page.find("<title>t&lt;</title>"), std::string::npos);
  EXPECT_EQ(page.find(">D<"), std::string::npos);
  // Edges 0, 5, 20, 25, 30 and 0, 5, 10, 15, 20: A spans two columns and two rows.
  EXPECT_NE(page.find("\t\t<td colspan=\"2\" rowspan=\"2\">A</td>\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\t\t<td colspan=\"2\" rowspan=\"4\">B</td>\n"), std::string::npos) << page;
}

TEST(QuickExportTest, FollowsTheExportPreferences) {
  test::TempDir dir;
  Engine e = engine_with(red_blue(16, 8));
  const double source_dpi = slot_of(e).document->resolution_dpi;
  auto unsaved = run(e, "file.export.quickExport", {{"path", ""}});
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().message,
            "missing `path` (Export Preferences › Location is \"ask\", or the document was never saved)");
  slot_of(e).path = dir / "photo.psd";
  e.preferences.export_.quick_export_location = prefs::QuickExportLocation::SameFolder;
  auto png = run(e, "file.export.quickExport");
  ASSERT_TRUE(png) << png.error().text();
  EXPECT_EQ(
      result_json(png),
      (json{{"bytes", fs::file_size(dir / "photo.png")}, {"format", "png"}, {"path", dir / "photo.png"}}));
  const codecs::DecodedImage written = decode(dir / "photo.png");
  EXPECT_EQ(written.width, 16u);
  // Written as Export As writes: the document's resolution goes with the pixels (pHYs).
  ASSERT_TRUE(written.metadata.resolution);
  EXPECT_NEAR(written.metadata.resolution->first, source_dpi, 0.05);

  ASSERT_TRUE(run(e, "file.export.exportPreferences",
                  {{"quickExportFormat", "jpg"}, {"jpegQuality", 100}, {"other", 1}}));
  auto jpg = run(e, "file.export.quickExport");
  ASSERT_TRUE(jpg) << jpg.error().text();
  EXPECT_EQ(result_json(jpg)["path"], dir / "photo.jpg");
  EXPECT_EQ(decode(dir / "photo.jpg").height, 8u);

  // WebP: the writer follows the path's extension, and the result says which file it wrote.
  ASSERT_TRUE(run(e, "file.export.exportPreferences", {{"quickExportFormat", "webp"}}));
  auto webp = run(e, "file.export.quickExport", {{"path", dir / "other.png"}});
  ASSERT_TRUE(webp) << webp.error().text();
  EXPECT_EQ(result_json(webp)["format"], "webp");
  EXPECT_EQ(result_json(webp)["written"], "png");
  EXPECT_TRUE(result_json(webp)["warnings"].is_array());
  EXPECT_EQ(decode(dir / "other.png").width, 16u);
}

// Beside the document never means over it: a PNG exported as PNG to its own folder would write its own
// file, which is refused with the reason and leaves the file as it was.
TEST(QuickExportTest, NeverWritesOverTheDocumentsOwnFile) {
  test::TempDir dir;
  Engine e = engine_with(red_blue(16, 8));
  const fs::path own = dir / "a.png";
  { std::ofstream(own) << "original"; }
  slot_of(e).path = own.string();
  e.preferences.export_.quick_export_location = prefs::QuickExportLocation::SameFolder;
  auto refused = run(e, "file.export.quickExport");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Quick Export would write over the document's own file " + own.string() + ": give a `path`");
  EXPECT_EQ(fs::file_size(own), 8u) << "the document's file is untouched";
  // Another format beside it is written as before.
  ASSERT_TRUE(run(e, "file.export.exportPreferences", {{"quickExportFormat", "jpg"}}));
  auto jpg = run(e, "file.export.quickExport");
  ASSERT_TRUE(jpg) << jpg.error().text();
  EXPECT_EQ(result_json(jpg)["path"], dir / "a.jpg");
}

// The Export section starts from the application's default preferences: Quick Export asks for a place
// and keeps the copyright. With the location and metadata set to "sameFolder" and "none", a saved
// document is written beside its file as PNG-24 without a packet; back on "copyright" the file carries
// the copyright alone.
TEST(ExportPreferencesTest, DefaultsAndTheMetadataQuickExportKeeps) {
  test::TempDir dir;
  doc::Document d = red_blue(6, 4);
  d.metadata.xmp = codecs::write_xmp_file_info(std::nullopt, {{"title", "Harbour"}, {"copyright", "(c) Ada"}});
  Engine e = engine_with(std::move(d));
  EXPECT_EQ(result_json(run(e, "file.export.exportPreferences"))["values"],
            (json{{"convertToSrgb", true},
                  {"jpegQuality", 85},
                  {"metadata", "copyright"},
                  {"quickExportFormat", "png"},
                  {"quickExportLocation", "ask"}}));
  slot_of(e).path = dir / "photo.psd";
  EXPECT_FALSE(run(e, "file.export.quickExport"));  // "ask": no path, no file
  EXPECT_FALSE(fs::exists(dir / "photo.png"));

  ASSERT_TRUE(run(e, "file.export.exportPreferences", {{"quickExportLocation", "sameFolder"}, {"metadata", "none"}}));
  auto bare = run(e, "file.export.quickExport");
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(result_json(bare)["path"], dir / "photo.png");
  const codecs::DecodedImage plain = decode(dir / "photo.png");
  EXPECT_EQ(plain.color_type, codecs::ImageColorType::Rgb);  // PNG-24; opaque pixels need no alpha
  EXPECT_FALSE(plain.metadata.xmp);

  ASSERT_TRUE(run(e, "file.export.exportPreferences", {{"metadata", "copyright"}}));
  // The export of a moment ago is there now: written over only when the request says so.
  EXPECT_FALSE(run(e, "file.export.quickExport"));
  ASSERT_TRUE(run(e, "file.export.quickExport", {{"overwrite", true}}));
  const codecs::DecodedImage kept = decode(dir / "photo.png");
  ASSERT_TRUE(kept.metadata.xmp);
  const json info = codecs::parse_xmp_file_info(*kept.metadata.xmp);
  EXPECT_EQ(info["copyright"], "(c) Ada");
  EXPECT_EQ(info["title"], "");
}

// A TIFF-structured EXIF block (little-endian) whose first directory holds the ASCII entries given.
std::vector<uint8_t> exif_with(const std::vector<std::pair<uint16_t, std::string>>& entries) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(uint32_t(entries.size()));
  uint32_t data = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
  for (const auto& [tag, text] : entries) {
    u16(tag);
    u16(2);
    u32(uint32_t(text.size() + 1));
    u32(data);
    data += uint32_t(text.size() + 1);
  }
  u32(0);
  for (const auto& [tag, text] : entries) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  return out;
}

// A JPEG from a camera: the copyright and the artist only in its EXIF block, the creator in its XMP
// packet. Quick Export and the flat export follow the Export preference: "copyright" writes a packet
// with the copyright (taken from the EXIF block) and nothing else, "copyrightAndContact" also the
// creator, "all" the packet and the EXIF block as they were, "none" neither; GIF holds no metadata and
// the result says so.
TEST(ExportPreferencesTest, TheCopyrightOfACameraJpegGoesWithQuickExport) {
  test::TempDir dir;
  doc::Document d = red_blue(6, 4, "camera.jpg");
  d.metadata.exif = std::make_shared<const std::vector<uint8_t>>(
      exif_with({{315, "Ada Lovelace"}, {33432, "(c) 2026 Ada Lovelace"}}));
  d.metadata.xmp = codecs::write_xmp_file_info(std::nullopt, {{"author", "Ada Lovelace"}, {"title", "Pier"}});
  const std::string jpeg = dir / "camera.jpg";
  ASSERT_TRUE(edit::save_document_to_path(d, jpeg, std::nullopt));
  auto opened = edit::open_document_file(jpeg, file_bytes(jpeg));
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_TRUE(opened->metadata.exif && opened->metadata.xmp) << "the JPEG lost its metadata on the way in";
  Engine e = engine_with(std::move(*opened));
  slot_of(e).path = jpeg;
  struct Case {
    const char* metadata;
    const char* copyright;  // null: no packet
    const char* author;
    bool exif;
  };
  for (const Case& c : {Case{"copyright", "(c) 2026 Ada Lovelace", "", false},
                        Case{"all", "", "Ada Lovelace", true}, Case{"none", nullptr, nullptr, false}}) {
    SCOPED_TRACE(c.metadata);
    ASSERT_TRUE(
        run(e, "file.export.exportPreferences",
            {{"quickExportLocation", "sameFolder"}, {"quickExportFormat", "png"}, {"metadata", c.metadata}}));
    auto png = run(e, "file.export.quickExport", {{"overwrite", true}});  // each case over the last
    ASSERT_TRUE(png) << png.error().text();
    const codecs::DecodedImage written = decode(dir / "camera.png");
    EXPECT_EQ(written.metadata.exif.has_value(), c.exif);
    ASSERT_EQ(written.metadata.xmp.has_value(), c.copyright != nullptr);
    if (!c.copyright) continue;
    const json info = codecs::parse_xmp_file_info(*written.metadata.xmp);
    EXPECT_EQ(info["copyright"], c.copyright);
    EXPECT_EQ(info["author"], c.author);
    // "copyright" keeps nothing else of the packet.
    EXPECT_EQ(info["title"], std::string(c.metadata) == "all" ? "Pier" : "");
  }
  // A GIF carries no metadata: the result's notes say what was left out.
  ASSERT_TRUE(
      run(e, "file.export.exportPreferences", {{"quickExportFormat", "gif"}, {"metadata", "copyright"}}));
  auto gif = run(e, "file.export.quickExport");
  ASSERT_TRUE(gif) << gif.error().text();
  EXPECT_EQ(result_json(gif)["notes"],
            json::array({"GIF files hold no metadata: the copyright was not written"}))
      << result_json(gif);
}

TEST(ExportPreferencesTest, AllOrNothingThroughPreferences) {
  Engine e = engine_with(red_blue(4, 4));
  auto read = run(e, "file.export.exportPreferences");
  ASSERT_TRUE(read);
  EXPECT_EQ(result_json(read)["section"], "export");
  const json before = result_json(read)["values"];
  ASSERT_TRUE(before.is_object());
  auto bad = run(e, "file.export.exportPreferences", {{"jpegQuality", "high"}, {"metadata", "all"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CommandError::Kind::InvalidParams);
  EXPECT_NE(bad.error().message.find("prefs.set"), std::string::npos) << bad.error().message;
  EXPECT_EQ(result_json(run(e, "file.export.exportPreferences"))["values"], before);
  auto set = run(e, "file.export.exportPreferences", {{"jpegQuality", 90}});
  ASSERT_TRUE(set);
  EXPECT_EQ(result_json(set)["values"]["jpegQuality"], 90);
}

}  // namespace
}  // namespace qv::commands::web_export_commands_test
