/*
 * Checks how tiles and blobs are named by the hash of their content, compressed into zstd frames,
 * stored in a folder and loaded back under size limits. The saving tests give equal content one
 * name and one stored entry, and count the hashes to see what the cache spared. The compression
 * tests hold frames to the same bytes on one thread or many, whether copied or made anew. The
 * loading tests write a real folder, put a read counter between it and the content source where
 * reads matter, and compare exact error texts, so rewording an error means changing the tables
 * here. Inputs come from fixed seeds, so each run sees the same bytes.
 */
#include "format/content.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <zstd.h>

#include "format/bundle_source.hpp"
#include "format/temp_folder.hpp"

namespace qv::format::content_test {
namespace {
namespace fs = std::filesystem;
using raster::SharedTile;
using test::run_command;
using test::TempFolder;

const raster::PixelFormat kRgba8{};
// Several expected error texts below spell this size out as 262144, so a change of tile size or
// pixel format has to change them as well.
const size_t kTileBytes = raster::tile_byte_size(kRgba8);

// Each call makes a tile with an owner of its own, even for a value used before. The cache tests
// need this to tell equal content from a shared tile.
SharedTile tile_of(uint8_t value) { return SharedTile::from_bytes(std::vector<uint8_t>(kTileBytes, value)); }

SharedBytes shared(std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); }

// Steps a linear congruential generator once per byte and keeps its top eight bits, relying on
// unsigned wrap-around. The same seed gives the same bytes, so a test can rebuild its input
// instead of keeping it. With seed 0 the first state is 1013904223, whose top byte is 60.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) seed = seed * 1664525u + 1013904223u, b = static_cast<uint8_t>(seed >> 24);
  return v;
}

void write_file(const fs::path& p, std::span<const uint8_t> bytes) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are out of its
  // buffer before an outside tool or an archive opens the file. An existing file is replaced,
  // which lets a loop reuse one name.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ContentNames, MatchTheReferenceHasher) {
  // Stands before the tool check, so the digest of empty input is compared even where b3sum is not
  // installed.
  EXPECT_EQ(content_hash_hex({}), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  if (!test::have_tool("b3sum")) GTEST_SKIP() << "b3sum is not installed";
  TempFolder dir;
  // BLAKE3 works in chunks of 1024 bytes: 1024 is the largest input of a single chunk, 1025 the
  // smallest of two, and 65536 * 4 + 7 = 262151 bytes end in a partial 257th chunk.
  for (size_t n : {1u, 1024u, 1025u, 65536u * 4u + 7u}) {
    const auto data = noise(n, static_cast<uint32_t>(n));
    write_file(dir / "d", data);
    EXPECT_EQ(run_command("b3sum --no-names " + (dir / "d").string()).output, content_hash_hex(data) + "\n") << n;
  }
  EXPECT_TRUE(is_content_name(content_hash_hex({})));
  // Each bad name breaks one rule: one digit short of 64, one too long, an upper-case digit, and a
  // letter beyond f.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "A", std::string(63, 'a') + "g"})
    EXPECT_FALSE(is_content_name(bad)) << bad;
}

