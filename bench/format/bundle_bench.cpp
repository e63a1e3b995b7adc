// Throughput of the bundle container's heavy steps on photo-like RGBA8 tiles: naming content by BLAKE3
// (against `b3sum --num-threads 1` on the same bytes), compressing entries at zstd level 1 on the pool
// (against `zstd -1 -T16`), writing them into a ZIP, and loading tiles back with their checks (against
// `zstd -d` piped into b3sum). The outside tools run in the same program so ratios come from one run;
// their times include starting the process, which is small beside 64 MiB.
//
// The large runs save 20 photo-like RGBA8 layers of 8192 x 8192 (5 GiB of pixels; QV_BUNDLE_BENCH_LAYERS
// sets another count) beside the same tiles through libzstd at level 1 with 16 workers, libzip's
// deflate at its fastest level and a plain write, each flushed to the device; open that bundle beside
// one-thread zstd decoding with BLAKE3 over the decoded bytes; and autosave it after a one-tile edit.
// Rows read against a peer name both sides' thread counts (support/thread_pair.hpp); the outside
// tools' CPU time is counted from their processes.
#include <benchmark/benchmark.h>
#include <blake3.h>
#include <fcntl.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#ifdef QV_PEER_LIBZIP
#include <zip.h>
#endif

#include "format/autosave_manager.hpp"
#include "format/bundle_source.hpp"
#include "format/bundle_store.hpp"
#include "format/content.hpp"
#include "format/document_convert.hpp"
#include "format/zip.hpp"
#include "support/peak_memory.hpp"
#include "support/thread_pair.hpp"

namespace {
using namespace qv;
namespace fs = std::filesystem;

constexpr size_t kTiles = 256;  // 64 MiB of RGBA8 tiles
const size_t kTileBytes = raster::tile_byte_size(raster::PixelFormat{});

// Smooth gradients with a little noise, tile by tile: compresses like a photograph.
const std::vector<raster::SharedTile>& photo_tiles() {
  static const std::vector<raster::SharedTile> tiles = [] {
    std::vector<raster::SharedTile> out;
    uint32_t r = 12345;
    for (size_t t = 0; t < kTiles; ++t) {
      std::vector<uint8_t> px(kTileBytes);
      for (size_t i = 0; i < raster::kTilePixels; ++i) {
        r = r * 1664525u + 1013904223u;
        const int noise = static_cast<int>((r >> 28) & 7) - 3;
        const double fx = double(i % 256 + (t % 16) * 256) / 4096, fy = double(i / 256 + (t / 16) * 256) / 4096;
        const int v[4] = {int(128 + 100 * std::sin(fx * 9 + fy * 3)), int(128 + 90 * std::cos(fy * 7 - fx * 2)),
                          int(255 * fx * fy), 255};
        for (int k = 0; k < 4; ++k) px[i * 4 + k] = static_cast<uint8_t>(std::clamp(v[k] + (k < 3 ? noise : 0), 0, 255));
      }
      out.push_back(raster::SharedTile::from_bytes(px));
    }
    return out;
  }();
  return tiles;
}

const fs::path& work_folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qv-bundle-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::ofstream out(d / "tiles.raw", std::ios::binary);
    for (const auto& t : photo_tiles()) out.write(reinterpret_cast<const char*>(t->data()), static_cast<std::streamsize>(t->size()));
    return d;
  }();
  return dir;
}

// Wall time of a shell command run on `threads` threads, or a skipped benchmark when it fails.
void time_command(benchmark::State& state, const std::string& cmd, int threads) {
  const qv::bench::ThreadPair pair(threads, threads, qv::bench::ThreadPair::Cpu::Children);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}

// Our hash of one buffer is one serial pass, as b3sum's is on one thread.
void BM_ContentHashHex(benchmark::State& state) {
  std::vector<uint8_t> all;
  for (const auto& t : photo_tiles()) all.insert(all.end(), t->data(), t->data() + t->size());
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(format::content_hash_hex(all));
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ContentHashHex)->Unit(benchmark::kMillisecond);

