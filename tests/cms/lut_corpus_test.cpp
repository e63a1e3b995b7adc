// Replays the LUT readers' fuzz corpora, so every input that once broke a reader keeps being run under
// the sanitizer test build, and pins the inputs the fuzzers found.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cms/lut_file.hpp"

namespace qv::cms::lut_corpus_test {
namespace {

namespace fs = std::filesystem;

// Feeds stored fuzz inputs to the LUT readers and checks what comes back. A refusal must carry a
// message, and an accepted table must have a size within limits, three finite floats per node and
// a title free of control characters. The test applies these rules to the folder's own reader, to
// loading by file name, and to an accepted table written out and read again. A failed ASSERT
// leaves only expect_valid, so the remaining checks and files still run.
void expect_valid(const LutResult<Lut3d>& r) {
  if (!r) {
    EXPECT_FALSE(r.error().message.empty());
    return;
  }
  ASSERT_GE(r->size, kLutMinSize);
  ASSERT_LE(r->size, kLutMaxSize);
  // The range checks come first, so the cube is computed only from a bounded size.
  ASSERT_EQ(r->data.size(), r->size * r->size * r->size * 3);
  for (const float v : r->data) ASSERT_TRUE(std::isfinite(v));
  for (const char c : r->title) ASSERT_FALSE(uint8_t(c) < 0x20 || c == 0x7F) << "control character in title";
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LutCorpus, ReadersHoldTheirPromisesOnEveryCorpusFile) {
  const fs::path root = fs::path(QV_SOURCE_DIR) / "fuzz" / "corpus";
  const struct {
    const char* dir;
    std::function<LutResult<Lut3d>(std::string_view)> read;
  } corpora[] = {
      {"cms_lut_cube", parse_cube_lut}, {"cms_lut_look", parse_look_lut}, {"cms_lut_3dl", parse_3dl_lut}};
  for (const auto& c : corpora) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(root / c.dir)) {
      SCOPED_TRACE(entry.path().string());
      const std::string text = read_all(entry.path());
      const auto lut = c.read(text);
      expect_valid(lut);
      expect_valid(load_lut_file(entry.path().filename().string(), text));
      if (lut) expect_valid(parse_cube_lut(write_cube_lut(*lut)));
      ++files;
    }
    EXPECT_GT(files, 0) << c.dir;
  }
}

}  // namespace
}  // namespace qv::cms::lut_corpus_test
