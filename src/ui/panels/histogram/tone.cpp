#include "ui/panels/histogram/tone.hpp"

#include <algorithm>
#include <cmath>

#include "color/color.hpp"
#include "compose/preview.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"

#include <imgui.h>
#include <cstdio>

namespace qv::ui {

uint64_t histogram_key(HistogramScope scope, doc::LayerId layer, HistogramSpace space) {
  return ((uint64_t{static_cast<uint8_t>(scope)} + 1) << 60) ^ (uint64_t{layer} * 0x9E3779B97F4A7C15ull) ^
         (uint64_t{static_cast<uint8_t>(space)} << 56);
}

namespace {

// Visible exactly the layer and the groups that hold it; true when the list holds it.
bool show_only(std::vector<doc::Layer>& layers, doc::LayerId id) {
  bool found = false;
  for (doc::Layer& l : layers) {
    bool inside = false;
    if (auto* g = std::get_if<doc::GroupContent>(&l.content)) inside = show_only(g->children, id);
    l.visible = l.id == id || inside;
    found = found || l.visible;
  }
  return found;
}

bool hide(std::vector<doc::Layer>& layers, doc::LayerId id) {
  for (doc::Layer& l : layers) {
    if (l.id == id) {
      l.visible = false;
      return true;
    }
    if (auto* g = std::get_if<doc::GroupContent>(&l.content))
      if (hide(g->children, id)) return true;
  }
  return false;
}

uint8_t level(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

Histogram compute_histogram(const doc::Document& document, HistogramScope scope, doc::LayerId layer,
                            HistogramSpace space) {
  doc::Document copy = document;
  if (scope == HistogramScope::LayerAlone)
    (void)show_only(copy.layers, layer);
  else
    (void)hide(copy.layers, layer);
  const compose::Rgba8Image image = compose::rgba_to_rgba8(compose::render_layer_preview(copy, kHistogramPreviewEdge));
  Histogram h;
  h.key = histogram_key(scope, layer, space);
  h.bins.assign(space == HistogramSpace::Rgb ? 4 : space == HistogramSpace::Cmyk ? 5 : 3, HistogramBins{});
  const uint8_t* px = image.bytes.data();
  const size_t n = image.bytes.size() / 4;
  for (size_t i = 0; i < n; ++i, px += 4) {
    if (px[3] == 0) continue;
    const uint8_t r = px[0], g = px[1], b = px[2];
    if (space == HistogramSpace::Rgb) {
      ++h.bins[1][r];
      ++h.bins[2][g];
      ++h.bins[3][b];
      ++h.bins[0][(unsigned{r} + g + b) / 3];
      continue;
    }
    const color::Rgb rgb{r / 255.0f, g / 255.0f, b / 255.0f};
    if (space == HistogramSpace::Cmyk) {
      const color::Cmyk k = color::rgb_to_cmyk(rgb);
      for (size_t c = 0; c < 4; ++c) ++h.bins[c + 1][level(1.0f - k[c])];
      ++h.bins[0][level(1.0f - (k[0] + k[1] + k[2] + k[3]) / 4.0f)];
    } else {
      const color::Lab lab = color::srgb_to_lab(rgb);
      ++h.bins[0][level(lab[0] / 100.0f)];
      ++h.bins[1][level((lab[1] + 128.0f) / 255.0f)];
      ++h.bins[2][level((lab[2] + 128.0f) / 255.0f)];
    }
  }
  return h;
}

bool histogram_still_current(uint64_t cached, uint64_t revision, const std::optional<geom::Rect>& dirty) {
  return revision == cached || (revision == cached + 1 && dirty && dirty->empty());
}

std::optional<HistogramStats> histogram_stats(std::span<const uint32_t, 256> counts) {
  HistogramStats s;
  double sum = 0;
  for (size_t i = 0; i < 256; ++i) {
    s.count += counts[i];
    sum += double(i) * counts[i];
  }
  if (s.count == 0) return std::nullopt;
  const double n = double(s.count);
  s.mean = sum / n;
  double var = 0;
  for (size_t i = 0; i < 256; ++i) var += counts[i] * (double(i) - s.mean) * (double(i) - s.mean);
  s.std_dev = std::sqrt(var / n);
  uint64_t running = 0;
  for (size_t i = 0; i < 256; ++i) {
    running += counts[i];
    if (2 * running >= s.count) {
      s.median = uint32_t(i);
      break;
    }
  }
  return s;
}

uint32_t histogram_cache_level(uint32_t width, uint32_t height) {
  const double ratio = std::max(1.0, double(std::max(width, height)) / kHistogramPreviewEdge);
  return uint32_t(std::ceil(std::log2(ratio))) + 1;
}

std::shared_ptr<const Histogram> cached_histogram(AppState& state, HistogramScope scope, doc::LayerId layer,
                                                  HistogramSpace space) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::make_shared<const Histogram>();
  HistogramCache& c = state.dialog_histogram;
  const uint64_t key = histogram_key(scope, layer, space);
  if (c.histogram && c.document == slot->document->id && c.layer == layer && c.histogram->key == key &&
      histogram_still_current(c.revision, slot->revision, slot->dirty_region)) {
    c.revision = slot->revision;
    return c.histogram;
  }
  const double t0 = ui_clock_ms();
  c.histogram = std::make_shared<const Histogram>(compute_histogram(*slot->document, scope, layer, space));
  c.document = slot->document->id;
  c.layer = layer;
  c.revision = slot->revision;
  c.counted_ms = ui_clock_ms() - t0;
  return c.histogram;
}

namespace {

ImU32 straight(Rgba8 c) { return toolkit_colour(c); }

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
  bool current = c.histogram && c.document == d.id && histogram_still_current(c.revision, slot->revision, slot->dirty_region);
  const bool was_current = current;
  const double now = ui_clock_ms();
  if (current) {
    c.revision = slot->revision;
  } else if (c.histogram && c.document == d.id && now - c.counted_ms < 250) {
    requests.repaint_within(260);  // keep the last one while edits come quickly
  } else {
    c.histogram = std::make_shared<const Histogram>(compute_histogram(d, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb));
    c.document = d.id;
    c.revision = slot->revision;
    c.counted_ms = now;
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