void BM_ContentHashHexPerTile(benchmark::State& state) {
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state)
    for (const auto& t : photo_tiles()) benchmark::DoNotOptimize(format::content_hash_hex(t->bytes()));
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_ContentHashHexPerTile)->Unit(benchmark::kMillisecond);

void BM_Peer_B3sumOneThread(benchmark::State& state) {
  time_command(state,
               "b3sum --num-threads 1 --no-names " + (work_folder() / "tiles.raw").string() + " > /dev/null",
               1);
}
BENCHMARK(BM_Peer_B3sumOneThread)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<format::CompressionTask> tasks_of(std::vector<std::string>& names) {
  std::vector<format::CompressionTask> tasks;
  names.resize(kTiles);
  for (size_t i = 0; i < kTiles; ++i) {
    names[i] = std::to_string(i);
    tasks.push_back({&names[i], photo_tiles()[i]->bytes()});
  }
  return tasks;
}

void BM_CompressEntries(benchmark::State& state) {
  std::vector<std::string> names;
  const auto tasks = tasks_of(names);
  uint64_t packed = 0;
  const qv::bench::ThreadPair pair(int(state.range(0)), int(state.range(0)));
  for (auto _ : state) {
    const auto out = format::compress_entries(tasks, static_cast<size_t>(state.range(0)));
    packed = 0;
    for (const auto& e : *out) packed += e.bytes->size();
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
  state.counters["ratio"] = double(packed) / double(kTiles * kTileBytes);
}
BENCHMARK(BM_CompressEntries)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Peer_ZstdLevel1(benchmark::State& state) {
  time_command(state,
               "zstd -q -1 -T" + std::to_string(state.range(0)) + " -c " +
                   (work_folder() / "tiles.raw").string() + " > /dev/null",
               int(state.range(0)));
}
BENCHMARK(BM_Peer_ZstdLevel1)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

// Compressed entries gathered into an archive as the save does it: headers and CRCs, no copies.
void BM_ZipWrite(benchmark::State& state) {
  std::vector<std::string> names;
  const auto tasks = tasks_of(names);
  const auto packed = *format::compress_entries(tasks, 16);
  uint64_t bytes = 0;
  for (auto _ : state) {
    format::GatherSink sink;
    format::ZipWriter w(sink, true);
    for (size_t i = 0; i < kTiles; ++i) (void)format::add_stored_entry(w, "tiles/" + names[i] + ".zst", *packed[i].bytes);
    (void)format::finish_zip(w);
    bytes = sink.size();
    benchmark::DoNotOptimize(sink.pieces().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ZipWrite)->Unit(benchmark::kMillisecond);

// A whole save of the tiles: naming, compressing on the pool, writing the archive file atomically
// (flushed to the device), on 16 threads. Against the zstd tool compressing the same bytes into a file
// on as many.
void BM_SaveZipFile(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    format::StoreCache cache;
    format::SaveContent content;
    content.cache = &cache.tile_hashes;
    format::name_tiles_ahead(cache.tile_hashes, photo_tiles());
    for (const auto& t : photo_tiles()) format::intern_tile(content, raster::PixelFormat{}, t);
    format::PreparedBundle bundle;
    bundle.manifest_json = "{}";
    bundle.entries = format::content_entries(content);
    bundle.tile_count = content.tile_set.size();
    if (!format::save_prepared_zip_file(cache, bundle, work_folder() / "saved.qvdoc")) state.SkipWithError("save failed");
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_SaveZipFile)->UseRealTime()->Unit(benchmark::kMillisecond);

// An autosave's first write of the tiles into an empty bundle folder: one file per tile.
void BM_SaveFolderFirst(benchmark::State& state) {
  format::SaveContent content;
  for (const auto& t : photo_tiles()) format::intern_tile(content, raster::PixelFormat{}, t);
  format::PreparedBundle bundle;
  bundle.manifest_json = "{}";
  bundle.entries = format::content_entries(content);
  bundle.tile_count = content.tile_set.size();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work_folder() / "folder.qvdoc");
    state.ResumeTiming();
    if (!format::write_prepared_folder(bundle, work_folder() / "folder.qvdoc")) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_SaveFolderFirst)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Peer_ZstdLevel1ToFile(benchmark::State& state) {
  time_command(state,
               "zstd -q -1 -T16 -f " + (work_folder() / "tiles.raw").string() + " -o " +
                   (work_folder() / "peer.zst").string(),
               16);
}
BENCHMARK(BM_Peer_ZstdLevel1ToFile)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every tile read from a ZIP file, decompressed and checked against its name; bytes counted
// decompressed.
const fs::path& tiles_zip() {
  static const fs::path file = [] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    for (const auto& t : photo_tiles())
      entries.emplace_back("tiles/" + format::content_hash_hex(t->bytes()) + ".zst", format::compress_entry_bytes(t->bytes()));
    const auto bytes = *format::zip_bytes(entries);
    const fs::path f = work_folder() / "tiles.zip";
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return f;
  }();
  return file;
}

void BM_LoadTiles(benchmark::State& state) {
  const fs::path& file = tiles_zip();
  std::vector<std::string> hashes;
  for (const auto& t : photo_tiles()) hashes.push_back(format::content_hash_hex(t->bytes()));
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    const auto archive = format::parse_zip(*format::file_source(file));
    format::ZipEntrySource entries(*archive);
    format::ArchiveContentSource src(entries, format::OpenLimits{});
    for (const auto& h : hashes) benchmark::DoNotOptimize(src.load_tile(h, kTileBytes));
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_LoadTiles)->Unit(benchmark::kMillisecond);

// The same tiles preloaded on the pool of 16 threads. The peer's one zstd frame decodes on one thread
// only, so this row has no peer of as many threads; BM_LoadTiles is the pair.
void BM_PreloadTiles(benchmark::State& state) {
  const fs::path& file = tiles_zip();
  std::vector<format::ArchiveContentSource::TileRequest> requests;
  for (const auto& t : photo_tiles()) requests.push_back({format::content_hash_hex(t->bytes()), kTileBytes});
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 1);
  for (auto _ : state) {
    const auto archive = format::parse_zip(*format::file_source(file));
    format::ZipEntrySource entries(*archive);
    format::ArchiveContentSource src(entries, format::OpenLimits{});
    if (!src.preload_tiles(requests)) state.SkipWithError("load failed");
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_PreloadTiles)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Peer_ZstdDecodeAndB3sum(benchmark::State& state) {
  static const fs::path packed = [] {
    const fs::path p = work_folder() / "tiles.raw.zst";
    if (std::system(("zstd -q -1 -f " + (work_folder() / "tiles.raw").string() + " -o " + p.string()).c_str()) != 0) return fs::path();
    return p;
  }();
  // Decoded to a file first and then hashed, one step after the other: a pipe would run the two side
  // by side, two threads against our one.
  const std::string decoded = (work_folder() / "tiles.decoded").string();
  time_command(state,
               "zstd -q -d -f " + packed.string() + " -o " + decoded +
                   " && b3sum --num-threads 1 --no-names " + decoded + " > /dev/null",
               1);
}
BENCHMARK(BM_Peer_ZstdDecodeAndB3sum)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole document of the tiles (a 4096 x 4096 RGBA8 layer): the manifest, then the archive file.
const doc::Document& photo_document() {
  static const doc::Document d = [] {
    doc::Document out = doc::new_document("photo", 4096, 4096, raster::ColorMode::Rgb, raster::SampleType::U8);
    raster::Surface s = raster::new_surface(raster::PixelFormat{});
    for (size_t t = 0; t < kTiles; ++t)
      raster::insert_tile(s, {static_cast<int32_t>(t % 16), static_cast<int32_t>(t / 16)}, photo_tiles()[t]);
    out.layers.push_back(doc::new_layer("photo", std::move(s)));
    return out;
  }();
  return d;
}

// With a fresh cache every tile is named and compressed; with the cache kept from the last save (an
// unchanged document saved again) no tile is named or compressed: every frame is copied from the file
// the last save wrote. The peak is the most the process held at any save beyond the document, what a
// kept cache holds from save to save included.
void BM_SaveDocument(benchmark::State& state) {
  format::StoreCache kept;
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  (void)photo_document();
  (void)work_folder();
  const int64_t before = qv::bench::current_rss_kib();
  int64_t peak = 0;
  for (auto _ : state) {
    format::StoreCache fresh;
    format::StoreCache& cache = state.range(0) ? kept : fresh;
    qv::bench::reset_peak_rss();
    if (!format::save_bundle_file(cache, photo_document(), work_folder() / "doc.qvdoc")) state.SkipWithError("save failed");
    peak = std::max(peak, qv::bench::peak_rss_kib() - before);
  }
  state.counters["peak_added_MiB"] = static_cast<double>(peak / 1024);
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_SaveDocument)->ArgName("kept_cache")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The document opened again from its file: every tile read, decompressed and checked; bytes counted
// decompressed.
void BM_OpenDocument(benchmark::State& state) {
  format::StoreCache cache;
  const fs::path file = work_folder() / "open.qvdoc";
  if (!format::save_bundle_file(cache, photo_document(), file)) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    auto d = format::open_bundle_file(file);
    if (!d) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_OpenDocument)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- a large document

constexpr int32_t kBigTilesPerSide = 32;  // 8192 pixels
constexpr size_t kBigTilesPerLayer = size_t{kBigTilesPerSide} * kBigTilesPerSide;

size_t big_layer_count() {
  const char* v = std::getenv("QV_BUNDLE_BENCH_LAYERS");
  return v ? std::max(1, std::atoi(v)) : 20;
}

uint64_t big_raw_bytes() { return big_layer_count() * kBigTilesPerLayer * kTileBytes; }

// The same kind of picture as photo_tiles, shifted per layer so that no two tiles are equal.
void fill_photo_tile(uint8_t* px, size_t layer, int32_t tx, int32_t ty) {
  uint32_t r = static_cast<uint32_t>(layer * 1000003u + static_cast<uint32_t>(ty * kBigTilesPerSide + tx) * 7919u + 1u);
  const float phase = static_cast<float>(layer) * 0.7f;
  for (int y = 0; y < 256; ++y) {
    const float fy = float(ty * 256 + y) / 8192.0f;
    for (int x = 0; x < 256; ++x) {
      const float fx = float(tx * 256 + x) / 8192.0f;
      r = r * 1664525u + 1013904223u;
      const int noise = static_cast<int>((r >> 28) & 7) - 3;
      const int v[3] = {int(128 + 100 * std::sin(fx * 9 + fy * 3 + phase)), int(128 + 90 * std::cos(fy * 7 - fx * 2 + phase)),
                        int(255 * fx * fy)};
      uint8_t* p = px + (size_t(y) * 256 + size_t(x)) * 4;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp(v[k] + noise, 0, 255));
      p[3] = 255;
    }
  }
}

