// The whole frame loop in a real window on SDL's offscreen video driver (no display needed; Mesa's
// software rasteriser draws): the context, the device callback, the passes and a screenshot.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../bench/support/filler_text.hpp"  // the poster benchmarks' text
#include "commands/catalogue.hpp"
#include "compose/preview.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/panels/navigator/navigator.hpp"
#include "ui/shell/frame_pacing.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/window_shell.hpp"
#include "ui/state/off_thread.hpp"
#include "ui/tools/type_session.hpp"

namespace qv::ui::window_test {
namespace {

// The canvas in the custom colour #c08040, and the fifth frame's screenshot into `shot`.
void shoot_fifth_frame(AppState& s, std::optional<ScreenshotEvent>& shot) {
  s.engine.preferences.interface.canvas_color = prefs::CanvasColor::Custom;
  s.engine.preferences.interface.canvas_custom_color = "#c08040";
  s.screenshot_waits.push_back({std::nullopt, 5, [](nlohmann::json) { return true; }, ui_clock_ms() + 60000});
  s.screenshot_timers.push_back({5, 0, 0});
  s.build_screenshot_reply = [&shot](AppState&, const std::optional<std::string>&, const ScreenshotEvent& e) {
    shot = e;
    return nlohmann::json{{"ok", true}};
  };
}

TEST(WindowShell, RunsFramesOffscreenAndCapturesTheWindow) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 960;  // the middle is canvas, left of the dock
  o.height = 200;
  o.max_frames = 8;
  std::optional<gpu::AdapterInfo> told;
  o.gpu = gpu::CreateDevice{std::make_shared<const gpu::DeviceCallback>([&](const gpu::AdapterInfo& a) {
    told = a;
    return gpu::DeviceDescriptor{"test"};
  })};
  std::optional<ScreenshotEvent> shot;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(), PlatformServices{});
    shoot_fifth_frame(*s, shot);
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->frames, 8u);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->name, run->adapter.name);
  EXPECT_FALSE(run->adapter.name.empty());
  ASSERT_TRUE(shot);
  ASSERT_TRUE(shot->rgba);
  ASSERT_EQ(shot->rgba->size(), size_t{shot->width} * shot->height * 4);
  // The middle of the window is canvas, in the custom colour.
  const size_t mid = (size_t{shot->height} / 2 * shot->width + shot->width / 2) * 4;
  EXPECT_EQ((*shot->rgba)[mid + 0], 0xc0);
  EXPECT_EQ((*shot->rgba)[mid + 1], 0x80);
  EXPECT_EQ((*shot->rgba)[mid + 2], 0x40);
  std::printf("start to frame 2: %.1f ms, passes %.3f ms CPU per frame, %s\n", run->to_second_frame_ms,
              run->logic_draw_cpu_ms, run->adapter.name.c_str());
}

// The tools panel takes the left edge and a floating dock group its own window over the canvas, at
// the place the saved layout gives it.
TEST(WindowShell, AFloatingGroupAndTheToolsPanelAreDrawnOverTheCanvasColour) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 960;
  o.height = 400;
  o.max_frames = 8;
  std::optional<ScreenshotEvent> shot;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(), PlatformServices{});
    shoot_fifth_frame(*s, shot);
    s->ui.dock_layout.floating[DockGroup::Layers] = {300.0f, 60.0f};
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(shot && shot->rgba);
  const auto canvas_coloured = [&](size_t x, size_t y) {
    const size_t at = (y * shot->width + x) * 4;
    return (*shot->rgba)[at] == 0xc0 && (*shot->rgba)[at + 1] == 0x80 && (*shot->rgba)[at + 2] == 0x40;
  };
  EXPECT_TRUE(canvas_coloured(200, 200));   // canvas, left of the floating window
  EXPECT_FALSE(canvas_coloured(400, 200));  // inside the floating Layers window
  EXPECT_FALSE(canvas_coloured(18, 200));   // the tools panel
}

// Injected input through the real loop: Ctrl+N opens the New Document dialog once (its Create makes the
// one document), and a click on the Layer title opens that menu.
TEST(WindowShell, InjectedShortcutOpensADocumentAndAClickOpensTheLayerMenu) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 1000;
  o.height = 600;
  o.max_frames = 14;
  size_t documents = 0, asked = 0;
  std::optional<size_t> open_menu;
  bool clicked = false;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    s->injected_events = {WindowKeyEvent{'n', true, kModCtrl, false}, WindowKeyEvent{'n', false, kModCtrl, false}};
    s->after_frame = [&](AppState& a) {
      if (!a.dialogs.empty() && a.dialogs[0].kind == DialogKind::NewDocument) {
        ++asked;
        (void)submit_dialog(a, a.dialogs[0].id);
      }
      if (clicked || a.frame_count < 6 || a.menu_titles.size() != 10) return;
      const CanvasRect& r = a.menu_titles[3];
      const float x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      a.injected_events = {PointerMove{x, y}, PointerButton{0, true, x, y}, PointerButton{0, false, x, y}};
      clicked = true;
    };
    s->before_release = [&](AppState& a) {
      documents = a.engine.slots.size();
      open_menu = a.menu_open_top;
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(documents, 1u);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(open_menu, std::optional<size_t>(3));
}

