// The Magnetic Lasso on the canvas. A click (or the start of a drag) places the first anchor on the
// nearest edge; as the pointer moves, the live segment runs from the last anchor along the strongest
// edges to it (the edge search is algo/scissors.hpp, over a grey map of the document made once when
// the outline starts). Segments are fixed by a click, or by themselves once long enough for the
// Frequency option. A double click, a click on the first anchor, or Enter closes the outline and sends
// it as one "select.lasso" command (one undo step); Escape drops it; Backspace or Delete takes back the
// last fixed segment. Nothing reaches the document before the outline is closed.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;

// The longer side of the grey map the edge search runs on; a larger document is reduced by a whole
// factor to fit.
inline constexpr uint64_t kMagneticMapSide = 4096;

// An outline holds at most this many points: a fix past it adds nothing (and says so when the
// Frequency placed it); a closed outline of this many still rasterises quickly.
inline constexpr size_t kMaxMagneticOutlinePoints = 1'000'000;

// The grey map of a document and its reduction factor (document pixels per map pixel): the luma of the
// composite over white, each map pixel the mean of the document pixels it covers. Composited in bands,
// so a large canvas never needs a whole-canvas buffer; a canvas whose map would not fit in memory is
// refused with the user's message.
struct MagneticGrayMap {
  std::shared_ptr<const algo::LumaImage> image;
  float scale = 1;
};
base::expected<MagneticGrayMap, std::string> magnetic_gray_map(const doc::Document& document);

// The pointer events of the canvas with the Magnetic Lasso (document pixels): a press starts an
// outline, or with one in progress fixes the live segment (closing the outline on its first anchor
// when it has more than two points); a drag moves the live segment; a release does nothing more.
// False for the other tools.
bool magnetic_lasso_pointer(AppState& state, const CanvasPointerEvent& event, const PointerModifiers& mods);
// The pointer over the canvas without a button, once a frame while an outline is in progress: the
// live segment follows it. A position that is no number, or far outside any document, is ignored.
void magnetic_lasso_move(AppState& state, double x, double y, bool alt);
// A double click closes the outline in progress; false (nothing done) when there is none.
bool magnetic_lasso_double_click(AppState& state);
// The keys of an outline in progress, each press taken: Enter closes it, Escape drops it, Backspace or
// Delete takes back the last fixed segment. False when no outline is in progress (the keys stay).
bool magnetic_lasso_keys(AppState& state, std::vector<KeyEvent>& keys);
// Closes the outline back to its start along the edges and sends it as "select.lasso"; the outline
// ends either way (with two points or fewer nothing is sent, and the status says why).
void magnetic_lasso_commit(AppState& state);
// Makes the live segment's points up to index `upto` (all of them when not `explicit_end`) fixed, its
// last point a new anchor. Nothing happens with fewer than two live points or a count of 0.
void magnetic_lasso_fix_segment(MagneticLassoSession& lasso, bool explicit_end, size_t upto);
// Takes back the last fixed segment; with only the first anchor left the outline is dropped and the
// status says so.
void magnetic_lasso_remove_anchor(AppState& state);
// Once a frame: an outline whose document is no longer the active one is dropped without sending
// anything, and so is one still left when the tool is no longer the Magnetic Lasso (a tool change closes
// the outline into the selection first, `apply_session_for_tool_change`).
void end_magnetic_lasso_off_tool(AppState& state);

// The outline as the control port's inspection shows it: null while none is drawn, else {"anchors":
// [[x, y]…], "points": n, "live": [[x, y]…]} in document pixels (map pixel centres).
nlohmann::json magnetic_lasso_json(const AppState& state);

// The outline in progress in screen points: the fixed points and the live segment as a dark line under
// a white one, each anchor a white square outlined in black; and the width ring round the pointer while
// the tool is in hand.
void magnetic_lasso_overlay(const AppState& state, const CanvasMapping& map, OverlayShapes& out);

}  // namespace qv::ui