std::shared_ptr<const doc::Document>& big_document_slot() {
  static std::shared_ptr<const doc::Document> d;
  return d;
}

const std::shared_ptr<const doc::Document>& big_document() {
  auto& slot = big_document_slot();
  if (slot) return slot;
  const int32_t side = kBigTilesPerSide * 256;
  doc::Document d = doc::new_document("big", side, side, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (size_t l = 0; l < big_layer_count(); ++l) {
    std::vector<raster::SharedTile> tiles = raster::SharedTile::uninitialised_batch(kTileBytes, kBigTilesPerLayer);
    tbb::parallel_for(size_t{0}, kBigTilesPerLayer, [&](size_t i) {
      fill_photo_tile(raster::unshare_tile(tiles[i]).data(), l, static_cast<int32_t>(i % kBigTilesPerSide),
                      static_cast<int32_t>(i / kBigTilesPerSide));
    });
    raster::Surface s = raster::new_surface(raster::PixelFormat{});
    for (size_t i = 0; i < kBigTilesPerLayer; ++i)
      raster::insert_tile(s, {static_cast<int32_t>(i % kBigTilesPerSide), static_cast<int32_t>(i / kBigTilesPerSide)},
                          std::move(tiles[i]));
    d.layers.push_back(doc::new_layer("photo " + std::to_string(l + 1), std::move(s)));
  }
  slot = std::make_shared<const doc::Document>(std::move(d));
  return slot;
}

// Every tile of the large document in layer and key order, as the peers get them.
std::vector<std::span<const uint8_t>> big_tile_bytes() {
  std::vector<std::span<const uint8_t>> out;
  for (const doc::Layer& l : big_document()->layers)
    for (const auto& [key, tile] : std::get<raster::Surface>(l.content).tiles) out.push_back(tile->bytes());
  return out;
}

const fs::path& big_bundle() {
  static const fs::path file = work_folder() / "big.qvdoc";
  return file;
}

int64_t rss_added_mib(int64_t before_kib) { return (qv::bench::peak_rss_kib() - before_kib) / 1024; }

// A fresh cache: every tile named, compressed on the pool and written with the archive, flushed.
void BM_BigSave(benchmark::State& state) {
  const auto& d = big_document();
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    qv::bench::reset_peak_rss();
    const int64_t before = qv::bench::current_rss_kib();
    format::StoreCache cache;
    if (!format::save_bundle_file(cache, *d, big_bundle())) state.SkipWithError("save failed");
    state.counters["peak_added_MiB"] = static_cast<double>(rss_added_mib(before));
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_raw_bytes()));
  state.counters["zipped_ratio"] = double(fs::file_size(big_bundle())) / double(big_raw_bytes());
  state.counters["layers"] = static_cast<double>(big_layer_count());
}
BENCHMARK(BM_BigSave)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

