// Cost of filling glyph outlines with the coverage rasteriser (2,000 glyphs at 24 px) beside FreeType's
// gray rasteriser on the same outlines, and of laying out 10,000 characters of paragraphs with a warm
// layout context beside HarfBuzz shaping the same paragraphs with no layout around it. Each pair runs
// on one thread on both sides and names the counts (support/thread_pair.hpp): the glyphs are filled one
// after another in both rows, and our layout of one text is one serial pass.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/filler_text.hpp"
#include "support/thread_pair.hpp"
#include "text/coverage.hpp"
#include "text/embedded_fonts.hpp"
#include "text/engine_data.hpp"
#include "text/font_collection.hpp"
#include "text/layout.hpp"
#include "text/outline.hpp"
#include "text/psd_text.hpp"
#include "text/render.hpp"
#include "text/spell.hpp"

namespace {

using namespace qv;

constexpr float kSizePx = 24;
constexpr int kGlyphs = 2000;

// One glyph's outline as recorded pen commands, replayed into any pen.
struct Command {
  char kind;  // m l q c z
  float v[6];
};
struct Recorder {
  std::vector<Command> commands;
  void move_to(float x, float y) { commands.push_back({'m', {x, y}}); }
  void line_to(float x, float y) { commands.push_back({'l', {x, y}}); }
  void quad_to(float a, float b, float x, float y) { commands.push_back({'q', {a, b, x, y}}); }
  void cubic_to(float a, float b, float c, float d, float x, float y) { commands.push_back({'c', {a, b, c, d, x, y}}); }
  void close() { commands.push_back({'z', {}}); }
};

struct Glyph {
  std::vector<Command> commands;
  double x0, y0;  // the pixel box's top-left in em-scaled pixels
  uint32_t w, h;
  FT_Outline* ft = nullptr;
};

struct Outlines {
  std::vector<Glyph> glyphs;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  float upem = 1000;
  Outlines() {
    const text::EmbeddedFont& inter = text::embedded_fonts()[0];
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(inter.bytes.data()), unsigned(inter.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face_hb = hb_face_create(blob, 0);
    upem = float(hb_face_get_upem(face_hb));
    hb_font_t* font = hb_font_create(face_hb);
    hb_font_set_scale(font, int(upem), int(upem));
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, inter.bytes.data(), FT_Long(inter.bytes.size()), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(kSizePx));
    const std::string sample = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; int(glyphs.size()) < kGlyphs; ++i) {
      hb_codepoint_t gid = 0;
      if (!hb_font_get_nominal_glyph(font, uint8_t(sample[size_t(i) % sample.size()]), &gid)) continue;
      Glyph g;
      Recorder rec;
      text::draw_glyph_outline(font, gid, rec);
      hb_glyph_extents_t e{};
      hb_font_get_glyph_extents(font, gid, &e);
      const double s = kSizePx / upem;
      g.x0 = std::floor(e.x_bearing * s) - 1;
      g.y0 = std::floor(-e.y_bearing * s) - 1;
      g.w = uint32_t(std::ceil(e.width * s) + 3);
      g.h = uint32_t(std::ceil(-e.height * s) + 3);
      g.commands = std::move(rec.commands);
      if (FT_Load_Glyph(face, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        g.ft = new FT_Outline;
        FT_Outline_New(library, face->glyph->outline.n_points, face->glyph->outline.n_contours, g.ft);
        FT_Outline_Copy(&face->glyph->outline, g.ft);
        // FreeType's outline is in 26.6 pixels, y up: move it to the same pixel box.
        FT_Outline_Translate(g.ft, FT_Pos(-g.x0 * 64), FT_Pos((g.y0 + g.h) * 64));
      }
      glyphs.push_back(std::move(g));
    }
    hb_font_destroy(font);
    hb_face_destroy(face_hb);
    hb_blob_destroy(blob);
  }
};

const Outlines& outlines() {
  static const Outlines o;
  return o;
}

void BM_CoverageRaster(benchmark::State& state) {
  const Outlines& o = outlines();
  const double s = kSizePx / o.upem;
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    for (const Glyph& g : o.glyphs) {
      auto r = text::new_coverage_rasterizer(g.w, g.h);
      text::RasterSink sink{*r};
      text::RasterPen pen{sink, geom::Affine{{s, 0, 0, -s, -g.x0, -g.y0}}};
      for (const Command& c : g.commands) {
        switch (c.kind) {
          case 'm': pen.move_to(c.v[0], c.v[1]); break;
          case 'l': pen.line_to(c.v[0], c.v[1]); break;
          case 'q': pen.quad_to(c.v[0], c.v[1], c.v[2], c.v[3]); break;
          case 'c': pen.cubic_to(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]); break;
          default: pen.close();
        }
      }
      pen.close();
      benchmark::DoNotOptimize(text::rasterizer_accumulate(std::move(*r)));
    }
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(o.glyphs.size()));
}
BENCHMARK(BM_CoverageRaster)->Unit(benchmark::kMillisecond);

