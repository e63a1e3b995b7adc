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
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/window_app.hpp"
#include "commands/catalogue.hpp"
#include "compose/preview.hpp"
#include "support/filler_text.hpp"
#include "support/thread_pair.hpp"
#include "text/embedded_fonts.hpp"
#include "text/font_collection.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/navigator/navigator.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/window_shell.hpp"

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

// The Navigator's picture of the CMYK poster after a key in the first line (a letter and Backspace in
// turn), the key itself untimed. First arg 0: the region composited at full resolution and
// box-filtered (the picture of a page held whole before it came from a reduced copy), 1: the region
// from the page's reduced copy at the picture's factor, its copies kept from the picture before, 2: the
// whole picture from that reduced copy. Second arg 0: the region the key changed (its paragraph's
// lines), 1: the text's box (a key that moves the lines below it down, or keys the picture's pace
// gathered). `process_cpu_ms` is the CPU of all threads a picture takes, what it takes from the frames
// on a busy machine; `busy_threads` that CPU over the picture's wall time; `tiles_made` the reduced
// tiles sampled again per picture.
void BM_NavigatorPicturePosterFirstLineKey(benchmark::State& state) {
  TypeSetup setup = kPosterFirstLine;
  setup.mode = raster::ColorMode::Cmyk;
  TypeBench b(setup);
  const int path = static_cast<int>(state.range(0));
  const bool box = state.range(1) != 0;
  const doc::Document& first = *b.s->engine.slots[0].document;
  const uint32_t factor = compose::reduced_preview_factor(first, ui::kNavigatorPreviewEdge);
  const compose::RgbaBuffer whole = compose::render_layer_preview(first, ui::kNavigatorPreviewEdge);
  const uint32_t w = static_cast<uint32_t>(whole.rect.width()), h = static_cast<uint32_t>(whole.rect.height());
  compose::ReducedCopies kept;
  // How far the reduced picture is from the full one: the mean and the largest difference of a sample,
  // in 8-bit levels (the poster's text is everywhere, so its edges are too).
  const std::vector<uint8_t> near = ui::display_image(compose::reduced_preview(first, ui::kNavigatorPreviewEdge, factor, kept)).bytes;
  const std::vector<uint8_t> far = ui::display_image(whole).bytes;
  uint64_t sum = 0;
  int largest = 0;
  for (size_t i = 0; i < std::min(near.size(), far.size()); ++i) {
    const int d = std::abs(int{near[i]} - int{far[i]});
    sum += static_cast<uint64_t>(d);
    largest = std::max(largest, d);
  }
  const std::vector<ui::InputEvent> letter{ui::TextEvent{"x"}};
  const std::vector<ui::InputEvent> erase{ui::WindowKeyEvent{'\b', true, 0, true}};
  bool add = false;
  double cpu = 0, wall = 0;
  uint64_t area = 0, made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ui::InputEvent> events = add ? letter : erase;
    add = !add;
    (void)ui::type_text_input(*b.s, events);
    const engine::DocumentSlot& slot = b.s->engine.slots[0];
    const geom::Rect key = ui::slot_edit_rect(slot).value_or(doc::canvas_rect(*slot.document));
    const int32_t m = static_cast<int32_t>(setup.width / 32);
    const geom::Rect changed = box ? geom::Rect{m, m, setup.width - m, setup.height - m} : key;
    area += static_cast<uint64_t>(std::max<int64_t>(changed.area(), 0));
    const double cpu0 = qv::bench::process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    compose::RgbaBuffer picture =
        path == 0 ? compose::composite_downscaled(*slot.document, w, h, changed)
        : path == 1 ? compose::reduced_preview(*slot.document, ui::kNavigatorPreviewEdge, factor, kept, changed)
                    : compose::reduced_preview(*slot.document, ui::kNavigatorPreviewEdge, factor, kept);
    benchmark::DoNotOptimize(ui::display_image(picture));
    state.PauseTiming();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu += qv::bench::process_cpu_seconds() - cpu0;
    made += kept.last().tiles_made;
    state.ResumeTiming();
  }
  qv::bench::name_threads(state, tbb::this_task_arena::max_concurrency(), 0);
  state.counters["busy_threads"] = wall > 0 ? cpu / wall : 0;
  state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["changed_mpx"] = benchmark::Counter(static_cast<double>(area) * 1e-6, benchmark::Counter::kAvgIterations);
  state.counters["factor"] = path == 0 ? 1 : factor;
  if (path != 0)
    state.counters["tiles_made"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  if (path == 2) {
    state.counters["mean_level_difference"] = near.empty() ? 0 : static_cast<double>(sum) / static_cast<double>(near.size());
    state.counters["largest_level_difference"] = largest;
  }
}
BENCHMARK(BM_NavigatorPicturePosterFirstLineKey)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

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
// Histogram, Navigator and Info panels open as a user keeps them, the window 1,600 × 1,000 points as the
// script makes it. The window runs as it does for the user: it draws what it has to and then sleeps in its
// wait for input. Each key waits until the window has slept 50 ms in its wait for input (as between a
// typist's keys), then goes into the window system's queue as a typed key does (press, text, release),
// which wakes the window; the iteration is timed from there to the end of presenting the first frame whose
// canvas picture holds the document's revision after the key (not merely the next frame: a picture brought
// over a frame late counts that frame too). A letter and Backspace in turn (in a full first line the letter
// pushes a word to the next line and the lines below it down); the caret is put where a click would put it.
// `frames` is the mean count of frames from the key to its picture (1: the key's own frame showed it),
// `behind` the share of keys whose edit was in the document a frame before the canvas showed it,
// `rest_frames` the mean count of frames drawn after a key's picture before the next key; `median_ms` and
// `p90_ms` of the keys as scripts/key-to-screen.py reports them.
// Args: zoom (0: the page fitted to the view, 1: 100 % around the caret's line), line (0: the caret
// in the text's first line, 1: in the last line the box shows) and cmyk (1: a CMYK page).
// scripts/key-to-screen.py times the same with real keys under Xvfb, to the first screen grab.
class PosterWindowRun {
 public:
  using Clock = std::chrono::steady_clock;