// Keys as the window system queues them, several in one frame, into New Document's name field (which
// has the caret as the dialog opens): Ctrl+A with a name typed straight after it, a letter straight after
// Backspace, Backspace twice in one frame, Ctrl let go before the A, and an a that comes as a repeat. The window system's own modifier state is never rewritten:
// before, the shell set it to the last key it handed the toolkit, so with the rest of a frame carried to
// the next one the keys queued after were stamped as Ctrl-held and their letters were dropped.
TEST(WindowShell, KeysQueuedTogetherReachTheFocusedFieldInTheirOrder) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 1000;
  o.height = 600;
  o.max_frames = 400;
  const auto key = [](SDL_Keycode sym, bool down, Uint16 mod) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
  };
  const auto repeat = [&](SDL_Keycode sym) {
    SDL_Event e = key(sym, true, 0);
    e.key.repeat = 1;
    return e;
  };
  const auto text = [](const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, t, sizeof(e.text.text) - 1);
    return e;
  };
  const auto letter = [&](char c, Uint16 mod) {
    const char t[2] = {c, 0};
    return std::vector<SDL_Event>{key(std::tolower(c), true, mod), text(t), key(std::tolower(c), false, mod)};
  };
  const auto join = [](std::vector<std::vector<SDL_Event>> parts) {
    std::vector<SDL_Event> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<SDL_Event> backspace = {key(SDLK_BACKSPACE, true, 0), key(SDLK_BACKSPACE, false, 0)};
  struct Batch {
    std::vector<SDL_Event> events;
    const char* name;  // the field once the batch has been taken
  };
  const std::vector<Batch> batches = {
      {join({{key(SDLK_LCTRL, true, KMOD_LCTRL), key('a', true, KMOD_LCTRL), key('a', false, KMOD_LCTRL),
              key(SDLK_LCTRL, false, 0), key(SDLK_LSHIFT, true, KMOD_LSHIFT)},
             letter('P', KMOD_LSHIFT),
             {key(SDLK_LSHIFT, false, 0)},
             letter('o', 0)}),
       "Po"},
      {join({letter('s', 0), letter('t', 0), letter('e', 0), letter('r', 0)}), "Poster"},
      {join({backspace, letter('x', 0)}), "Postex"},
      {join({backspace, backspace}), "Post"},
      // Ctrl held from an earlier frame and let go before the A: the A still reads as Ctrl+A.
      {{key(SDLK_LCTRL, true, KMOD_LCTRL)}, "Post"},
      {{key('a', true, KMOD_LCTRL), key(SDLK_LCTRL, false, 0)}, "Post"},
      {join({{key('a', false, 0)}, letter('x', 0)}), "x"},
      // An a typed so soon after Ctrl+A that the window system takes it for the A held down.
      {{key(SDLK_LCTRL, true, KMOD_LCTRL)}, "x"},
      {join({{key('a', true, KMOD_LCTRL), key(SDLK_LCTRL, false, 0), repeat('a'), text("a"), key('a', false, 0)},
             letter('b', 0)}),
       "ab"},
      // The dialog closed and opened again by Ctrl+N with the name in one queue: the letters that come
      // before the new field has the caret wait for it.
      {join({{key(SDLK_ESCAPE, true, 0), key(SDLK_ESCAPE, false, 0), key(SDLK_LCTRL, true, KMOD_LCTRL),
              key('n', true, KMOD_LCTRL), key('n', false, KMOD_LCTRL), key(SDLK_LCTRL, false, 0),
              key(SDLK_LSHIFT, true, KMOD_LSHIFT)},
             letter('B', KMOD_LSHIFT),
             {key(SDLK_LSHIFT, false, 0)},
             letter('a', 0), letter('n', 0), letter('n', 0), letter('e', 0), letter('r', 0)}),
       "Banner"},
  };
  size_t next = 0;
  int64_t sent_at = -1;
  std::vector<std::string> shown;
  bool modifiers_rewritten = false;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    s->injected_events = {WindowKeyEvent{'n', true, kModCtrl, false}, WindowKeyEvent{'n', false, kModCtrl, false}};
    s->after_frame = [&](AppState& a) {
      // Nothing is held on the keyboard: every key came as a queued event.
      modifiers_rewritten |= SDL_GetModState() != KMOD_NONE;
      if (a.dialogs.empty() || a.dialogs[0].kind != DialogKind::NewDocument) return;
      const nlohmann::json& name = a.dialogs[0].fields["name"];
      // A batch is taken once the field shows its name, or long after it was sent (its name is missed).
      if (next > 0 && name != batches[next - 1].name && static_cast<int64_t>(a.frame_count) < sent_at + 30) return;
      if (next > 0) shown.push_back(name.is_string() ? name.get<std::string>() : name.dump());
      if (next == batches.size()) {
        a.quit_requested = true;
        return;
      }
      if (next == 0 && a.frame_count < 8) return;  // the dialog settles and its field takes the caret
      for (SDL_Event e : batches[next].events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
      sent_at = static_cast<int64_t>(a.frame_count);
      ++next;
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(modifiers_rewritten) << "the shell wrote the window system's modifier state";
  ASSERT_EQ(shown.size(), batches.size());
  for (size_t i = 0; i < batches.size(); ++i) EXPECT_EQ(shown[i], batches[i].name) << "batch " << i;
}

// A key put into the window system's queue arrives as a typed one does: the letter's press, text and
// release and Backspace's press and release reach the type tool's edit, and the frame that takes each
// key shows its edit on the canvas (the poster at 100 % and at fit, where the frame brings over only
// the view's part or a coarse picture of the page): the picture is never a frame behind the document.
TEST(WindowShell, APostedKeyReachesTheTextAndItsOwnFrameShowsTheEditOnTheCanvas) {
  EXPECT_FALSE(post_window_key('x', "x")) << "no window runs";
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 1200;
  o.height = 800;
  o.max_frames = 3000;  // an end for a key that never shows
  struct Case {
    bool fit;
    bool letter;
  };
  const std::vector<Case> cases = {{false, true}, {true, false}, {true, true}, {false, false}};
  size_t next = 0;
  uint64_t layer = 0, posted_frame = 0, revision_before = 0;
  bool posted = false;
  struct Seen {
    uint64_t revision_before, revision, shown;
    size_t text_size;
  };
  std::vector<Seen> seen;
  size_t text_size = 0;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    EXPECT_TRUE(install_gpu_canvas(*s, true));
    s->after_frame = [&](AppState& a) {
      if (a.frame_count < 3) return;
      if (layer == 0) {
        ASSERT_TRUE(run_ui_command(a, "file.new", {{"width", 2480}, {"height", 3508}, {"resolution", 300}}));
        const auto made = run_ui_command(a, "type.create", {{"text", bench::words_of(5000)},
                                                            {"font", "Inter"},
                                                            {"size", 36},
                                                            {"box", {80, 80, 2320, 3340}}});
        ASSERT_TRUE(made);
        layer = (*made)["layer"].get<uint64_t>();
        a.ui.active_tool = static_cast<uint8_t>(Tool::Type);
        a.text_edit = ActiveTextEdit{layer, 3, 3, "type-1", false, a.engine.slots[0].document->id};
        text_size = type_layout_for_layer(a, layer)->text.size();
        return;
      }
      const engine::DocumentSlot& slot = a.engine.slots[0];
      const std::optional<uint64_t> shown = canvas_shown_revision(a, slot.document->id);
      if (posted) {
        if (a.frame_count <= posted_frame) return;
        // The frame after the one that posted the key: the one that took it.
        const auto laid = type_layout_for_layer(a, layer);
        seen.push_back({revision_before, slot.revision, shown.value_or(0), laid ? laid->text.size() : 0});
        posted = false;
        if (++next == cases.size()) a.quit_requested = true;
        return;
      }
      // Settled: the canvas shows the document and nothing is left behind.
      CanvasView& view = a.views.at(0);
      const bool fit = cases[next].fit;
      if (!fit && (view.zoom != 1.0f || view.fit_pending)) {
        view.fit_pending = false;
        view.zoom = 1.0f;
        view.center = {700, 200};
        return;
      }
      if (fit && view.zoom == 1.0f) {
        view.fit_pending = true;
        return;
      }
      if (view.fit_pending || !shown || *shown != slot.revision || a.canvas.perf.behind_px != 0) return;
      revision_before = slot.revision;
      ASSERT_TRUE(post_window_key(cases[next].letter ? 'x' : '\b', cases[next].letter ? "x" : ""));
      posted = true;
      posted_frame = a.frame_count;
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(seen.size(), cases.size());
  size_t expected = text_size;
  for (size_t i = 0; i < cases.size(); ++i) {
    expected = cases[i].letter ? expected + 1 : expected - 1;
    EXPECT_EQ(seen[i].text_size, expected) << "key " << i;
    EXPECT_GT(seen[i].revision, seen[i].revision_before) << "key " << i << ": the key's frame edited nothing";
    EXPECT_EQ(seen[i].shown, seen[i].revision) << "key " << i << " (fit " << cases[i].fit
                                               << "): the canvas shows the page from before the key";
  }
}

// A window with nothing to draw says it goes to sleep for input, and sleeps: a key posted then from
// another thread wakes it, and the frame it wakes for is the one that takes the key (Move's shortcut).
TEST(WindowShell, AWindowAtRestSaysItSleepsAndAPostedKeyIsTakenByTheFrameItWakesFor) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;  // no frame limit: the window sleeps whenever nothing asks for a frame
  o.width = 900;
  o.height = 500;
  std::mutex m;
  std::condition_variable changed;
  uint64_t frames = 0, sleeps = 0;
  bool posted = false;
  std::optional<uint8_t> tool_in_woken_frame;
  o.before_wait = [&] {
    std::lock_guard lock(m);
    if (frames >= 3) ++sleeps;
    changed.notify_all();
  };
  o.frame_shown = [&](AppState& a) {
    std::lock_guard lock(m);
    ++frames;
    if (posted && !tool_in_woken_frame) {
      tool_in_woken_frame = a.ui.active_tool;
      a.quit_requested = true;
    }
  };
  bool said_asleep = false;
  std::thread sender([&] {
    std::unique_lock lock(m);
    // Without the window's word the key still goes, late, so that the window wakes and closes.
    said_asleep = changed.wait_for(lock, std::chrono::seconds(60), [&] { return sleeps > 0; });
    posted = true;
    EXPECT_TRUE(post_window_key('v', "v"));
  });
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
    return s;
  });
  sender.join();
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(said_asleep);
  EXPECT_EQ(tool_in_woken_frame, std::optional<uint8_t>(static_cast<uint8_t>(Tool::Move)));
  EXPECT_EQ(sleeps, 1u) << "the window slept again before it took the key";
}

