// A click answers the picture the person saw: on a slow window the press and its release are polled
// together, and something that arrived since the last frame (a job's end adding a layer or opening a
// dialog) is taken only after the click. Before, the frame that carried the click took the arrival
// first and laid the panels out from it, so the click hit the row that had moved under it, or the
// window that opened over it before it had ever been drawn.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "raster/surface.hpp"
#include "support/sdl_events.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/panels/layers/layer_row.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::ui::window_click_arrivals_test {
namespace {

// A document of two opaque layers, "Layer 2" on top and active.
constexpr int kSide = 400;
doc::Document two_layers() {
  doc::Document d = doc::new_document("Doc", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (const char* name : {"Layer 1", "Layer 2"}) {
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    (void)raster::fill_region(px, {0, 0, kSide, kSide}, std::vector<float>{1, 1, 1, 1});
    d.layers.push_back(doc::new_layer(name, std::move(px)));
  }
  return d;
}


// Where "Layer 1"'s eye was drawn in the last frame.
std::optional<std::array<float, 2>> bottom_layer_eye(const AppState& a) {
  const doc::Document& d = *a.engine.slots.at(0).document;
  const std::vector<LayerRowRecord>* rows = drawn_rows(a.widget_memory);
  if (!rows) return std::nullopt;
  for (const LayerRowRecord& r : *rows)
    if (r.layer_id == d.layers.front().id)
      return std::array<float, 2>{(r.eye.x0 + r.eye.x1) / 2, (r.eye.y0 + r.eye.y1) / 2};
  return std::nullopt;
}

struct Seen {
  std::map<std::string, bool> visible;  // each layer's name: whether it shows
  size_t dialogs = 0;
};

// A control request waiting for the frame once it is armed.
struct OneRequest : ControlRequestSource {
  std::optional<ControlRequest> waiting;
  std::optional<ControlRequest> try_pop() override { return std::exchange(waiting, std::nullopt); }
};

// Makes something arrive for the next frame to take: a job's result sent, a paste's clipboard read
// answered, a control request queued. `keep` holds what must outlive the call (a job's sender).
using Ready = std::function<void(AppState&, std::vector<engine::JobSender>& keep)>;

// A job ending with `arrive`, its result sent.
Ready job_ending(std::function<void(AppState&)> arrive) {
  return [arrive = std::move(arrive)](AppState& a, std::vector<engine::JobSender>& keep) {
    auto [send, receive] = engine::make_job_channel();
    engine::Job job;
    job.id = a.engine.jobs.next_job_id.take();
    job.command = "test.arrive";
    job.label = "Arrive";
    job.receiver = std::move(receive);
    job.progress = std::make_shared<engine::JobProgress>();
    job.started_at = engine::now_ms();
    job.changes_document = false;
    job.apply = [&a, arrive](engine::Engine&, engine::JobOutput) -> engine::CommandResult {
      arrive(a);
      return nlohmann::json(nullptr);
    };
    engine::queue_job(a.engine, std::move(job));
    EXPECT_TRUE(send.send(engine::JobOutput::make(0)));
    keep.push_back(std::move(send));
  };
}

// A Paste whose clipboard read (a 20 × 20 picture) has come in: it pastes as a new layer on top.
void paste_read(AppState& a, std::vector<engine::JobSender>&) {
  auto answer = std::make_shared<AppState::PendingPaste::Answer>();
  answer->read = ClipboardPicture{{20, 20}, std::vector<uint8_t>(20 * 20 * 4, 200)};
  a.pending_paste = AppState::PendingPaste{"edit.paste", nlohmann::json::object(), std::move(answer), 1e300};
}

// A client's request for a new layer, waiting.
void layer_request(AppState& a, std::vector<engine::JobSender>&) {
  static_cast<OneRequest&>(*a.control_requests).waiting =
      ControlRequest{[](nlohmann::json) { return true; }, "layer.new.layer", nlohmann::json::object()};
}

// A window on `two_layers`, with the Brush; once the Layers panel has drawn both rows, a click at
// `target` is queued in one poll with its press and release, and `ready` makes something arrive, so
// the frame that takes the press finds it there.
Seen click_while_arriving(const std::function<std::optional<std::array<float, 2>>(const AppState&)>& target,
                          const Ready& ready) {
  const WindowOptions o = test::offscreen_window(600);
  Seen seen;
  std::optional<uint64_t> sent_at;
  std::vector<engine::JobSender> keep;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    (void)engine::add_document(s->engine, two_layers());
    s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
    s->control_requests = std::make_unique<OneRequest>();
    s->handle_control_request = [](AppState& a, const ControlRequest& r) -> ControlOutcome {
      return ReplyNow{engine::result_value(engine::execute_command(a.engine, r.method, r.params, false))};
    };
    s->after_frame = [&](AppState& a) {
      if (!sent_at) {
        if (a.frame_count < 8 || a.views.empty() || a.views[0].fit_pending) return;
        const auto at = target(a);
        if (!at) return;
        test::push_events({test::sdl_motion(*at), test::sdl_button(true, *at), test::sdl_button(false, *at)});
        ready(a, keep);
        sent_at = a.frame_count;
        return;
      }
      if (a.frame_count < *sent_at + 30 || !a.engine.jobs.running_jobs.empty() || a.pending_paste) return;
      for (const auto& layer : a.engine.slots.at(0).document->layers)
        seen.visible[layer.name] = layer.visible;
      seen.dialogs = a.dialogs.size();
      a.quit_requested = true;
    };
    return s;
  });
  EXPECT_TRUE(run) << run.error();
  EXPECT_TRUE(sent_at) << "the Layers panel never drew both rows";
  return seen;
}

