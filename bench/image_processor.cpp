// Image Processor over a folder of 100 JPEGs (1600 x 1200, made by our own writer in the set-up) into
// JPEG at quality 8 of 12, through the dispatcher as a control request runs it (one file after another,
// each opened as a document in a throw-away engine), beside the codecs alone doing the same files:
// read, decode, encode at the same encoder quality, write atomically.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/image/codec.hpp"
#include "commands/catalogue.hpp"
#include "edit/file_helpers.hpp"
#include "edit/file_services.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr uint32_t kW = 1600, kH = 1200;
constexpr int kFiles = 100;
constexpr double kQuality = 8;

struct Folders {
  fs::path root, input, output;
  std::vector<std::string> files;
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Each file a different smooth picture with fine detail, so the encoder has real work.
const Folders& folders() {
  static const Folders f = [] {
    Folders out;
    out.root = fs::temp_directory_path() / ("qv_bench_image_processor_" + std::to_string(getpid()));
    out.input = out.root / "in";
    out.output = out.root / "out";
    fs::create_directories(out.input);
    fs::create_directories(out.output);
    for (int i = 0; i < kFiles; ++i) {
      std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
      for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
          uint8_t* p = rgb.data() + 3 * (size_t(y) * kW + x);
          p[0] = uint8_t((x + 3 * i) * 255 / kW);
          p[1] = uint8_t((y + 5 * i) * 255 / kH % 256);
          p[2] = uint8_t(127.5 + 127.5 * std::sin(double(x * (i + 1) + y) * 0.01));
        }
      auto image = codecs::new_decoded_image(kW, kH, codecs::ImageColorType::Rgb, codecs::ImageSampleType::U8,
                                             std::move(rgb));
      codecs::EncodeOptions options;
      options.quality = 92;
      auto bytes = codecs::encode_image(*image, codecs::ImageFormat::Jpeg, options);
      const fs::path path = out.input / ("photo" + std::to_string(i) + ".jpg");
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
      out.files.push_back(path.string());
    }
    return out;
  }();
  return f;
}

void BM_ImageProcessor100Jpegs(benchmark::State& state) {
  const Folders& f = folders();
  engine::Engine e = commands::new_full_engine();
  const nlohmann::json params{
      {"input", f.input.string()}, {"output", f.output.string()}, {"format", "jpg"}, {"quality", kQuality}};
  for (auto _ : state) {
    auto r = engine::execute_command(e, "file.scripts.imageProcessor", params, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_ImageProcessor100Jpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CodecsAlone100Jpegs(benchmark::State& state) {
  const Folders& f = folders();
  codecs::EncodeOptions options;
  options.quality = edit::encoder_quality(kQuality);
  for (auto _ : state) {
    for (const std::string& input : f.files) {
      auto bytes = edit::read_file_bytes(input);
      auto image = bytes ? codecs::decode_image_bytes(*bytes) : codecs::CodecResult<codecs::DecodedImage>{};
      if (!bytes || !image) {
        state.SkipWithError("cannot read an input");
        return;
      }
      auto out = codecs::encode_image(*image, codecs::ImageFormat::Jpeg, options);
      const std::string path = (f.output / fs::path(input).filename()).string();
      if (!out || !edit::save_bytes_atomic(path, *out)) {
        state.SkipWithError("cannot write an output");
        return;
      }
    }
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_CodecsAlone100Jpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