// The active document on the canvas through the CPU texture and through the GPU canvas: its left half
// red and right half blue, mirrored when the view is flipped; with a crop pending over the left half,
// the right half is shaded.
TEST(WindowShell, TheActiveDocumentShowsOnTheCanvas) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  struct Case { bool gpu, flip, crop; };
  for (const Case& c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                        Case{true, true, false}, Case{false, false, true}}) {
    const bool gpu = c.gpu, flip = c.flip;
    WindowOptions o;
    o.width = 480;
    o.height = 320;
    o.max_frames = 8;
    std::optional<ScreenshotEvent> shot;
    CanvasRect area;
    CanvasView view;
    bool drawn_by_gpu = false;
    auto run = run_window(o, [&](const gpu::AdapterInfo&) {
      auto s = new_app_state(engine::new_engine(), PlatformServices{});
      doc::Document d = doc::new_document("halves", 64, 32, raster::ColorMode::Rgb, raster::SampleType::U8);
      raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
      const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1};
      for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) raster::write_pixel(px, x, y, x < 32 ? red : blue);
      d.layers.push_back(doc::new_layer("halves", std::move(px)));
      engine::add_document(s->engine, std::move(d));
      s->ui.menu_choice.flip_horizontal = flip;
      if (c.crop) s->canvas.tools.pending_crop = ToolPointerState::PendingCrop{0, 0, 32, 32};
      if (gpu) {
        EXPECT_TRUE(install_gpu_canvas(*s));
      }
      s->screenshot_waits.push_back({std::nullopt, 5, [](nlohmann::json) { return true; }, ui_clock_ms() + 60000});
      s->screenshot_timers.push_back({5, 0, 0});
      s->build_screenshot_reply = [&](AppState& a, const std::optional<std::string>&, const ScreenshotEvent& e) {
        shot = e;
        area = {a.canvas_area.left, a.canvas_area.top, a.canvas_area.right, a.canvas_area.bottom};
        view = a.views.at(0);
        drawn_by_gpu = a.gpu_canvas && a.canvas.perf.gpu && a.canvas.cpu_textures.empty();
        return nlohmann::json{{"ok", true}};
      };
      return s;
    });
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(shot && shot->rgba);
    EXPECT_FALSE(view.fit_pending);
    EXPECT_EQ(drawn_by_gpu, gpu);
    const CanvasMapping map = CanvasMapping::of(area, view, flip);
    auto pixel_at = [&](double dx, double dy) {
      const auto p = map.doc_to_screen(dx, dy);
      const size_t i = (static_cast<size_t>(p[1]) * shot->width + static_cast<size_t>(p[0])) * 4;
      return std::array<uint8_t, 3>{(*shot->rgba)[i], (*shot->rgba)[i + 1], (*shot->rgba)[i + 2]};
    };
    EXPECT_EQ(pixel_at(8, 16), (std::array<uint8_t, 3>{255, 0, 0})) << flip << gpu;
    if (c.crop) {
      const auto shaded = pixel_at(56, 16);  // blue under black at alpha 130
      EXPECT_EQ(shaded[0], 0);
      EXPECT_NEAR(shaded[2], 125, 2);
    } else {
      EXPECT_EQ(pixel_at(56, 16), (std::array<uint8_t, 3>{0, 0, 255})) << flip << gpu;
    }
    const auto left = map.doc_to_screen(8, 16);
    EXPECT_EQ(left[0] < map.doc_to_screen(56, 16)[0], !flip);
  }
}

