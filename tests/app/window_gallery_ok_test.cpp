// The Filter Gallery walked with the real pointer and keys in one burst, on a window whose frames are
// slower than the hand and a page large enough that OK runs as a job: the Filter menu, its row chosen
// (once, or twice fast), an effect picked, a slider clicked and OK or Return, all sent without a wait.
// One gesture opens one gallery, OK (or Return) closes it, and the document gets one step that ran the
// stack as the same gestures made it when each was waited on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_gallery_ok_test {
namespace {

using nlohmann::json;
using test::call;
using test::middle_of;

struct Walk {
  std::string what;
  json applied;       // the effects the gallery's job ran
  json still_open;    // the gallery's state once everything was taken, null once closed
  json steps;         // the history's steps after the walk's start
  std::string modal;  // what holds the window afterwards
};

TEST(WindowGalleryOk, OneBurstOpensOneGalleryAndOkAppliesWhatItShowedInOneStep) {
  std::vector<Walk> walks;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 3000}, {"height", 2000}})["ok"] == true,
                      "new"))
          return;
        (void)test::execute_command(c, "edit.fill", {{"color", "#80a040"}});
        // Where the Filter menu and its Filter Gallery row lie, and the gallery's controls, read once.
        const json bar = s.inspect()["menuBar"];
        json filter;
        for (const json& item : bar)
          if (item["label"] == "Filter") filter = item["rect"];
        if (!s.expect(filter.is_array(), "no Filter menu: " + bar.dump())) return;
        (void)x.run("mousemove " + middle_of(filter) + " click 1");
        // The menu grows to its full height over its first frames.
        const json menu = s.inspect_until([](const json& i) {
          if (i["menuLevels"].empty()) return false;
          const json& l = i["menuLevels"][0];
          return l["rect"][3].get<double>() - l["rect"][1].get<double>() >= l["contentHeight"].get<double>();
        });
        if (!s.expect(!menu["menuLevels"].empty(), "the Filter menu did not open")) return;
        // The Filter Gallery row's place: where the pointer highlights it.
        const json r = menu["menuLevels"][0]["rect"];
        const double row_x = r[0].get<double>() + 60;
        std::string row;
        for (double y = r[1].get<double>() + 2; y < r[3].get<double>() && row.empty(); y += 4) {
          (void)call(c, "ui.move", {{"x", row_x}, {"y", y}});
          const json level = s.inspect()["menuLevels"];
          if (!level.empty() && level[0]["rows"].size() > 2 &&
              level[0]["rows"][2] == "filter.filterGallery" && level[0]["highlight"] == 2)
            row = test::words_at(row_x, y + 6);
        }
        (void)x.run("key Escape");
        (void)s.inspect_until([](const json& i) { return i["menuLevels"].empty(); });
        if (!s.expect(!row.empty(), "no Filter Gallery row in " + menu["menuLevels"].dump())) return;
        // The gallery's OK, its Cutout cell and Cutout's first slider, read with the gallery open.
        if (!s.expect(call(c, "ui.menu.invoke", {{"command", "filter.filterGallery"}})["ok"] == true,
                      "gallery"))
          return;
        const json ok = s.widget_rect("qv-gallery-ok"), cutout = s.widget_rect("qv-gallery-effect.1");
        if (ok.is_null() || cutout.is_null()) return;
        (void)x.run("mousemove " + middle_of(cutout) + " click 1");
        const json slider = s.widget_rect("qv-gallery-param.numberOfLevels");
        (void)x.run("key Escape");
        (void)s.inspect_until([](const json& i) { return i["distort"]["gallery"].is_null(); });
        if (slider.is_null()) return;
        const std::string slider_at = test::words_at(
            slider[0].get<double>() + (slider[2].get<double>() - slider[0].get<double>()) * 0.8,
            (slider[1].get<double>() + slider[3].get<double>()) / 2);

        struct Burst {
          const char* what;
          bool slow;       // each gesture waited on, the reference the bursts are held to
          bool row_twice;  // the menu row clicked twice fast
          bool by_return;  // Return instead of OK
        };
        for (const Burst& b :
             {Burst{"slow, OK", true, false, false}, Burst{"OK", false, false, false},
              Burst{"the row twice, then OK", false, true, false}, Burst{"Return", false, false, true}}) {
          const size_t before = s.inspect()["document"]["history"].size();
          std::vector<std::string> gestures{
              "mousemove " + middle_of(filter) + " click 1",
              "mousemove " + row + (b.row_twice ? " click --repeat 2 --delay 30 1" : " click 1"),
              "mousemove " + middle_of(cutout) + " click 1", "mousemove " + slider_at + " click 1",
              b.by_return ? "key Return" : "mousemove " + middle_of(ok) + " click 1"};
          if (b.slow) {
            for (const std::string& g : gestures) {
              if (!s.expect(x.run(g), "xdotool " + g)) return;
              for (int frames = 0; frames < 8; ++frames) (void)s.inspect();
            }
          } else {
            std::string words;
            for (const std::string& g : gestures) words += (words.empty() ? "" : " ") + g;
            if (!s.expect(x.run(words), std::string("xdotool ") + b.what)) return;
          }
          // Until the gallery has closed and the job its OK started has ended.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
          json j = s.inspect();
          while (std::chrono::steady_clock::now() < until) {
            bool running = false;
            for (const json& job : j["jobs"]["jobs"]) running = running || job["state"] == "running";
            if (!running && j["distort"]["gallery"].is_null() && j["document"]["history"].size() > before)
              break;
            j = s.inspect();
          }
          const json after = test::after_frames(s);
          json applied;
          for (const json& job : after["jobs"]["jobs"])
            if (job["command"] == "filter.filterGallery" && job.contains("result"))
              applied = job["result"]["filter"]["effects"];
          Walk w{b.what, applied, after["distort"]["gallery"], json::array(), after["modal"].dump()};
          const json history = after["document"]["history"];
          for (size_t i = before; i < history.size(); ++i) w.steps.push_back(history[i]);
          walks.push_back(std::move(w));
          // Each walk starts from the page as it was, with no gallery open.
          (void)x.run("key Escape");
          (void)s.inspect_until([](const json& i) { return i["distort"]["gallery"].is_null(); });
          for (size_t i = before; i < history.size(); ++i)
            (void)test::execute_command(c, "edit.undo", json::object());
        }
      },
      std::chrono::milliseconds(200));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(walks.size(), 4u);
  const Walk& slow = walks[0];
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.what);
    EXPECT_TRUE(w.still_open.is_null()) << "the gallery is still open: " << w.still_open;
    EXPECT_EQ(w.modal, "null");
    ASSERT_EQ(w.steps.size(), 1u) << w.steps;
    EXPECT_EQ(w.steps[0], "Cutout");
    ASSERT_TRUE(w.applied.is_array() && w.applied.size() == 1) << w.applied;
    EXPECT_EQ(w.applied[0]["filter"], "cutout");
    // The slider's click reached the stack before OK, as it did when each gesture was waited on.
    EXPECT_EQ(w.applied[0]["values"], slow.applied[0]["values"]);
  }
  EXPECT_NE(slow.applied[0]["values"]["numberOfLevels"], 4.0) << "the slider's click changed nothing";
}

}  // namespace
}  // namespace qv::app::window_gallery_ok_test