// Follows one cache through two saves and the start of a third. The cache goes by owner while the
// tile set goes by content, so an equal but separate tile costs another hash yet adds no entry.
TEST(ContentNames, SharedTilesAreHashedOncePerOwner) {
  TileHashCache cache;
  SaveContent save;
  save.cache = &cache;
  cache.begin_save();
  const SharedTile a = tile_of(1), b = tile_of(2), twin = tile_of(1);
  // Two layers sharing a and b, and an independently made tile equal to a.
  const std::string na = intern_tile(save, kRgba8, a), nb = intern_tile(save, kRgba8, b);
  EXPECT_EQ(intern_tile(save, kRgba8, a), na);
  EXPECT_EQ(intern_tile(save, kRgba8, b), nb);
  EXPECT_EQ(intern_tile(save, kRgba8, twin), na);
  EXPECT_NE(na, nb);
  EXPECT_EQ(save.tiles_hashed, 3u);  // a, b and twin once each
  ASSERT_EQ(save.tile_set.size(), 2u);
  EXPECT_EQ(save.tile_set.at(na).tile, a);  // the first interned is the one written

  // The next save of the same owner hashes none of the unchanged tiles; an edited tile is named anew.
  SharedTile edited = a;
  // The edited tile starts as another reference to a, so it needs pixels of its own before the
  // write. As a new owner it also misses the cache, which is what gets it hashed again.
  raster::unshare_tile(edited)[0] = 99;
  SaveContent next;
  next.cache = &cache;
  cache.begin_save();
  EXPECT_EQ(intern_tile(next, kRgba8, b), nb);
  const std::string ne = intern_tile(next, kRgba8, edited);
  EXPECT_NE(ne, na);
  EXPECT_EQ(ne, content_hash_hex(edited->bytes()));
  // The count belongs to this save alone: b is answered from the cache and only the edited tile is
  // hashed.
  EXPECT_EQ(next.tiles_hashed, 1u);
  // Entries the last save did not use (a and twin) go at the start of the following one.
  EXPECT_EQ(cache.size(), 4u);
  cache.begin_save();
  // The four entries were a, b, twin and the edited tile; the save just ended used b and the
  // edited one, so those two remain.
  EXPECT_EQ(cache.size(), 2u);
}

// Naming tiles in advance has to fill the cache so fully that interning them afterwards hashes
// nothing.
TEST(ContentNames, NamedAheadOnThePool) {
  std::vector<SharedTile> tiles;
  // Forty owners but only ten different contents, which is why the cache ends with 40 entries and
  // the tile set with 10.
  for (uint8_t i = 0; i < 40; ++i) tiles.push_back(tile_of(i % 10));
  // The same owner a second time: 41 tiles are passed in, and the cache must still hold 40
  // entries.
  tiles.push_back(tiles[0]);
  TileHashCache cache;
  cache.begin_save();
  name_tiles_ahead(cache, tiles);
  EXPECT_EQ(cache.size(), 40u);
  SaveContent save;
  save.cache = &cache;
  for (const auto& t : tiles) EXPECT_EQ(intern_tile(save, kRgba8, t), content_hash_hex(t->bytes()));
  EXPECT_EQ(save.tiles_hashed, 0u);
  EXPECT_EQ(save.tile_set.size(), 10u);
}

TEST(ContentNames, BlobsOnceByContent) {
  SaveContent save;
  const auto x = shared({1, 2, 3}), y = shared({1, 2, 3});
  const std::string n1 = intern_blob(save, x), n2 = intern_blob(save, y);
  EXPECT_EQ(n1, n2);
  ASSERT_EQ(save.blob_set.size(), 1u);
  // Shared pointers compare by address, so this shows that the buffer kept is x, the first one
  // interned, although y holds equal bytes.
  EXPECT_EQ(save.blob_set.at(n1), x);
}

