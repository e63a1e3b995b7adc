#include "ui/panels/histogram/tone.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/hash.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"

#include <imgui.h>
#include <cstdio>

namespace qv::ui {

namespace {

ImU32 straight(Rgba8 c) { return toolkit_colour(c); }

// A finished count of the document and revision still asked for becomes the panel's histogram.
void take_finished_count(HistogramCache& c) {
  std::optional<OffThreadWork<HistogramCount>::Finished> done = c.work.take();
  if (!done || !done->value) return;
  c.histogram = std::move(done->value->histogram);
  c.document = done->value->document;
  c.revision = done->value->revision;
}

// The count of `document` at `revision`. The panel summarises a picture that the canvas already shows,
// so the count runs on a thread of its own over the immutable snapshot, and the frames go on drawing
// the last count meanwhile (a poster-sized page takes longer to reduce than a frame lasts); while the
// edits go on it waits for them to pause, so no count is made for a revision a newer one replaced. The
// count's end wakes the frame that takes it. Without background work, or without a thread to be had,
// it is counted in the frame.
void ask_for_count(AppState& state, HistogramCache& c, FrameRequests& requests,
                   std::shared_ptr<const doc::Document> document, uint64_t revision, double now) {
  auto count = [document, revision] {
    return HistogramCount{document->id, revision,
                          std::make_shared<const Histogram>(
                              compute_histogram(*document, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb))};
  };
  const bool shown = c.histogram && c.document == document->id;
  if (state.background_jobs) {
    const uint64_t key = base::splitmix64(document->id ^ base::splitmix64(revision));
    const WantAnswer asked = c.work.want(key, count, now, shown ? kPanelWorkPace : WorkPace{});
    note_work_due(state, asked);  // the idle loop starts it once due, without a frame
    if (!asked.no_thread) return;
  } else if (shown && now - c.counted_ms < 250) {
    requests.repaint_within(260);  // in the frame: at most every 250 ms while edits come quickly
    return;
  }
  HistogramCount made = count();
  c.histogram = std::move(made.histogram);
  c.document = made.document;
  c.revision = made.revision;
  c.counted_ms = now;
}

}  // namespace

void histogram_panel(AppState& state, FrameRequests& requests) {
  const ThemePalette& p = theme_palette();
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) {
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(straight(p.text_faint)), "%s", std::string(i18n::tr("No document")).c_str());
    return;
  }
  HistogramCache& c = state.panel_histogram;
  const doc::Document& d = *slot->document;
  take_finished_count(c);
  bool current = c.histogram && c.document == d.id && histogram_still_current(c.revision, slot->revision, slot->dirty_region);
  const bool was_current = current;
  if (current)
    c.revision = slot->revision;
  else if (!c.work.running())
    ask_for_count(state, c, requests, slot->document, slot->revision, state.work_clock());

  static constexpr std::string_view kChannelNames[] = {"rgb", "red", "green", "blue"};
  static constexpr ValueChoice kChannels[] = {{0, "RGB"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID channel_key = ImGui::GetID("histogram.channel");
  int64_t picked = std::clamp(memory->GetInt(channel_key, 0), 0, 3);
  ImGui::TextUnformatted(std::string(i18n::tr("Channel:")).c_str());
  ImGui::SameLine();
  (void)choice_combo_value("histogram-channel", picked, kChannels, 110);
  const int channel = static_cast<int>(std::clamp<int64_t>(picked, 0, 3));
  memory->SetInt(channel_key, channel);

  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const float width = std::max(1.0f, room.x);
  // The graph takes the room the group leaves under the channel row, up to its own height; the
  // readouts under it scroll.
  const float height = std::clamp(room.y, kHistogramGraphLeast, kHistogramGraphHeight);
  const RectF graph{at.x, at.y, at.x + width, at.y + height};
  ImGui::Dummy(ImVec2(width, height));
  note_widget_rect("qv-histogram-graph", graph);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(graph.x0, graph.y0), ImVec2(graph.x1, graph.y1), straight(p.control_fill));
  if (!c.histogram || c.document != d.id) {
    // The first count of this document is still running.
    paint_icon("triangle-alert", graph.x1 - 10 - 6, graph.y0 + 10 - 6, 12, p.warning);
    return;
  }
  const HistogramBins& bins = c.histogram->bins[size_t(channel)];
  const Rgba8 colour = channel == 0 ? rgb(p.compact_text ? 0xbebebe : 0x464646) : histogram_channel_color(kChannelNames[channel], p);
  paint_histogram(graph, bins, colour);
  if (!was_current) {
    // Not yet current at the start of this frame: the warning sign in the corner.
    paint_icon("triangle-alert", graph.x1 - 10 - 6, graph.y0 + 10 - 6, 12, p.warning);
  }
  if (auto stats = histogram_stats(bins)) {
    char buf[64];
    const auto row = [&](const char* label, const char* value) {
      ImGui::TextUnformatted(std::string(i18n::tr(label)).c_str());
      ImGui::SameLine(110);
      ImGui::TextUnformatted(value);
    };
    std::snprintf(buf, sizeof buf, "%.2f", stats->mean);
    row("Mean:", buf);
    std::snprintf(buf, sizeof buf, "%.2f", stats->std_dev);
    row("Std Dev:", buf);
    std::snprintf(buf, sizeof buf, "%u", stats->median);
    row("Median:", buf);
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(uint64_t{d.width} * d.height));
    row("Pixels:", buf);
    std::snprintf(buf, sizeof buf, "%u", histogram_cache_level(d.width, d.height));
    row("Cache Level:", buf);
  }
}

}  // namespace qv::ui
