// Held keys as a slow window polls them, through the real frame loop on SDL's offscreen driver: a key's
// press, its repeats and its release all queued in one poll act as far as the hand held the key, in one
// frame. Before, each of a held arrow's repeats with the Move tool was a "layer.translate" of its own
// and a history step of its own (on a big document a frame of them outlasted the repeats that queued
// behind it, so the layer went on moving for seconds after the key was let go), and the command
// palette's list moved one row a frame however many repeats the frame held.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "support/sdl_events.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::ui::window_held_keys_test {
namespace {

using nlohmann::json;

// A 400 × 300 document whose one layer is a red 100-pixel square at 100, 100 on transparency.
doc::Document square_document() {
  doc::Document d = doc::new_document("Doc", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {100, 100, 200, 200}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

SDL_Event key(SDL_Keycode sym, bool down, bool repeat = false, Uint16 mods = KMOD_NONE) {
  SDL_Event e = test::sdl_key(sym, down);
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.mod = mods;
  return e;
}

// `sym` held for `repeats` repeats after its press, then let go, with Shift held around it when `shift`.
std::vector<SDL_Event> held(SDL_Keycode sym, int repeats, bool shift = false) {
  const Uint16 mods = shift ? KMOD_LSHIFT : KMOD_NONE;
  std::vector<SDL_Event> out;
  if (shift) out.push_back(key(SDLK_LSHIFT, true, false, mods));
  out.push_back(key(sym, true, false, mods));
  for (int i = 0; i < repeats; ++i) out.push_back(key(sym, true, true, mods));
  out.push_back(key(sym, false, false, mods));
  if (shift) out.push_back(key(SDLK_LSHIFT, false));
  return out;
}

struct Outcome {
  json document;            // "document.inspect" once the frames took everything
  uint64_t revisions = 0;   // the document's changes from the poll on
  size_t palette_row = 0;   // the command palette's highlighted row
};

// A window on the square document with the Move tool; once the canvas has fitted, `prepare` runs and
// after some frames `events` are queued in one go, as a window too slow for the hand polls them.
Outcome run_keys(const std::vector<SDL_Event>& events, const std::function<void(AppState&)>& prepare = {}) {
  Outcome out;
  std::optional<uint64_t> prepared_at, sent_at, revision;
  auto run = run_window(test::offscreen_window(600), [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    (void)engine::add_document(s->engine, square_document());
    s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
    s->after_frame = [&](AppState& a) {
      const auto active = a.engine.active_document;
      if (!prepared_at) {
        if (a.frame_count < 8 || !active || *active >= a.views.size() || a.views[*active].fit_pending) return;
        if (prepare) prepare(a);
        prepared_at = a.frame_count;
        return;
      }
      // What `prepare` opened has settled before the keys come.
      if (!sent_at) {
        if (a.frame_count < *prepared_at + 10) return;
        revision = engine::active_slot(a.engine)->revision;
        test::push_events(events);
        sent_at = a.frame_count;
        return;
      }
      if (a.frame_count < *sent_at + 40) return;
      out.revisions = engine::active_slot(a.engine)->revision - *revision;
      out.palette_row = a.palette_selection;
      out.document =
          engine::result_value(engine::execute_command(a.engine, "document.inspect", json::object(), false));
      a.quit_requested = true;
    };
    return s;
  });
  EXPECT_TRUE(run) << run.error();
  EXPECT_TRUE(sent_at) << "the canvas never settled";
  return out;
}

size_t moves(const json& document) {
  size_t n = 0;
  for (const json& label : document["history"]) n += label == "Move" ? 1 : 0;
  return n;
}

// The Move tool's arrows: a held arrow moves the layer a pixel a repeat (ten with Shift) in one change
// and one "Move" step; two taps stay two steps.
TEST(WindowHeldKeys, AHeldArrowMovesTheLayerAsFarAsItsRepeatsInOneStep) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    double x;        // the layer's left edge afterwards
    size_t steps;    // "Move" steps
    size_t changes;  // the most changes of the document
  };
  std::vector<SDL_Event> taps = held(SDLK_RIGHT, 0);
  for (const SDL_Event& e : held(SDLK_RIGHT, 0)) taps.push_back(e);
  std::vector<SDL_Event> there_and_back = held(SDLK_RIGHT, 19);
  for (const SDL_Event& e : held(SDLK_LEFT, 4)) there_and_back.push_back(e);
  const std::vector<Case> cases{
      {"Right held", held(SDLK_RIGHT, 29), 130, 1, 1},
      {"Shift+Right held", held(SDLK_RIGHT, 29, true), 400, 1, 1},
      // The frame cut before Left's press takes Right's repeats along into the next frame: Right's press
      // moves in one frame, its repeats in the next, merged into its step.
      {"Right held, then Left held", there_and_back, 115, 2, 3},
      {"Right tapped twice", taps, 102, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = run_keys(c.events);
    ASSERT_TRUE(out.document["layers"].is_array() && !out.document["layers"].empty()) << out.document;
    const json& bounds = out.document["layers"][0]["bounds"];
    ASSERT_TRUE(bounds.is_array() && bounds.size() == 4) << out.document;
    EXPECT_EQ(bounds[0].get<double>(), c.x) << "the layer moves as far as the key was held";
    EXPECT_EQ(bounds[1].get<double>(), 100) << out.document;
    EXPECT_EQ(moves(out.document), c.steps) << out.document["history"];
    EXPECT_LE(out.revisions, c.changes) << "a change a frame, not one a repeat";
  }
}

// The command palette's list walked by a held Down (and Up) goes a row a repeat.
TEST(WindowHeldKeys, AHeldArrowWalksThePaletteARowARepeat) {
  std::vector<SDL_Event> events = held(SDLK_DOWN, 7);
  for (const SDL_Event& e : held(SDLK_UP, 2)) events.push_back(e);
  const Outcome out = run_keys(events, [](AppState& a) {
    ASSERT_TRUE(run_menu_command(a, "edit.search", json::object()));
    a.palette_query = "e";
  });
  EXPECT_EQ(out.palette_row, 5u) << "eight rows down, three up";
}

}  // namespace
}  // namespace qv::ui::window_held_keys_test