// Compares frames made with one thread, with sixteen, one at a time, and with the worker pool held
// down. Since all must be equal byte for byte, the thread count cannot alter a saved file.
TEST(ContentCompression, SameFramesOnAnyThreadCountAndStandardTools) {
  std::vector<std::vector<uint8_t>> inputs;
  // Every third input is a flat tile that compresses well; the others are noise of growing length,
  // such as 1977 bytes for i = 1. Tasks therefore differ in cost, and results put in the wrong
  // order would show.
  for (uint32_t i = 0; i < 40; ++i) inputs.push_back(i % 3 ? noise(1000 + i * 977, i) : std::vector<uint8_t>(kTileBytes, static_cast<uint8_t>(i)));
  // Empty content takes index 40, which the check with outside tools picks out again below.
  inputs.push_back({});
  std::vector<std::string> names;
  for (const auto& in : inputs) names.push_back(content_hash_hex(in));
  std::vector<CompressionTask> tasks;
  // A task points at its name inside the vector, so names must be complete before this loop and
  // must not grow while the tasks are in use.
  for (size_t i = 0; i < inputs.size(); ++i) tasks.push_back({&names[i], inputs[i]});

  const auto one = compress_entries(tasks, 1);
  const auto many = compress_entries(tasks, 16);
  ASSERT_TRUE(one && many);
  ASSERT_EQ(one->size(), tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    const auto& frame = *(*one)[i].bytes;
    EXPECT_EQ(frame, *(*many)[i].bytes) << i;
    EXPECT_EQ(frame, compress_entry_bytes(inputs[i])) << i;
    EXPECT_EQ((*one)[i].crc32, zip_crc32(frame)) << i;
    // Also proves that the frame declares its size: for a frame that leaves it out, zstd returns a
    // special value that matches no input length here, while empty input must give 0.
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), inputs[i].size());
  }
  EXPECT_TRUE(compress_entries({}, 16)->empty());
  {
    // A pool held to the calling thread has no worker to take the tasks: the caller compresses them
    // all itself rather than waiting for frames nobody makes.
    const tbb::global_control alone(tbb::global_control::max_allowed_parallelism, 1);
    const auto held = compress_entries(tasks, 16);
    ASSERT_TRUE(held);
    for (size_t i = 0; i < tasks.size(); ++i) EXPECT_EQ(*(*held)[i].bytes, *(*one)[i].bytes) << i;
  }

  // Skipping comes this late so that the comparisons above run without the tools too.
  if (!test::have_tool("zstd") || !test::have_tool("b3sum")) GTEST_SKIP() << "zstd or b3sum is not installed";
  TempFolder dir;
  // One input of each sort: a flat tile, noise, and the empty entry.
  for (size_t i : {0u, 1u, 40u}) {
    write_file(dir / "e.zst", *(*one)[i].bytes);
    // Unpacking with the standard tool and hashing the output must give the entry's name, since
    // names are taken from the content and not from the compressed frame.
    EXPECT_EQ(run_command("zstd -dc " + (dir / "e.zst").string() + " | b3sum --no-names").output, names[i] + "\n");
  }
}

// Frames copied from an old file are kept only when they are whole, check against the recorded CRC-32
// and hold the entry's size; any other is compressed again, and every frame comes out as compressing
// would make it, on one thread or many.
TEST(ContentCompression, CopiedFramesAreCheckedAndOtherwiseMadeAgain) {
  std::vector<std::vector<uint8_t>> inputs;
  // The lengths all differ, from 3000 to 3505 bytes. The case that offers another entry's frame
  // depends on this, because there only the size can give the mix-up away.
  for (uint32_t i = 0; i < 6; ++i) inputs.push_back(noise(3000 + i * 101, i));
  std::vector<std::string> names;
  std::vector<uint8_t> file = {'x', 'y'};  // the frames at offsets past a small head
  std::vector<FrameLocation> at;
  for (const auto& in : inputs) {
    names.push_back(content_hash_hex(in));
    const auto frame = compress_entry_bytes(in);
    // The offset is the file's size before the frame is appended, so this line must come before
    // the insert. The first frame starts at 2, after the two head bytes.
    at.push_back({file.size(), frame.size(), zip_crc32(frame)});
    file.insert(file.end(), frame.begin(), frame.end());
  }
  struct Case {
    const char* what;
    std::optional<FrameLocation> copy_from;
    bool copied;
  };
  // Case i supplies the copy source for entry i, so there must not be more cases than inputs. The
  // last frame, at[5], serves for reading past the end because one more byte already leaves the
  // file.
  const Case cases[] = {
      {"intact", at[0], true},
      {"another CRC-32", FrameLocation{at[1].offset, at[1].length, at[1].crc32 ^ 1}, false},
      {"past the file's end", FrameLocation{at[5].offset, at[5].length + 1, at[5].crc32}, false},
      {"offset past the end", FrameLocation{file.size() + 10, 4, 0}, false},
      // The right frame of another entry: its CRC-32 checks, its size is not this entry's.
      {"another entry's frame", at[5], false},
      {"nothing to copy", std::nullopt, false},
  };
  std::vector<CompressionTask> tasks;
  for (size_t i = 0; i < std::size(cases); ++i) tasks.push_back({&names[i], inputs[i], cases[i].copy_from});
  const auto source = memory_source(std::make_shared<const std::vector<uint8_t>>(file));
  for (const size_t threads : {size_t{1}, size_t{16}}) {
    EntryCompressor compressor(tasks, threads, source);
    for (size_t i = 0; i < tasks.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + ", " + std::to_string(threads) + " threads");
      // Called once per task; the frames must come back in the order of the tasks, whatever the
      // thread count.
      const auto frame = compressor.next();
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->copied, cases[i].copied);
      // Holds for copied and remade frames alike, so a caller cannot tell them apart by their
      // bytes.
      EXPECT_EQ(*frame->bytes, compress_entry_bytes(inputs[i]));
      EXPECT_EQ(frame->crc32, zip_crc32(*frame->bytes));
    }
  }
}

