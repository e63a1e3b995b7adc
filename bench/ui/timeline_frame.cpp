// - BM_TimelineFrame: one headless frame of the whole interface (logic and draw passes, the toolkit's own
//   work, no renderer) with the Timeline window shown over a document with a 300-frame timeline, idle
//   (arg 0) or playing at 30 fps through a view-step "timeline.setFrame" (arg 1, a frame every other
//   display frame), against the same frame without the window (arg -1); its time and allocations.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>

#include "commands/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "support/alloc_count.hpp"
#include "support/headless_frames.hpp"
#include "ui/shell/imgui_ui.hpp"

using namespace qv;

namespace {

// The frame command as the window sends it during playback, committed as a view step.
engine::CommandResult set_frame(engine::Engine& e, const nlohmann::json& p) {
  const uint64_t frame = p.value("frame", uint64_t{0});
  return engine::commit_view_edit(e, [&](doc::Document& d) -> engine::EditOutcome {
    d.timeline->current = std::min(frame, std::max<uint64_t>(d.timeline->duration, 1) - 1);
    return engine::edit_result("Set Frame");
  });
}

void BM_TimelineFrame(benchmark::State& st) {
  const int64_t mode = st.range(0);
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  engine::CommandSpec s;
  s.id = "timeline.setFrame";
  s.run = set_frame;
  s.available = engine::always_available;
  specs.push_back(s);
  auto state = ui::new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), ui::PlatformServices{});
  state->background_jobs = false;
  (void)engine::execute_command(state->engine, "file.new", {{"width", 1920}, {"height", 1080}}, false);
  engine::DocumentSlot& slot = *engine::active_slot(state->engine);
  doc::Document d = *slot.document;
  d.timeline = doc::Timeline{30.0f, 300, 0, 0, 300};
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  state->ui.timeline_visible = mode >= 0;
  state->ui.timeline_playing = mode == 1;
  bench::time_headless_frames(st, *state, bench::t_allocs);
  st.counters["history"] = static_cast<double>(engine::active_slot(state->engine)->history.undo.size());
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_TimelineFrame)->Arg(-1)->Arg(0)->Arg(1)->ArgName("timeline")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
