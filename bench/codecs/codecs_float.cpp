// TIFF and OpenEXR round trips (encode then decode, in memory) of a 24-megapixel float RGB image
// through our entries, against libtiff and the OpenEXR library called directly with the same
// settings: Deflate level 6 in strips of about a megabyte for TIFF, ZIP over 16 lines for OpenEXR,
// the peers on one thread. Ours runs on the pool and, like for like, in an arena of one thread (the
// argument). The compressed size is reported as a counter.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>

#include "codecs/image/codec.hpp"
#include "support/tiff_memory.hpp"

namespace {
using namespace qv::codecs;

// One static image feeds the benchmarks here: float_image builds it on first use, and BM_Ours,
// BM_LibTiff and BM_LibExr encode it to bytes in memory, then decode those bytes again within the
// same timed iteration. The TIFF peer goes through the Mem buffer of the support helper, the
// OpenEXR peer through the two stream classes below, which serve a vector by position. The encoded
// size of the last iteration is kept and reported after the loop, so size can be weighed against
// time.
constexpr uint32_t kW = 6000, kH = 4000;

// Smooth float gradients with low-order noise, like a rendered or linearised photograph.
const DecodedImage& float_image() {
  // Built once, by the first benchmark that asks, before its timed loop starts.
  static const DecodedImage img = [] {
    // Three 4-byte floats make 12 bytes a pixel, 288,000,000 bytes in all.
    std::vector<uint8_t> px(size_t{kW} * kH * 12);
    auto* f = reinterpret_cast<float*>(px.data());
    uint32_t r = 99;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        // Unsigned overflow wraps by definition, and the fixed seed gives the same image on every
        // run.
        r = r * 1664525u + 1013904223u;
        // The shift keeps the top 12 bits, 0 to 4095, so n stays in [0, 0.01). All three channels
        // of a pixel get the same n.
        const float n = float(r >> 20) / 4096.0f * 0.01f;
        float* p = f + (size_t{y} * kW + x) * 3;
        p[0] = 0.5f + 0.4f * std::sin(x * 0.002f + y * 0.001f) + n;
        p[1] = 0.5f + 0.4f * std::cos(y * 0.003f) + n;
        p[2] = float(x) / kW * float(y) / kH + n;
      }
    return *new_decoded_image(kW, kH, ImageColorType::Rgb, ImageSampleType::F32, std::move(px));
  }();
  return img;
}

void BM_Ours(benchmark::State& state, ImageFormat format) {
  const auto& img = float_image();
  EncodeOptions opts;
  size_t size = 0;
  // Argument 0 becomes TBB's automatic size; 1 confines the parallel work started inside execute
  // to a single slot.
  tbb::task_arena arena(state.range(0) > 0 ? int(state.range(0)) : tbb::task_arena::automatic);
  for (auto _ : state) {
    arena.execute([&] {
      auto file = encode_image(img, format, opts);
      auto back = decode_image(format, *file, DecodeLimits{});
      if (!back || back->pixels.size() != img.pixels.size()) state.SkipWithError("round trip failed");
      size = file->size();
      benchmark::DoNotOptimize(back->pixels.data());
    });
  }
  state.counters["bytes"] = double(size);
}

// libtiff over a growing memory buffer.

