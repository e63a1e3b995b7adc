// The dialogs' extension filters: the export kind of the suggested name first.
#include "app/file_filters.hpp"

#include <gtest/gtest.h>

namespace qv::app::file_filters_test {
namespace {

std::vector<std::string> names(const std::vector<FileFilter>& t) {
  std::vector<std::string> out;
  for (const auto& f : t) out.push_back(f.name);
  return out;
}

TEST(FileFilters, ExportKindOfTheSuggestedNameComesFirst) {
  using V = std::vector<std::string>;
  const V standard{"Dorarezoz", "VESKA", "PNG", "JPEG", "TIFF", "Targa", "OpenEXR"};
  // The matching kind moves to the front and the rest keep their standard order. Upper-case ".JPG"
  // still finds JPEG.
  EXPECT_EQ(names(export_file_filters("/x/Photo.JPG")), (V{"JPEG", "Dorarezoz", "VESKA", "PNG", "TIFF", "Targa", "OpenEXR"}));
  EXPECT_EQ(names(export_file_filters("a.psb")), standard);
  EXPECT_EQ(names(export_file_filters("/x/b.exr")), (V{"OpenEXR", "Dorarezoz", "VESKA", "PNG", "JPEG", "TIFF", "Targa"}));
  // These names move nothing: "jpeg" and "tiff", unlike "JPG" above, leave the order alone, and
  // the dot in "dir.png/noext" belongs to the folder, so that name has no extension.
  for (const char* same : {"photo.jpeg", "scan.tiff", ".psd", "dir.png/noext", "..", "name"})
    EXPECT_EQ(names(export_file_filters(same)), standard) << same;
  const auto open = open_file_filters();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].extensions.size(), 33u);
  EXPECT_EQ(open[1], (FileFilter{"VESKA", {"qvdoc"}}));
  // The extension comes back without its dot and in lower case, from a path with backslashes too.
  EXPECT_EQ(file_extension("C:\\in\\A.TgA"), "tga");
}

}  // namespace
}  // namespace qv::app::file_filters_test