void BM_CoverageRaster_FreeTypeGray(benchmark::State& state) {
  const Outlines& o = outlines();
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    for (const Glyph& g : o.glyphs) {
      if (!g.ft) continue;
      std::vector<unsigned char> pixels(size_t(g.w) * g.h);
      FT_Bitmap bitmap{};
      bitmap.rows = g.h;
      bitmap.width = g.w;
      bitmap.pitch = int(g.w);
      bitmap.buffer = pixels.data();
      bitmap.num_grays = 256;
      bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
      FT_Outline_Get_Bitmap(o.library, g.ft, &bitmap);
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(o.glyphs.size()));
}
BENCHMARK(BM_CoverageRaster_FreeTypeGray)->Unit(benchmark::kMillisecond);

// 10,000 characters in paragraphs of about 400, each numbered, so that no two are alike and a cold
// layout shapes every one of them, as the HarfBuzz row does.
std::string paragraphs_10k() {
  const std::string words =
      "Layout breaks each paragraph into lines of placed glyphs with kerning, leading and alignment, "
      "and the type tool reads carets and selections from the clusters it keeps. ";
  std::string text;
  for (int paragraph = 1; text.size() < 10000; ++paragraph) {
    text += std::to_string(paragraph) + ". ";
    for (int i = 0; i < 2 && text.size() < 10000; ++i) text += words;
    text += '\n';
  }
  text.resize(10000);
  return text;
}

// The 10,000 characters at 12 pt in a box 600 wide, as tall as they need.
doc::TextContent paragraphs_10k_box() {
  doc::TextContent content;
  content.text = paragraphs_10k();
  content.font_family = "Inter";
  content.size_pt = 12;
  content.shape = doc::TextShape(doc::TextShape::Box{0, 0, 600, 1e9f});
  return content;
}

void BM_LayoutText10k(benchmark::State& state) {
  text::FontCollection fonts = text::new_font_collection();
  text::LayoutContext context = text::new_layout_context();
  const doc::TextContent content = paragraphs_10k_box();
  benchmark::DoNotOptimize(text::layout_text(context, fonts, content, 72));  // warm the context
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(text::layout_text(context, fonts, content, 72));
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(content.text.size()));
}
BENCHMARK(BM_LayoutText10k)->Unit(benchmark::kMillisecond);

// A one-character edit's relayout of an A4 poster's text at 300 ppi: 5,000 characters of box text at
// 36 pt in 28 paragraphs, a letter erased in the middle paragraph and typed back in turn, each laid out
// through the context that laid out the text before the edit, as a key in the type tool does.
void BM_RelayoutPosterOneCharacter(benchmark::State& state) {
  text::FontCollection fonts = text::new_font_collection();
  text::LayoutContext context = text::new_layout_context();
  const std::string words = bench::words_of(5000);
  doc::TextContent content;
  content.text = words;
  content.font_family = "Inter";
  content.size_pt = 36;
  content.shape = doc::TextShape(doc::TextShape::Box{77.5f, 109.6f, 2325, 3289});
  const size_t at = content.text.size() / 2;
  const char letter = content.text[at];
  benchmark::DoNotOptimize(text::layout_text(context, fonts, content, 300));
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const bench::ThreadPair pair(1, 1);
  bool erase = true;
  for (auto _ : state) {
    if (erase)
      content.text.erase(at, 1);
    else
      content.text.insert(at, 1, letter);
    erase = !erase;
    benchmark::DoNotOptimize(text::layout_text(context, fonts, content, 300));
  }
  pair.report(state);
}
BENCHMARK(BM_RelayoutPosterOneCharacter)->Unit(benchmark::kMicrosecond);

