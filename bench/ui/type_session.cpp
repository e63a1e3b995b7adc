// A keystroke of the type tool's edit on 1,000 characters of text and on an A4 poster at 300 ppi
// holding 5,000 characters at 36 pt, a held key's frame of 30 repeats on that poster, the relayout
// the edit's overlay and keys ask for after each edit, and HarfBuzz shaping the same text with the
// same font as the peer.
#include "ui/tools/type_session.hpp"

#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "support/filler_text.hpp"
#include "support/thread_pair.hpp"
#include "text/embedded_fonts.hpp"
#include "text/font_collection.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/imgui_ui.hpp"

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
};

struct TypeBench {
  ImGuiContext* ctx = ui::create_headless_context(800, 600);
  std::unique_ptr<ui::AppState> s;
  uint64_t layer = 0;
  explicit TypeBench(TypeSetup setup = {}) {
    s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
    s->background_jobs = false;
    doc::Document d =
        doc::new_document("b", setup.width, setup.height, raster::ColorMode::Rgb, raster::SampleType::U8);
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
// turn, so the text keeps its length; each frame also asks for the relayout the overlay makes.
void run_typing_frames(benchmark::State& state, TypeBench& b, size_t keys, bool letters_first) {
  const std::vector<ui::InputEvent> letters(keys, ui::TextEvent{"x"});
  std::vector<ui::InputEvent> erasing(keys, ui::WindowKeyEvent{'\b', true, 0, true});
  bool add = letters_first;
  for (auto _ : state) {
    std::vector<ui::InputEvent> events = add ? letters : erasing;
    add = !add;
    (void)ui::type_text_input(*b.s, events);
    benchmark::DoNotOptimize(ui::type_layout_for_layer(*b.s, b.layer));
  }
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
    ++b.s->engine.slots[0].revision;  // as an edit raises it: the cached layout no longer answers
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

}  // namespace

BENCHMARK_MAIN();
