// The font family popup's search over 2,000 installed families, one keystroke a frame: each frame the
// search text is the next prefix of a few typed words (and, at the end of each word, back to empty),
// so every frame filters the whole list again and draws the rows that match. And the same list at rest
// with its names drawn in their own faces (textures on a headless GL context), beside plain names,
// with the allocations a steady frame makes. No peer.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gpu/gl/gl_context.hpp"
#include "gpu/gl/texture.hpp"
#include "support/alloc_count.hpp"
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

// `row`: the rows' height in points (0 plain names, 24 the medium size, 52 the huge one). The list rests
// at its top with an empty search; the frames before the timing draw the names in view.
void BM_FontFacesFrame(benchmark::State& st) {
  auto gl = gpu::gl::HeadlessGlContext::create();
  if (!gl) {
    st.SkipWithError(gl.error().c_str());
    return;
  }
  ImGuiContext* ctx = ui::create_headless_context(800, 600);
  const std::vector<std::string> names = two_thousand_families();
  std::vector<std::string> lowered;
  for (const std::string& name : names) lowered.push_back(text::unicode_lower(name));
  ui::FontNamePreviews previews;
  const ui::TextureUploader upload = [](std::string_view name, const ui::PreviewImage& image) {
    return gpu::gl::upload_rgba8(image.width, image.height, image.rgba, name);
  };
  ui::FamilyRowFaces faces;
  faces.previews = &previews;
  faces.row_height = static_cast<float>(st.range(0));
  faces.upload = &upload;
  std::string family = names[100], search;
  const auto frame = [&] {
    bool changed = false;
    ImGui::NewFrame();
    faces.frame = static_cast<uint64_t>(ImGui::GetFrameCount());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 460));
    ImGui::Begin("families", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::font_family_search_rows(search, names, lowered, family, changed, &faces);
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 10; ++i) frame();
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  st.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(bench::t_allocs - before), benchmark::Counter::kAvgIterations);
  st.counters["textures"] = static_cast<double>(previews.entries.size());
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_FontFacesFrame)->Arg(0)->Arg(24)->Arg(52)->ArgName("row")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