  PosterWindowRun(benchmark::State& state, TypeSetup setup, bool actual_pixels, bool last_line)
      : state_(state), setup_(setup), actual_pixels_(actual_pixels), last_line_(last_line) {}

  // On the window's thread, after each frame is on the screen.
  void frame_shown(ui::AppState& s) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    waiting_ = false;
    ++frames_;
    // The window at the script's size (its canvas, what a frame composites and presents, is as large).
    if (phase_ == Phase::Start && !std::exchange(resized_, true)) s.resize_request = std::pair{1600.0f, 1000.0f};
    if (phase_ == Phase::Start && s.frame_count >= 5 && !s.deferred_startup_action)
      phase_ = make_page(s) ? Phase::Timing : Phase::Failed;
    else if (phase_ == Phase::Timing && !s.engine.slots.empty() && s.engine.slots[0].document) {
      const std::optional<uint64_t> shown = ui::canvas_shown_revision(s, s.engine.slots[0].document->id);
      // A frame after which the document held the key's edit but the canvas still the picture from before.
      if (key_ && s.engine.slots[0].revision > key_->revision && !(shown && *shown > key_->revision))
        key_->behind = true;
      if (key_ && shown && *shown > key_->revision) {
        key_->shown = now;
        key_->frames = frames_ - key_->frames;
        finished_key_ = std::exchange(key_, std::nullopt);
      }
      if (!key_) revision_ = shown.value_or(0);
      page_shown_ = shown && *shown == s.engine.slots[0].revision;
    }
    if (quitting_ && !closed_) {
      if (phase_ == Phase::Timing) {
        const std::optional<ui::TypeLayerLayout> after = ui::type_layout_for_layer(s, layer_);
        // Each letter added a character and each Backspace took it again: an odd count of keys leaves
        // the text one character longer, an even one as long as it was.
        typed_ = after && after->text.size() == before_.size() + size_t(keys_ % 2);
      }
      closed_ = true;
      s.quit_requested = true;
    }
    changed_.notify_all();
  }

  // On the window's thread as it goes to sleep waiting for input.
  void before_wait() {
    std::lock_guard lock(mutex_);
    waiting_ = true;
    waiting_since_ = Clock::now();
    changed_.notify_all();
  }

  // On a thread of its own while the window runs: the timing loop, then the window's close.
  void drive() {
    std::unique_lock lock(mutex_);
    // The start settles (the GPU plan, the canvas's first refresh) before the page is made, and the
    // page is drawn; the window, idle meanwhile, is woken for the frames that take them.
    wake_until(lock, [&] { return phase_ != Phase::Start; });
    if (phase_ != Phase::Timing) return stop(lock, "the poster could not be made");
    wake_until(lock, [&] { return page_shown_; });
    // The work beside the frames that follows the page's first picture settles too.
    rest(lock, std::chrono::milliseconds(500));
    const qv::bench::ThreadPair pair(int(tbb::this_task_arena::max_concurrency()), 0);
    double frames = 0, behind = 0, rest_frames = 0;
    uint64_t shown_at = frames_;
    std::vector<double> times;
    for (auto _ : state_) {
      rest(lock, std::chrono::milliseconds(50));
      rest_frames += double(frames_ - shown_at);
      key_ = Key{revision_, Clock::now(), {}, frames_, false};
      const bool letter = keys_ % 2 == 0;
      const bool posted = ui::post_window_key(letter ? 'x' : '\b', letter ? "x" : "");
      ++keys_;
      if (!posted) return stop(lock, "the window refused the key");
      if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return finished_key_.has_value(); }))
        return stop(lock, "a key's picture never reached the canvas");
      const Key k = *std::exchange(finished_key_, std::nullopt);
      const double seconds = std::chrono::duration<double>(k.shown - k.sent).count();
      state_.SetIterationTime(seconds);
      times.push_back(seconds * 1e3);
      frames += double(k.frames);
      behind += k.behind ? 1 : 0;
      shown_at = frames_;
    }
    pair.report(state_);
    state_.counters["frames"] = keys_ ? frames / double(keys_) : 0;
    state_.counters["behind"] = keys_ ? behind / double(keys_) : 0;
    state_.counters["rest_frames"] = keys_ ? rest_frames / double(keys_) : 0;
    // The median and 90th percentile of the keys, as the script reports them.
    if (!times.empty()) {
      std::ranges::sort(times);
      state_.counters["median_ms"] = times.size() % 2 ? times[times.size() / 2]
                                                      : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
      state_.counters["p90_ms"] = times[std::min(times.size() - 1, times.size() * 9 / 10)];
    }
    stop(lock, nullptr);
  }

  bool closed() const { return closed_; }

 private:
  enum class Phase { Start, Timing, Failed };
  struct Key {
    uint64_t revision;  // the canvas's before the key
    Clock::time_point sent, shown;
    uint64_t frames;  // the frame count when sent, then the frames it took
    bool behind;      // a frame showed the page from before the edit the document held
  };

  // Until the window has slept in its wait for input for `quiet` without drawing a frame (not merely
  // "no frame ended lately": a slow frame that follows the last one is still being drawn), or 20 s have
  // passed.
  void rest(std::unique_lock<std::mutex>& lock, Clock::duration quiet) {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      const Clock::time_point now = Clock::now();
      if ((waiting_ && now - waiting_since_ >= quiet) || now >= give_up) return;
      changed_.wait_until(lock, std::min(waiting_ ? waiting_since_ + quiet : now + quiet, give_up));
    }
  }

  // Wakes the idle window every 20 ms until `done`.
  template <class Done>
  void wake_until(std::unique_lock<std::mutex>& lock, Done done) {
    while (!done()) {
      lock.unlock();
      ui::wake_window_loop();
      lock.lock();
      changed_.wait_for(lock, std::chrono::milliseconds(20), done);
    }
  }

  // The window checks the text and closes in the frame this wakes.
  void stop(std::unique_lock<std::mutex>& lock, const char* error) {
    if (error) state_.SkipWithError(error);
    failed_ = error != nullptr;
    quitting_ = true;
    wake_until(lock, [&] { return closed_; });
  }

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

 public:
  bool typed() const { return typed_; }
  bool failed() const { return failed_; }

 private:
  benchmark::State& state_;
  TypeSetup setup_;
  bool actual_pixels_, last_line_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::Start;
  bool waiting_ = false;  // the window sleeps in its wait for input, since `waiting_since_`
  Clock::time_point waiting_since_;
  uint64_t frames_ = 0;
  uint64_t revision_ = 0;  // the canvas's, as the last frame without a key in flight left it
  bool page_shown_ = false;  // the canvas shows the document's revision
  bool resized_ = false;
  std::optional<Key> key_, finished_key_;
  uint64_t layer_ = 0;
  uint64_t keys_ = 0;
  std::string before_;
  bool typed_ = false, failed_ = false, quitting_ = false, closed_ = false;
};

