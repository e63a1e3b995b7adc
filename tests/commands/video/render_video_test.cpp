// Render Video: one PNG per frame named after the stem, a looping GIF whose delay follows the rate, the
// open document untouched, and the names, formats and frame counts that must not reach the disk as given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::render_video_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

// Renders small 6 by 4 documents to a temporary directory with file.export.renderVideo and
// inspects the files on disk as well as the reply. Without a timeline the render is a single
// frame; with one, the duration sets the frame count. The GIF test reads the file back and scans
// its bytes, and the last test checks that document names, formats and lengths are contained or
// refused.
doc::Document clip(std::string name = "photo.final.psd") {
  doc::Document d = doc::new_document(std::move(name), 6, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  return d;
}

// A file that cannot be opened yields an empty vector, which is why the caller checks the size
// before reading the header.
std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RenderVideo, OneFileWithoutATimeline) {
  test::TempDir dir;
  Engine e = engine_with(clip());
  // Neither a nor b exists yet, so the command has to create the whole directory chain.
  const std::string out = dir / "a/b";
  auto r = run(e, "file.export.renderVideo", {{"dir", out}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), json({{"frames", 1}, {"dir", out}}));
  // Only the last extension is dropped from the document's name, so photo.final.psd keeps
  // "photo.final"; frame numbers start at 0 and have four digits.
  EXPECT_TRUE(fs::is_regular_file(out + "/photo.final_0000.png"));
  auto bad = run(e, "file.export.renderVideo", {{"dir", out}, {"format", "nope"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("render frame 0: ")) << bad.error().text();
}

TEST(RenderVideo, LoopingGifWithTheRatesDelay) {
  // GIF delays are hundredths of a second: 100 / 24 = 4.17 gives 4 and 100 / 60 = 1.67 gives 2. At
  // the extremes the delay is held: 0.5 would give 200 but 100 is expected, and 250 would round to
  // 0 but 1 is expected.
  const std::pair<double, int> rates[] = {{30, 3}, {24, 4}, {60, 2}, {0.5, 100}, {250, 1}};
  for (const auto& [fps, delay] : rates) {
    test::TempDir dir;
    Engine e = engine_with(clip("movie"));
    ASSERT_TRUE(run(e, "timeline.create", {{"duration", 30}, {"fps", fps}}));
    const auto before = doc_of(e).timeline;
    auto r = run(e, "file.export.renderVideo", {{"dir", dir / "out"}, {"format", "GIF"}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r), json({{"frames", 30}, {"file", dir / "out/movie.gif"}}));
    const auto gif = bytes_of(dir / "out/movie.gif");
    // 13 bytes are the 6-byte signature and the 7-byte screen descriptor that open every GIF.
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    // Frames: one graphic control extension each, carrying the delay; the loop extension once.
    size_t controls = 0;
    // Adding to i, instead of subtracting from the unsigned size, avoids wrapping round on a short
    // file.
    for (size_t i = 0; i + 5 < gif.size(); ++i)
      if (gif[i] == 0x21 && gif[i + 1] == 0xF9 && gif[i + 2] == 4) {
        ++controls;
        // After the block size comes a flags byte, then the delay with its low byte first: 100 is
        // stored as 64 00 in hex.
        EXPECT_EQ(gif[i + 4] | (gif[i + 5] << 8), delay) << fps;
      }
    EXPECT_EQ(controls, 30u) << fps;
    EXPECT_NE(std::string(gif.begin(), gif.end()).find("NETSCAPE2.0"), std::string::npos);
    EXPECT_EQ(doc_of(e).timeline, before);
  }
}

TEST(RenderVideo, NamesFormatsAndLengthsStayInBounds) {
  test::TempDir dir;
  Engine e = engine_with(clip("../../escape"));
  auto r = run(e, "file.export.renderVideo", {{"dir", dir / "out"}});
  ASSERT_TRUE(r) << r.error().text();
  for (const auto& f : fs::directory_iterator(dir.path / "out")) EXPECT_EQ(f.path().parent_path(), dir.path / "out");
  // Joined as given, out/../../escape would land in the parent of the temporary directory, so that
  // is the place to look.
  EXPECT_FALSE(fs::exists(dir.path.parent_path() / "escape_0000.png"));
  auto format = run(e, "file.export.renderVideo", {{"dir", dir / "out"}, {"format", "png/../../x"}});
  ASSERT_FALSE(format);
  EXPECT_NE(format.error().text().find("is no file extension"), std::string::npos);

  // The timeline accepts the largest 64-bit duration; it is the render that refuses it.
  ASSERT_TRUE(run(e, "timeline.create", {{"duration", UINT64_MAX}}));
  auto longest = run(e, "file.export.renderVideo", {{"dir", dir / "long"}});
  ASSERT_FALSE(longest);
  EXPECT_NE(longest.error().text().find("a render writes at most 100000"), std::string::npos) << longest.error().text();
  // The directory has been created but holds nothing, so the length is refused before the first
  // frame is written.
  EXPECT_TRUE(fs::is_empty(dir.path / "long"));
}

}  // namespace
}  // namespace qv::commands::render_video_test
