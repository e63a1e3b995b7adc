// The font family popup's search over 2,000 installed families, one keystroke a frame: each frame the
// search text is the next prefix of a few typed words (and, at the end of each word, back to empty),
// so every frame filters the whole list again and draws the rows that match. No peer.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "text/font_names.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/tools/font_pickers.hpp"

using namespace qv;

namespace {

// 40 × 50 made-up two-word families, sorted as the font list is.
std::vector<std::string> two_thousand_families() {
  const std::array<const char*, 40> first{"Alder", "Birch", "Cedar", "Dune", "Ember", "Fjord", "Garnet", "Harbor",
                                          "Iris", "Juniper", "Kestrel", "Lumen", "Maple", "Nimbus", "Onyx", "Prairie",
                                          "Quarry", "Raven", "Sable", "Tundra", "Umber", "Vale", "Willow", "Xeric",
                                          "Yarrow", "Zephyr", "Aster", "Basalt", "Cobalt", "Delta", "Eider", "Flint",
                                          "Glade", "Heron", "Indigo", "Jasper", "Kelp", "Larch", "Moss", "Nectar"};
  const std::array<const char*, 50> second{
      "Sans",       "Serif",      "Mono",      "Display",   "Text",      "Slab",     "Script",   "Rounded",
      "Condensed",  "Wide",       "Grotesk",   "Book",      "Caption",   "Deck",     "Headline", "Micro",
      "Stencil",    "Hand",       "Brush",     "Gothic",    "Antiqua",   "Old Style", "Modern",  "Neue",
      "Pro",        "UI",         "Code",      "Poster",    "Inline",    "Outline",  "Shadow",   "Ink",
      "Fine",       "Heavy",      "Soft",      "Sharp",     "Round",     "Square",   "Narrow",   "Compressed",
      "Extended",   "Titling",    "Swash",     "Fraktur",   "Uncial",    "Blackletter", "Tall",  "Petite",
      "Semi",       "Ultra"};
  std::vector<std::string> names;
  for (const char* a : first)
    for (const char* b : second) names.push_back(std::string(a) + " " + b);
  std::sort(names.begin(), names.end());
  return names;
}

// What is typed: each word letter by letter, then cleared.
std::vector<std::string> keystrokes() {
  std::vector<std::string> out;
  for (const char* word : {"birch", "mono", "sans s", "ta"}) {
    const std::string w(word);
    for (size_t n = 1; n <= w.size(); ++n) out.push_back(w.substr(0, n));
    out.emplace_back();
  }
  return out;
}

void BM_FontFilter(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(800, 600);
  const std::vector<std::string> names = two_thousand_families();
  // The lower-case names are made once with the font list, as the list's cache does.
  std::vector<std::string> lowered;
  for (const std::string& name : names) lowered.push_back(text::unicode_lower(name));
  const std::vector<std::string> typed = keystrokes();
  std::string family = names[100], search;
  size_t k = 0;
  const auto frame = [&] {
    search = typed[k++ % typed.size()];
    bool changed = false;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(260, 460));
    ImGui::Begin("families", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::font_family_search_rows(search, names, lowered, family, changed);
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 5; ++i) frame();
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  st.counters["families"] = static_cast<double>(names.size());
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_FontFilter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
