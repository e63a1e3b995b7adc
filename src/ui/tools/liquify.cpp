// The Liquify session: its start, the stroke input, the whole-image steps, the settings and their
// memory, the commit and the port's "ui" object.
#include "ui/tools/liquify.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>

#include "algo/warp_filter_names.hpp"
#include "base/json.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/session_layer.hpp"
#include "ui/tools/view_tool_keys.hpp"

namespace qv::ui {

namespace {

using json = nlohmann::json;
using algo::LiquifyTool;

// The one string serves as the command's id at start and commit and as the key of the remembered
// settings, so changing it also drops what earlier sessions remembered.
constexpr std::string_view kLiquifyCommand = "filter.liquify";

// Rounds the partial last cell up and adds two nodes: a side of 1001 at spacing 2 gives
// ceil(500.5) + 2 = 503.
uint64_t liquify_nodes_along(uint64_t side, double spacing) {
  return uint64_t(std::ceil(double(side) / spacing)) + 2;
}

// These take effect through liquify_apply_stroke_ui alone: a press with one of them set returns
// from Begin before a stroke is held.
bool liquify_whole_image_tool(LiquifyTool t) {
  return t == LiquifyTool::ReconstructAll || t == LiquifyTool::FreezeAll || t == LiquifyTool::ThawAll ||
         t == LiquifyTool::InvertFreeze;
}

// Forward Warp and Push Left move along the drag: a press alone does nothing.
bool liquify_moving_tool(LiquifyTool t) {
  return t == LiquifyTool::ForwardWarp || t == LiquifyTool::PushLeft;
}

bool liquify_mask_tool(LiquifyTool t) {
  return t == LiquifyTool::Freeze || t == LiquifyTool::Thaw;
}

// Renders the rectangle at once and widens `dirty` to the bounding box of everything rendered
// since it was last cleared. The box may take in pixels no call touched; they still hold their
// earlier rendering, so using them again does no harm. An empty rectangle changes nothing.
void liquify_render_dirty(LiquifySession& s, const ProxyRect& r) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  // The renderer writes into a buffer of one entry per proxy pixel, so a preview of another size
  // is replaced by a zeroed one first.
  if (s.preview.size() != s.proxy.width * s.proxy.height) s.preview.assign(s.proxy.width * s.proxy.height, 0);
  algo::render_liquify_proxy(s.proxy, s.mesh, {r.x0, r.y0, r.x1, r.y1}, s.preview);
  if (!s.dirty) {
    s.dirty = r;
  } else {
    s.dirty = ProxyRect{std::min(s.dirty->x0, r.x0), std::min(s.dirty->y0, r.y0), std::max(s.dirty->x1, r.x1),
                        std::max(s.dirty->y1, r.y1)};
  }
}

void liquify_render_whole(LiquifySession& s) {
  liquify_render_dirty(s, ProxyRect{0, 0, s.proxy.width, s.proxy.height});
}

// A changed rectangle of document pixels as proxy pixels, one mesh spacing wider on each side (the
// bilinear field reaches one node beyond the nodes a dab moved), clipped to the proxy.
std::optional<ProxyRect> liquify_proxy_rect(const LiquifySession& s, const geom::Rect& changed) {
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones; the scale is a divisor below.
  if (changed.x1 <= changed.x0 || changed.y1 <= changed.y0 || !(s.proxy.scale > 0)) return std::nullopt;
  const double f = s.proxy.scale, m = s.mesh.spacing;
  // Scale is document pixels per proxy pixel. With scale 2, spacing 2 and origin 0, a change from
  // x 100 to 200 becomes floor(98 / 2) = 49 to ceil(202 / 2) + 1 = 102, the end being exclusive.
  const auto lo = [&](double v, double origin) { return std::max(0.0, std::floor((v - m - origin) / f)); };
  const auto hi = [&](double v, double origin, uint64_t limit) {
    return std::clamp(std::ceil((v + m - origin) / f) + 1, 0.0, double(limit));
  };
  const double x0 = lo(changed.x0, s.region.x0), y0 = lo(changed.y0, s.region.y0);
  const double x1 = hi(changed.x1, s.region.x0, s.proxy.width),
               y1 = hi(changed.y1, s.region.y0, s.proxy.height);
  // The low edge is clipped at 0 only, so a change wholly right of or below the proxy arrives here
  // with its start at or past its end. Passing this test also puts the start under the limit,
  // which makes the casts below valid.
  if (!(x1 > x0 && y1 > y0)) return std::nullopt;
  return ProxyRect{uint64_t(x0), uint64_t(y0), uint64_t(x1), uint64_t(y1)};
}

// The mesh nodes a changed rectangle covers, as a half-open range of columns and rows clipped to
// the mesh. Unlike the proxy rectangle it has no margin: at spacing 4 and origin 0, a change from
// 10 to 20 gives floor(2.5) = 2 to ceil(5) + 1 = 6, so nodes 2 to 5.
std::optional<ProxyRect> liquify_node_rect(const algo::LiquifyMesh& mesh, const geom::Rect& changed) {
  if (changed.x1 <= changed.x0 || changed.y1 <= changed.y0 || !(mesh.spacing > 0)) return std::nullopt;
  const double m = mesh.spacing;
  const auto lo = [&](double v, double origin) { return std::max(0.0, std::floor((v - origin) / m)); };
  const auto hi = [&](double v, double origin, uint64_t limit) {
    return std::clamp(std::ceil((v - origin) / m) + 1, 0.0, double(limit));
  };
  const double x0 = lo(changed.x0, mesh.rect.x0), y0 = lo(changed.y0, mesh.rect.y0);
  const double x1 = hi(changed.x1, mesh.rect.x0, mesh.cols), y1 = hi(changed.y1, mesh.rect.y0, mesh.rows);
  if (!(x1 > x0 && y1 > y0)) return std::nullopt;
  return ProxyRect{uint64_t(x0), uint64_t(y0), uint64_t(x1), uint64_t(y1)};
}

// Brings the preview up to date after a dab. A change that misses the proxy leaves both the
// preview and `mask_dirty` as they were; otherwise `mask_dirty` grows to a bounding box, as
// `dirty` does.
void liquify_take_changed(LiquifySession& s, const geom::Rect& changed, LiquifyTool tool) {
  if (const auto r = liquify_proxy_rect(s, changed)) {
    liquify_render_dirty(s, *r);
    // A mask dab changes the nodes under it alone: only those texels go up again.
    if (liquify_mask_tool(tool))
      if (const auto n = liquify_node_rect(s.mesh, changed))
        s.mask_dirty = s.mask_dirty
                           ? ProxyRect{std::min(s.mask_dirty->x0, n->x0), std::min(s.mask_dirty->y0, n->y0),
                                       std::max(s.mask_dirty->x1, n->x1), std::max(s.mask_dirty->y1, n->y1)}
                           : *n;
  }
}

// Moves the held stroke to the end of the recorded ones, where replay order is decided. The reset
// is needed because moving out of an optional's value leaves it engaged, and the emptied stroke
// would be counted and sent again.
void liquify_finish_held(LiquifySession& s) {
  if (!s.stroke) return;
  s.strokes.push_back(std::move(*s.stroke));
  s.stroke.reset();
}

// JSON has no form for NaN or infinity, so such a value is written as null.
json liquify_finite_or_null(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

// One stroke in the form the command takes. Each point is an array of x, y and pressure, and
// "amount" is present even when the stroke has none, as null.
json liquify_stroke_json(const algo::LiquifyStroke& st) {
  json points = json::array();
  for (const auto& p : st.points) {
    json point = json::array();
    for (const double v : p) point.push_back(liquify_finite_or_null(v));
    points.push_back(std::move(point));
  }
  return {{"tool", algo::liquify_tool_name(st.tool)},
          {"size", liquify_finite_or_null(st.size)},
          {"density", liquify_finite_or_null(st.density)},
          {"pressure", liquify_finite_or_null(st.pressure)},
          {"rate", liquify_finite_or_null(st.rate)},
          {"points", std::move(points)},
          {"amount", st.amount ? liquify_finite_or_null(*st.amount) : json(nullptr)}};
}

std::string_view liquify_mesh_size_name(LiquifyMeshSize m) {
  return m == LiquifyMeshSize::Small ? "small" : m == LiquifyMeshSize::Large ? "large" : "medium";
}

// Gives nothing for a missing key, a value of another type or a non-finite number, so the caller
// keeps the setting it had. `object` must be a JSON object, which apply_liquify_settings checks
// first.
std::optional<float> liquify_finite_number(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  // Clamped before the cast because converting a double beyond float's range is undefined; 1e30 is
  // well inside it, and callers then clamp to their own narrower range.
  return static_cast<float>(std::clamp(v, -1e30, 1e30));
}

std::string liquify_not_open() {
  return std::string(i18n::tr("Liquify is not open"));
}

// Shortest decimal form that reads back as the same double.
std::string liquify_shortest(double v) {
  std::array<char, 64> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr;
  return std::string(digits.data(), end);
}

}  // namespace

// The product is taken in doubles so that very large sides cannot wrap around in 64-bit integers
// and look small.
double liquify_default_spacing(uint64_t width, uint64_t height) {
  return double(width) * double(height) < 4'200'001.0 ? 2.0 : 4.0;
}

// Tries whole spacings upward until the mesh fits. For 10000 × 8000 it starts at 4; 4, 5 and 6
// give 5,009,004, 3,207,204 and 2,229,784 nodes, all over 2,097,152, and 7 gives 1431 × 1145 =
// 1,638,495, so the answer is 7.
std::optional<double> liquify_mesh_spacing(uint64_t width, uint64_t height) {
  for (double s = liquify_default_spacing(width, height); s <= 64; s += 1) {
    const uint64_t cols = liquify_nodes_along(width, s), rows = liquify_nodes_along(height, s);
    // Both sides are tested before the product, so the multiplication only runs on values up to
    // 8192 and cannot overflow.
    if (cols <= kLiquifyMaxMeshSide && rows <= kLiquifyMaxMeshSide && cols * rows <= kLiquifyMaxMeshNodes)
      return s;
  }
  return std::nullopt;
}

json liquify_session_json(const LiquifySession& s) {
  const uint64_t strokes = s.strokes.size() + (s.stroke ? 1 : 0);
  // A negative width would turn into a huge unsigned number, so it counts as 0. The two sides
  // serve only to find the default spacing that "meshLimited" compares against.
  const uint64_t w = uint64_t(std::max<int64_t>(s.region.width(), 0)),
                 h = uint64_t(std::max<int64_t>(s.region.height(), 0));
  return {{"layer", s.layer},
          {"tool", algo::liquify_tool_name(s.settings.tool)},
          {"size", base::json_f32(s.settings.size)},
          {"strokes", strokes},
          {"meshSize", base::json_f64(s.mesh_spacing)},
          {"maxDisplacement", base::json_f32(algo::max_liquify_displacement(s.mesh))},
          {"proxy", {s.proxy.width, s.proxy.height}},
          {"dabMs", base::json_f64(s.dab_ms)},
          {"meshLimited", s.mesh_spacing > liquify_default_spacing(w, h)},
          {"viewTool", view_tool_name(s.view_tool)},
          {"zoom", base::json_f32(s.zoom)},
          {"viewCenter", base::json_from_f64_pair(s.view_center[0], s.view_center[1])}};
}

void liquify_apply_stroke_ui(LiquifySession& s, LiquifyTool tool, std::optional<double> amount) {
  if (!liquify_whole_image_tool(tool)) return;
  // The held stroke's dabs are in the mesh already, so it has to be recorded ahead of this step
  // for the replay to run in the same order. The drag ends here: later moves add nothing until the
  // next press.
  liquify_finish_held(s);
  algo::LiquifyStroke step;
  step.tool = tool;
  step.size = 1;
  step.density = 50;
  step.pressure = 100;
  step.rate = 80;
  // A missing or non-finite amount becomes 100; for the other whole-image tools `amount` stays
  // unset.
  if (tool == LiquifyTool::ReconstructAll) step.amount = amount && std::isfinite(*amount) ? *amount : 100.0;
  // The mesh changes exactly as the command's replay changes it.
  (void)algo::apply_liquify_stroke(s.mesh, step);
  s.strokes.push_back(std::move(step));
  s.mask_changed = true;
  liquify_render_whole(s);
}

// Replays everything from a mesh at rest, so the cost grows with the session's strokes. The held
// stroke is replayed from a copy and stays held, so a drag can go on afterwards. The new mesh
// brings its own freeze values, hence the full mask update.
void rebuild_liquify_mesh(LiquifySession& s) {
  std::vector<algo::LiquifyStroke> all = s.strokes;
  if (s.stroke) all.push_back(*s.stroke);
  s.mesh = algo::replay_liquify_strokes(s.region, s.mesh_spacing, all);
  s.mask_changed = true;
  liquify_render_whole(s);
}

// Both the held and the recorded strokes go before the rebuild, which then replays an empty list.
void liquify_restore_all(LiquifySession& s) {
  s.stroke.reset();
  s.strokes.clear();
  rebuild_liquify_mesh(s);
}

// During a drag the held stroke is itself the one undone, since it is finished first and becomes
// the last. Dabs are not reversed one by one: the mesh is rebuilt from the strokes that remain.
void liquify_undo_stroke(LiquifySession& s) {
  liquify_finish_held(s);
  if (s.strokes.empty()) return;
  s.strokes.pop_back();
  rebuild_liquify_mesh(s);
}

// Does nothing unless a stroke is held and the position is finite. Pressure is limited to 0 to 1,
// and a non-finite one counts as full.
void liquify_add_point(LiquifySession& s, double x, double y, double pressure, double now_ms) {
  if (!s.stroke || !std::isfinite(x) || !std::isfinite(y)) return;
  const double p = std::isfinite(pressure) ? std::clamp(pressure, 0.0, 1.0) : 1.0;
  const double started = ui_clock_ms();
  // The segment starts at `last_point`, so that must still be the previous point here and is moved
  // on only after the mesh has changed.
  const geom::Rect changed = algo::apply_liquify_segment(s.mesh, *s.stroke, s.last_point, {x, y, p});
  s.stroke->points.push_back({x, y, p});
  liquify_take_changed(s, changed, s.stroke->tool);
  s.last_point = {x, y, p};
  s.last_dab_ms = now_ms;
  // Covers the mesh change and the preview rendering together. It takes its own clock readings
  // because `now_ms` is a single moment handed in by the caller.
  s.dab_ms = ui_clock_ms() - started;
}

void apply_liquify_pointer_event(LiquifySession& s, const LiquifyPointerEvent& e, double now_ms) {
  // A point that is not finite would be refused by the command at commit: it never enters a stroke.
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return;
  const double p = std::isfinite(e.pressure) ? std::clamp(double(e.pressure), 0.0, 1.0) : 1.0;
  switch (e.kind) {
    case LiquifyPointerEvent::Kind::Begin: {
      // The held stroke's dabs are in the mesh already: it is kept, so the commit replays them too.
      liquify_finish_held(s);
      const double started = ui_clock_ms();
      algo::LiquifyStroke st;
      st.tool = s.settings.tool;
      st.size = s.settings.size;
      st.density = s.settings.density;
      st.pressure = s.settings.pressure;
      st.rate = s.settings.rate;
      st.points.push_back({e.x, e.y, p});
      // A whole-image tool has no pointer stroke, so the new one is dropped, though the stroke
      // held before has already been recorded.
      if (liquify_whole_image_tool(st.tool)) return;
      // The moving tools skip this dab, but their press point is still in the stroke and gives the
      // first move its start.
      if (!liquify_moving_tool(st.tool))
        liquify_take_changed(s, algo::apply_liquify_dab(s.mesh, st, e.x, e.y, 0, 0, p), st.tool);
      s.stroke = std::move(st);
      s.last_point = {e.x, e.y, p};
      s.last_dab_ms = now_ms;
      s.dab_ms = ui_clock_ms() - started;
      return;
    }
    case LiquifyPointerEvent::Kind::Move:
      // The cursor follows moves without a held stroke too; liquify_add_point then returns at
      // once.
      s.cursor = std::array<double, 2>{e.x, e.y};
      liquify_add_point(s, e.x, e.y, p, now_ms);
      return;
    case LiquifyPointerEvent::Kind::End:
      if (!s.stroke) return;
      // A release where the last point already lies adds no second point there, which would dab
      // the spot again. The exact comparison is sound because `last_point` keeps the event's own
      // doubles. A change of pressure alone is not recorded.
      if (e.x != s.last_point[0] || e.y != s.last_point[1]) liquify_add_point(s, e.x, e.y, p, now_ms);
      liquify_finish_held(s);
      return;
  }
}

void apply_liquify_pointer_event(AppState& state, const LiquifyPointerEvent& e) {
  if (state.modal_sessions.liquify)
    apply_liquify_pointer_event(*state.modal_sessions.liquify, e, ui_clock_ms());
}

// apply_liquify_settings reads these same keys back, from the preferences and from the port, so a
// key renamed here must be renamed there too.
json liquify_settings_json(const LiquifySettings& s) {
  return {{"tool", algo::liquify_tool_name(s.tool)},
          {"size", base::json_f32(s.size)},
          {"density", base::json_f32(s.density)},
          {"pressure", base::json_f32(s.pressure)},
          {"rate", base::json_f32(s.rate)},
          {"showMesh", s.show_mesh},
          {"meshSize", liquify_mesh_size_name(s.mesh_size)},
          {"showMask", s.show_mask},
          {"showBackdrop", s.show_backdrop},
          {"backdropOpacity", base::json_f32(s.backdrop_opacity)}};
}

// Each key stands alone, so an object with only "size" changes only the size. A value that is not
// an object succeeds and changes nothing.
base::expected<void, std::string> apply_liquify_settings(LiquifySettings& s, const json& v) {
  if (!v.is_object()) return {};
  if (auto n = liquify_finite_number(v, "size")) s.size = std::clamp(*n, 1.0f, 15000.0f);
  if (auto n = liquify_finite_number(v, "density")) s.density = std::clamp(*n, 0.0f, 100.0f);
  if (auto n = liquify_finite_number(v, "pressure")) s.pressure = std::clamp(*n, 0.0f, 100.0f);
  if (auto n = liquify_finite_number(v, "rate")) s.rate = std::clamp(*n, 0.0f, 100.0f);
  if (auto n = liquify_finite_number(v, "backdropOpacity")) s.backdrop_opacity = std::clamp(*n, 0.0f, 100.0f);
  for (const auto& [key, flag] : {std::pair{"showMesh", &s.show_mesh}, std::pair{"showMask", &s.show_mask},
                                  std::pair{"showBackdrop", &s.show_backdrop}})
    if (const auto it = v.find(key); it != v.end() && it->is_boolean()) *flag = it->get<bool>();
  if (const auto it = v.find("meshSize"); it != v.end() && it->is_string()) {
    const std::string& m = it->get_ref<const std::string&>();
    // Any other string selects medium, so a mistyped mesh size gives no error, unlike an unknown
    // tool.
    s.mesh_size = m == "small"   ? LiquifyMeshSize::Small
                  : m == "large" ? LiquifyMeshSize::Large
                                 : LiquifyMeshSize::Medium;
  }
  // Read last because it is the one key that can fail, and the others have taken effect by then.
  // Its type is not checked here: a value that is no string goes to the parser too.
  if (const auto it = v.find("tool"); it != v.end()) {
    auto tool = algo::liquify_tool_from_value(*it);
    if (!tool) return base::unexpected("bad tool: " + tool.error());
    s.tool = *tool;
  }
  return {};
}

// Replaces the whole remembered entry. The revision goes up on each call, even when the settings
// are the same as before.
void remember_liquify_settings(AppState& state, const LiquifySettings& settings) {
  state.engine.preferences.dialogs[std::string(kLiquifyCommand)] =
      base::JsonValue(liquify_settings_json(settings));
  ++state.engine.prefs_revision;
}

base::expected<void, std::string> liquify_start(AppState& state) {
  auto found = session_layer_pixels(state, kLiquifyCommand, "the layer has no pixels to liquify");
  if (!found) return base::unexpected(std::move(found.error()));
  const doc::Document& d = *found->document;
  const doc::Layer* layer = found->layer;
  const raster::Surface* pixels = found->pixels;
  const auto spacing = liquify_mesh_spacing(d.width, d.height);
  if (!spacing)
    return base::unexpected(std::string(i18n::deferred("The document is too large for the Liquify mesh")));

  LiquifySession s;
  // commit_liquify compares this with the active slot's document and sends the strokes only when
  // they are the same.
  s.original = engine::active_slot(state.engine)->document;
  s.layer = layer->id;
  s.layer_name = layer->name;
  s.region = geom::Rect{0, 0, base::saturate_i32(d.width), base::saturate_i32(d.height)};
  s.mesh_spacing = *spacing;
  s.mesh = algo::new_liquify_mesh(s.region, s.mesh_spacing);
  s.proxy = algo::new_liquify_proxy(*pixels, s.region, kLiquifyProxySide);
  s.preview.assign(s.proxy.width * s.proxy.height, 0);
  // A first brush of a tenth of the longer side, from 10 to 1500: 4000 × 3000 gives 400 and 50 ×
  // 50 gives 10. It is set before the remembered settings are read, so a remembered size replaces
  // it.
  s.settings.size = std::clamp(std::round(float(std::max(d.width, d.height)) / 10.0f), 10.0f, 1500.0f);
  // Remembered settings that cannot be read leave the keys read before the fault applied.
  if (const auto it = state.engine.preferences.dialogs.find(std::string(kLiquifyCommand));
      it != state.engine.preferences.dialogs.end())
    (void)apply_liquify_settings(s.settings, it->second.get());
  s.view_center = {double(d.width) / 2, double(d.height) / 2};
  s.mask_changed = true;
  liquify_render_whole(s);
  // The session is built in a local and stored only here, so the failures above leave an open
  // session untouched.
  state.modal_sessions.liquify = std::move(s);
  return {};
}

// Adds the held stroke last without finishing it, so the session is unchanged and can go on if the
// command is refused. The spacing goes along because the same strokes on a mesh of another spacing
// would give another field.
json liquify_commit_params(const LiquifySession& s) {
  json strokes = json::array();
  for (const auto& st : s.strokes) strokes.push_back(liquify_stroke_json(st));
  if (s.stroke) strokes.push_back(liquify_stroke_json(*s.stroke));
  return {{"strokes", std::move(strokes)},
          {"meshSize", liquify_finite_or_null(s.mesh_spacing)},
          {"layer", s.layer}};
}

base::expected<json, std::string> commit_liquify(AppState& state) {
  if (!state.modal_sessions.liquify) return base::unexpected(liquify_not_open());
  LiquifySession& s = *state.modal_sessions.liquify;
  // Remembered ahead of every check below, so the settings outlast a refusal, a changed document
  // and an empty session alike.
  remember_liquify_settings(state, s.settings);
  // The strokes are the document's the session began on: another document (a tab switched by a
  // script before the frame's check) never receives them.
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || slot->document != s.original) {
    state.modal_sessions.liquify.reset();
    return base::unexpected(
        std::string(i18n::deferred("Liquify closed: its document is no longer the active one")));
  }
  if (s.strokes.empty() && !s.stroke) {
    // Copied out first: `s` refers into the optional, and the reset destroys it.
    const uint64_t layer = s.layer;
    state.modal_sessions.liquify.reset();
    return json{{"layer", layer}, {"changed", false}};
  }
  // A refusal (memory, a layer gone) keeps the session and its strokes: the status line says why.
  auto ran = run_ui_command(state, kLiquifyCommand, liquify_commit_params(s));
  if (!ran) {
    // The window covers the status line: it shows the refusal itself.
    s.error = ran.error();
    // The text is moved out only after the session has taken its copy.
    return base::unexpected(std::move(ran.error()));
  }
  state.modal_sessions.liquify.reset();
  return ran;
}

