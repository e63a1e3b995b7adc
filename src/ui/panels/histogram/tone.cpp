#include "ui/panels/histogram/tone.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"

#include <imgui.h>
#include <cstdio>

namespace qv::ui {

namespace {

ImU32 straight(Rgba8 c) { return toolkit_colour(c); }

// How often a frame looks whether a running count has finished.
constexpr double kCountPollMs = 30;

// A finished count becomes the panel's histogram.
void take_finished_count(HistogramCache& c) {
  if (!c.job || !c.job->done.load(std::memory_order_acquire)) return;
  c.histogram = c.job->result;
  c.document = c.job->document;
  c.revision = c.job->revision;
  c.job.reset();
}

// The count of `document` at `revision`. The panel summarises a picture that the canvas already shows,
// so the count runs on a thread of its own over the immutable snapshot, and the frames go on drawing
// the last count meanwhile (a poster-sized page takes longer to reduce than a frame lasts). Without
// background work, or without a thread to be had, it is counted in the frame.
void start_count(AppState& state, HistogramCache& c, std::shared_ptr<const doc::Document> document, uint64_t revision) {
  const auto in_frame = [&] {
    c.histogram = std::make_shared<const Histogram>(
        compute_histogram(*document, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb));
    c.document = document->id;
    c.revision = revision;
  };
  if (!state.background_jobs) return in_frame();
  auto job = std::make_shared<HistogramJob>();
  job->document = document->id;
  job->revision = revision;
  try {
    c.worker = std::async(std::launch::async, [job, document] {
      job->result = std::make_shared<const Histogram>(
          compute_histogram(*document, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb));
      job->done.store(true, std::memory_order_release);
    });
    c.job = std::move(job);
  } catch (const std::system_error&) {
    in_frame();
  }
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
  const double now = ui_clock_ms();
  if (current) {
    c.revision = slot->revision;
  } else if (c.job) {
    requests.repaint_within(kCountPollMs);  // the running count is taken in a later frame
  } else if (c.histogram && c.document == d.id && now - c.counted_ms < 250) {
    requests.repaint_within(260);  // keep the last one while edits come quickly
  } else {
    start_count(state, c, slot->document, slot->revision);
    c.counted_ms = now;
    if (c.job) requests.repaint_within(kCountPollMs);
  }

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
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const RectF graph{at.x, at.y, at.x + width, at.y + 100};
  ImGui::Dummy(ImVec2(width, 100));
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
