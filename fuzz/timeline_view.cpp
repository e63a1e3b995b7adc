// The Timeline window over any timeline a document could carry (a bundle's fields are outside bytes):
// counts up to 2^64 − 1, any rate (0, negative, no number, infinite). The texts and the playback
// arithmetic stay in range, and the body draws without a click asking for anything.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz_take.hpp"
#include "ui/panels/timeline/timeline.hpp"
#include "ui/shell/imgui_ui.hpp"

using namespace qv::ui;

namespace {

using qv::fuzz::take;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImGuiContext* ctx = create_headless_context(1200, 800);
  (void)ctx;
  TimelineView v;
  v.duration = take<uint64_t>(data, size);
  v.current = take<uint64_t>(data, size);
  v.work_start = take<uint64_t>(data, size);
  v.work_end = take<uint64_t>(data, size);
  v.fps = take<float>(data, size);
  const uint8_t flags = take<uint8_t>(data, size);

  if (timeline_next_frame(v) >= std::max<uint64_t>(v.duration, 1)) __builtin_trap();
  const double interval = timeline_step_interval(v.fps);
  if (!(interval >= 0 && interval <= 1)) __builtin_trap();
  const uint64_t last = timeline_slider_max(v.duration);
  if (last > std::numeric_limits<uint64_t>::max() / 2 || (v.duration > 0 && last > v.duration - 1)) __builtin_trap();
  if (timeline_frame_label(v).empty() || timeline_time_label(v).empty() || timeline_rate_label(v.fps).empty())
    __builtin_trap();

  TimelineFrame f;
  f.has_document = (flags & 1) != 0;
  if (flags & 2) f.view = v;
  f.playing = (flags & 4) != 0;
  f.commands = {(flags & 8) != 0, (flags & 16) != 0, (flags & 32) != 0, (flags & 64) != 0, (flags & 128) != 0};
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
  timeline_panel(f);
  ImGui::End();
  ImGui::Render();
  if (f.pending || f.close_request || f.play_toggle_request) __builtin_trap();
  return 0;
}
