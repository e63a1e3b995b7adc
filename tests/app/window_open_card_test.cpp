// A file opened in the background through the control port in the real window on SDL's offscreen
// driver: while the open runs, the canvas shows the opening card with the file's name, what the open
// is doing and its progress, bar and percentage; the card's Cancel ends the open with no document
// added, and the next open runs to its end and adds its document.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <thread>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_open_card_test {
namespace {

using nlohmann::json;
using test::call;

void write_file(const test::TempDir& dir, const char* name, uint32_t width, uint32_t height) {
  doc::Document d =
      doc::new_document("Picture", width, height, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(doc::layer_pixel_format(d))));
  auto saved = io::save_document(d, name);
  ASSERT_TRUE(saved);
  std::filesystem::create_directories(dir.path / "files");
  std::ofstream(dir.path / "files" / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()),
             static_cast<std::streamsize>(saved->bytes.size()));
}

// The opener of "held.qvdoc" reports half its work done and then waits for a cancel (30 seconds at
// most); every other file opens as it would.
std::function<engine::DocumentOpener(engine::DocumentOpener)> holding_opener(
    std::atomic<bool>& held_cancelled) {
  return [&held_cancelled](engine::DocumentOpener real) -> engine::DocumentOpener {
    return [real, &held_cancelled](std::string_view name, std::span<const uint8_t> bytes,
                                   const engine::OpenCallbacks& callbacks)
               -> base::expected<engine::OpenedFile, engine::OpenFailure> {
      if (name != "held.qvdoc") return real(name, bytes, callbacks);
      callbacks.progress(0.5f);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!callbacks.cancelled()) {
        if (std::chrono::steady_clock::now() > until)
          return base::unexpected(engine::OpenFailure{false, "never cancelled"});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      held_cancelled = true;
      return base::unexpected(engine::OpenFailure{true, "cancelled"});
    };
  };
}

// The inspection once `holds` is true of it, for ten seconds at most: a job starts and ends on threads
// of its own, which a loaded machine may keep waiting for many frames.
template <class Pred>
json inspect_within(test::WindowSession& s, Pred holds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  json j = s.inspect();
  while (!holds(j) && std::chrono::steady_clock::now() < until) j = s.inspect();
  return j;
}

const json* job_record(const json& list, uint64_t id) {
  for (const json& j : list["result"]["jobs"])
    if (j["id"] == id) return &j;
  return nullptr;
}

