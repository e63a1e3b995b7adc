// The AI service's own cost around a model run: Select Subject on a full 1024 × 1024 request (planar
// normalisation in, min-max mask out) and a point-prompt round trip (encode, then decode against the kept
// embedding), with tiny stand-in models so that what is measured is the service and the runtime's fixed
// cost per run, not a network. Needs the runtime (scripts/install-ai-runtime.sh or VESKA_AI_DIR).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/ai_service.hpp"
#include "tiny_onnx.hpp"

using namespace qv;

namespace {

namespace fs = std::filesystem;

// A models folder holding the stand-ins, and an environment that finds them over the runtime.
struct Setup {
  fs::path dir;
  const app::AiRuntime* runtime = nullptr;
  Setup() {
    const char* ai_dir = std::getenv("VESKA_AI_DIR");
    const fs::path folder = ai_dir && *ai_dir ? fs::path(ai_dir) : fs::path(QV_AI_RUNTIME_DIR);
    if (auto loaded = app::load_ai_runtime({fs::absolute(folder).string(), std::nullopt})) runtime = *loaded;
    dir = fs::temp_directory_path() / ("qv-bench-ai-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::write_model((dir / "isnet-general-use.onnx").string(), test::tiny_isnet());
    test::write_model((dir / "mobile_sam_image_encoder.onnx").string(), test::tiny_encoder());
    test::write_model((dir / "sam_mask_decoder_multi.onnx").string(), test::tiny_decoder());
  }
  ~Setup() { fs::remove_all(dir); }
  app::AiEnvironment env() const {
    return {[r = runtime]() -> base::expected<const app::AiRuntime*, std::string> { return r; },
            [d = dir.string()](const std::string& name) {
              return app::find_ai_file({d, std::nullopt}, name);
            }};
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

std::vector<uint8_t> pattern(size_t bytes) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 37 % 251);
  return out;
}

void BM_SelectSubject(benchmark::State& state) {
  if (!setup().runtime) return state.SkipWithError("no AI runtime");
  const uint32_t side = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> rgb = pattern(size_t{side} * side * 3);
  app::AiWorkerState worker;
  const app::AiEnvironment env = setup().env();
  for (auto _ : state) {
    app::AiAnswer answer = app::handle_ai_request(worker, env, app::AiSelectSubject{rgb, 1, side});
    if (!std::holds_alternative<app::AiSubjectMask>(answer))
      return state.SkipWithError("Select Subject failed");
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rgb.size()));
}
BENCHMARK(BM_SelectSubject)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_EncodeThenDecode(benchmark::State& state) {
  if (!setup().runtime) return state.SkipWithError("no AI runtime");
  const std::vector<uint8_t> rgb = pattern(1024 * 768 * 3);
  app::AiWorkerState worker;
  const app::AiEnvironment env = setup().env();
  for (auto _ : state) {
    app::AiAnswer encoded = app::handle_ai_request(worker, env, app::AiEncode{rgb, 1, 1024, 768});
    if (!std::holds_alternative<app::AiEncoded>(encoded)) return state.SkipWithError("encode failed");
    app::AiAnswer decoded =
        app::handle_ai_request(worker, env, app::AiDecode{{{10, 20}, {30, 40}}, {1, 0}, std::nullopt, 1, 2});
    if (!std::holds_alternative<app::AiDecoded>(decoded)) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_EncodeThenDecode)->Unit(benchmark::kMillisecond);

// A click on an image already encoded: only the decoder runs.
void BM_Decode(benchmark::State& state) {
  if (!setup().runtime) return state.SkipWithError("no AI runtime");
  app::AiWorkerState worker;
  const app::AiEnvironment env = setup().env();
  app::handle_ai_request(worker, env, app::AiEncode{pattern(64 * 64 * 3), 1, 64, 64});
  for (auto _ : state) {
    app::AiAnswer decoded = app::handle_ai_request(
        worker, env, app::AiDecode{{{10, 20}}, {1}, std::vector<float>(65536, 0.5f), 1, 2});
    if (!std::holds_alternative<app::AiDecoded>(decoded)) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
