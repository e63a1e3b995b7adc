#include "ui/toolkit/job_progress.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.hpp"

namespace qv::ui {

std::optional<RectF> job_progress_fill(RectF r, bool determinate, float progress, double time_s) {
  const float w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (determinate) {
    const float p = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    const float right = r.x0 + std::max(p * w, h);
    if (!(right > r.x0)) return std::nullopt;
    return RectF{r.x0, r.y0, right, r.y1};
  }
  const float t = static_cast<float>(time_s) * 0.8f;
  const float f = std::isfinite(t) ? t - std::floor(t) : 0.0f;
  const float start = r.x0 - 0.3f * w + f * 1.3f * w;
  const float a = std::max(start, r.x0), b = std::min(start + 0.3f * w, r.x1);
  if (!(b > a)) return std::nullopt;
  return RectF{a, r.y0, b, r.y1};
}

float job_progress_radius(RectF r) {
  const float half = std::round((r.y1 - r.y0) * 0.5f);
  return std::isfinite(half) ? std::clamp(half, 0.0f, 255.0f) : 0.0f;
}

void job_progress_bar(RectF r, bool determinate, float progress, const ThemePalette& p) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float radius = job_progress_radius(r);
  dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(p.control_fill), radius);
  dl->AddRect(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f), toolkit_colour(p.control_border), radius);
  if (const auto fill = job_progress_fill(r, determinate, progress, ImGui::GetTime()))
    dl->AddRectFilled(ImVec2(fill->x0, fill->y0), ImVec2(fill->x1, fill->y1), toolkit_colour(p.accent), radius);
}

std::string job_percent_text(float progress) {
  if (!(progress > 0)) return {};
  return fmt::format("{:.0f}%", std::round(static_cast<double>(std::min(progress, 1.0f)) * 100.0));
}

std::string job_bar_label(std::string_view label, size_t others) {
  if (others == 0) return std::string(label);
  return fmt::format("{} (+{})", label, others);
}

}  // namespace qv::ui