// The palette and the dock through the real loop: Ctrl+K opens the palette, typed text and Enter
// choose the Move tool; a Window menu row shows the Navigator group in the dock beside the canvas;
// opened again, the palette's field is empty.
TEST(WindowShell, ThePaletteChoosesAToolAndTheDockFollowsTheWindowRows) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 1200;
  o.height = 700;
  o.max_frames = 40;
  uint64_t opened_at = 0;
  bool typed = false, toggled = false;
  uint64_t toggled_at = 0;
  std::optional<uint8_t> tool;
  bool open_at_end = false;
  std::string query_at_end = "?";
  std::vector<DockGroup> groups;
  CanvasRect canvas;
  PanelRect dock;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    s->after_frame = [&](AppState& a) {
      if (a.frame_count == 4)
        a.injected_events = {WindowKeyEvent{'k', true, kModCtrl, false}, WindowKeyEvent{'k', false, kModCtrl, false}};
      if (a.palette_open && !opened_at) opened_at = a.frame_count;
      if (opened_at && !typed && a.frame_count >= opened_at + 3) {
        a.injected_events = {TextEvent{"move tool"}, WindowKeyEvent{kKeyEnter, true, 0, false},
                             WindowKeyEvent{kKeyEnter, false, 0, false}};
        typed = true;
      }
      if (typed && !a.palette_open && !toggled) {
        run_chosen_menu_row(a, "window.toggle.navigator", false);
        toggled = true;
        toggled_at = a.frame_count;
      }
      // Opened again, the palette shows an empty query.
      if (toggled && a.frame_count == toggled_at + 3)
        a.injected_events = {WindowKeyEvent{'k', true, kModCtrl, false}, WindowKeyEvent{'k', false, kModCtrl, false}};
    };
    s->before_release = [&](AppState& a) {
      tool = a.ui.active_tool;
      open_at_end = a.palette_open;
      query_at_end = a.palette_query;
      for (const auto& [g, r] : a.dock_frame.groups) groups.push_back(g);
      canvas = a.canvas_area;
      dock = a.dock_frame.dock;
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_NE(opened_at, 0u);
  EXPECT_TRUE(typed);
  EXPECT_TRUE(open_at_end);
  EXPECT_EQ(query_at_end, "");
  EXPECT_EQ(tool, std::optional<uint8_t>(static_cast<uint8_t>(Tool::Move)));
  EXPECT_TRUE(toggled);
  EXPECT_NE(std::find(groups.begin(), groups.end(), DockGroup::Navigator), groups.end());
  EXPECT_EQ(dock.right, 1200);
  EXPECT_LT(canvas.right, dock.left);
}