TEST(WindowOpenCard, ABackgroundOpenShowsItsCardAndCancelAddsNoDocument) {
  test::TempDir dir;
  write_file(dir, "held.qvdoc", 64, 48);
  write_file(dir, "quick.qvdoc", 30, 20);
  std::atomic<bool> held_cancelled = false;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  double scale = 1;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        (void)test::settled(c);
        seen["held"] = call(c, "app.open", {{"path", "held.qvdoc"}, {"background", true}});
        seen["card"] = inspect_within(s, [](const json& j) {
          return j["openingCard"].is_object() && j["widgets"].contains("qv-open-cancel") &&
                 j["openingCard"]["percent"] == "51%";
        });
        seen["jobsHeld"] = call(c, "jobs.list");
        seen["shot"] = s.screenshot("card.png");
        scale = seen["shot"]["window"]["pixelsPerPoint"].get<double>();
        if (!s.click_widget("qv-open-cancel")) return false;
        seen["cancelled"] = inspect_within(s, [](const json& j) {
          return j["openingCard"].is_null() && !j["widgets"].contains("qv-open-card");
        });
        seen["jobsCancelled"] = call(c, "jobs.list");
        seen["quick"] = call(c, "app.open", {{"path", "quick.qvdoc"}, {"background", true}});
        seen["opened"] = inspect_within(s, [](const json& j) { return j["documentTabs"].size() == 1; });
        seen["jobsOpened"] = call(c, "jobs.list");
        // A file that cannot be read never becomes a job: the error is the request's own.
        seen["missing"] = call(c, "app.open", {{"path", "none.qvdoc"}, {"background", true}});
        faults = std::move(s.faults);
        return false;
      },
      test::no_env(), [&](WindowAppOptions& o) { o.wrap_opener = holding_opener(held_cancelled); });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  // The open is answered at once with its job, and the card names the file and what it is doing.
  ASSERT_EQ(seen["held"]["ok"], true) << seen["held"];
  const uint64_t held = seen["held"]["result"]["job"].get<uint64_t>();
  EXPECT_EQ(seen["held"]["result"]["path"], "held.qvdoc");
  const json& card = seen["card"]["openingCard"];
  ASSERT_TRUE(card.is_object()) << seen["card"].dump();
  EXPECT_EQ(card["job"], held);
  EXPECT_EQ(card["title"], "Opening held.qvdoc");
  EXPECT_EQ(card["message"], "Decoding\u2026");
  EXPECT_EQ(card["percent"], "51%");
  EXPECT_NEAR(card["progress"].get<double>(), 0.51, 1e-6);
  EXPECT_TRUE(seen["card"]["documentTabs"].empty());
  const json* running = job_record(seen["jobsHeld"], held);
  ASSERT_TRUE(running) << seen["jobsHeld"];
  EXPECT_EQ((*running)["state"], "running");
  EXPECT_EQ((*running)["label"], "Opening held.qvdoc");

  // On screen the bar is filled to about half its width: its left part in the accent, its right part
  // the empty track.
  const json& widgets = seen["card"]["widgets"];
  ASSERT_TRUE(widgets.contains("qv-open-progress") && widgets.contains("qv-open-card")) << widgets;
  const json& bar = widgets["qv-open-progress"];
  const codecs::DecodedImage shot = test::read_screenshot(dir, "card.png");
  ASSERT_GE(shot.pixel_bytes(), 3u);
  const double left = bar[0].get<double>(), right = bar[2].get<double>(),
               mid = (bar[1].get<double>() + bar[3].get<double>()) / 2;
  const auto colour = [&](double x) {
    const size_t at = size_t(mid * scale) * shot.row_bytes() + size_t(x * scale) * shot.pixel_bytes();
    return std::array<int, 3>{shot.pixels[at], shot.pixels[at + 1], shot.pixels[at + 2]};
  };
  const auto distance = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  };
  const double width = right - left;
  const auto filled = colour(left + 0.25 * width), filled_edge = colour(left + 0.45 * width);
  const auto empty = colour(left + 0.6 * width), empty_end = colour(left + 0.9 * width);
  EXPECT_GT(distance(filled, empty), 60) << "the filled part and the track look alike";
  EXPECT_LT(distance(filled, filled_edge), 12) << "the fill stops before 45 %";
  EXPECT_LT(distance(empty, empty_end), 12) << "the fill reaches past 60 %";

  // Cancel sits under the bar against its right end, at least 76 points wide, inside the card.
  ASSERT_TRUE(widgets.contains("qv-open-cancel")) << widgets;
  const json& button = widgets["qv-open-cancel"];
  const json& frame = widgets["qv-open-card"];
  EXPECT_GE(button[2].get<double>() - button[0].get<double>(), 76 - 0.5);
  EXPECT_NEAR(button[2].get<double>(), right, 1.5) << "the button ends where the bar ends";
  EXPECT_GT(button[1].get<double>(), bar[3].get<double>()) << "the button is below the bar";
  EXPECT_LT(button[3].get<double>(), frame[3].get<double>()) << "the button is inside the card";

  // Cancel ends the open: the card goes, the job is cancelled and no document is added.
  EXPECT_TRUE(held_cancelled);
  EXPECT_TRUE(seen["cancelled"]["openingCard"].is_null()) << seen["cancelled"]["openingCard"];
  EXPECT_TRUE(seen["cancelled"]["documentTabs"].empty()) << seen["cancelled"]["documentTabs"];
  EXPECT_TRUE(seen["cancelled"]["document"].is_null());
  const json* cancelled = job_record(seen["jobsCancelled"], held);
  ASSERT_TRUE(cancelled) << seen["jobsCancelled"];
  EXPECT_EQ((*cancelled)["state"], "cancelled");

  // The next open runs to its end: its document is the one added, under its name and path.
  ASSERT_EQ(seen["quick"]["ok"], true) << seen["quick"];
  const uint64_t quick = seen["quick"]["result"]["job"].get<uint64_t>();
  EXPECT_NE(quick, held);
  const json& opened = seen["opened"];
  ASSERT_EQ(opened["documentTabs"].size(), 1u) << opened["documentTabs"];
  ASSERT_TRUE(opened["document"].is_object());
  EXPECT_EQ(opened["document"]["width"], 30);
  EXPECT_EQ(opened["document"]["height"], 20);
  EXPECT_EQ(opened["status"], "Opened quick.qvdoc");
  EXPECT_FALSE(opened["statusError"].get<bool>());
  EXPECT_TRUE(opened["openingCard"].is_null());
  EXPECT_TRUE(opened["dialogs"].empty()) << "a client's open asks nothing";
  const json* done = job_record(seen["jobsOpened"], quick);
  ASSERT_TRUE(done) << seen["jobsOpened"];
  EXPECT_EQ((*done)["state"], "done");

  EXPECT_NE(seen["missing"]["ok"], true) << seen["missing"];
  EXPECT_FALSE(seen["missing"]["result"].contains("job"));
}

}  // namespace
}  // namespace qv::app::window_open_card_test
