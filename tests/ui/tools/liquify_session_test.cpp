// The Liquify session without a window: its start over documents of several sizes (proxy, mesh spacing,
// brush size, the node limit), stroke input that the commit replays to the same mesh and the same
// pixels, the settings and their memory, the port's "ui" object, the session's keys, and a commit the
// engine refuses.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "edit/layers/warp_steps.hpp"
#include "gpu/gl/gl_context.hpp"
#include "ui/dialogs/liquify/liquify_window.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/distort.hpp"

namespace qv::ui::liquify_session_test {
namespace {

using algo::LiquifyTool;
using nlohmann::json;
using Kind = LiquifyPointerEvent::Kind;

// Exercises a Liquify session from start to commit with no window, feeding pointer events, keys
// and JSON commands to the functions a window would call. Pointer events build a held stroke,
// which joins the finished list when it ends, and each dab also moves the session's mesh. A commit
// sends the strokes rather than the mesh, so much here rests on a replay giving the same mesh. The
// session lives inside the app state and goes away on commit or cancel, so references into it must
// not be used after that.
std::vector<uint8_t> layer_bytes(const AppState& s, const geom::Rect& r) {
  const doc::Layer& l = s.engine.slots[0].document->layers.at(0);
  auto bytes = raster::read_region_raw(std::get<raster::Surface>(l.content), r);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

TEST(LiquifyStart, ProxyMeshAndBrushFollowTheDocumentSize) {
  struct Case {
    uint32_t w, h;
    uint64_t proxy_w, proxy_h;
    double scale, spacing;
    float size;
  };
  // Proxy sides round up: 10000 / 7 = 1428.6 gives 1429 and 500 / 7 = 71.4 gives 72. The brush is
  // a tenth of the longer side, so 2048 gives 204.8, rounded to 205. For the 50 px document a
  // tenth would be 5, yet 10 is expected.
  for (const Case c : {Case{10000, 500, 1429, 72, 7, 4, 1000}, Case{2048, 2048, 1024, 1024, 2, 2, 205},
                       Case{50, 40, 50, 40, 1, 2, 10}}) {
    auto s = testing::painted_editor(c.w, c.h, {0, 0, 10, 10});
    auto opened = run_menu_command(*s, "filter.liquify", json::object());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(s->modal_sessions.liquify);
    const LiquifySession& l = *s->modal_sessions.liquify;
    EXPECT_EQ((std::pair{l.proxy.width, l.proxy.height}), (std::pair{c.proxy_w, c.proxy_h}))
        << c.w << "x" << c.h;
    EXPECT_EQ(l.proxy.scale, c.scale);
    EXPECT_EQ(l.mesh_spacing, c.spacing);
    EXPECT_EQ(l.settings.size, c.size);
    EXPECT_EQ((*opened)["liquify"]["proxy"], (json{c.proxy_w, c.proxy_h}));
    EXPECT_EQ((*opened)["liquify"]["meshLimited"], false);
    EXPECT_EQ(l.layer_name, "Layer 1");
  }
}

TEST(LiquifyStart, TheMeshStaysWithinItsNodeLimitOrTheStartIsRefused) {
  struct Case {
    uint64_t w, h;
    std::optional<double> spacing;
  };
  // 100 Mpx at 4 px would be 6.3 million nodes; 300000 x 40 at 2 px would be 150002 nodes along a row.
  for (const Case c : {Case{2048, 2048, 2.0}, Case{10000, 500, 4.0}, Case{10000, 10000, 7.0},
                       Case{300000, 40, 37.0}, Case{300000, 300000, std::nullopt}}) {
    const auto spacing = liquify_mesh_spacing(c.w, c.h);
    EXPECT_EQ(spacing, c.spacing) << c.w << "x" << c.h;
    // A refused size has no spacing, so there is no mesh to measure.
    if (!spacing) continue;
    // Rounding up covers a last partial cell, and two more nodes are added per side. For 10000 px
    // at a spacing of 7 that is 1429 + 2 = 1431 nodes a side, or 2047761 in all.
    const uint64_t cols = uint64_t(std::ceil(double(c.w) / *spacing)) + 2,
                   rows = uint64_t(std::ceil(double(c.h) / *spacing)) + 2;
    EXPECT_LE(cols * rows, kLiquifyMaxMeshNodes);
    // The side limit matters for long, thin documents: 300000 x 40 at 37 px is 8111 by 4 nodes, a
    // small total but a very long row.
    EXPECT_LE(std::max(cols, rows), kLiquifyMaxMeshSide);
  }
}

// Strokes as a hand makes them, with the faults a window can produce: a second Begin while a stroke is
// held (the drag's first frame), points that are not finite, points far outside the canvas.
void scribble(LiquifySession& l) {
  // Time moves on by a fixed 40 per event, so the strokes come out the same on each run.
  double now = 0;
  const auto ev = [&](Kind k, double x, double y) {
    apply_liquify_pointer_event(l, {k, 1.0f, x, y}, now += 40);
  };
  l.settings.size = 40;
  ev(Kind::Begin, 60, 40);
  ev(Kind::Move, 75, 42);
  ev(Kind::Move, std::numeric_limits<double>::quiet_NaN(), 42);
  ev(Kind::Begin, 80, 45);  // the held stroke's dabs are in the mesh: it must be kept
  ev(Kind::Move, 95, 50);
  ev(Kind::End, 95, 50);
  l.settings.tool = LiquifyTool::Bloat;
  ev(Kind::Begin, 120, 60);
  ev(Kind::Move, 120, 60);  // holding still keeps bloating
  // The point can't be recorded, but the stroke must still end, or the Freeze press below would
  // find it held.
  ev(Kind::End, std::numeric_limits<double>::infinity(), 0);
  l.settings.tool = LiquifyTool::Freeze;
  ev(Kind::Begin, 30, 30);
  ev(Kind::End, 35, 30);
  l.settings.tool = LiquifyTool::TwirlCw;
  ev(Kind::Begin, -5000, 1e6);
  ev(Kind::Move, 1e7, -1e7);
  ev(Kind::End, 1e7, -1e7);
  // This one comes from a button and not the pointer, yet it is recorded among the strokes so that
  // a replay meets it in the right place.
  liquify_apply_stroke_ui(l, LiquifyTool::ReconstructAll, 30.0);
  l.settings.tool = LiquifyTool::PushLeft;
  ev(Kind::Begin, 100, 20);
  ev(Kind::Move, 130, 70);  // still held at the commit
}

TEST(LiquifyStrokes, TheCommitReplaysToTheMeshThePreviewShowedAndItsPixels) {
  auto s = testing::painted_editor(200, 120, {40, 20, 160, 100}, {0.9f, 0.2f, 0.1f, 1});
  const doc::Layer& before = s->engine.slots[0].document->layers.at(0);
  // Copied before the session starts, because the commit changes the layer and the expected pixels
  // are computed from the untouched source.
  const raster::Surface source = std::get<raster::Surface>(before.content);
  ASSERT_TRUE(liquify_start(*s));
  LiquifySession& l = *s->modal_sessions.liquify;
  scribble(l);
  // The doubled Begin gives two strokes, then come Bloat, Freeze, Twirl, Reconstruct All and the
  // Push Left still held: 2 + 4 + 1 = 7.
  EXPECT_EQ(l.strokes.size() + (l.stroke ? 1 : 0), 7u) << "both halves of the doubled Begin are strokes";
  const json params = liquify_commit_params(l);
  for (const json& st : params["strokes"])
    for (const json& p : st["points"])
      for (const json& v : p)
        EXPECT_TRUE(v.is_number()) << "no point that is not finite is recorded: " << st.dump();
  // The held stroke goes last, in the order drawn. Order matters: Freeze affects the strokes after
  // it, and Reconstruct All works on the displacement made before it.
  std::vector<algo::LiquifyStroke> all = l.strokes;
  all.push_back(*l.stroke);
  const algo::LiquifyMesh replayed = algo::replay_liquify_strokes(l.region, l.mesh_spacing, all);
  // Compared exactly, with no tolerance, because the commit sends strokes and any drift in the
  // replay would make the result differ from the preview.
  EXPECT_EQ(replayed.displacement, l.mesh.displacement);
  EXPECT_EQ(replayed.weight, l.mesh.weight);
  // Without this, two meshes that never moved would also compare equal and the replay would prove
  // nothing.
  EXPECT_GT(algo::max_liquify_displacement(l.mesh), 1.0f);
  // A copy, because the commit closes the session and `l` refers into it.
  const algo::LiquifyMesh shown = l.mesh;

  const size_t steps = s->engine.slots[0].history.undo.size();
  auto committed = liquify_session_command(*s, json{{"commit", true}});
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(*committed, (json{{"committed", true}}));
  EXPECT_FALSE(s->modal_sessions.liquify);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1) << "one undo step";
  const raster::Surface expected = edit::liquify_step(shown, source, nullptr);
  const auto want = raster::read_region_raw(expected, {0, 0, 200, 120});
  ASSERT_TRUE(want);
  EXPECT_EQ(layer_bytes(*s, {0, 0, 200, 120}), *want);
  // The layer must also differ from its source, or a commit that did nothing could pass with a
  // mesh that did nothing.
  EXPECT_NE(layer_bytes(*s, {0, 0, 200, 120}), *raster::read_region_raw(source, {0, 0, 200, 120}));
}

TEST(LiquifyStrokes, UndoAndRestoreRebuildTheMeshAndReconstructTakesItsAmountAsGiven) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  ASSERT_TRUE(liquify_start(*s));
  LiquifySession& l = *s->modal_sessions.liquify;
  l.settings.tool = LiquifyTool::Bloat;
  apply_liquify_pointer_event(l, {Kind::Begin, 1, 60, 40}, 0);
  EXPECT_GT(algo::max_liquify_displacement(l.mesh), 0.0f) << "Bloat dabs on the press";
  EXPECT_TRUE(l.dirty);
  apply_liquify_pointer_event(l, {Kind::End, 1, 60, 40}, 1);
  ASSERT_EQ(l.strokes.size(), 1u) << "an End at the last point only finishes the stroke";

