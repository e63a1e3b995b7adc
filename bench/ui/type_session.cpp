// A keystroke of the type tool's edit on 1,000 characters of text, the relayout the edit's overlay
// and keys ask for after each edit, and HarfBuzz shaping the same text with the same font as the peer.
#include "ui/tools/type_session.hpp"

#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "text/embedded_fonts.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/imgui_ui.hpp"

namespace {

using namespace qv;

// 1,000 characters of words in paragraphs of about 200.
std::string thousand_characters() {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "type", "layer", "caret"};
  std::string out;
  for (size_t i = 0; out.size() < 1000; ++i) {
    if (!out.empty()) out += (i % 32 == 0) ? "\n" : " ";
    out += words[i % 8];
  }
  out.resize(1000);
  return out;
}

struct TypeBench {
  ImGuiContext* ctx = ui::create_headless_context(800, 600);
  std::unique_ptr<ui::AppState> s;
  uint64_t layer = 0;
  TypeBench() {
    s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
    s->background_jobs = false;
    engine::add_document(s->engine,
                         doc::new_document("b", 1600, 1200, raster::ColorMode::Rgb, raster::SampleType::U8));
    ui::sync_document_views(*s);
    s->ui.active_tool = static_cast<uint8_t>(ui::Tool::Type);
    auto made = ui::run_ui_command(
        *s, "type.create",
        {{"text", thousand_characters()}, {"font", "Inter"}, {"size", 16}, {"box", {10, 10, 1500, 1100}}});
    layer = made ? (*made)["layer"].get<uint64_t>() : 0;
    s->text_edit = ui::ActiveTextEdit{layer, 500, 500, "type-1", false, s->engine.slots[0].document->id};
  }
  ~TypeBench() {
    s.reset();
    ImGui::DestroyContext(ctx);
  }
};

void BM_TypeKeystroke1k(benchmark::State& state) {
  TypeBench b;
  bool add = true;
  for (auto _ : state) {
    // A letter typed, then taken back, so the text stays at 1,000 characters.
    std::vector<ui::InputEvent> events;
    if (add)
      events.push_back(ui::TextEvent{"x"});
    else
      events.push_back(ui::WindowKeyEvent{'\b', true, 0, false});
    add = !add;
    (void)ui::type_text_input(*b.s, events);
    benchmark::DoNotOptimize(ui::type_layout_for_layer(*b.s, b.layer));
  }
}
BENCHMARK(BM_TypeKeystroke1k)->Unit(benchmark::kMillisecond);

void BM_TypeRelayout1k(benchmark::State& state) {
  TypeBench b;
  for (auto _ : state) {
    ++b.s->engine.slots[0].revision;  // as an edit raises it: the cached layout no longer answers
    benchmark::DoNotOptimize(ui::type_layout_for_layer(*b.s, b.layer));
  }
}
BENCHMARK(BM_TypeRelayout1k)->Unit(benchmark::kMicrosecond);

void BM_TypeRelayout1k_HarfBuzzShapeOnly(benchmark::State& state) {
  const text::EmbeddedFont& inter = text::embedded_fonts()[0];
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(inter.bytes.data()),
                                   unsigned(inter.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  const std::string text = thousand_characters();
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
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_TypeRelayout1k_HarfBuzzShapeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
