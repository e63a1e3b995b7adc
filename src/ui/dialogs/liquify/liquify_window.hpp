// The Liquify window over the whole main window while a session is open: a title bar with the layer and
// the zoom, the tool column, the canvas view (the preview through the mesh, the freeze mask, the
// backdrop, the warped grid and the brush circle), and the options column with OK and Cancel. Pointer
// input on the canvas becomes stroke events, applied after the window is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gpu/gl/texture.hpp"
#include "ui/state/session_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The window's textures: the session's pictures on the graphics context, let go with the session.
// They live beside the window rather than in the session, so a session made or ended on a control
// request's thread never frees a texture outside the context's thread.
struct LiquifyTextures {
  gpu::gl::TextureHandle proxy, mask, backdrop;
  uint64_t backdrop_layer = 0;
};

// On the context's thread: uploads what the session re-rendered since the last call (the whole
// preview into a new texture when its size changed, else only the dirty rectangle) and the freeze
// mask, one texel per node (whole when it was reset or its size changed, else only the nodes the dabs
// changed); clears the session's marks.
void sync_liquify_textures(LiquifySession& session, LiquifyTextures& textures);

// Draws the window for the open session (nothing without one) and ends it on OK or Cancel. Its
// textures ("liquify-proxy", "liquify-mask", "liquify-backdrop") are let go once no session is open.
void liquify_window(AppState& state);

// "Liquify ({layer}, {zoom}%)": the zoom as a whole percentage, 100 while the view is not fitted yet.
std::string liquify_title(const LiquifySession& session);

// The zoom that fits `region_w` × `region_h` document pixels into a canvas of `canvas_w` × `canvas_h`
// points with 20 points of margin on each side, within 0.01 … 4.
float liquify_fit_zoom(float canvas_w, float canvas_h, double region_w, double region_h);

// The options column: brush, reconstruct, mask and view options and the status line. It edits the
// session in place; nothing goes to the engine before OK.
void liquify_options_panel(LiquifySession& session, Rgba8 status_colour);

}  // namespace qv::ui
