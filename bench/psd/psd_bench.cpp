// PSD channel compression against the peers on the same plane: PackBits against libtiff's PackBits
// codec (through an in-memory TIFF with the same rows), exact inflation against zlib's uncompress, and
// level-6 deflate against zlib's compress2 at level 6 (sizes reported as counters). Then a 30-layer file:
// reading it against one copy of its bytes and, from disk, against psd-tools opening the same file in the
// same run (timed inside its interpreter, start-up and imports excluded; skipped when it is not
// installed), and decoding all its channels on 1 to 16 threads.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/os.hpp"
#include "psd/compression.hpp"
#include "psd/records.hpp"
#include "support/peak_memory.hpp"
#include "support/psd_size.hpp"
#include "support/temp_file.hpp"
#include "support/tiff_memory.hpp"

namespace {

using namespace qv::psd;

constexpr uint32_t kW = 4096, kH = 2048, kRowsPerStrip = 64;

// A photographic-looking plane: smooth gradients with flat areas and fine noise, so PackBits sees
// both runs and literals.
const std::vector<uint8_t>& plane() {
  static const std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(size_t{kW} * kH);
    uint32_t x = 1;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t c = 0; c < kW; ++c) {
        x = x * 1664525u + 1013904223u;
        const bool flat = ((c / 256) + (y / 256)) % 3 == 0;
        const double g = 127.5 + 120.0 * std::sin(c * 0.003) * std::cos(y * 0.002);
        v[size_t{y} * kW + c] = flat ? uint8_t(40) : uint8_t(g + ((x >> 28) & 3));
      }
    return v;
  }();
  return p;
}

const ChannelLayout kLayout{1, kW, kH, 8, false};

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plane().size()));
}

void BM_PackBitsDecode(benchmark::State& state) {
  const auto rle = *encode_channel_data(Compression::of(CompressionKind::Rle), plane(), kLayout);
  for (auto _ : state) {
    auto raw = decode_channel_data(Compression::of(CompressionKind::Rle), rle, kLayout);
    benchmark::DoNotOptimize(raw->data());
  }
  set_bytes(state);
}

void BM_PackBitsEncode(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    auto rle = encode_channel_data(Compression::of(CompressionKind::Rle), plane(), kLayout);
    size = rle->size();
    benchmark::DoNotOptimize(rle->data());
  }
  state.counters["bytes"] = double(size);
  set_bytes(state);
}

void write_tiff(qv::bench::Mem& mem) {
  TIFF* t = qv::bench::open_memory_tiff(mem, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  for (uint32_t s = 0; s < kH / kRowsPerStrip; ++s)
    TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(plane().data()) + size_t{s} * kRowsPerStrip * kW,
                          tmsize_t(kRowsPerStrip) * kW);
  TIFFClose(t);
}

void BM_PackBitsDecode_LibTiff(benchmark::State& state) {
  qv::bench::Mem mem;
  write_tiff(mem);
  std::vector<uint8_t> out(plane().size());
  for (auto _ : state) {
    mem.pos = 0;
    TIFF* r = qv::bench::open_memory_tiff(mem, "r");
    for (uint32_t s = 0; s < kH / kRowsPerStrip; ++s)
      TIFFReadEncodedStrip(r, s, out.data() + size_t{s} * kRowsPerStrip * kW, tmsize_t(kRowsPerStrip) * kW);
    TIFFClose(r);
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}

void BM_PackBitsEncode_LibTiff(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    qv::bench::Mem mem;
    write_tiff(mem);
    size = mem.bytes.size();
  }
  state.counters["bytes"] = double(size);
  set_bytes(state);
}

void BM_InflateExact(benchmark::State& state) {
  const auto z = deflate_zlib(plane());
  for (auto _ : state) {
    auto raw = inflate_exact(z, plane().size());
    benchmark::DoNotOptimize(raw->data());
  }
  set_bytes(state);
}

void BM_InflateExact_Zlib(benchmark::State& state) {
  const auto z = deflate_zlib(plane());
  std::vector<uint8_t> out(plane().size());
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    uncompress(out.data(), &n, z.data(), uLong(z.size()));
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}

void BM_DeflateZlib6(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    auto z = deflate_zlib(plane());
    size = z.size();
    benchmark::DoNotOptimize(z.data());
  }
  state.counters["bytes"] = double(size);
  set_bytes(state);
}

void BM_DeflateZlib6_Zlib(benchmark::State& state) {
  std::vector<uint8_t> out(compressBound(uLong(plane().size())));
  size_t size = 0;
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    compress2(out.data(), &n, plane().data(), uLong(plane().size()), 6);
    size = n;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(size);
  set_bytes(state);
}

// A file of 30 RGB layers with RLE channels, 6000 x 4000 each unless QV_BENCH_PSD_SIZE says otherwise.
// The process's peak resident size is reported beside each pass over it.
const uint32_t kLayerW = qv::bench::psd_layer_size().first, kLayerH = qv::bench::psd_layer_size().second;
constexpr uint32_t kLayers = 30;

