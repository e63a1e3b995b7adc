// The document tab strip of the framed themes, drawn into a row of the current window: a tab for each
// open document (its name, a star while it has unsaved changes, its mode and depth, a close cross) and
// one for each file being opened (its name, how far the open has come, a cancel cross). Tabs that do not
// fit the row are offered in a menu at its end. The strip keeps nothing of its own: its clicks only fill
// the requests, which the canvas area applies once drawing is over (`apply_tab_outcome`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/canvas/view/central.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// Which of the tabs of the given widths a row `available` points wide shows, with `gap` points between
// neighbours: all of them when they fit. Otherwise the row keeps room for the menu button (`button`
// points wide, after a gap) at its end, shows tab `keep` (the current one) whatever its width, and the
// others in order until the first that does not fit; the rest are hidden, in order.
struct DocumentTabFit {
  std::vector<size_t> shown, hidden;
  friend bool operator==(const DocumentTabFit&, const DocumentTabFit&) = default;
};
DocumentTabFit fit_document_tabs(std::span<const float> widths, std::optional<size_t> keep, float available,
                                 float gap, float button);
// The same into `fit`, whose lists are emptied first and keep their storage.
void fit_document_tabs(std::span<const float> widths, std::optional<size_t> keep, float available, float gap,
                       float button, DocumentTabFit& fit);

// Where the strip marks its tabs in `AppState::widget_rects`: "qv-doctab-{index}" and
// "qv-doctab-x-{index}" for a document's tab and its cross, "qv-doctab-job-{job}" and
// "qv-doctab-jobx-{job}" for an open's, "qv-doctab-more" for the menu button.
inline constexpr std::string_view kDocumentTabRectPrefix = "qv-doctab-";

// Draws the strip at the cursor of the current window: one row 26 points high, as wide as the space
// left. `active` is the active document (its tab is current unless an open's tab is selected),
// `selected_job` the open whose tab is selected, `opening` the files being opened in the order they
// were asked for; `palette` gives every colour the strip paints.
void document_tab_strip(AppState& state, std::optional<size_t> active, std::optional<uint64_t> selected_job,
                        std::span<const OpeningEntry> opening, const ThemePalette& palette,
                        TabStripOutcome& requests);

}  // namespace qv::ui
