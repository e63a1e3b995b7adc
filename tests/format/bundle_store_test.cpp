#include "format/bundle_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "format/bundle_source.hpp"
#include "format/temp_folder.hpp"

namespace qv::format::bundle_store_test {
namespace {
namespace fs = std::filesystem;
using raster::SharedTile;
using test::bytes_of;
using test::folder_names;
using test::read_text;
using test::run_command;
using test::TempFolder;

const raster::PixelFormat kRgba8{};
const size_t kTileBytes = raster::tile_byte_size(kRgba8);

SharedTile tile_of(uint8_t value) {
  std::vector<uint8_t> px(kTileBytes);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(value + i % 7);
  return SharedTile::from_bytes(px);
}

// A bundle of `tiles` and `blobs` recorded the way a save records them.
PreparedBundle prepared(StoreCache& cache, const std::vector<SharedTile>& tiles, const std::vector<std::string>& blobs,
                        bool thumbnail, const std::string& manifest = "{\n  \"format_version\": 1\n}") {
  SaveContent content;
  content.cache = &cache.tile_hashes;
  cache.tile_hashes.begin_save();
  for (const auto& t : tiles) intern_tile(content, kRgba8, t);
  for (const auto& b : blobs) intern_blob(content, std::make_shared<const std::vector<uint8_t>>(bytes_of(b)));
  PreparedBundle p;
  p.manifest_json = manifest;
  if (thumbnail) p.extras.emplace_back("thumb.png", bytes_of("thumbnail png"));
  p.extras.emplace_back("composite/preview.png", bytes_of("preview png"));
  p.entries = content_entries(content);
  p.tile_count = content.tile_set.size();
  p.blob_count = content.blob_set.size();
  return p;
}

std::vector<std::string> entry_names(const std::vector<uint8_t>& zip) {
  std::vector<std::string> names;
  const auto archive = parse_zip(zip);
  for (const auto& e : archive->entries) names.push_back(e.name);
  return names;
}

TEST(BundleZip, OrderReuseAndThreadIndependence) {
  const std::vector<SharedTile> tiles = {tile_of(1), tile_of(2), tile_of(1), tile_of(3)};
  StoreCache cache;
  const PreparedBundle p = prepared(cache, tiles, {"blob one", "blob two", "blob one"}, true);
  ASSERT_EQ(p.tile_count, 3u);
  ASSERT_EQ(p.blob_count, 2u);

  StoreCache fresh1, fresh16;
  VectorSink one, many;
  const auto s1 = write_prepared_zip(fresh1, p, one, 1);
  const auto s16 = write_prepared_zip(fresh16, p, many, 16);
  ASSERT_TRUE(s1 && s16);
  EXPECT_EQ(one.bytes(), many.bytes());
  EXPECT_EQ(*s1, (SaveStats{3, 3, 0, 2, 2, 0, p.manifest_json.size()}));
  const auto names = entry_names(one.bytes());
  ASSERT_EQ(names.size(), 3u + 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"manifest.json", "thumb.png", "composite/preview.png"}));
  EXPECT_TRUE(names[3].starts_with("blobs/") && names[4].starts_with("blobs/") && names[5].starts_with("tiles/"));
  EXPECT_TRUE(std::is_sorted(names.begin() + 3, names.end()));
  EXPECT_TRUE(looks_like_bundle(one.bytes()));

  // An archive in memory is no file to copy from later: the cache does not name it.
  EXPECT_FALSE(fresh1.last_archive);

  // Into a file; saved again with the cache kept, an unchanged document compresses nothing, every
  // frame being copied from the file, and gives the same bytes.
  TempFolder out;
  StoreCache file_cache;
  ASSERT_TRUE(save_prepared_zip_file(file_cache, p, out / "saved.qvdoc"));
  EXPECT_EQ(test::read_text(out / "saved.qvdoc"), std::string(one.bytes().begin(), one.bytes().end()));
  ASSERT_TRUE(file_cache.last_archive);
  EXPECT_EQ(file_cache.last_archive->frames.size(), 5u);
  const auto s2 = save_prepared_zip_file(file_cache, p, out / "saved.qvdoc");
  ASSERT_TRUE(s2);
  EXPECT_EQ(*s2, (SaveStats{3, 0, 3, 2, 0, 0, p.manifest_json.size()}));
  EXPECT_EQ(test::read_text(out / "saved.qvdoc"), std::string(one.bytes().begin(), one.bytes().end()));

