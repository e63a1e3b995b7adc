#include "ui/canvas/view/central.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

constexpr std::array<const char*, 8> kModeNames{"Bitmap", "Gray", "Indexed", "RGB", "CMYK", "Lab", "Multichannel", "Duotone"};

const char* mode_name(raster::ColorMode m) {
  const auto i = static_cast<size_t>(m);
  return i < kModeNames.size() ? kModeNames[i] : "RGB";
}

int bits_of(raster::SampleType t) {
  switch (t) {
    case raster::SampleType::U8: return 8;
    case raster::SampleType::U16: return 16;
    case raster::SampleType::F32: return 32;
  }
  return 8;
}

}  // namespace

namespace {

// The shown name borrowed from the slot: the tab strip writes it on every frame.
std::string_view shown_name_view(const engine::DocumentSlot& slot) {
  if (slot.path) {
    // Separators are ASCII, so the byte scan cannot stop inside a character.
    const std::string_view path = *slot.path;
    const size_t sep = path.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (!name.empty()) return name;
  }
  return slot.document->name;
}

}  // namespace

std::string document_shown_name(const engine::DocumentSlot& slot) {
  return std::string(shown_name_view(slot));
}

std::string document_tab_label(const AppState& state, size_t index) {
  std::string out;
  append_document_tab_label(out, state, index);
  return out;
}

void append_document_tab_label(std::string& out, const AppState& state, size_t index) {
  const engine::DocumentSlot& slot = state.engine.slots.at(index);
  const doc::Document& d = *slot.document;
  const double z = index < state.views.size() ? static_cast<double>(state.views[index].zoom) * 100.0 : 100.0;
  const double whole = std::round(z);
  const doc::Layer* layer = slot.active_layer_id ? doc::find_layer(d, *slot.active_layer_id) : nullptr;
  if (layer && doc::is_background_layer(d.layers, *layer)) layer = nullptr;
  const bool active = state.engine.active_document == index;
  const bool mask_target = slot.channel_view.mask_target.has_value() && layer && layer->mask &&
                           slot.channel_view.mask_target_layer == layer->id;
  const std::string_view mode =
      active && mask_target ? i18n::tr("Layer Mask") : std::string_view(mode_name(d.mode));
  // Written straight into `out`, which keeps its storage: the tab strip asks for every tab's label on
  // every frame.
  const auto at = std::back_inserter(out);
  fmt::format_to(at, "{} @ ", shown_name_view(slot));
  if (std::abs(z - whole) <= 0.05)
    fmt::format_to(at, "{}", static_cast<int64_t>(whole));
  else
    fmt::format_to(at, "{:.1f}", z);
  fmt::format_to(at, "% (");
  if (layer) fmt::format_to(at, "{}, ", layer->name);
  fmt::format_to(at, "{}/{}){}", mode, bits_of(d.depth), slot.modified() ? "*" : "");
}

DocumentTabText document_tab_text(const engine::DocumentSlot& slot) {
  const doc::Document& d = *slot.document;
  return {document_shown_name(slot) + (slot.modified() ? " *" : ""), fmt::format("{}/{}", mode_name(d.mode), bits_of(d.depth))};
}

std::string opening_tab_percent(float progress) {
  // Kept far inside the integer range before rounding: the engine's progress stays within 0…1.
  const double p = std::isfinite(progress) ? std::clamp(static_cast<double>(progress), -1e9, 1e9) : 0.0;
  return fmt::format("{}%", std::llround(p * 100.0));
}

std::string opening_tab_label(std::string_view name, float progress) {
  return fmt::format("{} ({} {:.0f}%)", name, i18n::tr("Opening…"), static_cast<double>(progress) * 100.0);
}

void apply_tab_outcome(AppState& state, const TabStripOutcome& o) {
  CanvasState& c = state.canvas;
  if (o.activate) {
    if (*o.activate < state.engine.slots.size()) state.engine.active_document = *o.activate;
    c.showing_job = false;
  }
  if (o.show_job) {
    c.showing_job = true;
    c.shown_job = *o.show_job;
  }
  // Finished as cancelled at once (and said so), not left to the worker noticing its flag.
  if (o.cancel_job) (void)request_job_cancel(state, *o.cancel_job);
  if (o.close) {
    auto closed = state.hooks.activate_menu(state, "file.close", {{"document", *o.close}});
    // A close the user called off says nothing; one that failed says why.
    if (!closed) show_command_failure(state, std::move(closed.error()));
  }
}