base::expected<void, std::string> cancel_liquify(AppState& state) {
  if (!state.modal_sessions.liquify) return base::unexpected(liquify_not_open());
  remember_liquify_settings(state, state.modal_sessions.liquify->settings);
  state.modal_sessions.liquify.reset();
  return {};
}

// Commit and cancel are looked at first and return at once, so settings in the same object are not
// read, and commit wins when both are true. The remaining keys can be combined in one call.
base::expected<json, std::string> liquify_session_command(AppState& state, const json& ui) {
  if (ui.is_object()) {
    if (base::json_flag(ui, "commit")) {
      auto done = commit_liquify(state);
      if (!done) return base::unexpected(std::move(done.error()));
      return json{{"committed", true}};
    }
    if (base::json_flag(ui, "cancel")) {
      if (auto done = cancel_liquify(state); !done) return base::unexpected(std::move(done.error()));
      return json{{"cancelled", true}};
    }
  }
  if (!state.modal_sessions.liquify) return base::unexpected(liquify_not_open());
  LiquifySession& s = *state.modal_sessions.liquify;
  if (ui.is_object()) {
    // A bad tool ends the call here: the settings beside it have been applied, but undo, the mask
    // steps and the rest do not run.
    if (auto applied = apply_liquify_settings(s.settings, ui); !applied)
      return base::unexpected(std::move(applied.error()));
    // Several steps in one object run in this fixed order, whatever the order of its keys: "undo"
    // with "reconstruct" first removes the last stroke, then reconstructs what is left.
    if (base::json_flag(ui, "undo")) liquify_undo_stroke(s);
    if (base::json_flag(ui, "restoreAll")) liquify_restore_all(s);
    if (const auto it = ui.find("reconstruct"); it != ui.end() && it->is_number())
      liquify_apply_stroke_ui(s, LiquifyTool::ReconstructAll, it->get<double>());
    if (base::json_flag(ui, "maskAll")) liquify_apply_stroke_ui(s, LiquifyTool::FreezeAll);
    if (base::json_flag(ui, "maskNone")) liquify_apply_stroke_ui(s, LiquifyTool::ThawAll);
    if (base::json_flag(ui, "invertMask")) liquify_apply_stroke_ui(s, LiquifyTool::InvertFreeze);
    // A script that wants to replay the session's work headless reads what OK would send.
    if (base::json_flag(ui, "commitParams")) {
      json state_json = liquify_session_json(s);
      state_json["commitParams"] = liquify_commit_params(s);
      return state_json;
    }
  }
  return liquify_session_json(s);
}