// An entry source that counts its reads.
class CountingSource final : public EntrySource {
 public:
  explicit CountingSource(const EntrySource& inner) : inner_(inner) {}
  BundleResult<std::vector<uint8_t>> read_entry(std::string_view name, uint64_t max_bytes) const override {
    // Counted before the read is passed on, so a read that fails counts as well.
    ++reads;
    return inner_.read_entry(name, max_bytes);
  }
  mutable int reads = 0;

 private:
  // Only a reference is kept, so the wrapped source has to outlive this one.
  const EntrySource& inner_;
};

// A bundle folder holding the given tiles and blobs as their content names say, plus raw entries.
struct Bundle {
  TempFolder dir;
  // Stores the content under its own hash and returns that hash, which gives a consistent entry
  // that loads.
  std::string put(const std::string& kind, const std::vector<uint8_t>& content) {
    const std::string name = content_hash_hex(content);
    write_file(dir / (kind + "/" + name + ".zst"), compress_entry_bytes(content));
    return name;
  }
  // Takes the full entry path and the bytes as they are, so a test can store content under a name
  // that does not fit it.
  void put_raw(const std::string& entry, std::span<const uint8_t> bytes) { write_file(dir / entry, bytes); }
};

// Turns a result into one string, so that a table can expect either "ok" or the exact error text.
std::string error_of(const BundleResult<SharedTile>& r) { return r ? "ok" : r.error().text(); }
std::string error_of(const BundleResult<SharedBytes>& r) { return r ? "ok" : r.error().text(); }