bool tab_strip_shown(const AppState& state) {
  if (!state.open_jobs.empty()) return true;
  return !state.engine.slots.empty() && state.ui.menu_choice.screen_mode == "standard" && !home_screen_shown(state);
}

void settle_shown_job(AppState& state) {
  CanvasState& c = state.canvas;
  if (!c.showing_job || state.open_jobs.contains(c.shown_job)) return;
  // The shown open has ended: the last one still opening takes its place, else the canvas returns.
  if (state.open_jobs.empty())
    c.showing_job = false;
  else
    c.shown_job = state.open_jobs.rbegin()->first;
}

std::vector<OpeningEntry> opening_job_list(const AppState& state) {
  std::vector<OpeningEntry> out;
  // Job ids grow with every job: the map's order is the order the opens were asked for.
  for (const auto& [id, file] : state.open_jobs) {
    OpeningEntry e{file.name, id, 0.0f};
    for (const engine::Job& j : state.engine.jobs.running_jobs)
      if (j.id == id && j.progress) e.progress = j.progress->progress();
    out.push_back(std::move(e));
  }
  return out;
}

bool files_opening(const AppState& state) {
  if (!state.open_jobs.empty()) return true;
  const engine::JobTable& jobs = state.engine.jobs;
  if (jobs.pending_job && jobs.pending_job->command == "file.open") return true;
  return std::ranges::any_of(jobs.running_jobs, [](const engine::Job& j) { return j.command == "file.open"; });
}

bool home_screen_shown(const AppState& state) {
  // A file being opened shows its progress, never the home screen over it.
  if (files_opening(state)) return false;
  const size_t n = state.engine.slots.size();
  return (state.engine.preferences.general.auto_show_home_screen && n == 0) ||
         (state.canvas.home_requested && n == state.canvas.home_document_count);
}

bool central_backdrop_shown(const AppState& state) {
  return !files_opening(state) && (home_screen_shown(state) || state.engine.slots.empty());
}

float home_screen_height(size_t recent_files) {
  const size_t n = std::min<size_t>(recent_files, 6);
  const float half = n == 0 ? 280.0f : (30.0f * static_cast<float>(n) + 34.0f + 560.0f) / 2.0f;
  return 2.0f * half;
}

std::vector<size_t> arranged_documents(size_t active, size_t documents, size_t rects) {
  std::vector<size_t> out;
  if (documents == 0) return out;
  for (size_t j = 0; j < std::min(rects, documents); ++j) out.push_back((active + j) % documents);
  return out;
}

DocumentWindow& add_document_window(AppState& state, size_t index) {
  DocumentWindow w;
  w.id = state.ui.next_id++;
  const auto& slots = state.engine.slots;
  w.document = index < slots.size() && slots[index].document ? slots[index].document->id : 0;
  // A document the canvas has not shown yet has no view: the window's copy fits on its first frame.
  w.view = index < state.views.size() ? state.views[index] : CanvasView{};
  state.extra_windows.push_back(w);
  return state.extra_windows.back();
}

base::expected<nlohmann::json, std::string> new_document_window(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  return nlohmann::json{{"window", add_document_window(state, *state.engine.active_document).id}};
}

std::optional<size_t> document_window_index(const AppState& state, const DocumentWindow& window) {
  const auto& slots = state.engine.slots;
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].document && slots[i].document->id == window.document) return i;
  return std::nullopt;
}

std::string document_window_title(const AppState& state, const DocumentWindow& window) {
  const auto index = document_window_index(state, window);
  const std::string name = index ? document_shown_name(state.engine.slots[*index]) : std::string();
  return fmt::format("{} \xe2\x80\x94 window {}", name, window.id);
}

void prune_document_windows(AppState& state) {
  std::erase_if(state.extra_windows, [](const DocumentWindow& w) { return !w.open; });
}

}  // namespace qv::ui