// A window on the offscreen driver with a page of 800 x 400 in `mode` on the GPU canvas; `check` runs once,
// after the third frame. Whether it ran.
bool at_third_frame_of_gpu_canvas(bool background_jobs, const char* mode,
                                  const std::function<void(AppState&)>& check, uint32_t width = 800,
                                  uint32_t height = 400) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 900;
  o.height = 500;
  o.max_frames = 6;
  bool checked = false;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = background_jobs;
    EXPECT_TRUE(run_ui_command(*s, "file.new", {{"width", width}, {"height", height}, {"mode", mode}}));
    EXPECT_TRUE(install_gpu_canvas(*s));
    s->after_frame = [&](AppState& a) {
      if (a.frame_count != 3 || checked || !a.gpu_canvas) return;
      checked = true;
      check(a);
    };
    return s;
  });
  EXPECT_TRUE(run) << run.error();
  return checked;
}

// With the GPU canvas the Navigator keeps a picture of its own: made once, kept while the document is
// unchanged and while a Move drag goes on, made again into the same texture after an edit.
TEST(WindowShell, TheNavigatorPictureOfTheGpuCanvasIsMadeOnlyWhenTheDocumentChanged) {
  EXPECT_TRUE(at_third_frame_of_gpu_canvas(false, "rgb", [](AppState& a) {
    MemoryTextureStore store;
    const auto first = navigator_thumbnail(a, store, 0);
    ASSERT_TRUE(first && first->texture);
    EXPECT_EQ(first->texture->name, "navigator-" + std::to_string(a.engine.slots[0].document->id));
    EXPECT_EQ(std::max(first->texture->width, first->texture->height), kNavigatorPreviewEdge);
    EXPECT_FLOAT_EQ(first->scale, 512.0f / 800.0f);
    EXPECT_EQ(navigator_thumbnail(a, store, 0)->texture, first->texture);
    EXPECT_EQ(store.creates, 1u);
    EXPECT_EQ(store.updates, 0u);
    // A Move drag in progress: the edit below leaves the picture as it was.
    ASSERT_TRUE(run_ui_command(a, "layer.duplicate", nlohmann::json::object()));
    StrokeRecord drag;
    drag.tool = Tool::Move;
    drag.points.push_back(StrokePoint{});
    drag.points.back().x = 12;
    a.canvas.tools.stroke = drag;
    (void)navigator_thumbnail(a, store, 0);
    EXPECT_TRUE(a.canvas.move_preview && a.canvas.move_preview->preview);
    EXPECT_EQ(store.updates, 0u);
    a.canvas.tools.stroke.reset();
    EXPECT_EQ(navigator_thumbnail(a, store, 0)->texture, first->texture);
    EXPECT_EQ(store.creates, 1u);
    EXPECT_EQ(store.updates, 1u);
    EXPECT_FALSE(navigator_thumbnail(a, store, 1));
  }));
}

