// Image Processor over a folder of 100 JPEGs (1600 x 1200, made by our own writer in the set-up) into
// JPEG at quality 8 of 12, through the dispatcher as a control request runs it (each file opened as a
// document in a throw-away engine), beside the codecs alone doing the same files the same way: read,
// decode, encode at the same encoder quality, write atomically, on one thread and on the pool.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/image/codec.hpp"
#include "commands/catalogue.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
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

// Both rows take the thread count as their argument (1: one file after another, on one thread; 0: the
// pool's default), so the peer always runs the way Image Processor does; both report the CPU time of
// all the process's threads beside the wall time.
std::optional<tbb::global_control> threads_of(const benchmark::State& state) {
  std::optional<tbb::global_control> threads;
  if (state.range(0) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0)));
  return threads;
}

void BM_ImageProcessor100Jpegs(benchmark::State& state) {
  const Folders& f = folders();
  const auto threads = threads_of(state);
  engine::Engine e = commands::new_full_engine();
  const nlohmann::json params{
      {"input", f.input.string()}, {"output", f.output.string()}, {"format", "jpg"}, {"quality", kQuality}};
  for (auto _ : state) {
    auto r = engine::execute_command(e, "file.scripts.imageProcessor", params, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_ImageProcessor100Jpegs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);

// The codecs alone in the shape Image Processor runs in: files taken in order, each read, decoded and
// encoded at the same encoder quality while others are (one file in flight per thread of the pool),
// and written atomically in order.
void BM_CodecsAlone100Jpegs(benchmark::State& state) {
  const Folders& f = folders();
  const auto threads = threads_of(state);
  codecs::EncodeOptions options;
  options.quality = edit::encoder_quality(kQuality);
  struct Item {
    size_t index = 0;
    std::optional<std::vector<uint8_t>> encoded;
  };
  for (auto _ : state) {
    size_t next = 0;
    bool failed = false;
    tbb::parallel_pipeline(
        static_cast<size_t>(tbb::this_task_arena::max_concurrency()),
        tbb::make_filter<void, std::shared_ptr<Item>>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& fc) -> std::shared_ptr<Item> {
              if (next == f.files.size()) {
                fc.stop();
                return nullptr;
              }
              auto item = std::make_shared<Item>();
              item->index = next++;
              return item;
            }) &
            tbb::make_filter<std::shared_ptr<Item>, std::shared_ptr<Item>>(
                tbb::filter_mode::parallel,
                [&](std::shared_ptr<Item> item) {
                  auto bytes = edit::read_file_bytes(f.files[item->index]);
                  auto image = bytes ? codecs::decode_image_bytes(*bytes) : codecs::CodecResult<codecs::DecodedImage>{};
                  if (!bytes || !image) return item;
                  auto out = codecs::encode_image(*image, codecs::ImageFormat::Jpeg, options);
                  if (out) item->encoded = std::move(*out);
                  return item;
                }) &
            tbb::make_filter<std::shared_ptr<Item>, void>(tbb::filter_mode::serial_in_order,
                                                          [&](std::shared_ptr<Item> item) {
                                                            const std::string path =
                                                                (f.output / fs::path(f.files[item->index]).filename())
                                                                    .string();
                                                            failed = failed || !item->encoded ||
                                                                     !edit::save_bytes_atomic(path, *item->encoded);
                                                          }));
    if (failed) {
      state.SkipWithError("cannot read or write a file");
      return;
    }
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_CodecsAlone100Jpegs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