  // Both keys are in one object, and the undo runs first: it takes away the Bloat stroke, then the
  // mask stroke is added. The other way round, the undo would remove the mask stroke and leave
  // Bloat with its displacement.
  auto a = liquify_session_command(*s, json{{"undo", true}, {"maskAll", true}});
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ((*a)["strokes"], 1);
  EXPECT_EQ(l.strokes[0].tool, LiquifyTool::FreezeAll);
  EXPECT_EQ((*a)["maxDisplacement"], 0.0);
  auto b = liquify_session_command(*s, json{{"reconstruct", 150}});
  ASSERT_TRUE(b);
  // Index 1, since the Freeze All stroke from the previous command is still at 0. The amount of
  // 150 is passed on as given and not cut to 100.
  const json sent = liquify_commit_params(l)["strokes"][1];
  EXPECT_EQ(sent, (json{{"tool", "reconstructAll"},
                        {"size", 1.0},
                        {"density", 50.0},
                        {"pressure", 100.0},
                        {"rate", 80.0},
                        {"points", json::array()},
                        {"amount", 150.0}}));
  EXPECT_EQ(liquify_commit_params(l)["strokes"][0]["amount"], nullptr);
  ASSERT_TRUE(liquify_session_command(*s, json{{"restoreAll", true}}));
  EXPECT_TRUE(l.strokes.empty());
  // Restoring everything clears the freeze mask along with the strokes, so no node stays
  // protected.
  EXPECT_TRUE(std::all_of(l.mesh.weight.begin(), l.mesh.weight.end(), [](float w) { return w == 0; }));
  std::vector<KeyEvent> undo{{Key::Z, KeyMods{.ctrl = true, .command = true}, true}};
  EXPECT_TRUE(liquify_keys(l, undo)) << "Cmd+Z with nothing recorded is still the session's";
  EXPECT_TRUE(l.strokes.empty());
}

TEST(LiquifySettings, TheUiObjectAppliesSettingsAndABadToolKeepsWhatCameBefore) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  ASSERT_TRUE(run_menu_command(*s, "filter.liquify", json::object()));
  auto set = run_menu_command(*s, "filter.liquify", json{{"ui", {{"tool", "bloat"}, {"size", 300}}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["tool"], "bloat");
  EXPECT_EQ((*set)["size"], 300.0);
  // A json object keeps its keys sorted, here maskAll, size, tool, so the order written plays no
  // part. That maskAll has no effect, although it sorts first, shows that the settings are applied
  // before any action runs.
  auto bad = run_menu_command(*s, "filter.liquify",
                              json{{"ui", {{"size", 99999}, {"tool", "warp"}, {"maskAll", true}}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("bad tool: ")) << bad.error();
  EXPECT_EQ(s->modal_sessions.liquify->settings.size, 15000.0f) << "clamped and kept";
  EXPECT_TRUE(s->modal_sessions.liquify->strokes.empty()) << "no action key after the fault";

  LiquifySettings x;
  // Numbers out of range are clamped to the nearest bound, so -5 becomes 0 and 1e300 becomes 100.
  // A value of the wrong type leaves its setting at the default, and the call still succeeds.
  ASSERT_TRUE(apply_liquify_settings(
      x,
      json{{"density", -5}, {"rate", 1e300}, {"pressure", "9"}, {"showMesh", true}, {"meshSize", "large"}}));
  EXPECT_EQ(x.density, 0.0f);
  EXPECT_EQ(x.rate, 100.0f);
  EXPECT_EQ(x.pressure, 100.0f) << "a text is not a number";
  EXPECT_TRUE(x.show_mesh);
  EXPECT_EQ(liquify_settings_json(x)["meshSize"], "large");
  EXPECT_TRUE(apply_liquify_settings(x, json("not an object")));
}

TEST(LiquifySettings, CancelRemembersTheSettingsForTheNextSessionAndBadMemoryIsIgnored) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  ASSERT_TRUE(liquify_start(*s));
  s->modal_sessions.liquify->settings.tool = LiquifyTool::Pucker;
  s->modal_sessions.liquify->settings.size = 77;
  const uint64_t revision = s->engine.slots[0].revision;
  // Cancel drops the strokes but stores the settings, and the next start reads them back.
  ASSERT_TRUE(warp_session_key(*s, WarpKey::Cancel));
  EXPECT_FALSE(s->modal_sessions.liquify);
  EXPECT_EQ(s->engine.slots[0].revision, revision);
  ASSERT_TRUE(liquify_start(*s));
  EXPECT_EQ(s->modal_sessions.liquify->settings.tool, LiquifyTool::Pucker);
  EXPECT_EQ(s->modal_sessions.liquify->settings.size, 77.0f);

  // Written while the second session is still open. A Cancel before the next start would store
  // that session's settings over these values.
  s->engine.preferences.dialogs["filter.liquify"] =
      base::JsonValue(json{{"size", 0}, {"meshSize", "tiny"}, {"tool", "warp"}});
  ASSERT_TRUE(liquify_start(*s));
  const LiquifySettings& fresh = s->modal_sessions.liquify->settings;
  // The stored 0 is a number, so it is clamped to the smallest brush, while the unknown names
  // below fall back to their defaults.
  EXPECT_EQ(fresh.size, 1.0f);
  EXPECT_EQ(fresh.mesh_size, LiquifyMeshSize::Medium);
  EXPECT_EQ(fresh.tool, LiquifyTool::ForwardWarp);
}

TEST(LiquifyPort, CommitAndCancelWithoutASessionAndARefusedCommitSayWhy) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  // An empty `ui` object also addresses the session, so it fails the same way as a commit or a
  // cancel when none is open.
  for (const json& ui : {json{{"commit", true}}, json{{"cancel", true}}, json::object()}) {
    auto r = run_menu_command(*s, "filter.liquify", json{{"ui", ui}});
    // The streamed text is evaluated only if the assertion fails, which is when `r` holds a value
    // to dump.
    ASSERT_FALSE(r) << r->dump();
    EXPECT_EQ(r.error(), "Liquify is not open");
  }
  // Strokes from a script run headless, without a session.
  auto headless = run_menu_command(*s, "filter.liquify", json{{"strokes", json::array()}});
  ASSERT_TRUE(headless) << headless.error();
  EXPECT_FALSE(s->modal_sessions.liquify);

  ASSERT_TRUE(liquify_start(*s));
  LiquifySession& l = *s->modal_sessions.liquify;
  l.settings.tool = LiquifyTool::Bloat;
  // No End follows, so the refused commit has to keep a stroke that was still held.
  apply_liquify_pointer_event(l, {Kind::Begin, 1, 60, 40}, 0);
  l.layer = 987654;  // a layer that is gone by the time of the commit
  const uint64_t revision = s->engine.slots[0].revision;
  auto refused = run_menu_command(*s, "filter.liquify", json{{"ui", {{"commit", true}}}});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  ASSERT_TRUE(s->modal_sessions.liquify) << "the strokes are not lost";
  EXPECT_EQ(s->modal_sessions.liquify->error, refused.error()) << "the window shows why";
  // The commit may have moved the held stroke to the finished list before the engine refused it,
  // so both places are counted.
  EXPECT_EQ(s->modal_sessions.liquify->strokes.size() + (s->modal_sessions.liquify->stroke ? 1 : 0), 1u);
  EXPECT_EQ(s->engine.slots[0].revision, revision);
  // Another document made active under the session: its strokes go to neither document.
  s->modal_sessions.liquify->layer = s->engine.slots[0].document->layers.at(0).id;
  (void)engine::add_document(s->engine,
                             doc::new_document("o", 120, 80, raster::ColorMode::Rgb, raster::SampleType::U8));
  // Adding a document made it the active one. Unlike the refusal above, this closes the session,
  // since its strokes belong to a document that is no longer in front.
  auto elsewhere = commit_liquify(*s);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "Liquify closed: its document is no longer the active one");
  EXPECT_FALSE(s->modal_sessions.liquify);
  for (const engine::DocumentSlot& slot : s->engine.slots) EXPECT_TRUE(slot.history.undo.empty());
  // Back to the first document, because a start works on the active one and `revision` was read
  // from slot 0.
  s->engine.active_document = 0;
  // A commit with nothing recorded closes without a step.
  ASSERT_TRUE(liquify_start(*s));
  ASSERT_TRUE(run_menu_command(*s, "filter.liquify", json{{"ui", {{"commit", true}, {"undo", true}}}}));
  EXPECT_FALSE(s->modal_sessions.liquify);
  EXPECT_EQ(s->engine.slots[0].revision, revision);
}

TEST(LiquifyKeys, BracketsStepTheBrushAndLettersPickTools) {
  LiquifySession l;
  struct Case {
    Key key;
    float before, after;
  };
  // A step changes the size by about a tenth, 100 to 90, and stops at the bounds: 1.05 would fall
  // below 1 and 14000 would pass 15000.
  for (const Case c : {Case{Key::OpenBracket, 1.05f, 1.0f}, Case{Key::CloseBracket, 14000, 15000},
                       Case{Key::OpenBracket, 100, 90}}) {
    l.settings.size = c.before;
    std::vector<KeyEvent> keys{{c.key, {}, true}};
    EXPECT_TRUE(liquify_keys(l, keys));
    // A key the session uses is taken out of the list, so nothing after it acts on the same press.
    EXPECT_TRUE(keys.empty());
    EXPECT_FLOAT_EQ(l.settings.size, c.after);
  }
  for (const auto& [key, tool] :
       {std::pair{Key::B, LiquifyTool::Bloat}, std::pair{Key::O, LiquifyTool::PushLeft},
        std::pair{Key::D, LiquifyTool::Thaw}, std::pair{Key::W, LiquifyTool::ForwardWarp}}) {
    // Shift is held on purpose: it must not stop a letter from picking its tool.
    std::vector<KeyEvent> keys{{key, KeyMods{.shift = true}, true}};
    EXPECT_TRUE(liquify_keys(l, keys));
    EXPECT_EQ(l.settings.tool, tool);
  }
  // A letter with Command and a letter bound to no tool are both left in the list for others to
  // handle. Were Command ignored, B would have switched the tool to Bloat.
  std::vector<KeyEvent> other{{Key::B, KeyMods{.ctrl = true, .command = true}, true}, {Key::Q, {}, true}};
  EXPECT_FALSE(liquify_keys(l, other));
  EXPECT_EQ(other.size(), 2u);
  EXPECT_EQ(l.settings.tool, LiquifyTool::ForwardWarp);
}

TEST(LiquifyKeys, HAndZPickTheHandAndTheZoomUntilALiquifyToolIsPicked) {
  LiquifySession l;
  l.settings.tool = LiquifyTool::Bloat;
  const auto press = [&](Key key, KeyMods mods = {}) {
    std::vector<KeyEvent> keys{{key, mods, true}};
    return liquify_keys(l, keys);
  };
  // The view tool is kept beside the Liquify tool and not in its place, so the brush in use can
  // come back unchanged.
  EXPECT_TRUE(press(Key::H));
  EXPECT_EQ(l.view_tool, ViewTool::Hand);
  EXPECT_EQ(liquify_session_json(l)["viewTool"], "hand");
  EXPECT_TRUE(press(Key::Z));
  EXPECT_EQ(l.view_tool, ViewTool::Zoom);
  // Cmd+Z stays the stroke undo; it picks no tool.
  EXPECT_TRUE(press(Key::Z, KeyMods{.ctrl = true, .command = true}));
  EXPECT_EQ(l.view_tool, ViewTool::Zoom);
  EXPECT_EQ(l.settings.tool, LiquifyTool::Bloat) << "the Liquify tool is kept under the Zoom";
  // Picking a Liquify tool by its letter is what ends the Hand or Zoom.
  EXPECT_TRUE(press(Key::W));
  EXPECT_EQ(l.view_tool, ViewTool::None);
  EXPECT_EQ(l.settings.tool, LiquifyTool::ForwardWarp);
  EXPECT_EQ(liquify_session_json(l)["viewTool"], "");
}

// The texels of the window's freeze-mask texture, row by row.
std::vector<uint8_t> mask_texels(const LiquifyTextures& t) {
  // Four bytes per texel also keep each row a multiple of four, OpenGL's default pack alignment,
  // so the rows come back without padding.
  std::vector<uint8_t> back(size_t(t.mask->width()) * t.mask->height() * 4);
  glBindTexture(GL_TEXTURE_2D, t.mask->id());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  return back;
}

TEST(LiquifyMaskUpload, AFreezeDabSendsOnlyItsNodesAndTheTextureEqualsAWholeUpload) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  // A machine that can't give a headless context skips the test instead of failing it.
  if (!ctx) GTEST_SKIP() << ctx.error();
  auto s = testing::painted_editor(400, 300, {0, 0, 400, 300});
  ASSERT_TRUE(run_menu_command(*s, "filter.liquify", json::object()));
  LiquifySession& l = *s->modal_sessions.liquify;
  LiquifyTextures t;
  // The first sync creates the textures and sends the whole, still empty mask, which gives the dab
  // something to patch.
  sync_liquify_textures(l, t);
  ASSERT_TRUE(t.mask);
  const std::vector<uint8_t> empty = mask_texels(t);

