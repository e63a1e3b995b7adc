// A keystroke of the type tool's edit on 1,000 characters of text and on an A4 poster at 300 ppi
// holding 5,000 characters at 36 pt, a held key's frame of 30 repeats on that poster, the relayout
// the edit's overlay and keys ask for after each edit, HarfBuzz shaping the same text with the same
// font as the peer, and a key to the screen on the poster in the program's own window.
#include "ui/tools/type_session.hpp"

#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>
#include <imgui.h>
#include <tbb/task_arena.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/window_app.hpp"
#include "commands/catalogue.hpp"
#include "support/filler_text.hpp"
#include "support/thread_pair.hpp"
#include "text/embedded_fonts.hpp"
#include "text/font_collection.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/router.hpp"

namespace {

using namespace qv;

using bench::words_of;
std::string thousand_characters() {
  return words_of(1000);
}

// A document with one box text in an edit, the caret in the middle of the text.
struct TypeSetup {
  int32_t width = 1600, height = 1200;
  float dpi = 72;
  size_t characters = 1000;
  double size_pt = 16;
  std::optional<uint64_t> caret;  // the middle of the text without one
  raster::ColorMode mode = raster::ColorMode::Rgb;
};

struct TypeBench {
  ImGuiContext* ctx = ui::create_headless_context(800, 600);
  std::unique_ptr<ui::AppState> s;
  uint64_t layer = 0;
  explicit TypeBench(TypeSetup setup = {}) {
    s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
    s->background_jobs = false;
    doc::Document d =
        doc::new_document("b", setup.width, setup.height, setup.mode, raster::SampleType::U8);
    d.resolution_dpi = setup.dpi;
    engine::add_document(s->engine, std::move(d));
    ui::sync_document_views(*s);
    s->ui.active_tool = static_cast<uint8_t>(ui::Tool::Type);
    const double margin = setup.width / 32.0;
    auto made =
        ui::run_ui_command(*s, "type.create",
                           {{"text", words_of(setup.characters)},
                            {"font", "Inter"},
                            {"size", setup.size_pt},
                            {"box", {margin, margin, setup.width - 2 * margin, setup.height - 2 * margin}}});
    layer = made ? (*made)["layer"].get<uint64_t>() : 0;
    const uint64_t caret = setup.caret.value_or(setup.characters / 2);
    s->text_edit = ui::ActiveTextEdit{layer, caret, caret, "type-1", false, s->engine.slots[0].document->id};
  }
  ~TypeBench() {
    s.reset();
    ImGui::DestroyContext(ctx);
  }
};

// Frames of the edit, each of `keys` letters typed or `keys` Backspaces (a held key's repeats) in
// turn, so the text keeps its length; each frame also asks for the relayout the overlay makes. Besides
// the thread counters, `process_cpu_ms` is the CPU a frame costs all the process's threads together
// (the pool's included), what a frame takes from a machine that is busy with other work.
void run_typing_frames(benchmark::State& state, TypeBench& b, size_t keys, bool letters_first) {
  const std::vector<ui::InputEvent> letters(keys, ui::TextEvent{"x"});
  std::vector<ui::InputEvent> erasing(keys, ui::WindowKeyEvent{'\b', true, 0, true});
  bool add = letters_first;
  const qv::bench::ThreadPair pair(tbb::this_task_arena::max_concurrency(), 0);
  const double cpu0 = qv::bench::process_cpu_seconds();
  for (auto _ : state) {
    std::vector<ui::InputEvent> events = add ? letters : erasing;
    add = !add;
    (void)ui::type_text_input(*b.s, events);
    benchmark::DoNotOptimize(ui::type_layout_for_layer(*b.s, b.layer));
  }
  state.counters["process_cpu_ms"] =
      benchmark::Counter((qv::bench::process_cpu_seconds() - cpu0) * 1e3, benchmark::Counter::kAvgIterations);
  pair.report(state);
}

void BM_TypeKeystroke1k(benchmark::State& state) {
  TypeBench b;
  run_typing_frames(state, b, 1, true);
}
BENCHMARK(BM_TypeKeystroke1k)->Unit(benchmark::kMillisecond);

// An A4 poster at 300 ppi holding 5,000 characters of box text at 36 pt, the caret in its middle: past
// the lines the box shows, so the edit draws nothing new. The rows "InFirstLine" put the caret in the
// first line, where each key rewraps the lines of the first paragraph that the box shows.
constexpr TypeSetup kPoster{2480, 3508, 300, 5000, 36, std::nullopt};
constexpr TypeSetup kPosterFirstLine{2480, 3508, 300, 5000, 36, 12};

// One Backspace on the poster, then a letter typed back, a frame each.
void BM_TypeKeystrokePoster(benchmark::State& state) {
  TypeBench b(kPoster);
  run_typing_frames(state, b, 1, false);
}
BENCHMARK(BM_TypeKeystrokePoster)->Unit(benchmark::kMillisecond);

// A held key's frame on the poster: 30 repeats of Backspace arrive together, then 30 letters.
void BM_TypeHeldKeyFramePoster(benchmark::State& state) {
  TypeBench b(kPoster);
  run_typing_frames(state, b, 30, false);
}
BENCHMARK(BM_TypeHeldKeyFramePoster)->Unit(benchmark::kMillisecond);

void BM_TypeKeystrokePosterInFirstLine(benchmark::State& state) {
  TypeBench b(kPosterFirstLine);
  run_typing_frames(state, b, 1, false);
}
BENCHMARK(BM_TypeKeystrokePosterInFirstLine)->Unit(benchmark::kMillisecond);

void BM_TypeHeldKeyFramePosterInFirstLine(benchmark::State& state) {
  TypeBench b(kPosterFirstLine);
  run_typing_frames(state, b, 30, false);
}
BENCHMARK(BM_TypeHeldKeyFramePosterInFirstLine)->Unit(benchmark::kMillisecond);

void BM_TypeRelayout1k(benchmark::State& state) {
  TypeBench b;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // As an edit raises it: the window's entry no longer answers. The layout the text module remembers
    // is dropped too, so that the row times the relayout itself (shaped paragraphs kept).
    state.PauseTiming();
    ++b.s->engine.slots[0].revision;
    text::global_fonts().layout().laid_out.reset();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ui::type_layout_for_layer(*b.s, b.layer));
  }
  pair.report(state);
}
BENCHMARK(BM_TypeRelayout1k)->Unit(benchmark::kMicrosecond);

