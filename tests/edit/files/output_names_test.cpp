// The batch output-name guard and the preset store folder listing.
#include "edit/files/output_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qv::edit::output_names_test {
namespace {

TEST(OutputNames, NamesDifferingOnlyInCaseCollide) {
  WrittenNames written;
  ASSERT_TRUE(check_output_name(written, "Photo.JPG"));
  record_output_name(written, "Photo.JPG", "a.tif");
  const auto r = check_output_name(written, "photo.jpg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "not written: photo.jpg already holds the result of a.tif from this run (same output name)");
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
  EXPECT_FALSE(check_output_name(written, "ÉtÉ Ω Ж.PNG"));
  EXPECT_EQ(lower_case_name(std::string("A\xff"
                                        "B")),
            std::string("a\xff"
                        "b"));  // invalid bytes kept
}

}  // namespace
}  // namespace qv::edit::output_names_test
