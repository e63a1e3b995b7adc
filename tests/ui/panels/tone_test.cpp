// Histograms: what is counted, the caches' reuse rules, the graph's scale and the statistics.

#include "ui/panels/histogram/tone.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <numeric>

#include "base/hash.hpp"
#include "support/engine_fixture.hpp"

namespace qv::ui::tone_test {
namespace {

using namespace engine::testing;

// A 256 × 256 document: a bottom layer at `low` over the left tile and a top layer at `high` over it too.
doc::Document two_layers(float low, float high) {
  doc::Document d = doc::new_document("T", 256, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(pixel_layer("low", 1, low));
  d.layers.push_back(pixel_layer("high", 1, high));
  return d;
}

uint64_t total(const HistogramBins& b) { return std::accumulate(b.begin(), b.end(), uint64_t{0}); }

TEST(Histogram, ScopesHideOrIsolateTheLayer) {
  const doc::Document d = two_layers(0.2f, 0.8f);
  const doc::LayerId low = layer_id(d, "low"), high = layer_id(d, "high");
  const uint8_t lv = 51, hv = 204;  // 0.2 and 0.8 of 255
  struct Case { HistogramScope scope; doc::LayerId layer; uint8_t level; } cases[] = {
      {HistogramScope::WithoutLayer, 0, hv},       // no layer has id 0: the whole image
      {HistogramScope::WithoutLayer, high, lv},    // everything but the top layer
      {HistogramScope::LayerAlone, low, lv},
      {HistogramScope::LayerAlone, high, hv},
  };
  for (const Case& c : cases) {
    const Histogram h = compute_histogram(d, c.scope, c.layer, HistogramSpace::Rgb);
    ASSERT_EQ(h.bins.size(), 4u);
    EXPECT_EQ(h.key, histogram_key(c.scope, c.layer, HistogramSpace::Rgb));
    for (size_t ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(total(h.bins[ch]), 256u * 256u) << int(c.scope) << " " << ch;
      EXPECT_EQ(h.bins[ch][c.level], 256u * 256u) << int(c.scope) << " " << ch;
    }
  }
}

TEST(Histogram, TransparentPixelsAreNotCountedAndOtherSpacesHaveTheirChannels) {
  doc::Document empty = doc::new_document("T", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  empty.layers.push_back(doc::new_layer("clear", raster::new_surface(rgba8())));
  const Histogram none = compute_histogram(empty, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb);
  for (const HistogramBins& b : none.bins) EXPECT_EQ(total(b), 0u);
  EXPECT_FALSE(histogram_stats(none.bins[0]));

  const doc::Document grey = two_layers(0.5f, 0.5f);
  const Histogram cmyk = compute_histogram(grey, HistogramScope::WithoutLayer, 0, HistogramSpace::Cmyk);
  const Histogram lab = compute_histogram(grey, HistogramScope::WithoutLayer, 0, HistogramSpace::Lab);
  ASSERT_EQ(cmyk.bins.size(), 5u);
  ASSERT_EQ(lab.bins.size(), 3u);
  // Neutral grey: a and b sit at the middle of their ranges.
  EXPECT_EQ(lab.bins[1][128], 256u * 256u);
  EXPECT_EQ(lab.bins[2][128], 256u * 256u);
  EXPECT_NE(cmyk.key, lab.key);
}

TEST(Histogram, TheScaleIgnoresTheFiveLargestCounts) {
  HistogramBins b{};
  b.fill(10);
  for (size_t i = 0; i < 5; ++i) b[i * 40] = 1000000;
  EXPECT_DOUBLE_EQ(histogram_scale(b), 11.0);
  b[7] = 500;  // now the sixth largest
  EXPECT_DOUBLE_EQ(histogram_scale(b), 550.0);
  EXPECT_DOUBLE_EQ(histogram_scale(HistogramBins{}), 1.1);
}

TEST(Histogram, StatisticsAndCacheLevels) {
  HistogramBins b{};
  b[10] = 1;
  b[20] = 2;
  b[30] = 1;
  const auto s = histogram_stats(b);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->mean, 20.0);
  EXPECT_DOUBLE_EQ(s->std_dev, std::sqrt(50.0));
  EXPECT_EQ(s->median, 20u);
  EXPECT_EQ(s->count, 4u);
  const std::array<std::array<uint32_t, 3>, 4> levels{{{384, 200, 1}, {1000, 800, 3}, {4000, 3000, 5}, {10, 10, 1}}};
  for (const auto& [w, h, level] : levels) EXPECT_EQ(histogram_cache_level(w, h), level) << w << "x" << h;
}

TEST(Histogram, TheDialogCacheCountsAgainOnlyWhenSomethingChanged) {
  auto s = new_app_state(engine_with(two_layers(0.2f, 0.8f)), PlatformServices{});
  engine::DocumentSlot& slot = s->engine.slots[0];
  const auto first = cached_histogram(*s, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb);
  EXPECT_EQ(cached_histogram(*s, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb), first);
  // A step that changed no pixels keeps it; one that changed pixels, or another request, does not.
  ++slot.revision;
  slot.dirty_region = geom::Rect{};
  EXPECT_EQ(cached_histogram(*s, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb), first);
  ++slot.revision;
  slot.dirty_region = geom::Rect{0, 0, 4, 4};
  const auto second = cached_histogram(*s, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb);
  EXPECT_NE(second, first);
  EXPECT_NE(cached_histogram(*s, HistogramScope::WithoutLayer, 0, HistogramSpace::Lab), second);
  s->engine.active_document.reset();
  EXPECT_TRUE(cached_histogram(*s, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb)->bins.empty());
}

// A toolkit context of 400 × 400 without a renderer, for the frames of one test, and one frame of the
// Histogram panel over `s` in it.
struct PanelFrames {
  ImGuiContext* ctx = ImGui::CreateContext();
  explicit PanelFrames(AppState& state) : s(state) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the test's frames write no window layout into the working folder
    io.DisplaySize = ImVec2(400, 400);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~PanelFrames() { ImGui::DestroyContext(ctx); }
  PanelFrames(const PanelFrames&) = delete;
  PanelFrames& operator=(const PanelFrames&) = delete;
  FrameRequests operator()() {
    FrameRequests r;
    ImGui::NewFrame();
    ImGui::Begin("Histogram");
    histogram_panel(s, r);
    ImGui::End();
    ImGui::EndFrame();
    return r;
  }
  AppState& s;
};

// The panel counts at most every 250 ms while the document keeps changing, and shows the last count
// meanwhile with a repaint due.
TEST(HistogramPanel, QuickEditsKeepTheLastCountUntil250msPassed) {
  auto s = new_app_state(engine_with(two_layers(0.2f, 0.8f)), PlatformServices{});
  s->background_jobs = false;  // counted in the frame, so each frame's outcome is known
  PanelFrames frame(*s);
  (void)frame();
  const auto first = s->panel_histogram.histogram;
  ASSERT_TRUE(first);
  EXPECT_EQ(frame().repaint_after_ms, std::nullopt);
  EXPECT_EQ(s->panel_histogram.histogram, first);
  s->engine.slots[0].revision += 1;
  s->engine.slots[0].dirty_region.reset();
  // The clock is the wall clock: the count is stamped ahead so that a slow frame on a loaded machine
  // still falls inside the 250 ms, then far back as if the time had passed.
  s->panel_histogram.counted_ms += 1e9;
  FrameRequests r = frame();
  EXPECT_EQ(s->panel_histogram.histogram, first);
  EXPECT_EQ(r.repaint_after_ms, 260.0);
  s->panel_histogram.counted_ms = -1e9;
  (void)frame();
  EXPECT_NE(s->panel_histogram.histogram, first);
  EXPECT_EQ(s->panel_histogram.revision, s->engine.slots[0].revision);
}

// With background work the panel never counts in the frame: a changed document keeps the last count on
// screen until the count made on its own thread comes back for the new revision (its end wakes the
// frame that takes it). The clock is the test's own.
TEST(HistogramPanel, ACountRunsOffTheWindowThreadAndArrivesInALaterFrame) {
  auto s = new_app_state(engine_with(two_layers(0.2f, 0.8f)), PlatformServices{});
  ASSERT_TRUE(s->background_jobs);
  double now = 1000;
  s->work_clock = [&] { return now; };
  PanelFrames frame(*s);
  HistogramCache& c = s->panel_histogram;
  // The count's thread is waited for, then the next frame takes what it made.
  const auto until_counted = [&] {
    c.work.wait();
    (void)frame();
    return !c.work.running();
  };
  (void)frame();
  EXPECT_FALSE(c.histogram);  // nothing counted in the frame itself
  ASSERT_TRUE(c.work.running()) << "the first count waits for nothing";
  ASSERT_TRUE(until_counted());
  const auto counted = c.histogram;
  ASSERT_TRUE(counted);
  const doc::Document& d = *s->engine.slots[0].document;
  const Histogram whole = compute_histogram(d, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb);
  EXPECT_EQ(counted->bins, whole.bins);

  // An edit: the old count stays, and once the edits pause the new one belongs to the new revision.
  s->engine.slots[0].revision += 1;
  s->engine.slots[0].dirty_region.reset();
  (void)frame();
  EXPECT_EQ(c.histogram, counted);
  now += kPanelWorkPace.quiet_ms;
  (void)frame();
  ASSERT_TRUE(c.work.running());
  ASSERT_TRUE(until_counted());
  EXPECT_NE(c.histogram, counted);
  EXPECT_EQ(c.revision, s->engine.slots[0].revision);
}

// Edits in quick succession (a typist's keys): no count starts while they come, the frames ask the
// idle loop to wake when the pause would be long enough (not for a frame), and once it is the one count made is of the last
// revision, equal to a fresh count of it. A burst longer than the pace's bound gets a count of the
// revision that was newest when the bound passed, and the last one after the pause.
TEST(HistogramPanel, ABurstOfEditsIsCountedOnceForItsLastRevision) {
  struct Case {
    int edits;
    double gap_ms;
    int counts_during;  // counts started while the edits came
  } cases[] = {{6, 50, 0}, {6, kPanelWorkPace.quiet_ms - 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.edits);
    auto s = new_app_state(engine_with(two_layers(0.2f, 0.8f)), PlatformServices{});
    double now = 1000;
    s->work_clock = [&] { return now; };
    PanelFrames frame(*s);
    HistogramCache& c = s->panel_histogram;
    (void)frame();
    c.work.wait();
    (void)frame();
    ASSERT_TRUE(c.histogram);
    engine::DocumentSlot& slot = s->engine.slots[0];
    std::vector<uint64_t> started;  // the revisions whose count began, in order
    for (int i = 1; i <= k.edits; ++i) {
      now += k.gap_ms;
      doc::Document next = two_layers(0.2f, 0.3f + 0.1f * static_cast<float>(i));
      next.id = slot.document->id;
      slot.document = std::make_shared<const doc::Document>(std::move(next));
      slot.revision += 1;
      slot.dirty_region.reset();
      s->background_due_ms.reset();
      const FrameRequests r = frame();
      if (c.work.running()) {
        if (started.empty() || started.back() != slot.revision) started.push_back(slot.revision);
        c.work.wait();
      } else {
        // The idle loop wakes when the pause would be long enough and starts the count itself.
        ASSERT_TRUE(s->background_due_ms) << "the wake when the pause would be long enough";
        EXPECT_LE(*s->background_due_ms, kPanelWorkPace.quiet_ms);
        EXPECT_FALSE(r.repaint_after_ms) << "no frame is asked for it";
      }
    }
    EXPECT_EQ(static_cast<int>(started.size()), k.counts_during);
    const uint64_t last = slot.revision;
    now += kPanelWorkPace.quiet_ms;
    (void)frame();  // takes a finished count, if any, and asks for the last revision's
    (void)frame();
    ASSERT_TRUE(c.work.running());
    EXPECT_EQ(c.work.running_key(), base::splitmix64(slot.document->id ^ base::splitmix64(last)));
    c.work.wait();
    (void)frame();
    EXPECT_FALSE(c.work.running());
    EXPECT_FALSE(c.work.waiting_key());
    EXPECT_EQ(c.revision, last);
    EXPECT_EQ(c.histogram->bins,
              compute_histogram(*slot.document, HistogramScope::WithoutLayer, 0, HistogramSpace::Rgb).bins);
  }
}

TEST(Histogram, ChannelColours) {
  const ThemePalette p;
  EXPECT_EQ(histogram_channel_color("red", p), rgb(0xeb5050));
  EXPECT_EQ(histogram_channel_color("b", p), rgb(0xc8b43c));
  EXPECT_EQ(histogram_channel_color("alpha", p), p.text);
}

}  // namespace
}  // namespace qv::ui::tone_test