TEST(ContentLoading, TilesAreVerifiedAndShared) {
  Bundle b;
  const auto pixels = noise(kTileBytes, 5);
  const std::string good = b.put("tiles", pixels);
  const std::string upper = [&] {
    std::string s = good;
    for (auto& c : s) c = static_cast<char>(std::toupper(c));
    return s;
  }();
  // Entries whose content is not what their name says.
  const std::string shorter = content_hash_hex(std::vector<uint8_t>(kTileBytes - 1, 3));
  b.put_raw("tiles/" + shorter + ".zst", compress_entry_bytes(std::vector<uint8_t>(kTileBytes - 1, 3)));
  const std::string longer = content_hash_hex(std::vector<uint8_t>(kTileBytes + 1, 3));
  b.put_raw("tiles/" + longer + ".zst", compress_entry_bytes(std::vector<uint8_t>(kTileBytes + 1, 3)));
  // The length is right here and the bytes are not, which leaves the hash comparison as the only
  // check that can catch it.
  const std::string swapped = content_hash_hex(std::vector<uint8_t>(kTileBytes, 8));
  b.put_raw("tiles/" + swapped + ".zst", compress_entry_bytes(std::vector<uint8_t>(kTileBytes, 9)));
  const std::string garbage = content_hash_hex(std::vector<uint8_t>{1});
  b.put_raw("tiles/" + garbage + ".zst", std::vector<uint8_t>(100, 0x41));
  const std::string absent = content_hash_hex(std::vector<uint8_t>{2});
  // A frame that leaves its size out and runs one byte long.
  const std::string unsized = content_hash_hex(std::vector<uint8_t>{3});
  {
    std::vector<uint8_t> frame(ZSTD_compressBound(kTileBytes + 1));
    ZSTD_CCtx* c = ZSTD_createCCtx();
    // Without this setting zstd writes the content size into the header, and the excess could be
    // seen before decompressing.
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
    const std::vector<uint8_t> flat(kTileBytes, 4);
    frame.resize(ZSTD_compress2(c, frame.data(), frame.size(), flat.data(), flat.size()));
    ZSTD_freeCCtx(c);
    // Two whole frames in a row unpack to 524288 bytes, yet the expected error says 262145: the
    // reported length stops one byte past what was asked for.
    std::vector<uint8_t> two_frames = frame;
    two_frames.insert(two_frames.end(), frame.begin(), frame.end());
    b.put_raw("tiles/" + unsized + ".zst", two_frames);
  }

  FolderArchive folder(b.dir.path());
  CountingSource counting(folder);
  ArchiveContentSource src(counting, OpenLimits{});
  const auto named = [&](const std::string& h) { return "tiles/" + h + ".zst"; };
  struct Case {
    std::string hash;
    std::string result;
  } cases[] = {
      {upper, "corrupt .qvdoc bundle: invalid tile hash `" + upper + "`"},
      {"abc", "corrupt .qvdoc bundle: invalid tile hash `abc`"},
      {absent, "corrupt .qvdoc bundle: missing `" + named(absent) + "`"},
      {shorter, "corrupt .qvdoc bundle: " + named(shorter) + ": expected 262144 bytes, got 262143"},
      {longer, "corrupt .qvdoc bundle: " + named(longer) + ": expected 262144 bytes, got 262145"},
      {swapped, "corrupt .qvdoc bundle: " + named(swapped) + ": content does not match its hash"},
      {garbage, "corrupt .qvdoc bundle: " + named(garbage) + ": zstd: not a zstd frame"},
      {unsized, "corrupt .qvdoc bundle: " + named(unsized) + ": expected 262144 bytes, got 262145"},
  };
  for (const auto& c : cases) {
    const int before = counting.reads;
    EXPECT_EQ(error_of(src.load_tile(c.hash, kTileBytes)), c.result);
    // A malformed name is refused before the archive is touched. Each other case costs exactly one
    // read, the missing entry included.
    EXPECT_EQ(counting.reads - before, c.result.find("invalid tile hash") != std::string::npos ? 0 : 1) << c.result;
  }

  const auto t1 = src.load_tile(good, kTileBytes);
  ASSERT_TRUE(t1) << error_of(t1);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), (*t1)->data()));
  const uint64_t charged = src.expanded_bytes();
  const auto t2 = src.load_tile(good, kTileBytes);
  ASSERT_TRUE(t2);
  EXPECT_EQ(*t1, *t2);  // one shared tile for every reference
  EXPECT_EQ(src.expanded_bytes(), charged);
  // A tile that has already loaded is still checked against the length asked for. Half is 131072,
  // and the error reports 131073, one past it, rather than the real 262144.
  EXPECT_EQ(error_of(src.load_tile(good, kTileBytes / 2)),
            "corrupt .qvdoc bundle: " + named(good) + ": expected 131072 bytes, got 131073");
}

TEST(ContentLoading, ExpansionBudget) {
  Bundle b;
  const std::string t1 = b.put("tiles", std::vector<uint8_t>(kTileBytes, 1));
  const std::string t2 = b.put("tiles", std::vector<uint8_t>(kTileBytes, 2));
  const std::string blob = b.put("blobs", std::vector<uint8_t>(1000, 7));
  FolderArchive folder(b.dir.path());
  // The budget may be used up exactly: two tiles and the blob come to 2 * 262144 + 1000 = 525288
  // bytes, which passes, while a limit of 525287 fails on the blob.
  struct Case {
    uint64_t limit;
    std::string result;  // of the third load
  } cases[] = {{2 * kTileBytes + 1000, "ok"}, {2 * kTileBytes + 999, "limit exceeded: bundle expands beyond " + std::to_string(2 * kTileBytes + 999) + " bytes"}};
  for (const auto& c : cases) {
    // A new source for each limit, because the amount charged builds up over the life of a source.
    ArchiveContentSource src(folder, OpenLimits{.max_expanded_bytes = c.limit});
    ASSERT_TRUE(src.load_tile(t1, kTileBytes));
    ASSERT_TRUE(src.load_tile(t2, kTileBytes));
    EXPECT_EQ(error_of(src.load_blob(blob)), c.result);
  }
  // The standard limit: tiles are charged before anything is read, so a manifest that claims too much
  // fails at the reference that crosses 16 GiB without touching the archive.
  CountingSource counting(folder);
  ArchiveContentSource src(counting, OpenLimits{});
  const std::string nowhere = content_hash_hex(std::vector<uint8_t>{9});
  // 16 << 30 is 17179869184, exactly the standard limit, so the charge is accepted and the load
  // goes on to find the entry missing. The charge stays after that failure.
  EXPECT_EQ(error_of(src.load_tile(nowhere, 16ull << 30)), "corrupt .qvdoc bundle: missing `tiles/" + nowhere + ".zst`");
  // One more byte crosses the limit. The entry exists, but it is refused before being read, so the
  // read count below stays at 1.
  EXPECT_EQ(error_of(src.load_tile(t1, 1)), "limit exceeded: bundle expands beyond 17179869184 bytes");
  EXPECT_EQ(counting.reads, 1);
}