bool liquify_keys(LiquifySession& s, std::vector<KeyEvent>& keys) {
  static constexpr std::array<std::pair<Key, LiquifyTool>, 9> kToolKeys = {
      {{Key::W, LiquifyTool::ForwardWarp},
       {Key::R, LiquifyTool::Reconstruct},
       {Key::E, LiquifyTool::Smooth},
       {Key::C, LiquifyTool::TwirlCw},
       {Key::S, LiquifyTool::Pucker},
       {Key::B, LiquifyTool::Bloat},
       {Key::O, LiquifyTool::PushLeft},
       {Key::F, LiquifyTool::Freeze},
       {Key::D, LiquifyTool::Thaw}}};
  bool taken = false;
  // The test acts on each key as it decides: returning true removes the event, and `taken = true`
  // also notes it for the caller. Keys are handled in the order they came.
  std::erase_if(keys, [&](const KeyEvent& k) {
    // Releases stay in the list, even those of keys whose press was taken.
    if (!k.pressed) return false;
    // Asked before the undo test below, so view_tool_for_key must give nothing for Cmd+Z or the
    // undo is never reached.
    if (const auto view = view_tool_for_key(k)) {
      s.view_tool = *view;
      return taken = true;
    }
    if (k.mods.command || k.mods.ctrl) {
      // Other shortcuts stay in the list for whoever reads it next. Without this return, Cmd+S
      // would go on to the letters and pick Pucker.
      if (k.key != Key::Z) return false;
      liquify_undo_stroke(s);
      return taken = true;
    }
    if (k.key == Key::OpenBracket) {
      // Steps are proportional, and one down then one up does not quite return: 100 goes to 90,
      // then to 99.
      s.settings.size = std::max(s.settings.size * 0.9f, 1.0f);
      return taken = true;
    }
    if (k.key == Key::CloseBracket) {
      s.settings.size = std::min(s.settings.size * 1.1f, 15000.0f);
      return taken = true;
    }
    for (const auto& [key, tool] : kToolKeys)
      if (k.key == key) {
        s.settings.tool = tool;
        // Picking a brush also leaves the Hand or the Zoom, which would otherwise stay set.
        s.view_tool = ViewTool::None;
        return taken = true;
      }
    return false;
  });
  return taken;
}