  l.settings.tool = LiquifyTool::Freeze;
  l.settings.size = 40;
  apply_liquify_pointer_event(l, {Kind::Begin, 1, 100, 100}, 0);
  apply_liquify_pointer_event(l, {Kind::Move, 1, 130, 110}, 10);
  apply_liquify_pointer_event(l, {Kind::End, 1, 130, 110}, 20);
  EXPECT_FALSE(l.mask_changed) << "a dab is no reason to send the whole mask";
  ASSERT_TRUE(l.mask_dirty);
  // Copied, because the next sync clears the rectangle once it has sent it.
  const ProxyRect n = *l.mask_dirty;
  const double spacing = l.mesh.spacing;
  // The nodes under the brush (radius 20 around the path) and no more than a node beyond it.
  EXPECT_LE(double(n.x0), (80 - l.mesh.rect.x0) / spacing);
  // The path runs from x = 100 to 130, so a radius of 20 reaches from 80 to 150. Taking off the
  // mesh's left edge and dividing by the spacing turns pixels into node indices.
  EXPECT_GE(double(n.x1), (150 - l.mesh.rect.x0) / spacing);
  EXPECT_LT(double((n.x1 - n.x0) * (n.y1 - n.y0)), double(l.mesh.cols * l.mesh.rows) / 10);
  sync_liquify_textures(l, t);
  EXPECT_FALSE(l.mask_dirty);
  const std::vector<uint8_t> patched = mask_texels(t);
  EXPECT_NE(patched, empty) << "the frozen nodes show";