// An idle window draws only the frames that change what it shows: a paced wish coming due starts its
// job without a frame. The wish is asked for in every frame until it is started, as the panels ask;
// the test's clock holds it back for the loop's first 20 looks at the clock after it was asked (one a
// wake: a window drawing a frame for each would draw 20), then lets it fall due.
TEST(WindowShell, APacedWishComingDueStartsWithoutAFrame) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 640;
  o.height = 400;
  OffThreadWork<int> work;
  uint64_t asked_in = 0, shown_in = 0;
  int looks = 0;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->work_clock = [&] { return asked_in && ++looks > 20 ? 1000.0 : 0.0; };
    s->after_frame = [&](AppState& a) {
      if (shown_in) return;
      if (auto done = work.take()) {
        EXPECT_EQ(done->value, std::optional(7));
        shown_in = a.frame_count;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        (void)SDL_PushEvent(&quit);
        return;
      }
      if (work.running()) return;
      if (!asked_in) asked_in = a.frame_count;
      note_work_due(a, work.want(1, [] { return 7; }, a.work_clock(), WorkPace{40, 0}));
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  ASSERT_NE(shown_in, 0u);
  EXPECT_GT(looks, 20);
  // Between the frame that asked and the one showing the result only the window's first frames settle.
  EXPECT_LE(shown_in - asked_in, uint64_t{FramePacer::kSettleFrames + FramePacer::kToolkitFrames + 1});
  EXPECT_GE(run->paced_starts_without_frame, 1u);
}