void BM_TypeKeyToScreenPoster(benchmark::State& state) {
  TypeSetup setup = kPosterFirstLine;
  if (state.range(2) == 1) setup.mode = raster::ColorMode::Cmyk;
  // A headless window unless the run names an X server to draw on.
  if (!std::getenv("DISPLAY")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  char folder[] = "/tmp/qv-bench-window-XXXXXX";
  if (!::mkdtemp(folder)) return state.SkipWithError("no configuration folder");
  PosterWindowRun run(state, setup, state.range(0) == 1, state.range(1) == 1);
  app::WindowAppOptions o;  // no frame limit: the window waits for input between keys
  o.frame_shown = [&](ui::AppState& s) { run.frame_shown(s); };
  o.before_wait = [&] { run.before_wait(); };
  std::thread driver([&] { run.drive(); });
  const app::ConfigDir config{std::string(folder), std::nullopt, app::ConfigDirSource::Override};
  const app::WindowAppResult r =
      app::run_window_app(o, config, [](const char*) { return std::optional<std::string>(); });
  driver.join();
  std::filesystem::remove_all(folder);
  if (!r.error.empty()) return state.SkipWithError(("no window: " + r.error).c_str());
  if (run.failed()) return;
  if (!run.closed()) return state.SkipWithError("the window closed before the keys were timed");
  if (!run.typed()) state.SkipWithError("the keys did not reach the text as typed");
}
BENCHMARK(BM_TypeKeyToScreenPoster)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"zoom", "line", "cmyk"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
