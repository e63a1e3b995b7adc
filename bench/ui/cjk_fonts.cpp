// The CJK font watcher's cost per frame, which every frame pays: 600 texts of a busy window (menu and
// panel labels, numbers) in plain ASCII, and the same frame with 100 of them in Japanese that the
// fonts already draw, so the watcher collects, tests coverage and loads nothing. No peer.
#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/toolkit/cjk_fonts.hpp"

using namespace qv;

namespace {

// Draws everything: the watcher stops after the coverage test.
struct DrawsAll final : ui::CjkFontToolkit {
  std::optional<char32_t> first_unrendered(std::span<const char32_t>) override { return std::nullopt; }
  std::optional<std::pair<std::span<const uint8_t>, uint32_t>> font_data(std::string_view) override {
    return std::nullopt;
  }
  std::vector<std::string> families() override { return {}; }
  void add_font(const ui::CjkFont&, const std::vector<std::string>&) override {}
  void request_repaint() override {}
};

std::vector<std::string> frame_texts(size_t japanese) {
  const char* latin[] = {"Layer 12", "Opacity: 100 %", "Background", "Brightness/Contrast…", "Fill: 85 %",
                         "W: 1920 px", "Normal", "Properties", "Channels", "Adjustments"};
  const char* cjk[] = {"レイヤー 12", "不透明度: 100 %", "背景", "明るさ・コントラスト…", "塗り: 85 %"};
  std::vector<std::string> out;
  for (size_t i = 0; i < 600; ++i) out.emplace_back(i < japanese ? cjk[i % 5] : latin[i % 10]);
  return out;
}

void run(benchmark::State& state, size_t japanese) {
  const std::vector<std::string> texts = frame_texts(japanese);
  ui::CjkFontLoader loader;
  DrawsAll toolkit;
  size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  // The window's path: each text's characters as it is drawn, then the watcher at the frame's end.
  ui::CjkCharSet chars;
  for (auto _ : state) {
    for (const std::string& t : texts) ui::collect_cjk_chars(t, chars);
    ui::cjk_font_fallback(loader, toolkit, chars);
    chars.clear();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_LatinFrame(benchmark::State& state) { run(state, 0); }
void BM_FrameWithDrawnJapanese(benchmark::State& state) { run(state, 100); }

}  // namespace

BENCHMARK(BM_LatinFrame);
BENCHMARK(BM_FrameWithDrawnJapanese);
BENCHMARK_MAIN();