  // Every tile loads back verified, and the entries are standard frames named by their content.
  const auto archive = parse_zip(one.bytes());
  ZipEntrySource source(*archive);
  ArchiveContentSource loader(source, OpenLimits{});
  for (const auto& t : tiles) {
    const auto loaded = loader.load_tile(content_hash_hex(t->bytes()), kTileBytes);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::equal(t->data(), t->data() + t->size(), (*loaded)->data()));
  }
  if (!test::have_tool("unzip") || !test::have_tool("zstd") || !test::have_tool("b3sum")) GTEST_SKIP();
  TempFolder dir;
  const fs::path file = dir / "doc.qvdoc";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(one.bytes().data()), static_cast<std::streamsize>(one.bytes().size()));
  const auto t = run_command("unzip -t " + file.string());
  EXPECT_EQ(t.status, 0) << t.output;
  for (size_t i = 3; i < names.size(); ++i) {
    const std::string hash = names[i].substr(6, 64);
    const auto r = run_command("unzip -p " + file.string() + " " + names[i] + " | zstd -dc | b3sum --no-names");
    EXPECT_EQ(r.output, hash + "\n") << names[i];
  }
}

// A file save is written batch by batch while later entries are compressed: an archive of more than
// one batch (noise does not compress) must still come out as the archive written into memory, and a
// file that refuses the bytes fails the save with its error, leaving the cache and any earlier file as
// they were.
TEST(BundleZip, StreamedFileSaveMatchesTheArchiveInMemory) {
  std::mt19937 rng(5);
  std::vector<SharedTile> tiles;
  for (int i = 0; i < 48; ++i) {
    std::vector<uint8_t> px(kTileBytes);
    for (auto& b : px) b = static_cast<uint8_t>(rng());
    tiles.push_back(SharedTile::from_bytes(px));
  }
  tiles.push_back(tile_of(1));
  StoreCache cache;
  const PreparedBundle p = prepared(cache, tiles, {"blob"}, true);
  StoreCache memory_cache;
  VectorSink memory;
  ASSERT_TRUE(write_prepared_zip(memory_cache, p, memory, 1));
  ASSERT_GT(memory.bytes().size(), size_t{12} << 20);
  const std::string want(memory.bytes().begin(), memory.bytes().end());

  TempFolder out;
  for (const size_t threads : {size_t{1}, size_t{16}}) {
    StoreCache file_cache;
    ASSERT_TRUE(save_prepared_zip_file(file_cache, p, out / "saved.qvdoc", threads));
    EXPECT_EQ(test::read_text(out / "saved.qvdoc"), want) << threads << " threads";
    ASSERT_TRUE(file_cache.last_archive);
    EXPECT_EQ(file_cache.last_archive->frames.size(), p.entries.size());
  }

  StoreCache failed_cache;
  const auto failed = write_prepared_zip_to(failed_cache, p, 16, [&](const base::FileFill& fill) -> IoResult {
    const int fd = ::open((out / "saved.qvdoc").c_str(), O_RDONLY | O_CLOEXEC);  // takes no bytes
    auto r = fill(fd);
    ::close(fd);
    return r;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), BundleError::Kind::Io);
  EXPECT_EQ(failed.error().io_kind(), std::error_code(EBADF, std::generic_category()));
  EXPECT_FALSE(failed_cache.last_archive);
  EXPECT_EQ(test::read_text(out / "saved.qvdoc"), want);
}

std::vector<SharedTile> noise_tiles(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<SharedTile> tiles;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> px(kTileBytes);
    for (auto& b : px) b = static_cast<uint8_t>(rng() % 8);  // compresses, but not to nothing
    tiles.push_back(SharedTile::from_bytes(px));
  }
  return tiles;
}

// The archive a save with nothing to copy makes of `p`: what every later save of it must write.
std::string fresh_archive(const PreparedBundle& p) {
  VectorSink sink;
  if (!write_prepared_zip(StoreCache{}, p, sink)) return {};
  return std::string(sink.bytes().begin(), sink.bytes().end());
}

