// A survey of the catalogue: every command that changes the document and is available on a 16000 x 16000
// RGB 8-bit document with an elliptical selection, run once with its default parameters, each on a fresh
// engine holding the same document (its tiles shared). The benchmark's time is what the engine's thread
// was held: the command's own run, up to the reply, which for a command that starts a job is the start
// only; a job is then cancelled. The counters say whether it became a job and whether it failed (with
// its defaults, many commands refuse: those rows say so, with the time their refusal took).
//
// A row over 0.5 s holds every other control client that long. Run a part with --benchmark_filter
// (for example 'select\.|layer\.matting') and --benchmark_out for a table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "raster/surface.hpp"
#include "support/big_layers.hpp"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSide = 16000;

// Families whose commands never work over the canvas (files, windows, the view, preferences, help,
// scripting, printing) or that are answered by the interface.
constexpr std::string_view kSkipped[] = {"file.", "window.", "view.", "help.", "prefs.", "app.", "ui.",
                                         "automate.", "print.", "edit.undo", "edit.redo", "edit.history",
                                         "document.", "session.", "plugin.", "presets.", "actions."};

// The document every row starts from, made once: one layer whose every tile holds its own bytes and an
// ellipse selected over the middle.
const doc::Document& pristine() {
  static const std::unique_ptr<doc::Document> document = [] {
    auto d = std::make_unique<doc::Document>(
        doc::new_document("survey", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8));
    d->layers.push_back(bench::full_layer(kSide, 0));
    engine::Engine e = commands::new_full_engine();
    engine::add_document(e, *d);
    const nlohmann::json ellipse{{"x", kSide / 8},           {"y", kSide / 8},    {"width", kSide * 3 / 4},
                                 {"height", kSide * 3 / 4}, {"ellipse", true}};
    if (auto r = engine::execute_command_and_wait(e, "select.rect", ellipse); r) *d = *e.slots[0].document;
    return d;
  }();
  return *document;
}

void run_once(benchmark::State& state, const engine::CommandSpec& spec) {
  const std::string& id = spec.id;
  for (auto _ : state) {
    engine::Engine e = commands::new_full_engine();
    engine::add_document(e, pristine());
    if (spec.available)
      if (const engine::Availability why = spec.available(e)) {
        state.SkipWithError(("unavailable: " + why->substr(0, 80)).c_str());
        break;
      }
    const auto start = Clock::now();
    engine::CommandResult r = engine::execute_command(e, id, nlohmann::json::object(), true);
    const auto replied = Clock::now();
    const engine::StartedJob* job = engine::started_job(r);
    const bool as_job = job != nullptr;
    // What a job does after the reply holds nobody: it is cancelled, and the next row starts when its
    // worker has stopped.
    if (job) {
      (void)engine::finish_job(e, job->id);
      while (!e.jobs.retired_workers.empty()) {
        (void)engine::pump_jobs(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(replied - start).count());
    state.counters["job"] = as_job ? 1 : 0;
    state.counters["failed"] = r ? 0 : 1;
    if (!r) state.SetLabel(r.error().text().substr(0, 80));
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const engine::Engine probe = commands::new_full_engine();
  for (const engine::CommandSpec& spec : probe.catalogue->commands) {
    if (!spec.changes_document || !spec.run) continue;
    bool skipped = false;
    for (std::string_view prefix : kSkipped) skipped = skipped || std::string_view(spec.id).starts_with(prefix);
    if (skipped) continue;
    benchmark::RegisterBenchmark(spec.id.c_str(), run_once, std::cref(spec))
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