// A pointer hovering with no button held: one move over the canvas, then frames without input. The
// brush outline stays round the pointer and the rulers mark its place in every later frame, as they
// do while a button is held.
// The Navigator's picture of the GPU canvas is made beside the frames: the frame that needs it only
// starts it and draws what it had (nothing at first, the last picture after an edit), and a later frame
// shows it. After an edit the picture waits for the edits to pause (the test's clock), so a burst of
// them is drawn once, for its last revision. An edit whose region is known redraws only that part of the
// last picture, with the very pixels a whole picture of the edited page has.
TEST(WindowShell, TheNavigatorPictureIsMadeOffTheWindowThreadAndTheLastOneStaysMeanwhile) {
  EXPECT_TRUE(at_third_frame_of_gpu_canvas(true, "cmyk", [](AppState& a) {
    MemoryTextureStore store;
    double now = 1000;
    a.work_clock = [&] { return now; };
    const uint64_t id = a.engine.slots[0].document->id;
    EXPECT_FALSE(navigator_thumbnail(a, store, 0)) << "nothing made in the frame";
    NavigatorThumbnail& t = a.navigator_thumbnails.at(id);
    ASSERT_TRUE(t.work.running()) << "the first picture waits for nothing";
    t.work.wait();
    const auto first = navigator_thumbnail(a, store, 0);
    ASSERT_TRUE(first && first->texture);
    const std::vector<uint8_t> before = first->texture->pixels;
    const auto whole_bytes = [&] {
      return display_image(compose::render_layer_preview(*a.engine.slots[0].document, kNavigatorPreviewEdge))
          .bytes;
    };
    EXPECT_EQ(before, whole_bytes());
    // A frame after the edits paused: the picture is started then.
    const auto after_pause = [&] {
      now += kPanelWorkPace.quiet_ms;
      return navigator_thumbnail(a, store, 0);
    };

    // A text layer, its picture taken; then an edit of a known region: the last picture is drawn
    // until the new one is taken. Each revision goes by a frame, as the window's do.
    ASSERT_TRUE(
        run_ui_command(a, "type.create", {{"text", "Navigator"}, {"size", 60}, {"x", 40}, {"y", 120}}));
    (void)navigator_thumbnail(a, store, 0);
    EXPECT_FALSE(t.work.running()) << "waits for the edits to pause";
    (void)after_pause();
    ASSERT_TRUE(t.work.running());
    t.work.wait();
    const auto typed = navigator_thumbnail(a, store, 0);
    ASSERT_TRUE(typed && typed->texture == first->texture);
    const std::vector<uint8_t> shown = typed->texture->pixels;
    EXPECT_NE(shown, before);
    ASSERT_TRUE(run_ui_command(a, "type.edit", {{"text", "Navigator picture"}}));
    ASSERT_TRUE(a.engine.slots[0].dirty_region && !a.engine.slots[0].dirty_region->empty());
    const auto again = navigator_thumbnail(a, store, 0);
    ASSERT_TRUE(again && again->texture == first->texture);
    EXPECT_EQ(again->texture->pixels, shown) << "the old picture stays while the edits go on";
    EXPECT_EQ(after_pause()->texture->pixels, shown) << "and while the new one is made";
    EXPECT_TRUE(t.work.running());
    t.work.wait();
    const auto edited = navigator_thumbnail(a, store, 0);
    ASSERT_TRUE(edited && edited->texture);
    EXPECT_FALSE(t.work.running());
    EXPECT_EQ(t.revision, a.engine.slots[0].revision);
    EXPECT_NE(edited->texture->pixels, shown);
    EXPECT_EQ(edited->texture->pixels, whole_bytes());

    // A typist's burst, a frame per key 50 ms apart: no picture is made while the keys come, and the
    // one made after the pause is that of the last revision, with a whole picture's pixels.
    const std::vector<uint8_t> settled = edited->texture->pixels;
    std::string text = "Navigator picture";
    for (const char c : std::string(" of a burst")) {
      text += c;
      now += 50;
      ASSERT_TRUE(run_ui_command(a, "type.edit", {{"text", text}}));
      EXPECT_EQ(navigator_thumbnail(a, store, 0)->texture->pixels, settled);
      EXPECT_FALSE(t.work.running()) << text;
    }
    (void)after_pause();
    ASSERT_TRUE(t.work.running());
    t.work.wait();
    const auto burst = navigator_thumbnail(a, store, 0);
    EXPECT_FALSE(t.work.running());
    EXPECT_FALSE(t.work.waiting_key());
    EXPECT_EQ(t.revision, a.engine.slots[0].revision);
    EXPECT_EQ(burst->texture->pixels, whole_bytes());
  }));
}

// The mean difference of two pictures of one size, in 8-bit levels over every sample.
double mean_level_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  return static_cast<double>(sum) / static_cast<double>(a.size());
}

// A page held whole that is proxy-safe and at least twice the picture a side (an A4 page at 300 ppi)
// gets its picture from its reduced copy, the copies kept from the picture before: after each edit and
// its undo the picture is exactly a fresh one of that page made the same way, an edit samples again
// only the reduced tiles it replaced, and the picture stays close to the full-resolution one.
TEST(WindowShell, TheNavigatorPictureOfALargePageComesFromItsKeptReducedCopy) {
  EXPECT_TRUE(at_third_frame_of_gpu_canvas(
      false, "cmyk",
      [](AppState& a) {
        MemoryTextureStore store;
        const uint64_t id = a.engine.slots[0].document->id;
        const auto fresh = [&] {
          compose::ReducedCopies kept;
          return display_image(compose::reduced_preview(*a.engine.slots[0].document, kNavigatorPreviewEdge, 3, kept))
              .bytes;
        };
        const auto full = [&] {
          return display_image(compose::composite_downscaled(*a.engine.slots[0].document, 362, 512)).bytes;
        };
        const auto picture = [&] {
          const auto p = navigator_thumbnail(a, store, 0);
          EXPECT_TRUE(p && p->texture);
          return p && p->texture ? p->texture->pixels : std::vector<uint8_t>{};
        };
        const std::vector<uint8_t> blank = picture();
        NavigatorThumbnail& t = a.navigator_thumbnails.at(id);
        EXPECT_EQ(t.factor, 3u);
        ASSERT_TRUE(t.reduced);
        EXPECT_EQ(blank, fresh());
        const uint64_t page_tiles = t.reduced->last().tiles_made;
        EXPECT_GT(page_tiles, 0u);

        ASSERT_TRUE(run_ui_command(a, "type.create",
                                   {{"text", "Navigator"}, {"size", 90}, {"x", 200}, {"y", 600}}));
        const std::vector<uint8_t> typed = picture();
        EXPECT_NE(typed, blank);
        EXPECT_EQ(typed, fresh());
        EXPECT_EQ(t.reduced->last().surfaces_kept, 1u) << "the page under the text as it was";
        // A 512-pixel picture of text from a copy three times smaller: its edges sit on another grid
        // than the full composite's box filter, within a level on average.
        EXPECT_LT(mean_level_difference(typed, full()), 1.0);

        ASSERT_TRUE(run_ui_command(a, "type.edit", {{"text", "Navigator picture"}}));
        const std::vector<uint8_t> edited = picture();
        EXPECT_NE(edited, typed);
        EXPECT_EQ(edited, fresh());
        EXPECT_EQ(t.reduced->last().surfaces_kept, 1u);
        const compose::ReducedCopies::Counts after_edit = t.reduced->last();
        EXPECT_GT(after_edit.tiles_made, 0u);
        EXPECT_LT(after_edit.tiles_made, page_tiles) << "only the text's tiles are sampled again";

        ASSERT_TRUE(run_ui_command(a, "edit.undo", nlohmann::json::object()));
        EXPECT_EQ(picture(), fresh());
        EXPECT_EQ(picture(), typed);
        ASSERT_TRUE(run_ui_command(a, "edit.undo", nlohmann::json::object()));
        EXPECT_EQ(picture(), blank);

        // A layer effect is drawn at the page's own scale: such a page's picture is the full composite's.
        ASSERT_TRUE(run_ui_command(a, "type.create",
                                   {{"text", "Outlined"}, {"size", 90}, {"x", 200}, {"y", 1600}}));
        ASSERT_TRUE(run_ui_command(a, "layer.layerStyle.stroke", {{"size", 9}, {"color", "#ff0000"}}));
        const std::vector<uint8_t> outlined = picture();
        EXPECT_EQ(t.factor, 1u);
        EXPECT_FALSE(t.reduced) << "nothing kept for a page that is not reduced";
        EXPECT_EQ(outlined, full());
        EXPECT_NE(outlined, fresh()) << "the reduced copy would draw the stroke three times too wide";
      },
      2480, 3508));
}