const fs::path& big_peer_zst() {
  static const fs::path file = work_folder() / "big.zst";
  return file;
}

// Peer: one zstd stream of the same tiles at level 1 with 16 workers, written and flushed.
void BM_Peer_BigZstd16(benchmark::State& state) {
  const auto tiles = big_tile_bytes();
  std::vector<uint8_t> out(8 << 20);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    const int fd = ::open(big_peer_zst().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, 16);
    for (size_t i = 0; i <= tiles.size(); ++i) {
      const bool last = i == tiles.size();
      ZSTD_inBuffer in{last ? nullptr : tiles[i].data(), last ? 0 : tiles[i].size(), 0};
      for (;;) {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        const size_t left = ZSTD_compressStream2(c, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) std::abort();
        write_all(fd, std::span(out.data(), o.pos));
        if (last ? left == 0 : in.pos == in.size) break;
      }
    }
    ZSTD_freeCCtx(c);
    ::fsync(fd);
    ::close(fd);
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_raw_bytes()));
  state.counters["zipped_ratio"] = double(fs::file_size(big_peer_zst())) / double(big_raw_bytes());
}
BENCHMARK(BM_Peer_BigZstd16)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef QV_PEER_LIBZIP
// Peer: a ZIP of the same tiles, one deflated entry each at deflate's fastest level, then flushed. The
// library deflates the entries one after another on the calling thread when it closes the archive, so
// this row is on one thread only (a floor of the archive format, not a pair for the 16-thread save).
void BM_Peer_BigLibzipDeflate(benchmark::State& state) {
  const auto tiles = big_tile_bytes();
  const fs::path file = work_folder() / "big.zip";
  const qv::bench::ThreadPair pair(16, 1);
  for (auto _ : state) {
    int error = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
      state.SkipWithError("zip_open failed");
      return;
    }
    for (size_t i = 0; i < tiles.size(); ++i) {
      zip_source_t* src = zip_source_buffer(za, tiles[i].data(), tiles[i].size(), 0);
      const zip_int64_t at = zip_file_add(za, ("tiles/" + std::to_string(i)).c_str(), src, ZIP_FL_ENC_UTF_8);
      if (at < 0 || zip_set_file_compression(za, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1) != 0) std::abort();
    }
    if (zip_close(za) != 0) std::abort();
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_raw_bytes()));
  state.counters["zipped_ratio"] = double(fs::file_size(file)) / double(big_raw_bytes());
  fs::remove(file);
}
BENCHMARK(BM_Peer_BigLibzipDeflate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// Peer: the uncompressed tiles written to one file and flushed.
void BM_Peer_BigRawWrite(benchmark::State& state) {
  const auto tiles = big_tile_bytes();
  const fs::path file = work_folder() / "big.raw";
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const auto& t : tiles) write_all(fd, t);
    ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_raw_bytes()));
  fs::remove(file);
}
BENCHMARK(BM_Peer_BigRawWrite)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// One tile edited between two saves with the cache kept: only that tile is compressed again. The
// peak is the most the process held at any timed save beyond the document, what the cache keeps from
// the first save included.
void BM_BigSaveOneTileEdited(benchmark::State& state) {
  format::StoreCache cache;
  auto d = std::make_shared<doc::Document>(*big_document());
  const int64_t before = qv::bench::current_rss_kib();
  if (!format::save_bundle_file(cache, *d, big_bundle())) state.SkipWithError("save failed");
  uint64_t compressed = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    qv::bench::reset_peak_rss();
    auto& pixels = std::get<raster::Surface>(d->layers[0].content);
    raster::tile_mut(pixels, {3, 4})[0] ^= 0x01;
    const auto stats = format::save_bundle_file(cache, *d, big_bundle());
    if (!stats) state.SkipWithError("save failed");
    else compressed = stats->tiles_written;
    peak = std::max(peak, qv::bench::peak_rss_kib() - before);
  }
  state.counters["tiles_compressed"] = static_cast<double>(compressed);
  state.counters["peak_added_MiB"] = static_cast<double>(peak / 1024);
  state.counters["layers"] = static_cast<double>(big_layer_count());
}
BENCHMARK(BM_BigSaveOneTileEdited)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Bytes of the regular files below `folder` (and `info`) written at or after `since`.
uint64_t bytes_written_since(const fs::path& folder, const fs::path& info, fs::file_time_type since) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.last_write_time() >= since) total += e.file_size();
  if (fs::last_write_time(info) >= since) total += fs::file_size(info);
  return total;
}