const std::shared_ptr<const std::vector<uint8_t>>& layered_file() {
  static const auto file = [] {
    const ChannelLayout layout{1, kLayerW, kLayerH, 8, false};
    std::vector<uint8_t> raw(size_t{kLayerW} * kLayerH);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = plane()[i % plane().size()];
    const auto rle = *encode_channel_data(Compression::of(CompressionKind::Rle), raw, layout);
    PsdFile f;
    f.header.width = kLayerW;
    f.header.height = kLayerH;
    f.layer_info = LayerInfo{};
    for (uint32_t l = 0; l < kLayers; ++l) {
      LayerRecord r;
      r.rect = {0, 0, int32_t(kLayerH), int32_t(kLayerW)};
      for (int16_t id = -1; id < 3; ++id)
        r.channels.push_back({id, Compression::of(CompressionKind::Rle), PsdBytes(rle)});
      r.name = PsdBytes(std::vector<uint8_t>{'L'});
      f.layer_info->layers.push_back(std::move(r));
    }
    const ChannelLayout merged{3, kLayerW, kLayerH, 8, false};
    f.merged = {Compression::of(CompressionKind::Raw),
                PsdBytes(std::vector<uint8_t>(*decoded_size(merged), 0))};
    return std::make_shared<const std::vector<uint8_t>>(*write_psd(f));
  }();
  return file;
}

void BM_ReadPsd30Layers(benchmark::State& state) {
  const auto& file = layered_file();
  for (auto _ : state) {
    auto f = read_psd(file);
    benchmark::DoNotOptimize(f->layer_info->layers.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->size()));
  state.counters["peak_rss_mib"] = double(qv::bench::peak_rss_kib()) / 1024;
}

// The yardstick for reading: one copy of the file's bytes.
void BM_ReadPsd30Layers_Memcpy(benchmark::State& state) {
  const auto& file = layered_file();
  std::vector<uint8_t> copy(file->size());
  for (auto _ : state) {
    std::memcpy(copy.data(), file->data(), file->size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->size()));
}

const std::filesystem::path& layered_file_on_disk() {
  static const auto path = qv::bench::write_temp_file("qv_bench_psd30", *layered_file());
  return path;
}

// The file read from disk into memory and then into its model: what opening a file costs before any
// channel is decoded.
void BM_ReadPsd30LayersFromDisk(benchmark::State& state) {
  const auto& path = layered_file_on_disk();
  for (auto _ : state) {
    // The editor's own whole-file read, as an open does it.
    auto bytes = qv::base::read_regular_file(path.string(), uint64_t{1} << 40);
    if (!bytes) {
      state.SkipWithError("the benchmark file could not be read");
      return;
    }
    auto f = read_psd(std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)));
    benchmark::DoNotOptimize(f->layer_info->layers.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(layered_file()->size()));
  state.counters["peak_rss_mib"] = double(qv::bench::peak_rss_kib()) / 1024;
}

// psd-tools opening the same file (its model, channels still compressed), each open timed by the
// interpreter itself so that start-up and imports are not counted.
void BM_ReadPsd30LayersFromDisk_PsdTools(benchmark::State& state) {
  const int64_t runs = state.max_iterations;
  const std::string cmd = "/usr/bin/python3 -c 'import sys, time\nfrom psd_tools import PSDImage\n"
                          "for _ in range(int(sys.argv[2])):\n"
                          "    t = time.perf_counter(); PSDImage.open(sys.argv[1]); print(time.perf_counter() - t)' '" +
                          layered_file_on_disk().string() + "' " + std::to_string(runs) + " 2>/dev/null";
  std::vector<double> seconds;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    double t = 0;
    while (std::fscanf(p, "%lf", &t) == 1) seconds.push_back(t);
    pclose(p);
  }
  if (int64_t(seconds.size()) != runs) {
    state.SkipWithError("psd-tools not installed or failed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(seconds[i++]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(layered_file()->size()));
}

// Every channel of every layer decoded, one task per channel, on `threads` threads.
void BM_DecodeChannels30Layers(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
  const auto f = *read_psd(layered_file());
  const auto& layers = f.layer_info->layers;
  for (auto _ : state) {
    tbb::parallel_for(size_t{0}, layers.size() * 4, [&](size_t i) {
      const auto& layer = layers[i / 4];
      auto raw = decode_layer_channel(layer, layer.channels[i % 4].id, 8, false);
      benchmark::DoNotOptimize(raw->data());
    });
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kLayers * 4 * int64_t{kLayerW} * kLayerH);
  state.counters["peak_rss_mib"] = double(qv::bench::peak_rss_kib()) / 1024;
}

BENCHMARK(BM_PackBitsDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBitsDecode_LibTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBitsEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBitsEncode_LibTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateExact_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib6_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPsd30Layers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPsd30Layers_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPsd30LayersFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPsd30LayersFromDisk_PsdTools)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DecodeChannels30Layers)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