// A key near the top of the poster (the first place in the first paragraph that makes it gain a line) so
// that every line below moves down one line advance, and the key that takes it back (the drawing over the
// last one, as the type tool's edit draws it): the text laid out and drawn over the layer's last drawing on
// the task pool, a letter typed and erased in turn.
void BM_RedrawPosterReflow(benchmark::State& state) {
  text::FontCollection fonts = text::new_font_collection();
  text::LayoutContext context = text::new_layout_context();
  doc::TextContent content;
  content.text = bench::words_of(5000);
  content.font_family = "Inter";
  content.size_pt = 36;
  content.shape = doc::TextShape(doc::TextShape::Box{77.5f, 109.6f, 2325, 3289});
  // The box holds fewer lines than the text has: the lines of the first paragraph tell the gain.
  const auto first_paragraph_lines = [&](const doc::TextContent& c) {
    const text::TextLayout l = text::layout_text(context, fonts, c, 300);
    return std::count_if(l.lines.begin(), l.lines.end(),
                         [](const text::LayoutLine& line) { return line.paragraph == 0; });
  };
  const auto lines = first_paragraph_lines(content);
  size_t at = 0;
  for (size_t i = 1; i < 120 && at == 0; ++i) {
    doc::TextContent longer = content;
    longer.text.insert(i, 1, 'm');
    if (first_paragraph_lines(longer) > lines) at = i;
  }
  if (at == 0) {
    state.SkipWithError("no key near the top adds a line");
    return;
  }
  const raster::PixelFormat format{};
  auto first = text::layout_and_render_text(context, fonts, content, 300, format);
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  content.cache = std::move(first->raster.pixels);
  const int threads = int(tbb::this_task_arena::max_concurrency());
  const bench::ThreadPair pair(threads, 0);
  bool insert = true;
  uint64_t rows_drawn = 0, rows_copied = 0;
  for (auto _ : state) {
    if (insert)
      content.text.insert(at, 1, 'm');
    else
      content.text.erase(at, 1);
    insert = !insert;
    auto drawn = text::layout_and_render_text(context, fonts, content, 300, format);
    if (!drawn) {
      state.SkipWithError(drawn.error().c_str());
      return;
    }
    content.cache = std::move(drawn->raster.pixels);
    rows_drawn = drawn->raster.rows_drawn;
    rows_copied = drawn->raster.rows_copied;
  }
  pair.report(state);
  state.counters["at"] = double(at);
  // Of the last redraw: the tile rows rasterised and those copied from the drawing before.
  state.counters["rows_drawn"] = double(rows_drawn);
  state.counters["rows_copied"] = double(rows_copied);
}
BENCHMARK(BM_RedrawPosterReflow)->Unit(benchmark::kMillisecond);

// The same layout with nothing kept from the last one: the shaped paragraphs, the optical kerning and the
// drawings are dropped before each iteration, so every paragraph is shaped again, as HarfBuzz's row below
// shapes each one. The shaping fonts stay, as the HarfBuzz row keeps its font.
void BM_LayoutText10kCold(benchmark::State& state) {
  text::FontCollection fonts = text::new_font_collection();
  text::LayoutContext context = text::new_layout_context();
  const doc::TextContent content = paragraphs_10k_box();
  benchmark::DoNotOptimize(text::layout_text(context, fonts, content, 72));  // load the fonts once
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    state.PauseTiming();
    context.paragraphs.reset();
    context.optical = {};
    context.drawings.clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(text::layout_text(context, fonts, content, 72));
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(content.text.size()));
}
BENCHMARK(BM_LayoutText10kCold)->Unit(benchmark::kMillisecond);