TEST(ContentLoading, BlobsWithinTheirLimitAndSharedPerOpen) {
  Bundle b;
  const std::string fits = b.put("blobs", noise(4096, 1));
  // One byte over the limit of 4096 set below, while the blob above fills it exactly and must
  // load.
  const std::string over = b.put("blobs", noise(4097, 2));
  // A frame that does not declare its size is caught while decompressing.
  const std::string unsized = content_hash_hex(noise(5000, 3));
  {
    // Made with the same length and seed as the name above, so the hash is right and only the size
    // of 5000 can be refused.
    const auto content = noise(5000, 3);
    std::vector<uint8_t> frame(ZSTD_compressBound(content.size()));
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
    frame.resize(ZSTD_compress2(c, frame.data(), frame.size(), content.data(), content.size()));
    ZSTD_freeCCtx(c);
    b.put_raw("blobs/" + unsized + ".zst", frame);
  }
  FolderArchive folder(b.dir.path());
  ArchiveContentSource src(folder, OpenLimits{.max_blob_bytes = 4096});
  const auto first = src.load_blob(fits);
  ASSERT_TRUE(first) << error_of(first);
  EXPECT_EQ(**first, noise(4096, 1));
  EXPECT_EQ(src.expanded_bytes(), 4096u);
  const auto again = src.load_blob(fits);
  EXPECT_EQ(*again, *first);  // the same buffer, charged once
  EXPECT_EQ(src.expanded_bytes(), 4096u);
  EXPECT_EQ(error_of(src.load_blob(over)), "limit exceeded: blobs/" + over + ".zst exceeds max_blob_bytes");
  EXPECT_EQ(error_of(src.load_blob(unsized)), "limit exceeded: blobs/" + unsized + ".zst exceeds max_blob_bytes");
  // Still 64 characters long, so it is the G, which is no hex digit, that makes the name invalid.
  EXPECT_EQ(error_of(src.load_blob("G" + fits.substr(1))), "corrupt .qvdoc bundle: invalid blob hash `G" + fits.substr(1) + "`");
}

