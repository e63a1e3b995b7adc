// Artboards to files and to PDF: each board alone at the origin over its own background, the names the
// files get (prefix, unsafe characters, clashes), the boards chosen, the refusals, the page sizes of the
// PDF and its white where nothing is painted, and the open document left as it was.
#include "commands/artboard/artboard_export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "codecs/image/codec.hpp"
#include "edit/layers/edits.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::artboard_export_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// The rect holds edges, not a size: {400, 0, 700, 300} is a board 300 wide and 300 high. Children
// are placed in document coordinates, not relative to the board.
doc::Layer board(std::string name, geom::Rect rect, doc::ArtboardBackground background,
                 std::vector<doc::Layer> children = {}) {
  doc::GroupContent g;
  g.children = std::move(children);
  g.artboard = doc::Artboard{rect, background, ""};
  return doc::new_layer(std::move(name), std::move(g));
}

// poster.qvdoc: a grey layer at the origin outside any board, "About Us" (transparent, a red tile at its
// corner) and above it "Home" (black, hidden), with guides at and inside Home's edges.
struct Poster {
  // Assigned at the end of the constructor, once the document is complete.
  Engine e;
  test::TempDir dir;
  doc::LayerId outside = 0, about = 0, home = 0;
  explicit Poster(std::string home_name = "Home") {
    doc::Document d = doc::new_document("poster.qvdoc", 1200, 400, raster::ColorMode::Rgb, raster::SampleType::U8);
    // At 300 pixels per inch, 300 pixels make one inch, or 72 points, which gives the PDF test
    // round page sizes.
    d.resolution_dpi = 300.0f;
    d.layers.push_back(pixel_layer("Outside"));
    doc::Layer red = pixel_layer("Red", 1, 0.0f);
    const float px[4] = {1, 0, 0, 1};
    raster::Surface& s = std::get<raster::Surface>(red.content);
    // The red tile is put in at tile 0, 0 first and the whole layer is then moved 400 to the
    // right, onto the board's left edge. Exported alone, the board must therefore show red at its
    // own pixel 0, 0.
    raster::insert_tile(s, {0, 0}, raster::new_filled_tile(s, px));
    edit::translate_layer(red, 400, 0);
    std::vector<doc::Layer> children;
    children.push_back(std::move(red));
    d.layers.push_back(board("About Us", {400, 0, 700, 300}, doc::ArtboardBackground::Transparent{}, std::move(children)));
    d.layers.push_back(board(std::move(home_name), {0, 0, 300, 200}, doc::ArtboardBackground::Black{}));
    // The layer pushed last is Home. Hiding it lets the tests show that a hidden board is still
    // exported and comes out visible.
    d.layers.back().visible = false;
    // For Home, 0 and 300 lie on its edges, 10 and 299.5 lie strictly inside and 500 lies beyond
    // it. For "About Us", which spans 400 to 700, 500 is the one inside.
    d.guides.vertical = {0.0f, 10.0f, 299.5f, 300.0f, 500.0f};
    d.guides.horizontal = {200.0f, 50.0f};
    // Present so that the test of a single board's document can see the channel left out.
    d.channels.push_back(doc::Channel{"Alpha 1", raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false})});
    // The ids are read before the document is moved into the engine. Layers run bottom first, so
    // index 2 is the topmost board.
    outside = d.layers[0].id;
    about = d.layers[1].id;
    home = d.layers[2].id;
    e = engine_with(std::move(d));
  }
  // The fixture does not create this folder, so an export that succeeds has made it.
  std::string out() const { return dir / "out"; }
};

std::string text_of(const CommandResult& r) { return r ? std::string() : r.error().text(); }

// A file that cannot be opened gives an empty vector, which the decoding and size checks of the
// callers then report.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failed decode marks the test as failed and yields an empty image, because a function that
// returns a value cannot use ASSERT.
codecs::DecodedImage decoded(std::span<const uint8_t> bytes) {
  auto image = codecs::decode_image_bytes(bytes);
  EXPECT_TRUE(image);
  return image ? std::move(*image) : codecs::DecodedImage{};
}