// An autosave cycle after a one-tile edit, into the bundle folder the first cycle wrote: one tile
// file, the manifest and the information file. Timed from the request to the cycle's end.
void BM_BigAutosaveOneTileEdit(benchmark::State& state) {
  const fs::path recovery = work_folder() / "Recovery";
  format::AutosaveManager manager(recovery, "bench");
  auto current = big_document();
  uint64_t revision = 1;
  const auto written = [&](uint64_t r) {
    const format::AutosaveWorker* w = manager.worker(current->id);
    return w && w->wait_for([&](const format::AutosaveStatus& s) { return s.written_revision == r && !s.busy; },
                            std::chrono::minutes(10)).written_revision == r;
  };
  if (!manager.schedule_autosave(current, revision, std::nullopt) || !written(revision)) {
    state.SkipWithError("first autosave failed");
    return;
  }
  uint64_t bytes = 0, manifest = 0;
  for (auto _ : state) {
    auto edited = std::make_shared<doc::Document>(*current);
    auto& pixels = std::get<raster::Surface>(edited->layers[edited->layers.size() > 1 ? 1 : 0].content);
    raster::tile_mut(pixels, {5, 6})[7] ^= 0x01;
    current = edited;
    const fs::file_time_type since = fs::file_time_type::clock::now() - std::chrono::milliseconds(5);
    const auto t0 = std::chrono::steady_clock::now();
    if (!manager.schedule_autosave(current, ++revision, std::nullopt) || !written(revision)) {
      state.SkipWithError("autosave failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    const format::AutosaveWorker* w = manager.worker(current->id);
    bytes = bytes_written_since(w->bundle_folder(), w->info_file(), since);
    manifest = w->status().last_stats->manifest_length;
  }
  state.counters["bytes_written"] = static_cast<double>(bytes);
  state.counters["manifest_bytes"] = static_cast<double>(manifest);
  state.counters["over_manifest"] = manifest ? double(bytes) / double(manifest) : 0.0;
  (void)manager.discard_recovery(current->id);
}
BENCHMARK(BM_BigAutosaveOneTileEdit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Handing a snapshot to the document's worker: the caller's cost of an autosave request.
void BM_ScheduleAutosave(benchmark::State& state) {
  format::AutosaveManager manager(work_folder() / "Schedule", "bench");
  const auto d = std::make_shared<const doc::Document>(photo_document());
  uint64_t revision = 0;
  for (auto _ : state)
    if (!manager.schedule_autosave(d, ++revision, std::nullopt)) state.SkipWithError("schedule failed");
  (void)manager.discard_recovery(d->id);
}
BENCHMARK(BM_ScheduleAutosave)->Unit(benchmark::kMicrosecond);

// The large bundle opened: every tile read, decompressed and checked on the pool of 1 or 16 threads.
// The document is let go first so that only the opened one is held. The peer's stream is one zstd
// frame, which decodes on one thread only: the one-thread row is the pair.
void BM_BigOpen(benchmark::State& state) {
  if (!fs::exists(big_bundle())) {
    format::StoreCache cache;
    if (!format::save_bundle_file(cache, *big_document(), big_bundle())) state.SkipWithError("save failed");
  }
  big_document_slot().reset();
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) {
    qv::bench::reset_peak_rss();
    const int64_t before = qv::bench::current_rss_kib();
    auto d = format::open_bundle_file(big_bundle());
    if (!d) state.SkipWithError(d.error().text().c_str());
    state.counters["peak_added_MiB"] = static_cast<double>(rss_added_mib(before));
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_raw_bytes()));
}
BENCHMARK(BM_BigOpen)->Arg(1)->Arg(16)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Peer: the zstd stream of the same tiles decoded on one thread, BLAKE3 over every decoded tile.
void BM_Peer_BigZstdDecodeBlake3(benchmark::State& state) {
  if (!fs::exists(big_peer_zst())) {
    state.SkipWithError("run BM_Peer_BigZstd16 first");
    return;
  }
  std::vector<uint8_t> in(8 << 20), tile(kTileBytes);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    const int fd = ::open(big_peer_zst().c_str(), O_RDONLY);
    ZSTD_DCtx* dc = ZSTD_createDCtx();
    size_t filled = 0;
    uint8_t digest[BLAKE3_OUT_LEN];
    for (;;) {
      const ssize_t n = ::read(fd, in.data(), in.size());
      if (n <= 0) break;
      ZSTD_inBuffer ib{in.data(), static_cast<size_t>(n), 0};
      while (ib.pos < ib.size) {
        ZSTD_outBuffer ob{tile.data(), tile.size(), filled};
        if (ZSTD_isError(ZSTD_decompressStream(dc, &ob, &ib))) std::abort();
        filled = ob.pos;
        if (filled == tile.size()) {
          blake3_hasher h;
          blake3_hasher_init(&h);
          blake3_hasher_update(&h, tile.data(), tile.size());
          blake3_hasher_finalize(&h, digest, BLAKE3_OUT_LEN);
          benchmark::DoNotOptimize(digest);
          filled = 0;
        }
      }
    }
    ZSTD_freeDCtx(dc);
    ::close(fd);
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_raw_bytes()));
}
BENCHMARK(BM_Peer_BigZstdDecodeBlake3)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  fs::remove_all(work_folder(), ec);
  return 0;
}
