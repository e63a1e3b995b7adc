// Tonal histograms: counted on a small composite of a copy of the document (never the full image) and
// kept, so that an unchanged document is not recounted every frame. The Histogram panel and the
// adjustment editors of both the Properties panel and the adjustment dialogs show them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "doc/document.hpp"
#include "ui/state/adjust_editor_context.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/histogram.hpp"

namespace qv::ui {

// ((scope + 1) << 60) ^ (layer × 0x9E3779B97F4A7C15) ^ (space << 56).
uint64_t histogram_key(HistogramScope scope, doc::LayerId layer, HistogramSpace space);
// The longer edge of the composite that is counted.
inline constexpr uint32_t kHistogramPreviewEdge = 384;

Histogram compute_histogram(const doc::Document& document, HistogramScope scope, doc::LayerId layer,
                            HistogramSpace space);

// Whether a cached histogram of revision `cached` still holds for the slot at `revision`: the same, or
// the next one when that changed no pixels (its change region is present and empty).
bool histogram_still_current(uint64_t cached, uint64_t revision, const std::optional<geom::Rect>& dirty);

struct HistogramStats {
  double mean = 0, std_dev = 0;
  uint32_t median = 0;
  uint64_t count = 0;
};
// Nothing when no pixel was counted.
std::optional<HistogramStats> histogram_stats(std::span<const uint32_t, 256> counts);
// ⌈log2(max(1, longer edge ÷ 384))⌉ + 1.
uint32_t histogram_cache_level(uint32_t width, uint32_t height);

// The adjustment dialogs' histogram of the active document, counted again only when the request or the
// document changed; one without count lists when no document is active.
std::shared_ptr<const Histogram> cached_histogram(AppState& state, HistogramScope scope, doc::LayerId layer,
                                                  HistogramSpace space);
// The same, kept in `cache`.
std::shared_ptr<const Histogram> cached_histogram(AppState& state, HistogramCache& cache, HistogramScope scope,
                                                  doc::LayerId layer, HistogramSpace space);
// The same of the document in `slot`, active or not (a dialog's own document while another tab is shown).
std::shared_ptr<const Histogram> cached_histogram(HistogramCache& cache, const engine::DocumentSlot& slot,
                                                  HistogramScope scope, doc::LayerId layer, HistogramSpace space);

// The channel set an adjustment's parameters are written for: CMYK when they hold "cyan" or "black",
// else Lab when they hold "a", else RGB.
HistogramSpace histogram_space_of_params(const nlohmann::json& params);

// What an adjustment editor of `kind` over `document` is lent: editor `id`, whether the document has
// one colour channel, the engine's colours, and for the kinds that show one (Levels, Curves,
// Threshold) the histogram of `scope` and `layer` of that document (whichever is active) kept in
// `cache`: in the channel set of `params` when
// given (an adjustment layer's stored parameters say which channels they address), else in the
// document's colour space.
AdjustEditorContext adjust_editor_context(AppState& state, HistogramCache& cache, const doc::Document& document,
                                          std::string_view kind, uint64_t id, HistogramScope scope,
                                          doc::LayerId layer, const nlohmann::json* params = nullptr);

}  // namespace qv::ui