// A kept cache names where each frame lies in the file last written; the next save copies the frames
// of unchanged entries from there, into the same file or another (Save As), and compresses the rest.
TEST(BundleZip, EditedSaveCopiesUnchangedFramesFromTheLastFile) {
  std::vector<SharedTile> tiles = noise_tiles(40, 11);  // more than one batch of the file's writes
  StoreCache cache;
  TempFolder out;
  const fs::path first = out / "doc.qvdoc", second = out / "copy.qvdoc";
  const PreparedBundle before = prepared(cache, tiles, {"blob"}, true);
  const auto s1 = save_prepared_zip_file(cache, before, first, 16);
  ASSERT_TRUE(s1) << s1.error().text();
  EXPECT_EQ(s1->tiles_written, 40u);

  raster::unshare_tile(tiles[17])[3] ^= 0x40;
  const PreparedBundle after = prepared(cache, tiles, {"blob"}, true);
  const std::string want = fresh_archive(after);
  ASSERT_FALSE(want.empty());
  for (const size_t threads : {size_t{16}, size_t{1}}) {
    const auto s2 = save_prepared_zip_file(cache, after, first, threads);
    ASSERT_TRUE(s2) << s2.error().text();
    // The first pass compresses the edited tile; the second finds it in the file as well.
    EXPECT_EQ(s2->tiles_written, threads == 16 ? 1u : 0u);
    EXPECT_EQ(s2->tiles_reused, threads == 16 ? 39u : 40u);
    EXPECT_EQ(s2->blobs_written, 0u);
    EXPECT_TRUE(test::read_text(first) == want) << threads << " threads";  // no dump of megabytes
  }

  const auto s3 = save_prepared_zip_file(cache, after, second);
  ASSERT_TRUE(s3);
  EXPECT_EQ(s3->tiles_reused, 40u);
  EXPECT_TRUE(test::read_text(second) == want);
  ASSERT_TRUE(cache.last_archive);
  EXPECT_EQ(cache.last_archive->path.filename(), "copy.qvdoc");

  // Read back through the verifying loader, the edited tile is the edited pixels.
  const auto archive = parse_zip(*file_source(second));
  ASSERT_TRUE(archive);
  ZipEntrySource entries(*archive);
  ArchiveContentSource loader(entries, OpenLimits{});
  const auto edited = loader.load_tile(content_hash_hex(tiles[17]->bytes()), kTileBytes);
  ASSERT_TRUE(edited);
  EXPECT_TRUE(std::equal(tiles[17]->data(), tiles[17]->data() + kTileBytes, (*edited)->data()));
}

// The file the cache names changed behind the program's back: the save neither fails nor copies a
// frame that is not the entry's; what it cannot trust it compresses again from the pixels.
TEST(BundleZip, OldFileChangedBehindTheCacheIsCompressedAgain) {
  const std::vector<SharedTile> tiles = noise_tiles(12, 3);
  struct Case {
    const char* what;
    std::function<void(const fs::path& file, const WrittenArchive& last)> change;
    uint64_t compressed_again;
  };
  const Case cases[] = {
      {"replaced by another archive under the same name",
       [](const fs::path& file, const WrittenArchive&) {
         StoreCache other_cache;
         const fs::path other = file.parent_path() / "other.qvdoc";
         ASSERT_TRUE(save_prepared_zip_file(other_cache, prepared(other_cache, noise_tiles(12, 4), {}, false), other));
         fs::rename(other, file);
       },
       12},
      {"truncated", [](const fs::path& file, const WrittenArchive&) { fs::resize_file(file, fs::file_size(file) / 2); },
       12},
      // Same inode, size and time: only the frame's checksum tells.
      {"one frame rewritten in place, its time put back",
       [](const fs::path& file, const WrittenArchive& last) {
         const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         struct stat st {};
         ASSERT_EQ(::fstat(fd, &st), 0);
         const FrameLocation at = std::prev(last.frames.end())->second;
         uint8_t b = 0;
         const auto middle = static_cast<off_t>(at.offset + at.length / 2);
         ASSERT_EQ(::pread(fd, &b, 1, middle), 1);
         b ^= 0xFF;
         ASSERT_EQ(::pwrite(fd, &b, 1, middle), 1);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder out;
    const fs::path file = out / "doc.qvdoc";
    StoreCache cache;
    const PreparedBundle p = prepared(cache, tiles, {"blob"}, false);
    ASSERT_TRUE(save_prepared_zip_file(cache, p, file));
    ASSERT_TRUE(cache.last_archive);
    c.change(file, *cache.last_archive);
    const auto again = save_prepared_zip_file(cache, p, file);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->tiles_written, c.compressed_again);
    EXPECT_EQ(again->tiles_reused, 12u - c.compressed_again);
    EXPECT_TRUE(test::read_text(file) == fresh_archive(p));
  }
}

TEST(BundleZip, NoContentGivesManifestAndPreviewsOnly) {
  StoreCache cache;
  const PreparedBundle p = prepared(cache, {}, {}, false);
  VectorSink sink;
  ASSERT_TRUE(write_prepared_zip(cache, p, sink));
  EXPECT_EQ(entry_names(sink.bytes()), (std::vector<std::string>{"manifest.json", "composite/preview.png"}));
}

std::vector<std::string> content_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const char* kind : {"blobs", "tiles"})
    for (const auto& f : folder_names(folder / kind)) out.push_back(std::string(kind) + "/" + f);
  return out;
}