  // The patched texture holds exactly what a whole upload of the mask would.
  LiquifyTextures whole;
  // Raising the flag with a new set of textures forces the full upload from the same mesh, so any
  // difference must come from the patching.
  l.mask_changed = true;
  sync_liquify_textures(l, whole);
  EXPECT_EQ(patched, mask_texels(whole));
}

TEST(LiquifyMeshGrid, LinesLieOnTheGridAtRestAndWhereTheFieldShowsTheirSourceOnceItMoves) {
  // The grid needs just a region, a spacing, a mesh and the mesh size setting, so the session is
  // filled by hand without an editor.
  LiquifySession l;
  l.region = {0, 0, 400, 200};
  l.mesh_spacing = 4;
  l.mesh = algo::new_liquify_mesh(l.region, 4);
  l.settings.mesh_size = LiquifyMeshSize::Medium;  // 40 lines along 400 px: a 10 px cell
  const auto rest = liquify_mesh_grid_segments(l);
  ASSERT_FALSE(rest.empty());
  size_t vertical = 0;
  for (const auto& g : rest) {
    // A segment holds x0, y0, x1, y1, so equal x values mean a vertical line. At rest every
    // segment must be vertical or horizontal.
    const bool v = g[0] == g[2];
    ASSERT_TRUE(v || g[1] == g[3]) << g[0] << "," << g[1] << " " << g[2] << "," << g[3];
    const double c = v ? g[0] : g[1];
    // `std::remainder` gives the signed distance to the nearest multiple of 10, so a value a hair
    // below a grid line passes as well as one just above it.
    EXPECT_NEAR(std::remainder(c, 10.0), 0.0, 1e-9) << c;
    vertical += v ? 1 : 0;
  }
  EXPECT_GT(vertical, 0u);
  EXPECT_LT(vertical, rest.size());
  // The field shows at each point the content 3 px to its right: every vertical line appears 3 px left.
  for (auto& d : l.mesh.displacement) d = {3, 0};
  size_t shifted = 0;
  for (const auto& g : liquify_mesh_grid_segments(l)) {
    // Horizontal lines and anything within 20 px of the edge are left out, as the shift is checked
    // on inner vertical lines.
    if (!(g[0] == g[2] && g[1] > 20 && g[1] < 180 && g[0] > 20 && g[0] < 380)) continue;
    // The line whose source is x = 100 is drawn at 97, so adding the 3 px back must land on a
    // multiple of 10.
    EXPECT_NEAR(std::remainder(g[0] + 3, 10.0), 0.0, 1e-6) << g[0];
    ++shifted;
  }
  // Makes sure the filter above let segments through, since a loop that skipped them all would
  // pass without checking anything.
  EXPECT_GT(shifted, 100u);
  l.settings.mesh_size = LiquifyMeshSize::Small;
  EXPECT_GT(liquify_mesh_grid_segments(l).size(), rest.size()) << "the small setting draws more lines";
}

TEST(LiquifyStatus, TheStatusLineCountsStrokesAndGivesTheFieldAndTheDabTime) {
  LiquifySession l;
  l.strokes.resize(12);
  l.mesh_spacing = 8;
  l.dab_ms = 0.5;
  // A whole spacing prints without decimals and 2.5 keeps its one, while the dab time has two
  // places throughout. A time that is not a number is shown as 0.00.
  EXPECT_EQ(liquify_status_line(l), "12 stroke(s) \u00b7 field 8 px/node \u00b7 dab 0.50 ms");
  l.mesh_spacing = 2.5;
  l.dab_ms = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(liquify_status_line(l), "12 stroke(s) \u00b7 field 2.5 px/node \u00b7 dab 0.00 ms");
}

}  // namespace
}  // namespace qv::ui::liquify_session_test
