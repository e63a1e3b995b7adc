// Throughput of the bundle container's heavy steps on photo-like RGBA8 tiles: naming content by BLAKE3
// (against `b3sum --num-threads 1` on the same bytes), compressing entries at zstd level 1 on the pool
// (against `zstd -1 -T16`), writing them into a ZIP, and loading tiles back with their checks (against
// `zstd -d` piped into b3sum). The outside tools run in the same program so ratios come from one run;
// their times include starting the process, which is small beside 64 MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "format/bundle_source.hpp"
#include "format/bundle_store.hpp"
#include "format/content.hpp"
#include "format/document_convert.hpp"
#include "format/zip.hpp"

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

// Wall time of a shell command, or a skipped benchmark when it fails.
void time_command(benchmark::State& state, const std::string& cmd) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}

void BM_ContentHashHex(benchmark::State& state) {
  std::vector<uint8_t> all;
  for (const auto& t : photo_tiles()) all.insert(all.end(), t->data(), t->data() + t->size());
  for (auto _ : state) benchmark::DoNotOptimize(format::content_hash_hex(all));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ContentHashHex)->Unit(benchmark::kMillisecond);

void BM_ContentHashHexPerTile(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& t : photo_tiles()) benchmark::DoNotOptimize(format::content_hash_hex(t->bytes()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_ContentHashHexPerTile)->Unit(benchmark::kMillisecond);

void BM_Peer_B3sumOneThread(benchmark::State& state) {
  time_command(state, "b3sum --num-threads 1 --no-names " + (work_folder() / "tiles.raw").string() + " > /dev/null");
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
  for (auto _ : state) {
    const auto out = format::compress_entries(tasks, static_cast<size_t>(state.range(0)));
    packed = 0;
    for (const auto& e : *out) packed += e.bytes->size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
  state.counters["ratio"] = double(packed) / double(kTiles * kTileBytes);
}
BENCHMARK(BM_CompressEntries)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Peer_ZstdLevel1(benchmark::State& state) {
  time_command(state, "zstd -q -1 -T" + std::to_string(state.range(0)) + " -c " + (work_folder() / "tiles.raw").string() +
                          " > /dev/null");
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
// (flushed to the device). Against the zstd tool compressing the same bytes into a file.
void BM_SaveZipFile(benchmark::State& state) {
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
  time_command(state, "zstd -q -1 -T16 -f " + (work_folder() / "tiles.raw").string() + " -o " +
                          (work_folder() / "peer.zst").string());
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
  for (auto _ : state) {
    const auto archive = format::parse_zip(*format::file_source(file));
    format::ZipEntrySource entries(*archive);
    format::ArchiveContentSource src(entries, format::OpenLimits{});
    for (const auto& h : hashes) benchmark::DoNotOptimize(src.load_tile(h, kTileBytes));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_LoadTiles)->Unit(benchmark::kMillisecond);

// The same tiles preloaded on the pool.
void BM_PreloadTiles(benchmark::State& state) {
  const fs::path& file = tiles_zip();
  std::vector<format::ArchiveContentSource::TileRequest> requests;
  for (const auto& t : photo_tiles()) requests.push_back({format::content_hash_hex(t->bytes()), kTileBytes});
  for (auto _ : state) {
    const auto archive = format::parse_zip(*format::file_source(file));
    format::ZipEntrySource entries(*archive);
    format::ArchiveContentSource src(entries, format::OpenLimits{});
    if (!src.preload_tiles(requests)) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTiles * kTileBytes));
}
BENCHMARK(BM_PreloadTiles)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Peer_ZstdDecodeAndB3sum(benchmark::State& state) {
  static const fs::path packed = [] {
    const fs::path p = work_folder() / "tiles.raw.zst";
    if (std::system(("zstd -q -1 -f " + (work_folder() / "tiles.raw").string() + " -o " + p.string()).c_str()) != 0) return fs::path();
    return p;
  }();
  time_command(state, "zstd -q -dc " + packed.string() + " | b3sum --num-threads 1 --no-names > /dev/null");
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
// unchanged document saved again) neither happens, only the manifest and the archive are written.
void BM_SaveDocument(benchmark::State& state) {
  format::StoreCache kept;
  for (auto _ : state) {
    format::StoreCache fresh;
    format::StoreCache& cache = state.range(0) ? kept : fresh;
    if (!format::save_bundle_file(cache, photo_document(), work_folder() / "doc.qvdoc")) state.SkipWithError("save failed");
  }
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  fs::remove_all(work_folder(), ec);
  return 0;
}
