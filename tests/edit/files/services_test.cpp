// Atomic byte saving, the image listing of a folder and the revert check.
#include "edit/files/services.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace qv::edit::file_services_test {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes when the statement ends, so the file is complete once this returns.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
// A file that cannot be opened reads as empty text, so comparing with non-empty text also proves
// the file exists.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SaveBytesAtomic, WritesMakesFoldersAndKeepsTheOldFileOnFailure) {
  test::TempDir dir;
  const std::string path = dir / "a/b/out.bin";
  const std::string text = "hello";
  ASSERT_TRUE(save_bytes_atomic(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  EXPECT_EQ(read_text(path), "hello");

  // A destination under a file cannot be written; the file in the way is left as it was.
  const std::string other = "changed";
  // out.bin is a regular file, so no folder can be made in its place and the save must fail before
  // it touches that file.
  auto failed = save_bytes_atomic(path + "/inner.bin", {reinterpret_cast<const uint8_t*>(other.data()), other.size()});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
  EXPECT_EQ(failed.error().kind, engine::CommandError::Kind::Failed);
  EXPECT_EQ(read_text(path), "hello");
  // An existing folder as the destination is refused too, and must not be replaced by the file.
  EXPECT_FALSE(save_bytes_atomic(dir / "a", {reinterpret_cast<const uint8_t*>(other.data()), other.size()}));
  EXPECT_TRUE(fs::is_directory(dir.path / "a"));
}

TEST(ListFolderFiles, ImagesOnlySortedByBytes) {
  test::TempDir dir;
  // ".png" and "x." have no extension and drop out with the text file, while "scan.QvDoc" is
  // listed whatever its case.
  for (const char* name : {"B.PNG", "a.png", "c.txt", ".png", "x.", "scan.QvDoc"}) write_text(dir / name, "x");
  fs::create_directory(dir.path / "d.png");
  fs::create_symlink(dir.path / "a.png", dir.path / "link.png");
  auto listed = list_folder_files(dir.path.string());
  ASSERT_TRUE(listed);
  // Byte order puts "B" (0x42) before "a" (0x61); an order that ignores case would swap them.
  EXPECT_EQ(*listed, (std::vector<std::string>{dir / "B.PNG", dir / "a.png", dir / "scan.QvDoc"}));

  auto not_folder = list_folder_files(dir / "a.png");
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().message, (dir / "a.png") + ": Not a directory");
}

TEST(RevertCheck, NeedsASavedRegularFile) {
  test::TempDir dir;
  engine::Engine e = engine::new_engine();
  EXPECT_EQ(revert_check(e), "no document open");
  engine::add_document(e, doc::new_document("T", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  EXPECT_EQ(revert_check(e), "the document has never been saved");
  // Setting the slot's path is enough to count as saved; the disk is then looked at on each call.
  engine::active_slot(e)->path = dir / "gone.qvdoc";
  EXPECT_EQ(revert_check(e), (dir / "gone.qvdoc") + " is not a file on disk");
  // One letter is no valid document, yet the check passes: it asks only for a file at the path and
  // does not read its contents.
  write_text(dir / "gone.qvdoc", "x");
  EXPECT_EQ(revert_check(e), std::nullopt);
}

}  // namespace
}  // namespace qv::edit::file_services_test