// The relayout with the process's layout context emptied first: no shaped paragraph is kept, so all of
// them are shaped again, the work the HarfBuzz row below does every iteration.
void BM_TypeRelayout1kCold(benchmark::State& state) {
  TypeBench b;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    state.PauseTiming();
    ++b.s->engine.slots[0].revision;
    {
      text::FontsLock fonts = text::global_fonts();
      fonts.layout().paragraphs.reset();
      fonts.layout().laid_out.reset();
      fonts.layout().optical = {};
      fonts.layout().drawings.clear();
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(ui::type_layout_for_layer(*b.s, b.layer));
  }
  pair.report(state);
}
BENCHMARK(BM_TypeRelayout1kCold)->Unit(benchmark::kMicrosecond);

void BM_TypeRelayout1k_HarfBuzzShapeOnly(benchmark::State& state) {
  const text::EmbeddedFont& inter = text::embedded_fonts()[0];
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(inter.bytes.data()),
                                   unsigned(inter.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  const std::string text = thousand_characters();
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || text[i] == '\n') {
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, text.data() + start, int(i - start), 0, int(i - start));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buf, nullptr));
        start = i + 1;
      }
  }
  pair.report(state);
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_TypeRelayout1k_HarfBuzzShapeOnly)->Unit(benchmark::kMicrosecond);

// Key to screen on the poster in the window itself: `veska`'s window (SDL's offscreen driver, or the X
// server DISPLAY names) with its OpenGL context, the GPU canvas and the state the program makes, the
// Histogram, Navigator and Info panels open as a user keeps them. After each frame is on the screen the
// next key goes in as the window's input; each iteration is the frame that takes it, from the key to its
// picture presented, a letter and Backspace in turn (in a full first line the letter pushes a word to the
// next line and the lines below it down). The caret is put where a click would put it.
// Args: zoom (0: the page fitted to the view, 1: 100 % around the caret's line), line (0: the caret
// in the text's first line, 1: in the last line the box shows) and cmyk (1: a CMYK page).
// scripts/key-to-screen.py times the same with real keys under Xvfb, to the first screen grab.
class PosterWindowRun {
 public:
  PosterWindowRun(benchmark::State& state, TypeSetup setup, bool actual_pixels, bool last_line)
      : state_(state), setup_(setup), actual_pixels_(actual_pixels), last_line_(last_line) {}

