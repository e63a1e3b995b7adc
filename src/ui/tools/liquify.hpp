// The Liquify session: the layer being liquified, its displacement mesh, the strokes recorded so far,
// the reduced copy the tools preview on, and the tool settings remembered from one session to the
// next. Nothing here touches the document; the commit replays the strokes in one command, on a fresh
// mesh of the session's spacing, so what the preview showed is what the layer gets.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "algo/liquify_mesh.hpp"
#include "base/expected.hpp"
#include "geom/geom.hpp"
#include "ui/state/key_records.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

struct AppState;

// {"layer", "tool", "size", "strokes" (recorded, plus one while a stroke is held), "meshSize",
// "maxDisplacement", "proxy": [width, height], "dabMs", "meshLimited", "viewTool" ("hand", "zoom" or
// ""), "zoom", "viewCenter": [x, y]}; numbers that are not finite are null.
nlohmann::json liquify_session_json(const LiquifySession& session);

// The mesh is kept within these many nodes, and within this many along either side (the freeze
// mask's texture has one texel per node): a larger document gets a coarser whole-number spacing.
inline constexpr uint64_t kLiquifyMaxMeshNodes = uint64_t{1} << 21;
inline constexpr uint64_t kLiquifyMaxMeshSide = 8192;
// The longer side of the preview, in proxy pixels.
inline constexpr uint64_t kLiquifyProxySide = 1600;

// Pixels per node for a `width` × `height` document: 2, or 4 from 4,200,001 pixels on, raised to the
// smallest whole number that keeps the node count within the limits above; none when even 64 (the
// command's coarsest) does not.
std::optional<double> liquify_mesh_spacing(uint64_t width, uint64_t height);
// The spacing the document's size alone would give (2 or 4), before the node limit.
double liquify_default_spacing(uint64_t width, uint64_t height);

// A whole-image step from the options panel or the port ("reconstructAll", "freezeAll", "thawAll" or
// "invertFreeze"; any other tool is ignored): the stroke still held is closed and recorded first, then
// the step (no points, size 1, density 50, pressure 100, rate 80, `amount` for reconstructAll only,
// as given when finite) is applied to the mesh exactly as the command replays it, recorded, and the
// whole preview re-rendered.
void liquify_apply_stroke_ui(LiquifySession& session, algo::LiquifyTool tool,
                             std::optional<double> amount = std::nullopt);
// Drops the held stroke and every recorded one and rebuilds the mesh at rest, unfrozen; the whole
// preview is re-rendered.
void liquify_restore_all(LiquifySession& session);
// Finishes the held stroke, removes the last recorded one and replays the rest on a fresh mesh; with
// nothing recorded nothing changes.
void liquify_undo_stroke(LiquifySession& session);
// The mesh replayed from the recorded strokes (and the held one), the whole preview re-rendered.
void rebuild_liquify_mesh(LiquifySession& session);

// One step of stroke input in document pixels.
struct LiquifyPointerEvent {
  enum class Kind : uint8_t { Begin, Move, End };
  Kind kind = Kind::Move;
  float pressure = 1;
  double x = 0, y = 0;
};

// Begin records a new stroke from the settings (a stroke still held is finished and kept first, so the
// dabs it left in the mesh are in what the commit replays) and dabs at once unless the tool needs a
// movement; Move adds a point along the stroke; End finishes it. A position that is not finite is
// ignored; one outside the document is kept (its dabs reach only the part of the brush over the
// mesh). `now_ms` is the monotonic clock's reading.
void apply_liquify_pointer_event(LiquifySession& session, const LiquifyPointerEvent& event, double now_ms);
// The open session's, on the interface clock; nothing without one.
void apply_liquify_pointer_event(AppState& state, const LiquifyPointerEvent& event);
// The next point of the held stroke: the mesh dabbed along the segment from the last point, the
// dirty part of the preview re-rendered.
void liquify_add_point(LiquifySession& session, double x, double y, double pressure, double now_ms);

// {"tool", "size", "density", "pressure", "rate", "showMesh", "meshSize", "showMask", "showBackdrop",
// "backdropOpacity"}.
nlohmann::json liquify_settings_json(const LiquifySettings& settings);
// Reads the keys of `liquify_settings_json` that are present with the right type (numbers clamped,
// non-finite ones ignored); an unknown "tool" fails with "bad tool: …" after the other keys applied.
base::expected<void, std::string> apply_liquify_settings(LiquifySettings& settings,
                                                         const nlohmann::json& value);
// Keeps the settings for the next session under "filter.liquify" in the preferences' dialog memory.
void remember_liquify_settings(AppState& state, const LiquifySettings& settings);

// Opens Liquify over the active layer's pixels: the proxy, a mesh at rest over the whole document, the
// settings remembered from the last session. Refused with the command's availability text, "no
// document", a layer without pixels, or a document too large for the mesh; the slot keeps what it held.
base::expected<void, std::string> liquify_start(AppState& state);
// The parameters of "filter.liquify" the commit sends: {"strokes", "meshSize", "layer"}.
nlohmann::json liquify_commit_params(const LiquifySession& session);
// OK: remembers the settings and runs "filter.liquify" with the recorded strokes (the held one
// included) as one step; a session without strokes closes without a command. A refused command keeps
// the session open with its strokes and answers the engine's text; without a session "Liquify is not
// open".
base::expected<nlohmann::json, std::string> commit_liquify(AppState& state);
// Cancel: remembers the settings and closes the session; nothing is applied.
base::expected<void, std::string> cancel_liquify(AppState& state);
// The "ui" object of "filter.liquify" while the session is open: "commit", "cancel", the settings keys,
// then "undo", "restoreAll", "reconstruct", "maskAll", "maskNone", "invertMask"; answers the state,
// with "commitParams" (what OK would send) when "commitParams" is true.
base::expected<nlohmann::json, std::string> liquify_session_command(AppState& state,
                                                                    const nlohmann::json& ui);

// The session's own keys, taken out of `keys`: Cmd+Z undoes a stroke, [ and ] step the brush size, the
// tool letters W R E C S B O F D pick tools, H and Z the Hand and the Zoom. True when one was taken.
bool liquify_keys(LiquifySession& session, std::vector<KeyEvent>& keys);

// The mesh overlay in document pixels, one segment [x0, y0, x1, y1] each: the lines of the undeformed
// image every max(side) / n pixels (n 64, 40 or 24 for the small, medium and large setting), traced
// where the field shows them. Samples every quarter cell are shifted by the field into the source
// image, and on each square of four samples the crossings of each line level are joined in pairs.
std::vector<std::array<double, 4>> liquify_mesh_grid_segments(const LiquifySession& session);

// "{n} stroke(s) · field {spacing} px/node · dab {ms} ms".
std::string liquify_status_line(const LiquifySession& session);

}  // namespace qv::ui
