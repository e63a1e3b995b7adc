// The batch output-name guard and the preset store folder listing.
#include "commands/file/output_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qv::commands::output_names_test {
namespace {

// Checking only looks a name up; recording is what claims it, together with the input it came
// from. The first check therefore passes on an empty record, and the later error can name a.tif as
// the holder.
TEST(OutputNames, NamesDifferingOnlyInCaseCollide) {
  WrittenNames written;
  ASSERT_TRUE(check_output_name(written, "Photo.JPG"));
  record_output_name(written, "Photo.JPG", "a.tif");
  const auto r = check_output_name(written, "photo.jpg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "not written: photo.jpg already holds the result of a.tif from this run (same output name)");
  // Folding has to reach past ASCII: accented Latin, Greek and Cyrillic letters each differ only
  // in case here.
  record_output_name(written, "ÉTÉ Ω Ж.png", "b.tif");
  EXPECT_FALSE(check_output_name(written, "été ω ж.png"));
  EXPECT_TRUE(check_output_name(written, "other.png"));
  // Unicode's full lower case: dotted capital I keeps its dot as a combining mark, a sigma that ends a
  // word becomes the final form, and letters of any script (titlecase digraphs, the supplementary
  // planes) fold as well.
  const std::pair<const char*, const char*> lowered[] = {
      {"ÀÖØÞ ĀĹŸ", "àöøþ āĺÿ"},
      {"İ", "i\u0307"},
      {"ΣΟΦΟΣ ΚΑΙ.png", "σοφος και.png"},
      {"ǅ Ӏ Ⴀ", "ǆ ӏ ⴀ"},
      {"\U00010400.tif", "\U00010428.tif"},
  };
  for (const auto& [in, out] : lowered) EXPECT_EQ(lower_case_name(in), out) << in;
  // Mixed case in both the stem and the extension still meets the name recorded for b.tif.
  EXPECT_FALSE(check_output_name(written, "ÉtÉ Ω Ж.PNG"));
  // The literals are split because a hex escape swallows every hex digit after it, and both B and
  // b are hex digits.
  EXPECT_EQ(lower_case_name(std::string("A\xff"
                                        "B")),
            std::string("a\xff"
                        "b"));  // invalid bytes kept
}

TEST(StoreKeys, ValidNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The rows sit on the edges of the rule: 128 characters pass and 129 fail, a dot is fine inside
  // a name but not at its start, also after the slash. The folder tips is accepted with a name
  // after it, while x is refused as a folder.
  const Case cases[] = {
      {"tips/Soft 1.brush-tip_v2", true},
      {"index.json", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {".hidden", false},
      {"tips/.x", false},
      {"a(b)", false},
      {"", false},
      {"tips/", false},
      {"tips", true},
      {"x/y", false},
      {"naïve", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_store_key(c.name), c.valid) << c.name;
}

TEST(StoreListing, ListsQualifyingFilesOnly) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder, and the
  // removal clears what an earlier run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("qv-store-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "tips" / "valid dir");
  auto write = [](const fs::path& p, size_t n) { std::ofstream(p) << std::string(n, 'x'); };
  write(root / "tips" / "Tip 1.a-b_c", 3);
  write(root / "tips" / std::string(129, 'a'), 1);
  write(root / "tips" / ".dot", 1);
  write(root / "tips" / "p(1)", 1);
  write(root / "index", 5);
  // The link has an acceptable name and leads to a regular file, so only its being a link can keep
  // it out of the listing.
  fs::create_symlink(root / "index", root / "tips" / "link");

  std::vector<StoreFile> out;
  const std::string tips = "tips";
  ASSERT_TRUE(list_store_files(root.string(), &tips, out));
  EXPECT_EQ(out, (std::vector<StoreFile>{{"tips/Tip 1.a-b_c", 3}}));
  ASSERT_TRUE(list_store_files(root.string(), nullptr, out));
  EXPECT_EQ(out.back(), (StoreFile{"index", 5}));
  EXPECT_EQ(out.size(), 2u);  // the "tips" folder itself is not a file

  std::vector<StoreFile> none;
  // A store folder that does not exist counts as empty, not as an error. A root that exists but is
  // a file does fail, as the next call shows.
  EXPECT_TRUE(list_store_files((root / "missing").string(), nullptr, none));
  EXPECT_TRUE(none.empty());
  const auto not_a_folder = list_store_files((root / "index").string(), nullptr, none);
  ASSERT_FALSE(not_a_folder);
  // Searching backwards from position 0 makes this a starts-with test, so only the path prefix is
  // fixed and the reason after it may vary.
  EXPECT_EQ(not_a_folder.error().rfind((root / "index").string() + ": ", 0), 0u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace qv::commands::output_names_test