  void frame_shown(ui::AppState& s) {
    // The start settles (the GPU plan, the canvas's first refresh) before the page is made.
    if (phase_ == Phase::Start && s.frame_count >= 5 && !s.deferred_startup_action) {
      if (!make_page(s)) return finish(s, "the poster could not be made");
      phase_ = Phase::Settle;
      settle_until_ = s.frame_count + 40;
    } else if (phase_ == Phase::Settle && s.frame_count >= settle_until_) {
      phase_ = Phase::Timing;
      pair_.emplace(int(tbb::this_task_arena::max_concurrency()), 0);
    }
    if (phase_ != Phase::Timing) return;
    if (!state_.KeepRunning()) {
      pair_->report(state_);
      const std::optional<ui::TypeLayerLayout> after = ui::type_layout_for_layer(s, layer_);
      // Each letter added a character and each Backspace took it again: an odd count of keys leaves the
      // text one character longer, an even one as long as it was.
      const bool typed = after && after->text.size() == before_.size() + size_t(keys_ % 2);
      return finish(s, typed ? nullptr : "the keys did not reach the text as typed");
    }
    if (keys_ % 2 == 0)
      s.injected_events.push_back(ui::TextEvent{"x"});
    else
      for (const bool down : {true, false}) s.injected_events.push_back(ui::WindowKeyEvent{'\b', down, 0, false});
    ++keys_;
  }
  bool done() const { return phase_ == Phase::Done; }

 private:
  enum class Phase { Start, Settle, Timing, Done };

  bool make_page(ui::AppState& s) {
    const char* mode = setup_.mode == raster::ColorMode::Cmyk ? "cmyk" : "rgb";
    if (!ui::run_ui_command(s, "file.new",
                            {{"width", setup_.width}, {"height", setup_.height}, {"resolution", setup_.dpi}, {"mode", mode}}))
      return false;
    const double margin = setup_.width / 32.0;
    auto made = ui::run_ui_command(
        s, "type.create",
        {{"text", words_of(setup_.characters)},
         {"font", "Inter"},
         {"size", setup_.size_pt},
         {"box", {margin, margin, setup_.width - 2 * margin, setup_.height - 2 * margin}}});
    if (!made) return false;
    layer_ = (*made)["layer"].get<uint64_t>();
    // The Navigator and the Histogram share a group: the Navigator, chosen last, is its tab in front.
    for (const char* panel : {"window.panel.histogram", "window.panel.info", "window.panel.navigator"})
      ui::run_chosen_menu_row(s, panel, false);
    s.ui.active_tool = static_cast<uint8_t>(ui::Tool::Type);
    const std::optional<ui::TypeLayerLayout> laid = ui::type_layout_for_layer(s, layer_);
    if (!laid || !laid->box || laid->layout->lines.empty()) return false;
    size_t line = 0;
    if (last_line_)
      for (size_t i = 0; i < laid->layout->lines.size(); ++i)
        if (laid->layout->lines[i].baseline + laid->layout->lines[i].descent <= laid->box->height) line = i;
    const text::LayoutLine& at = laid->layout->lines[line];
    const uint64_t caret = std::min(at.text_start + 3, at.text_end);
    s.text_edit = ui::ActiveTextEdit{layer_, caret, caret, "type-1", false, s.engine.slots[0].document->id};
    before_ = laid->text;
    ui::CanvasView& view = s.views.at(0);
    if (actual_pixels_) {
      view.fit_pending = false;
      view.zoom = 1.0f;
      view.center = {laid->box->x + laid->box->width / 2, laid->box->y + at.baseline};
    }
    return true;
  }

  void finish(ui::AppState& s, const char* error) {
    if (error) state_.SkipWithError(error);
    phase_ = Phase::Done;
    s.quit_requested = true;
  }

  benchmark::State& state_;
  TypeSetup setup_;
  bool actual_pixels_, last_line_;
  Phase phase_ = Phase::Start;
  uint64_t settle_until_ = 0;
  uint64_t layer_ = 0;
  uint64_t keys_ = 0;
  std::string before_;
  std::optional<qv::bench::ThreadPair> pair_;
};

void BM_TypeKeyToScreenPoster(benchmark::State& state) {
  TypeSetup setup = kPosterFirstLine;
  if (state.range(2) == 1) setup.mode = raster::ColorMode::Cmyk;
  // A headless window unless the run names an X server to draw on.
  if (!std::getenv("DISPLAY")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  char folder[] = "/tmp/qv-bench-window-XXXXXX";
  if (!::mkdtemp(folder)) return state.SkipWithError("no configuration folder");
  PosterWindowRun run(state, setup, state.range(0) == 1, state.range(1) == 1);
  app::WindowAppOptions o;
  o.max_frames = UINT64_MAX;  // frames without waiting for input, as while keys keep coming
  o.frame_shown = [&](ui::AppState& s) { run.frame_shown(s); };
  const app::ConfigDir config{std::string(folder), std::nullopt, app::ConfigDirSource::Override};
  const app::WindowAppResult r =
      app::run_window_app(o, config, [](const char*) { return std::optional<std::string>(); });
  std::filesystem::remove_all(folder);
  if (!r.error.empty()) return state.SkipWithError(("no window: " + r.error).c_str());
  if (!run.done()) state.SkipWithError("the window closed before the keys were timed");
}
BENCHMARK(BM_TypeKeyToScreenPoster)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"zoom", "line", "cmyk"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