// Rows are packed without padding. Pixel (290, 290) of an image 300 wide is number 290 * 300 + 290
// = 87290, then scaled by the bytes per pixel; widening y first keeps the product out of 32 bits.
const uint8_t* pixel(const codecs::DecodedImage& image, uint32_t x, uint32_t y) {
  return image.pixels.data() + (size_t{y} * image.width + x) * image.pixel_bytes();
}

TEST(ArtboardDocument, OneBoardAtTheOriginWithTheGuidesInsideIt) {
  Poster p;
  const doc::Document& d = doc_of(p.e);
  // A layer that is no board and an id that does not exist both give an empty result instead of an
  // error.
  EXPECT_FALSE(artboard_document(d, p.outside));
  EXPECT_FALSE(artboard_document(d, 999999));
  const std::optional<doc::Document> home = artboard_document(d, p.home);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->name, "Home");
  EXPECT_EQ(home->width, 300u);
  EXPECT_EQ(home->height, 200u);
  ASSERT_EQ(home->layers.size(), 1u);
  EXPECT_TRUE(home->layers[0].visible);  // hidden in the document
  EXPECT_TRUE(home->channels.empty());
  EXPECT_EQ(home->resolution_dpi, 300.0f);
  // Guides on the edges at 0 and 300 are dropped with the one at 500. Home starts at the origin,
  // so the two kept ones do not shift.
  EXPECT_EQ(home->guides.vertical, (std::vector<float>{10.0f, 299.5f}));
  EXPECT_EQ(home->guides.horizontal, (std::vector<float>{50.0f}));
  const std::optional<doc::Document> about = artboard_document(d, p.about);
  ASSERT_TRUE(about);
  const auto& group = std::get<doc::GroupContent>(about->layers[0].content);
  EXPECT_EQ(group.artboard->rect, (geom::Rect{0, 0, 300, 300}));
  // Guides move with the board: 500 - 400 = 100. The others lie to the left of 400 and are
  // dropped.
  EXPECT_EQ(about->guides.vertical, (std::vector<float>{100.0f}));
  // The open document keeps its boards where they were.
  EXPECT_EQ(std::get<doc::GroupContent>(d.layers[1].content).artboard->rect, (geom::Rect{400, 0, 700, 300}));
}