std::vector<std::array<double, 4>> liquify_mesh_grid_segments(const LiquifySession& s) {
  std::vector<std::array<double, 4>> out;
  const int n = s.settings.mesh_size == LiquifyMeshSize::Small   ? 64
                : s.settings.mesh_size == LiquifyMeshSize::Large ? 24
                                                                 : 40;
  const double w = double(s.region.width()), h = double(s.region.height());
  // For 4000 × 3000 at medium, a cell is 4000 / 40 = 100 pixels and a step 25, which gives 161 ×
  // 121 samples.
  const double cell = std::max(w, h) / n;
  // An empty region or a NaN would otherwise reach the divisions below; the negated tests catch
  // both.
  if (!(cell > 0) || !(s.mesh.spacing > 0)) return out;
  const double step = cell / 4;
  const uint64_t nx = uint64_t(std::ceil(w / step)) + 1, ny = uint64_t(std::ceil(h / step)) + 1;
  std::vector<std::array<double, 2>> at(nx * ny), src(nx * ny);
  for (uint64_t j = 0; j < ny; ++j)
    for (uint64_t i = 0; i < nx; ++i) {
      const double x = s.region.x0 + double(i) * step, y = s.region.y0 + double(j) * step;
      // The half pixel makes node 0 stand at the centre of the rectangle's first pixel when a
      // document position is turned into node units.
      const auto d = algo::sample_liquify_displacement(s.mesh.displacement, s.mesh.cols, s.mesh.rows,
                                                       (x - s.mesh.rect.x0 - 0.5) / s.mesh.spacing,
                                                       (y - s.mesh.rect.y0 - 0.5) / s.mesh.spacing);
      // `at` is where a sample is drawn and `src` the place in the undeformed image it shows.
      // Lines are searched for in `src` and drawn in `at`.
      at[j * nx + i] = {x, y};
      src[j * nx + i] = {x + d[0], y + d[1]};
    }
  // A square's corners in order round it, so its edges are (0, 1), (1, 2), (2, 3), (3, 0).
  for (int axis = 0; axis < 2; ++axis) {
    // Axis 0 traces lines of constant source x, axis 1 those of constant source y.
    const double origin = axis == 0 ? s.region.x0 : s.region.y0;
    for (uint64_t j = 0; j + 1 < ny; ++j)
      for (uint64_t i = 0; i + 1 < nx; ++i) {
        const uint64_t c[4] = {j * nx + i, j * nx + i + 1, (j + 1) * nx + i + 1, (j + 1) * nx + i};
        double lo = src[c[0]][axis], hi = lo;
        for (const uint64_t k : c) lo = std::min(lo, src[k][axis]), hi = std::max(hi, src[k][axis]);
        // One non-finite corner would spoil the level range, so the square is left out.
        if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
        // A square that the field folds over many lines draws at most a few dozen of them.
        const double first = std::ceil((lo - origin) / cell),
                     last = std::min(std::floor((hi - origin) / cell), first + 63);
        // With cells of 100 and source values from 180 to 320, `first` is 2 and `last` is 3, so
        // levels 200 and 300 are traced. When no level lies between, `first` exceeds `last` and
        // nothing is drawn.
        for (double k = first; k <= last; k += 1) {
          const double level = origin + k * cell;
          std::array<std::array<double, 2>, 4> cross{};
          int found = 0;
          for (int e = 0; e < 4 && found < 4; ++e) {
            const uint64_t a = c[e], b = c[(e + 1) % 4];
            const double va = src[a][axis] - level, vb = src[b][axis] - level;
            // A corner exactly on the level counts as below it, so a line through sample points
            // belongs to the squares on one side and is not drawn twice. Going round four corners
            // the side changes an even number of times, so there are 0, 2 or 4 crossings.
            if ((va <= 0) == (vb <= 0)) continue;
            // The two ends lie on different sides, so the divisor is not zero. With va = -20 and
            // vb = 30, f is 0.4, two fifths of the way from a to b.
            const double f = va / (va - vb);
            cross[found++] = {at[a][0] + f * (at[b][0] - at[a][0]), at[a][1] + f * (at[b][1] - at[a][1])};
          }
          // Four crossings occur when opposite corners lie on the same side; they are joined first
          // to second and third to fourth, in edge order.
          for (int q = 0; q + 1 < found; q += 2)
            out.push_back({cross[q][0], cross[q][1], cross[q + 1][0], cross[q + 1][1]});
        }
      }
  }
  return out;
}

std::string liquify_status_line(const LiquifySession& s) {
  const uint64_t strokes = s.strokes.size() + (s.stroke ? 1 : 0);
  // The upper limit keeps the text within the buffer: 1e9 with two decimals takes 13 characters,
  // while an unlimited double could need over 300.
  const double ms = std::isfinite(s.dab_ms) ? std::clamp(s.dab_ms, 0.0, 1e9) : 0.0;
  std::array<char, 32> dab{};
  const auto end = std::to_chars(dab.data(), dab.data() + dab.size(), ms, std::chars_format::fixed, 2).ptr;
  return std::to_string(strokes) + " stroke(s) \u00b7 field " + liquify_shortest(s.mesh_spacing) +
         " px/node \u00b7 dab " + std::string(dab.data(), end) + " ms";
}

}  // namespace qv::ui