// Loads each list of requests one at a time to learn the expected outcome, then preloads the same
// list from a new source. Both must end in the same error or the same tiles and charge.
TEST(ContentLoading, PreloadGivesWhatLoadingInOrderGives) {
  Bundle b;
  std::vector<std::string> good;
  for (uint32_t i = 0; i < 12; ++i) good.push_back(b.put("tiles", noise(kTileBytes, i)));
  const std::string swapped = content_hash_hex(std::vector<uint8_t>(kTileBytes, 8));
  b.put_raw("tiles/" + swapped + ".zst", compress_entry_bytes(std::vector<uint8_t>(kTileBytes, 9)));
  const std::string absent = content_hash_hex(std::vector<uint8_t>{2});
  using Req = ArchiveContentSource::TileRequest;
  const auto req = [&](const std::string& h) { return Req{h, kTileBytes}; };
  struct Case {
    std::string what;
    std::vector<Req> requests;
    // Decides which error comes first. With two tiles' worth, the good and the swapped tile use it
    // up exactly, so the bad content is reported before the third request crosses it. With one
    // tile's worth, the second request crosses it before the swapped tile is reached.
    uint64_t budget;
  } cases[] = {
      {"all good, repeats", {req(good[0]), req(good[1]), req(good[0]), req(good[2])}, 16ull << 30},
      {"every tile", [&] { std::vector<Req> v; for (const auto& g : good) v.push_back(req(g)); return v; }(), 16ull << 30},
      {"bad content before a missing one", {req(good[0]), req(swapped), req(absent)}, 16ull << 30},
      {"missing before bad content", {req(absent), req(swapped)}, 16ull << 30},
      {"bad name after bad content", {req(swapped), req("XYZ")}, 16ull << 30},
      {"budget crossed after bad content", {req(good[0]), req(swapped), req(good[1])}, 2 * kTileBytes},
      {"budget crossed first", {req(good[0]), req(good[1]), req(swapped)}, kTileBytes},
  };
  FolderArchive folder(b.dir.path());
  for (const auto& c : cases) {
    ArchiveContentSource one_by_one(folder, OpenLimits{.max_expanded_bytes = c.budget});
    std::string expected = "ok";
    for (const auto& r : c.requests) {
      // Stops at the first failure, so the expected text belongs to the earliest bad request in
      // the list.
      const auto t = one_by_one.load_tile(r.hash, r.expected_len);
      if (!t) {
        expected = t.error().text();
        break;
      }
    }
    CountingSource counting(folder);
    ArchiveContentSource preloaded(counting, OpenLimits{.max_expanded_bytes = c.budget});
    // Has to report the earliest failing request, even where a later one is also bad.
    const auto r = preloaded.preload_tiles(c.requests);
    EXPECT_EQ(r ? "ok" : r.error().text(), expected) << c.what;
    if (!r) continue;
    const int reads = counting.reads;
    for (const auto& q : c.requests) {
      const auto t = preloaded.load_tile(q.hash, q.expected_len);
      ASSERT_TRUE(t) << c.what;
      EXPECT_EQ(content_hash_hex((*t)->bytes()), q.hash);
    }
    EXPECT_EQ(counting.reads, reads) << c.what;  // nothing read twice
    // Repeated requests must be charged the same way on both paths, or a bundle could open by one
    // and exceed its budget by the other.
    EXPECT_EQ(preloaded.expanded_bytes(), one_by_one.expanded_bytes()) << c.what;
  }
}

TEST(FolderEntries, LimitsAndFileKinds) {
  TempFolder dir;
  write_file(dir / "tiles/t.zst", std::vector<uint8_t>(100, 1));
  fs::create_directories(dir / "tiles/sub");
  // Opening a pipe for reading normally blocks until a writer appears, so the archive has to
  // recognise the file kind instead of simply opening and reading it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // This file really exists beside the folder, so the "missing" expected for it shows that the
  // path is refused, not that nothing is there.
  write_file(dir.path().parent_path() / "outside.txt", std::vector<uint8_t>(3, 1));
  const std::string outside = "../outside.txt";
  FolderArchive folder(dir.path());
  struct Case {
    std::string name;
    // The maximum is inclusive: the 100-byte entry is read at 100 and refused at 99.
    uint64_t max;
    std::string result;
  } cases[] = {
      {"tiles/t.zst", 100, "ok"},
      {"tiles/t.zst", 99, "limit exceeded: `tiles/t.zst` is 100 bytes (max 99)"},
      {"manifest.json", 1000, "corrupt .qvdoc bundle: missing `manifest.json`"},
      {"tiles/other.zst", 1000, "corrupt .qvdoc bundle: missing `tiles/other.zst`"},
      {"pipe", 1000, "corrupt .qvdoc bundle: `pipe` is not a regular file"},
      {outside, 1000, "corrupt .qvdoc bundle: missing `../outside.txt`"},
  };
  for (const auto& c : cases) {
    const auto r = folder.read_entry(c.name, c.max);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.result) << c.name;
    if (r) {
      EXPECT_EQ(r->size(), 100u);
    }
  }
  const auto sub = folder.read_entry("tiles/sub", 1000);
  ASSERT_FALSE(sub);
  // A directory is told apart by the kind of error, here Io, and not by its text.
  EXPECT_EQ(sub.error().kind(), BundleError::Kind::Io);
  // Lies outside the temporary folder, so it is removed separately.
  fs::remove(dir.path().parent_path() / "outside.txt");
}

}  // namespace
}  // namespace qv::format::content_test
