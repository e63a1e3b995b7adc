// BM_ShowVideoFrame: "timeline.nextFrame" (and back) on a document whose video layer holds 8 frames of
// side × side pixels, every tile its own bytes. Showing a frame shares the frame's tiles, so the time
// should not grow with the frame size.
#include <benchmark/benchmark.h>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/bench_surfaces.hpp"

namespace {

using namespace qv;
using nlohmann::json;

void BM_ShowVideoFrame(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  doc::Document d = doc::new_document("clip", side, side, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.clear();
  doc::Layer video = doc::new_layer("Video", bench::full_rgba8_surface(side));
  video.video = doc::VideoData{};
  for (int f = 0; f < 8; ++f) video.video->frames.push_back(bench::full_rgba8_surface(side, f));
  d.layers.push_back(std::move(video));
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, std::move(d));
  if (!engine::execute_command(e, "timeline.create", json{{"duration", 8}}, false)) state.SkipWithError("create");
  bool forward = true;
  for (auto _ : state) {
    auto r = engine::execute_command(e, forward ? "timeline.nextFrame" : "timeline.previousFrame", json::object(), false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    forward = !forward;
  }
}

BENCHMARK(BM_ShowVideoFrame)->Arg(256)->Arg(8192)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