TEST(BundleFolder, WritesWhatIsMissingAndRemovesWhatIsStale) {
  TempFolder dir;
  const fs::path folder = dir / "doc-1.qvdoc";
  StoreCache cache;
  std::vector<SharedTile> tiles = {tile_of(1), tile_of(2), tile_of(3)};
  const PreparedBundle first = prepared(cache, tiles, {"payload"}, true, "{\"v\": 1}");
  const auto s1 = write_prepared_folder(first, folder);
  ASSERT_TRUE(s1) << s1.error().text();
  EXPECT_EQ(*s1, (SaveStats{3, 3, 0, 1, 1, 0, 8}));
  EXPECT_EQ(read_text(folder / "manifest.json"), "{\"v\": 1}");
  EXPECT_EQ(read_text(folder / "thumb.png"), "thumbnail png");
  std::vector<std::string> expected;
  for (const auto& [name, content] : first.entries) expected.push_back(name);
  EXPECT_EQ(content_files(folder), expected);

  // Files that are not content entries stay; a damaged content file is not rewritten.
  test::write_text(folder / "tiles/notes.txt", "keep");
  test::write_text(folder / "other/x", "keep");
  const std::string damaged = std::prev(first.entries.end())->first;
  test::write_text(folder / damaged, "damaged");

  const auto s2 = write_prepared_folder(first, folder);
  ASSERT_TRUE(s2);
  EXPECT_EQ(*s2, (SaveStats{3, 0, 3, 1, 0, 0, 8}));
  EXPECT_EQ(read_text(folder / damaged), "damaged");

  // One tile changes and the thumbnail goes: one new file, the old tile's file removed after the
  // manifest, the old thumbnail deleted.
  raster::unshare_tile(tiles[1])[0] ^= 0xFF;
  const PreparedBundle second = prepared(cache, tiles, {"payload"}, false, "{\"v\": 2}");
  const auto s3 = write_prepared_folder(second, folder);
  ASSERT_TRUE(s3);
  EXPECT_EQ(*s3, (SaveStats{3, 1, 2, 1, 0, 1, 8}));
  EXPECT_FALSE(fs::exists(folder / "thumb.png"));
  EXPECT_EQ(read_text(folder / "manifest.json"), "{\"v\": 2}");
  expected.clear();
  for (const auto& [name, content] : second.entries) expected.push_back(name);
  EXPECT_EQ(content_files(folder).size(), expected.size() + 1);  // notes.txt is no content file
  EXPECT_EQ(read_text(folder / "tiles/notes.txt"), "keep");
  EXPECT_EQ(read_text(folder / "other/x"), "keep");

  // The folder opens as a bundle through the folder source.
  FolderArchive archive(folder);
  ArchiveContentSource loader(archive, OpenLimits{});
  EXPECT_TRUE(loader.load_tile(content_hash_hex(tiles[1]->bytes()), kTileBytes));
  EXPECT_EQ(**loader.load_blob(content_hash_hex(bytes_of("payload"))), bytes_of("payload"));
}

TEST(BundleFolder, FailureLeavesTheOldManifest) {
  TempFolder dir;
  const fs::path folder = dir / "doc.qvdoc";
  StoreCache cache;
  ASSERT_TRUE(write_prepared_folder(prepared(cache, {tile_of(1)}, {}, false, "old"), folder));
  // A folder where a new tile's file must go makes the write fail before the manifest.
  const PreparedBundle next = prepared(cache, {tile_of(1), tile_of(9)}, {}, false, "new");
  for (const auto& [name, content] : next.entries)
    if (!fs::exists(folder / name)) fs::create_directories(folder / name / "blocker");
  const auto r = write_prepared_folder(next, folder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), BundleError::Kind::Io);
  EXPECT_EQ(read_text(folder / "manifest.json"), "old");
}

}  // namespace
}  // namespace qv::format::bundle_store_test