TEST(SelectArtboards, TopmostFirstAndOnlyTheListedBoards) {
  Poster p;
  const doc::Document& d = doc_of(p.e);
  using Ids = std::vector<doc::LayerId>;
  struct Case {
    json params;
    Ids ids;
  };
  // The answer follows the layer stack, whatever order the ids were listed in. Repeated ids count
  // once, and -1, 2.5 and a layer that is no board are skipped. An empty list chooses no board,
  // while a missing one chooses them all.
  const Case cases[] = {
      {json::object(), {p.home, p.about}},
      {{{"artboards", "all"}}, {p.home, p.about}},
      {{{"artboards", {p.about, p.about, -1, 2.5, p.outside}}}, {p.about}},
      {{{"artboards", {p.about, p.home}}}, {p.home, p.about}},
      {{{"artboards", json::array()}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(select_artboards(d, c.params), c.ids) << c.params.dump();
}

TEST(ArtboardsToFiles, OneFilePerBoardNamedAfterThePrefixAndTheBoard) {
  Poster p;
  // Kept to show below that the export neither changes the open document nor records an undo step.
  const uint64_t revision = slot_of(p.e).revision;
  auto r = run(p.e, "file.export.artboardsToFiles", {{"dir", p.out()}});
  ASSERT_TRUE(r) << text_of(r);
  // Without a "prefix" the document's name serves, less its extension: "poster.qvdoc" and "Home"
  // give poster_Home.png. The topmost board comes first.
  const std::string home = p.out() + "/poster_Home.png", about = p.out() + "/poster_About Us.png";
  EXPECT_EQ(result_json(r), (json{{"files", {home, about}}}));
  // Home: its black background only, never the grey layer beneath it in the document.
  const codecs::DecodedImage h = decoded(file_bytes(home));
  EXPECT_EQ(h.width, 300u);
  EXPECT_EQ(h.height, 200u);
  EXPECT_EQ(pixel(h, 10, 10)[0], 0);
  EXPECT_EQ(pixel(h, 10, 10)[1], 0);
  const codecs::DecodedImage a = decoded(file_bytes(about));
  EXPECT_EQ(a.width, 300u);
  // This pixel was at (400, 0) in the document, so red here proves the shift to the origin.
  EXPECT_EQ(pixel(a, 0, 0)[0], 255);
  EXPECT_EQ(pixel(a, 0, 0)[1], 0);
  EXPECT_EQ(slot_of(p.e).revision, revision);
  EXPECT_TRUE(slot_of(p.e).history.undo.empty());

  // No prefix; "output" stands in for an empty "dir"; the format's dot and case go.
  r = run(p.e, "file.export.artboardsToFiles",
          {{"dir", ""}, {"output", p.out()}, {"prefix", ""}, {"format", ".JPG"}, {"artboards", {p.about}}, {"quality", 12}});
  ASSERT_TRUE(r) << text_of(r);
  // An empty prefix also drops the underscore that would follow it.
  EXPECT_EQ(result_json(r)["files"], json({p.out() + "/About Us.jpg"}));
  const std::vector<uint8_t> jpeg = file_bytes(p.out() + "/About Us.jpg");
  ASSERT_GE(jpeg.size(), 2u);
  // FF D8 opens every JPEG stream, so the file is JPEG by content and not just by its name.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

TEST(ArtboardsToFiles, NamesStayOneComponentAndClashesGetANumber) {
  Poster p("a/b");
  // Rename "About Us" to the same name as the other board, in another case.
  doc::Document d = doc_of(p.e);
  // Names are compared without regard to case, since the two files would be one on a file system
  // that ignores it.
  doc::find_layer(d, p.about)->name = "A/B";
  slot_of(p.e).document = std::make_shared<const doc::Document>(std::move(d));
  auto r = run(p.e, "file.export.artboardsToFiles", {{"dir", p.out()}, {"prefix", "../x"}});
  ASSERT_TRUE(r) << text_of(r);
  // The prefix "../x" becomes "_x" and "a/b" becomes "a_b", so neither can add a folder. "_x_A_B"
  // then matches the first name in another case and gets "_2"; Home keeps the plain name because
  // it is topmost.
  EXPECT_EQ(result_json(r)["files"], json({p.out() + "/_x_a_b.png", p.out() + "/_x_A_B_2.png"}));
  EXPECT_TRUE(std::filesystem::exists(p.out() + "/_x_a_b.png"));
  EXPECT_TRUE(std::filesystem::exists(p.out() + "/_x_A_B_2.png"));
}

TEST(ArtboardExports, Refusals) {
  Poster p;
  const std::string files = "invalid parameters for `file.export.artboardsToFiles`: ";
  const std::string pdf = "invalid parameters for `file.export.artboardsToPdf`: ";
  struct Case {
    const char* id;
    json params;
    std::string message;
  };
  // An empty "dir" falls through to "output", and an "output" that is not text counts as missing.
  // The format "nope" has the form of an extension, so it is refused later, at the first file, and
  // the message begins with that file's path.
  const Case cases[] = {
      {"file.export.artboardsToFiles", json::object(), files + "missing \"output\""},
      {"file.export.artboardsToFiles", {{"dir", ""}, {"output", 3}}, files + "missing \"output\""},
      {"file.export.artboardsToFiles", {{"dir", p.out()}, {"artboards", json::array()}}, files + "no matching artboards"},
      {"file.export.artboardsToFiles", {{"dir", p.out()}, {"artboards", {p.outside}}}, files + "no matching artboards"},
      {"file.export.artboardsToFiles", {{"dir", p.out()}, {"format", "png/../../x"}}, files + "`png/../../x` is no file extension"},
      {"file.export.artboardsToFiles", {{"dir", p.out()}, {"format", "nope"}}, p.out() + "/poster_Home.nope: "},
      {"file.export.artboardsToPdf", {{"quality", 3}}, pdf + "missing \"path\""},
      {"file.export.artboardsToPdf", {{"path", p.dir / "a.pdf"}, {"artboards", {p.outside}}}, pdf + "no matching artboards"},
  };
  for (const Case& c : cases) {
    // Just the start is compared, because the message for "nope" goes on with a reason that the
    // table does not spell out.
    const std::string text = text_of(run(p.e, c.id, c.params));
    EXPECT_EQ(text.substr(0, c.message.size()), c.message) << c.params.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(p.dir / "a.pdf"));

  Engine empty = engine_with(doc::new_document("plain", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8));
  // The reader returns the reason why a command cannot run, and an empty optional when it can.
  EXPECT_EQ(document_has_artboards(empty), "the document has no artboards");
  EXPECT_EQ(document_has_artboards(commands::new_full_engine()), "no document open");
  EXPECT_EQ(document_has_artboards(p.e), std::nullopt);
}

TEST(ArtboardExports, AHugeBoardIsRefusedBeforeItsCompositeIsMade) {
  doc::Document d = doc::new_document("big", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  // 300000 x 300000 is 90 thousand million pixels, about 360 GB at four bytes each, so the refusal
  // has to come from the size alone.
  d.layers.push_back(board("Huge", {0, 0, 300000, 300000}, doc::ArtboardBackground::White{}));
  Engine e = engine_with(std::move(d));
  test::TempDir dir;
  for (const auto& [id, params] : {std::pair{"file.export.artboardsToFiles", json{{"dir", dir / "out"}}},
                                   std::pair{"file.export.artboardsToPdf", json{{"path", dir / "big.pdf"}}}}) {
    const std::string text = text_of(run(e, id, params));
    // The wording around the figure is checked and the figure itself is left free.
    EXPECT_NE(text.find("needs about"), std::string::npos) << text;
    EXPECT_NE(text.find("of memory"), std::string::npos) << text;
  }
  // The refusal comes before the output folder is made, so not even an empty one is left.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_FALSE(std::filesystem::exists(dir / "big.pdf"));
}

TEST(ArtboardsToPdf, OnePagePerBoardAtTheDocumentsPrintSizeOverWhite) {
  Poster p;
  const std::string path = p.dir / "boards.pdf";
  auto r = run(p.e, "file.export.artboardsToPdf", {{"path", path}});
  ASSERT_TRUE(r) << text_of(r);
  EXPECT_EQ(result_json(r), (json{{"pages", 2}, {"path", path}}));
  const std::vector<uint8_t> bytes = file_bytes(path);
  // Built from iterators, so zero bytes in the image streams do not cut the text short and the
  // whole file can be searched.
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(text.starts_with("%PDF-1.4\n"));
  // 300 × 200 and 300 × 300 pixels at 300 ppi.
  EXPECT_NE(text.find("/MediaBox [0 0 72.000 48.000]"), std::string::npos);
  // 300 pixels at 300 per inch are one inch, 72 points, and 200 pixels are 48 points.
  EXPECT_NE(text.find("/MediaBox [0 0 72.000 72.000]"), std::string::npos);
  EXPECT_NE(text.find("/Count 2"), std::string::npos);
  EXPECT_TRUE(slot_of(p.e).history.undo.empty());

  // The second page's image: red where the layer paints, white where the transparent board shows.
  const size_t second = text.find("\xFF\xD8", text.find("\xFF\xD8") + 2);
  // The inner search finds the first page's image and the outer one starts two bytes later. In
  // JPEG scan data an FF byte is followed by 00 or a restart marker, so FF D8 does not turn up
  // there by chance.
  ASSERT_NE(second, std::string::npos);
  // The line break before "endstream" belongs to the PDF, so the image ends just ahead of it.
  const size_t end = text.find("\nendstream", second);
  const codecs::DecodedImage page = decoded(std::span(bytes).subspan(second, end - second));
  ASSERT_EQ(page.width, 300u);
  ASSERT_EQ(page.height, 300u);
  const uint8_t* red = pixel(page, 20, 20);
  // JPEG is lossy, so the colours are held to limits and not to exact values.
  EXPECT_GT(red[0], 240);
  EXPECT_LT(red[1], 15);
  // (290, 290) lies outside the red layer's 256 x 256 tile, where the board is transparent. JPEG
  // has no alpha, so white has to be painted beneath.
  const uint8_t* white = pixel(page, 290, 290);
  for (int c = 0; c < 3; ++c) EXPECT_GT(white[c], 245) << c;
}

// The JPEG streams of a PDF, in page order.
std::vector<std::string> page_images(const std::string& path) {
  const std::vector<uint8_t> bytes = file_bytes(path);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> out;
  for (size_t at = text.find("\xFF\xD8"); at != std::string::npos; at = text.find("\xFF\xD8", at + 2)) {
    // A stream with no end is left out, which then shows as a wrong page count in the caller.
    const size_t end = text.find("\nendstream", at);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    // Moves past the whole stream, so the next search cannot start inside the image just taken.
    at = end;
  }
  return out;
}

// The pages of several boards are made side by side: each is byte for byte the page of its board
// exported alone.
TEST(ArtboardsToPdf, PagesMadeTogetherAreThePagesMadeAlone) {
  Poster p;
  ASSERT_TRUE(run(p.e, "file.export.artboardsToPdf", {{"path", p.dir / "both.pdf"}}));
  ASSERT_TRUE(
      run(p.e, "file.export.artboardsToPdf", {{"path", p.dir / "about.pdf"}, {"artboards", {p.about}}}));
  ASSERT_TRUE(
      run(p.e, "file.export.artboardsToPdf", {{"path", p.dir / "home.pdf"}, {"artboards", {p.home}}}));
  // The topmost board makes the first page, so Home is expected at index 0 and "About Us" at index
  // 1.
  const std::vector<std::string> both = page_images(p.dir / "both.pdf");
  const std::vector<std::string> about = page_images(p.dir / "about.pdf"),
                                 home = page_images(p.dir / "home.pdf");
  ASSERT_EQ(both.size(), 2u);
  ASSERT_EQ(about.size(), 1u);
  ASSERT_EQ(home.size(), 1u);
  // Compared inside EXPECT_TRUE so that a failure does not print two whole binary streams.
  EXPECT_TRUE(both[0] == home[0]) << "the topmost board's page";
  EXPECT_TRUE(both[1] == about[0]);
  // Home is black and "About Us" is red over white. Were the two pages equal, the checks above
  // could not tell a swapped page from a right one.
  EXPECT_FALSE(both[0] == both[1]);
}

TEST(ArtboardsToPdf, TheBoardAtFullSizeMeasuresAtThePrintSize) {
  doc::Document d = doc::new_document("print", 3000, 1500, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.resolution_dpi = 300.0f;
  d.layers.push_back(board("Page", {0, 0, 3000, 1500}, doc::ArtboardBackground::White{}));
  Engine e = engine_with(std::move(d));
  test::TempDir dir;
  // Here "quality" is a word, where the export to files above was given a number.
  auto r = run(e, "file.export.artboardsToPdf", {{"path", dir / "one.pdf"}, {"quality", "high"}});
  ASSERT_TRUE(r) << text_of(r);
  EXPECT_EQ(result_json(r)["pages"], 1);
  const std::vector<uint8_t> bytes = file_bytes(dir / "one.pdf");
  const std::string text(bytes.begin(), bytes.end());
  // 3000 pixels at 300 per inch are 10 inches, 720 points, and 1500 pixels are 360. The next check
  // shows that the image keeps its full pixel size as well.
  EXPECT_NE(text.find("/MediaBox [0 0 720.000 360.000]"), std::string::npos);
  EXPECT_NE(text.find("/Width 3000 /Height 1500"), std::string::npos);
}

}  // namespace
}  // namespace qv::commands::artboard_export_test