void BM_LayoutText10k_HarfBuzzShapeOnly(benchmark::State& state) {
  const text::EmbeddedFont& inter = text::embedded_fonts()[0];
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(inter.bytes.data()), unsigned(inter.bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  const std::string text = paragraphs_10k();
  std::vector<std::pair<size_t, size_t>> paras;
  for (size_t start = 0, i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      paras.push_back({start, i - start});
      start = i + 1;
    }
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    for (const auto& [start, len] : paras) {
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, text.data() + start, int(len), 0, int(len));
      hb_buffer_guess_segment_properties(buf);
      hb_shape(font, buf, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buf, nullptr));
    }
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_LayoutText10k_HarfBuzzShapeOnly)->Unit(benchmark::kMillisecond);

void BM_SpellSuggest(benchmark::State& state) {
  const text::SpellDictionary& d = text::load_spell_dictionary();
  for (auto _ : state) benchmark::DoNotOptimize(text::spelling_suggestions(d, "recieve", 5));
}
BENCHMARK(BM_SpellSuggest)->Unit(benchmark::kMicrosecond);

// The same ranking from a full optimal-string-alignment table against every key of the dictionary.
void BM_SpellSuggest_FullScan(benchmark::State& state) {
  const text::SpellDictionary& d = text::load_spell_dictionary();
  const std::u32string q = U"recieve";
  for (auto _ : state) {
    std::vector<std::pair<uint32_t, const std::string*>> found;
    std::vector<uint32_t> prev2, prev, cur;
    for (const auto& bucket : d.buckets)
      for (const text::DictionaryEntry& e : bucket) {
        const size_t m = e.chars.size();
        prev2.assign(m + 1, 0);
        prev.resize(m + 1);
        cur.assign(m + 1, 0);
        for (size_t j = 0; j <= m; ++j) prev[j] = uint32_t(j);
        for (size_t i = 1; i <= q.size(); ++i) {
          cur[0] = uint32_t(i);
          for (size_t j = 1; j <= m; ++j) {
            uint32_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (q[i - 1] == e.chars[j - 1] ? 0u : 1u)});
            if (i > 1 && j > 1 && q[i - 1] == e.chars[j - 2] && q[i - 2] == e.chars[j - 1]) v = std::min(v, prev2[j - 2] + 1);
            cur[j] = v;
          }
          std::swap(prev2, prev);
          std::swap(prev, cur);
        }
        if (prev[m] <= 2) found.push_back({prev[m], &e.key});
      }
    std::sort(found.begin(), found.end());
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_SpellSuggest_FullScan)->Unit(benchmark::kMicrosecond);

// About 5 MB of document-wide text data: the resources of many text layers in one dictionary.
const std::vector<uint8_t>& txt2_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    doc::TextContent c;
    c.text = "A paragraph of text with a few runs, each run with its own style sheet.";
    doc::CharStyle a, b;
    b.size_pt = 18;
    b.underline = true;
    c.runs = {{20, a}, {c.text.size() - 20, b}};
    const text::EngineDataValue one = text::build_text_engine_data(c, std::nullopt, 300);
    text::EngineDataValue root = text::EngineDataValue::dict();
    text::EngineDataValue layers = text::EngineDataValue::array();
    const size_t each = text::write_engine_data(one).size();
    layers.items.assign(5'000'000 / each + 1, one);
    text::engine_data_set(root, "Layers", std::move(layers));
    return text::write_engine_data(root);
  }();
  return bytes;
}

void BM_EngineDataParse(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = txt2_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(text::parse_engine_data(bytes));
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_EngineDataParse)->Unit(benchmark::kMillisecond);

void BM_EngineDataWrite(benchmark::State& state) {
  const auto tree = text::parse_engine_data(txt2_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(text::write_engine_data(*tree));
  state.SetBytesProcessed(state.iterations() * int64_t(txt2_bytes().size()));
}
BENCHMARK(BM_EngineDataWrite)->Unit(benchmark::kMillisecond);

void BM_EngineData_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = txt2_bytes();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_EngineData_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
