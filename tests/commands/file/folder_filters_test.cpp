// Image file filters of folder listings.
#include "commands/file/folder_filters.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace qv::commands::folder_filters_test {
namespace {

namespace fs = std::filesystem;

TEST(FolderFilters, ExtensionsAndEntryKinds) {
  // The process id keeps parallel runs apart, and a folder left by an earlier run with the same id
  // is removed first.
  const fs::path dir = fs::temp_directory_path() / ("qv-folder-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // A folder named like an image separates the two filters: the video list goes by name alone and
  // takes it, as it does the dangling link, while the batch list drops both.
  fs::create_directories(dir / "frames.png");
  for (const char* name : {"Photo.JPG", "photo.jpe", "scan.jp2", "archive.tar.png", ".png", "png", "a.webp",
                           "b.qvdoc", "c.dng", "d.hdr", "e.tga"})
    std::ofstream(dir / name) << "x";
  fs::create_symlink(dir / "missing.tif", dir / "dangling.tif");

  auto names = [](auto paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    // Directory iteration has no fixed order, so names are sorted by byte, which puts the capital
    // P first.
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(batch_image_files(fs::directory_iterator(dir))),
            (std::vector<std::string>{"Photo.JPG", "a.webp", "archive.tar.png", "b.qvdoc", "c.dng", "d.hdr",
                                      "e.tga"}));
  EXPECT_EQ(names(video_frame_files(fs::directory_iterator(dir))),
            (std::vector<std::string>{"Photo.JPG", "a.webp", "archive.tar.png", "b.qvdoc", "dangling.tif",
                                      "e.tga", "frames.png"}));
  fs::remove_all(dir);

  EXPECT_FALSE(file_extension(".."));
  EXPECT_EQ(file_extension("name."), "");  // empty: no list holds it
  EXPECT_EQ(file_extension("x.TIFF"), "tiff");
  // The byte 0xFF can't occur in UTF-8, so this name has no extension at all.
  EXPECT_FALSE(file_extension(std::string("x.p\xffng")));
}

}  // namespace
}  // namespace qv::commands::folder_filters_test