TEST(WindowShell, TheBrushOutlineAndRulerMarksFollowAHoveringPointer) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 900;
  o.height = 600;
  o.max_frames = 12;
  std::optional<ScreenshotEvent> shot;
  CanvasRect host;
  std::array<float, 2> at{};
  float radius = 0;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    EXPECT_TRUE(run_ui_command(*s, "file.new", {{"width", 300}, {"height", 200}, {"background", "black"}}));
    s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
    s->ui.view_flags.rulers = true;
    EXPECT_TRUE(run_ui_command(*s, "tools.setBrush", {{"brush", {{"size", 40}, {"hardness", 1}}}}));
    s->ui.brush_size = 40;
    s->ui.brush_hardness = 1;
    s->after_frame = [&](AppState& a) {
      if (a.frame_count == 4) {
        at = {(a.canvas_area.left + a.canvas_area.right) / 2, (a.canvas_area.top + a.canvas_area.bottom) / 2};
        a.injected_events = {PointerMove{at[0], at[1]}};
      }
      // Four frames without input later.
      if (a.frame_count == 8) {
        a.screenshot_waits.push_back({std::nullopt, 1, [](nlohmann::json) { return true; }, ui_clock_ms() + 60000});
        a.screenshot_timers.push_back({1, 0, 0});
      }
    };
    s->build_screenshot_reply = [&](AppState& a, const std::optional<std::string>&, const ScreenshotEvent& e) {
      shot = e;
      host = a.canvas_area;
      radius = a.views.at(0).zoom * 20.0f;
      return nlohmann::json{{"ok", true}};
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(shot && shot->rgba);
  const auto pixel = [&](float x, float y) {
    const size_t i = (static_cast<size_t>(y) * shot->width + static_cast<size_t>(x)) * 4;
    return std::array<uint8_t, 3>{(*shot->rgba)[i], (*shot->rgba)[i + 1], (*shot->rgba)[i + 2]};
  };
  // The rulers' marks in the pointer's column and row.
  const std::array<uint8_t, 3> mark{243, 239, 232};
  bool top_mark = false, left_mark = false;
  for (float y = host.top; y < host.top + 48; ++y) top_mark |= pixel(at[0], y) == mark;
  for (float x = host.left; x < host.left + 48; ++x) left_mark |= pixel(x, at[1]) == mark;
  EXPECT_TRUE(top_mark);
  EXPECT_TRUE(left_mark);
  // The outline's light ring on the black document, right of the pointer at the brush's radius.
  ASSERT_GT(radius, 4.0f);
  bool ring = false;
  for (float x = at[0] + radius - 2; x <= at[0] + radius + 2; ++x) ring |= pixel(x, at[1])[0] > 150;
  EXPECT_TRUE(ring) << "no outline at radius " << radius;
  EXPECT_EQ(pixel(at[0] + radius / 2, at[1])[0], 0);  // inside the ring: the document
}

}  // namespace
}  // namespace qv::ui::window_test