// A click on the bottom layer's eye while something arrives in the frame of the press: the eye clicked
// is the one that was drawn there, and what arrived comes after it. Before, a layer added on top (by a
// job's end, a paste whose clipboard came in, a client's request) pushed the rows down and the click
// hid "Layer 2"; a dialog a job opened took the click from the panel beneath it before it had ever
// been drawn.
TEST(WindowClickArrivals, AClickOnARowLandsWhereItWasDrawnWhateverTheFrameTakesIn) {
  const auto new_layer = [](AppState& a) {
    (void)engine::execute_command(a.engine, "layer.new.layer", nlohmann::json::object(), false);
  };
  struct Case {
    const char* what;
    Ready ready;
    size_t layers, dialogs;
  };
  const std::vector<Case> cases = {
      {"a job's end adds a layer on top", job_ending(new_layer), 3, 0},
      {"a job's end opens a dialog", job_ending([](AppState& a) { (void)open_fill_dialog(a); }), 2, 1},
      {"a paste's clipboard comes in", paste_read, 3, 0},
      {"a client's request served in the frame adds a layer", layer_request, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen seen = click_while_arriving(bottom_layer_eye, c.ready);
    EXPECT_EQ(seen.visible.size(), c.layers) << "the arrival came in";
    EXPECT_EQ(seen.dialogs, c.dialogs);
    for (const auto& [name, visible] : seen.visible)
      EXPECT_EQ(visible, name != "Layer 1") << name << " (the eye clicked was the bottom layer's)";
  }
}

// A notice's card whose time runs out goes from the picture in the frame that lets it go, so the
// card under it has moved up where the next click finds it: a click on that card's Dismiss dismisses
// it. Before, the card was drawn once more and let go after, and the click made on that picture fell
// where the card below had been.
TEST(WindowClickArrivals, ACardUnderOneThatExpiredIsDismissedWhereItWasDrawn) {
  const WindowOptions o = test::offscreen_window(600);
  int phase = 0;
  uint64_t phase_at = 0;
  std::vector<uint64_t> left;  // the notices left at the end
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    (void)engine::add_document(s->engine, two_layers());
    s->ui.active_tool = static_cast<uint8_t>(Tool::Hand);
    s->after_frame = [&](AppState& a) {
      if (a.frame_count < 8 || a.views.empty() || a.views[0].fit_pending) return;
      const std::array<float, 2> away{a.canvas_area.left + 40, a.canvas_area.bottom - 40};
      std::vector<SDL_Event> events;
      if (phase == 0) {
        add_notice(a.ui, "First", {"a line"}, false);
        add_notice(a.ui, "Second", {"a line"}, false);
        events = {test::sdl_motion(away)};
      } else if (phase == 1) {
        if (a.frame_count < phase_at + 3) return;
        ASSERT_EQ(a.ui.notices.size(), 2u);
        a.ui.notices[0].expires_s = 1e-9;  // its time is up
        a.ui.notices[1].expires_s = a.last_frame_time + 1000;
        events = {test::sdl_motion({away[0] + 1, away[1]})};  // the next frame lets it go
      } else if (phase == 2) {
        // The picture the click answers: the frame that let the first card go.
        const auto it = a.widget_rects.find("qv-notice-dismiss." + std::to_string(a.ui.notices.back().id));
        ASSERT_NE(it, a.widget_rects.end());
        const std::array<float, 2> at = it->second.center();
        events = {test::sdl_motion(at), test::sdl_button(true, at), test::sdl_button(false, at)};
      } else {
        if (a.frame_count < phase_at + 30) return;
        for (const Notice& n : a.ui.notices) left.push_back(n.id);
        a.quit_requested = true;
        return;
      }
      test::push_events(std::move(events));
      ++phase;
      phase_at = a.frame_count;
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(phase, 3);
  EXPECT_TRUE(left.empty()) << left.size() << " card(s) left: the click missed the second card's Dismiss";
}

}  // namespace
}  // namespace qv::ui::window_click_arrivals_test