void BM_LibTiff(benchmark::State& state) {
  const auto& img = float_image();
  // A row is 72,000 bytes; rounding up gives 1,071,999 / 72,000 = 14 rows, a strip of 1,008,000
  // bytes.
  const uint32_t row = kW * 12, rps = (1000000 + row - 1) / row;
  size_t size = 0;
  for (auto _ : state) {
    qv::bench::Mem mem;
    TIFF* t = qv::bench::open_memory_tiff(mem, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // This is a setting of the Deflate codec, so it has to come after the compression tag that
    // selects that codec.
    TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
    for (uint32_t s = 0, y = 0; y < kH; ++s, y += rps) {
      // 4000 rows make 285 full strips and a last one of 4000 - 3990 = 10 rows; the read loop
      // below has to cut them the same way.
      const uint32_t rows = std::min(rps, kH - y);
      TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(img.pixels.data()) + size_t{y} * row, tmsize_t(rows) * row);
    }
    // Closing writes out the directory, so the size is taken only afterwards.
    TIFFClose(t);
    size = mem.bytes.size();
    // The reader works on the same buffer and starts from its beginning.
    mem.pos = 0;
    TIFF* r = qv::bench::open_memory_tiff(mem, "r");
    std::vector<uint8_t> out(img.pixels.size());
    for (uint32_t s = 0, y = 0; y < kH; ++s, y += rps)
      TIFFReadEncodedStrip(r, s, out.data() + size_t{y} * row, tmsize_t(std::min(rps, kH - y)) * row);
    TIFFClose(r);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(size);
}

// OpenEXR seeks back to fill in its line offset table, so a write may land inside bytes already
// stored; the vector grows only when a write ends past its current size.
class OStream final : public Imf::OStream {
 public:
  OStream() : Imf::OStream("mem") {}
  void write(const char c[], int n) override {
    if (pos + size_t(n) > bytes.size()) bytes.resize(pos + size_t(n));
    std::memcpy(bytes.data() + pos, c, size_t(n));
    pos += size_t(n);
  }
  uint64_t tellp() override { return pos; }
  void seekp(uint64_t p) override { pos = p; }
  std::vector<char> bytes;
  size_t pos = 0;
};
class IStream final : public Imf::IStream {
 public:
  explicit IStream(const std::vector<char>& b) : Imf::IStream("mem"), bytes(b) {}
  bool read(char c[], int n) override {
    std::memcpy(c, bytes.data() + pos, size_t(n));
    pos += size_t(n);
    // True while bytes remain after this read, false once the last one has been taken.
    return pos < bytes.size();
  }
  uint64_t tellg() override { return pos; }
  void seekg(uint64_t p) override { pos = p; }
  // A reference, not a copy: the vector must outlive the stream.
  const std::vector<char>& bytes;
  size_t pos = 0;
};

void BM_LibExr(benchmark::State& state) {
  const auto& img = float_image();
  size_t size = 0;
  for (auto _ : state) {
    OStream os;
    {
      Imf::Header h(static_cast<int>(kW), static_cast<int>(kH));
      h.compression() = Imf::ZIP_COMPRESSION;
      Imf::FrameBuffer fb;
      const char* names[3] = {"R", "G", "B"};
      for (int c = 0; c < 3; ++c) {
        h.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
        // Interleaved layout: channel c starts 4 * c bytes in, pixels are 12 bytes apart and rows
        // 72,000. Green of pixel (2, 1) is at 4 + 24 + 72,000 = 72,028.
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, (char*)img.pixels.data() + 4 * c, 12, size_t{kW} * 12));
      }
      // Zero threads keeps compression on the calling thread. The enclosing scope destroys the
      // file before the size is read, because the destructor finishes the offset table.
      Imf::OutputFile out(os, h, 0);
      out.setFrameBuffer(fb);
      out.writePixels(int(kH));
    }
    size = os.bytes.size();
    IStream is(os.bytes);
    Imf::InputFile in(is, 0);
    std::vector<uint8_t> px(img.pixels.size());
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c)
      fb.insert(names[c], Imf::Slice(Imf::FLOAT, (char*)px.data() + 4 * c, 12, size_t{kW} * 12));
    in.setFrameBuffer(fb);
    // Both ends are inclusive, so this reads rows 0 to 3999.
    in.readPixels(0, int(kH) - 1);
    benchmark::DoNotOptimize(px.data());
  }
  state.counters["bytes"] = double(size);
}

// Argument 0: the whole pool; 1: one thread.
BENCHMARK_CAPTURE(BM_Ours, tiff_deflate_24mpx_f32, ImageFormat::Tiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LibTiff)->Name("BM_LibTiff/tiff_deflate_24mpx_f32")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, exr_zip_24mpx_f32, ImageFormat::OpenExr)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LibExr)->Name("BM_LibExr/exr_zip_24mpx_f32")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
