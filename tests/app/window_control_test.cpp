// The control port served by the window on SDL's offscreen driver, end to end over a loopback socket:
// the snapshot, commands, dialogs, injected keys and clicks answered after their frame, a screenshot,
// a background job awaited, one answered with its id at the reply deadline, a save and an open beneath
// the roots, and "app.quit" closing the window; an idle window drawing no frames until input, a request
// or visible marching ants ask for them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/stop_signals.hpp"
#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "plugin/test_modules.hpp"
#include "support/control_window.hpp"
#include "support/wait.hpp"

namespace qv::app::window_control_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

TEST(WindowControl, TheWindowServesTheControlPort) {
  test::TempDir dir;
  std::vector<json> answers;  // checked on the test's thread once the window has closed
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    answers.push_back(call(c, "ui.inspect"));
    answers.push_back(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
    answers.push_back(call(c, "ui.dialog.open", {{"kind", "about"}}));
    answers.push_back(call(c, "ui.dialog.cancel", {{"dialog", answers.back()["result"]["dialog"]}}));
    answers.push_back(call(c, "ui.key", {{"key", "v"}}));  // the Move tool's letter
    answers.push_back(call(c, "ui.click", {{"x", 2}, {"y", 2}}));
    answers.push_back(call(c, "ui.inspect"));
    answers.push_back(call(c, "ui.screenshot"));
    answers.push_back(call(c, "engine.execute", {{"command", "filter.stylize.solarize"}}));
    answers.push_back(call(c, "app.save", {{"path", "saved.png"}}));
    answers.push_back(call(c, "app.open", {{"path", "saved.png"}}));
    answers.push_back(call(c, "no.such.method"));
    answers.push_back(call(c, "app.quit"));
    return answers.back()["ok"] == true;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(answers.size(), 13u);
  const json& first = answers[0];
  EXPECT_EQ(first["ok"], true) << first;
  EXPECT_GT(first["result"]["window"]["width"].get<double>(), 0);
  EXPECT_TRUE(first["result"]["document"].is_null());
  EXPECT_EQ(answers[1]["ok"], true) << answers[1];
  EXPECT_TRUE(answers[2]["result"]["dialog"].is_number_unsigned()) << answers[2];
  EXPECT_EQ(answers[3], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  // Injected input is answered once a frame has taken it.
  EXPECT_EQ(answers[4], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(answers[5], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  const json& after = answers[6]["result"];
  EXPECT_EQ(after["tool"], "Move");
  EXPECT_EQ(after["dialogs"], json::array());
  EXPECT_EQ(after["document"]["width"], 64);
  const json& shot = answers[7];
  EXPECT_EQ(shot["result"]["mime"], "image/png") << shot.dump().substr(0, 200);
  EXPECT_GT(shot["result"]["width"].get<int>(), 0);
  EXPECT_TRUE(shot["result"]["base64"].get<std::string>().starts_with("iVBORw0KGgo"));  // the PNG signature
  // The filter ran as a background job and the answer waited for its end.
  EXPECT_EQ(answers[8]["ok"], true) << answers[8];
  EXPECT_FALSE(answers[8]["result"].contains("pending")) << answers[8];
  EXPECT_EQ(answers[9]["result"]["path"], "saved.png") << answers[9];
  EXPECT_TRUE(fs::exists(dir.path / "files/saved.png"));
  EXPECT_EQ(answers[10]["result"]["name"], "saved.png") << answers[10];
  EXPECT_EQ(answers[11]["error"], "unknown method `no.such.method`");
  EXPECT_EQ(answers[12]["ok"], true);
}

TEST(WindowControl, ARequestWaitingForItsJobIsAnsweredWithTheJobAtTheDeadline) {
  test::TempDir dir;
  // A plug-in that never returns: its run is a background job that only a cancel ends.
  const plugin::test::RegisteredTestPlugin looping("loop", "test.loop", plugin::test::kUntilCancelledLimits);
  ASSERT_TRUE(looping.loaded);
  // The request is handed to the command thread at the end of a frame and starts the plug-in's job
  // there, a frame or two on a quiet machine; the deadline leaves that ten times over and more, or a
  // loaded machine's late start makes the request a queued job instead of one waiting for its job.
  constexpr auto kDeadline = std::chrono::milliseconds(5000);
  std::vector<json> answers;
  std::chrono::steady_clock::duration waited{};
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        // The start's slow first frames are over before the deadline counts.
        (void)test::settled(c);
        answers.push_back(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
        const auto sent = std::chrono::steady_clock::now();
        answers.push_back(call(c, "engine.execute", {{"command", "plugin.run"}, {"params", {{"id", "test.loop"}}}}));
        waited = std::chrono::steady_clock::now() - sent;
        answers.push_back(call(c, "jobs.list"));
        answers.push_back(call(c, "jobs.cancel", {{"job", answers[1].value("job", json())}}));
        return false;
      },
      test::no_env(), [&](WindowAppOptions& o) { o.reply_deadline = kDeadline; });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0]["ok"], true) << answers[0];
  // The job goes on; the client hears which it is by its deadline, not the connection's own time-out
  // later (whose answer names no job).
  const json& named = answers[1];
  ASSERT_TRUE(named.contains("job")) << named;
  EXPECT_EQ(named, (json{{"error", "timeout"}, {"id", 1}, {"job", named["job"]}, {"ok", false}, {"state", "running"}}));
  EXPECT_GE(waited, kDeadline - std::chrono::milliseconds(50));  // the frames' clock rounds
  const json jobs = answers[2]["result"]["jobs"];
  ASSERT_FALSE(jobs.empty()) << answers[2];
  EXPECT_EQ(jobs.back()["id"], named["job"]);
  EXPECT_EQ(jobs.back()["state"], "running");
  EXPECT_EQ(answers[3]["result"], (json{{"cancelled", 1}})) << answers[3];
}

// A command that runs until the test opens its gate: as slow as the test needs, on any machine.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> entered{0};
  void release() {
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
  // Opens the gate when the client's session ends, however it ends: the window waits for the command.
  struct OpenAtExit {
    Gate& gate;
    ~OpenAtExit() { gate.release(); }
  };
};
Gate* g_gate = nullptr;

engine::CommandResult run_gate(engine::Engine&, const json&) {
  ++g_gate->entered;
  std::unique_lock lock(g_gate->m);
  g_gate->cv.wait(lock, [] { return g_gate->open; });
  return engine::CommandValue(json{{"gated", true}});
}

// Every command family and "test.gate".
engine::Engine gated_engine() {
  static const std::shared_ptr<const engine::Catalogue> catalogue = [] {
    std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
    engine::CommandSpec gate;
    gate.id = "test.gate";
    gate.label = "Gated Work";
    gate.available = engine::always_available;
    gate.run = run_gate;
    specs.push_back(std::move(gate));
    return engine::make_catalogue(std::move(specs));
  }();
  return engine::new_engine(catalogue);
}

// The window with the gated command, a short reply deadline and the bound port for a second client.
struct GatedWindow {
  Gate gate;
  std::atomic<uint16_t> port{0};
  GatedWindow() { g_gate = &gate; }
  ~GatedWindow() {
    gate.release();
    g_gate = nullptr;
  }
  std::function<void(WindowAppOptions&)> adjust(std::chrono::milliseconds deadline) {
    return [this, deadline](WindowAppOptions& o) {
      o.reply_deadline = deadline;
      o.new_engine = gated_engine;
      o.control_bound = [this, bound = o.control_bound](uint16_t p) {
        port = p;
        bound(p);
      };
    };
  }
};

// The job list's entry for `job`; null when it has none.
json job_entry(test::ControlClient& c, const json& job) {
  const json list = call(c, "jobs.list");
  for (const json& j : list["result"]["jobs"])
    if (j["id"] == job) return j;
  return nullptr;
}

// A command that outlasts the reply deadline runs off the interface thread: its client hears which job
// it has become, a second client's job list and inspection are answered meanwhile (the inspection says
// what runs) and so is a screenshot of the busy window, a client waiting for a background job hears of
// it at its deadline, requests behind it wait their turn and become
// queued jobs at their own deadlines, a queued one cancelled never runs, and once the gate opens the
// job list holds every outcome.
TEST(WindowControl, ASlowCommandRunsOffTheInterfaceThreadAndBecomesAJob) {
  test::TempDir dir;
  GatedWindow window;
  // A plug-in that never returns: a background job whose waiting client must hear of it at its deadline
  // even while the gated command holds the state.
  const plugin::test::RegisteredTestPlugin looping("loop", "test.loop", plugin::test::kUntilCancelledLimits);
  ASSERT_TRUE(looping.loaded);
  // The gated command and the plug-in's run are each handed to the command thread within a frame or two
  // of their arrival on a quiet machine; the deadline leaves that ten times over and more, or a loaded
  // machine names them queued jobs before they start.
  constexpr auto kDeadline = std::chrono::milliseconds(5000);
  std::vector<json> answers;
  json running_job, queued_job, cancelled_job, gated_entry, queued_entry, cancelled_entry, after, plugin_answer;
  bool plugin_answered_while_held = false;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        const Gate::OpenAtExit opens{window.gate};
        // The start's slow first frames are over before the deadlines count.
        (void)test::settled(c);
        answers.push_back(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
        test::ControlClient waiter(window.port.load());
        if (!waiter.authenticate()) {
          answers.push_back({{"failed", "the waiting client's handshake"}});
          return false;
        }
        auto plugin_wait = std::async(std::launch::async, [&] {
          return call(waiter, "engine.execute", {{"command", "plugin.run"}, {"params", {{"id", "test.loop"}}}});
        });
        // The plug-in's run is a job before the gated command arrives, so the gate queues behind nothing.
        (void)test::wait_until([&] { return !call(c, "jobs.list")["result"]["jobs"].empty(); });
        const json named = call(c, "engine.execute", {{"command", "test.gate"}});
        answers.push_back(named);
        running_job = named.value("job", json());
        test::ControlClient other(window.port.load());
        if (!other.authenticate()) {
          answers.push_back({{"failed", "the third client's handshake"}});
          return false;
        }
        // Answered while the command holds the state: the gate stays shut until the test opens it, so
        // an answer at all shows it, however long the machine takes.
        for (const char* method : {"jobs.list", "ui.inspect", "jobs.list"})
          answers.push_back(call(other, method));
        answers.push_back(call(other, "jobs.cancel", {{"job", running_job}}));
        // Behind the running one: each waits its deadline out and is named a queued job.
        const json queued = call(other, "engine.execute", {{"command", "select.all"}});
        answers.push_back(queued);
        queued_job = queued.value("job", json());
        const json doomed =
            call(other, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 32}, {"height", 32}}}});
        answers.push_back(doomed);
        cancelled_job = doomed.value("job", json());
        answers.push_back(call(other, "jobs.cancel", {{"job", cancelled_job}}));
        answers.push_back(call(other, "jobs.list"));
        // The busy window's picture.
        answers.push_back(call(other, "ui.screenshot"));
        // The gate is still shut: however long this takes, the answer came while the state was held.
        plugin_answered_while_held =
            plugin_wait.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        plugin_answer = plugin_wait.get();
        // Cancelled while the state is still lent; the document is free for the queued edit after.
        answers.push_back(call(other, "jobs.cancel", {{"job", plugin_answer.value("job", json())}}));
        window.gate.release();
        // The outcomes reach the job list once the command has ended and the queued request has run.
        (void)test::wait_until([&] {
          gated_entry = job_entry(c, running_job);
          queued_entry = job_entry(c, queued_job);
          const auto settled_state = [](const json& j) {
            const std::string state = j.is_object() ? j.value("state", "") : "";
            return state != "" && state != "running" && state != "queued";
          };
          return settled_state(gated_entry) && settled_state(queued_entry);
        });
        cancelled_entry = job_entry(c, cancelled_job);
        after = call(c, "ui.inspect")["result"];
        return false;
      },
      test::no_env(), window.adjust(kDeadline));
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(answers.size(), 12u) << json(answers).dump().substr(0, 2000);
  EXPECT_EQ(answers[0]["ok"], true) << answers[0];
  EXPECT_EQ(answers[1], (json{{"error", "timeout"}, {"id", 1}, {"job", running_job}, {"ok", false}, {"state", "running"}}));
  ASSERT_TRUE(running_job.is_number_unsigned());
  EXPECT_EQ(window.gate.entered.load(), 1);
  const json listed = answers[2]["result"]["jobs"];
  ASSERT_FALSE(listed.empty()) << answers[2];
  EXPECT_EQ(listed.back()["id"], running_job);
  EXPECT_EQ(listed.back()["state"], "running");
  EXPECT_EQ(listed.back()["command"], "test.gate");
  const json busy = answers[3]["result"]["busy"];
  EXPECT_EQ(busy["command"], "test.gate") << answers[3];
  EXPECT_EQ(busy["label"], "Gated Work");
  EXPECT_EQ(busy["job"], running_job);
  EXPECT_GT(answers[3]["result"]["window"]["width"].get<double>(), 0);
  EXPECT_EQ(answers[5]["error"], "job " + running_job.dump() + " cannot be cancelled: `test.gate` runs to its end");
  EXPECT_EQ(answers[6], (json{{"error", "timeout"}, {"id", 1}, {"job", queued_job}, {"ok", false}, {"state", "queued"}}));
  EXPECT_EQ(answers[7]["state"], "queued") << answers[7];
  EXPECT_EQ(answers[8]["result"], (json{{"cancelled", 1}})) << answers[8];
  json states = json::object();
  for (const json& j : answers[9]["result"]["jobs"]) states[j["id"].dump()] = j["state"];
  EXPECT_EQ(states[running_job.dump()], "running") << answers[9];
  EXPECT_EQ(states[queued_job.dump()], "queued");
  EXPECT_EQ(states[cancelled_job.dump()], "cancelled");
  EXPECT_EQ(answers[10]["result"]["mime"], "image/png") << answers[10].dump().substr(0, 200);
  EXPECT_GT(answers[10]["result"]["width"].get<int>(), 0);
  // The plug-in's client heard which job it waits for at its own deadline, while the gate was shut.
  EXPECT_TRUE(plugin_answered_while_held);
  ASSERT_TRUE(plugin_answer.contains("job")) << plugin_answer;
  EXPECT_EQ(plugin_answer,
            (json{{"error", "timeout"}, {"id", 1}, {"job", plugin_answer["job"]}, {"ok", false}, {"state", "running"}}));
  EXPECT_EQ(answers[11]["result"], (json{{"cancelled", 1}})) << answers[11];
  // The outcomes: the command's own value, the queued command done after it, the cancelled one never
  // run (the document is still the first one).
  EXPECT_EQ(gated_entry["state"], "done") << gated_entry;
  EXPECT_EQ(gated_entry["result"], (json{{"gated", true}})) << gated_entry;
  EXPECT_EQ(queued_entry["state"], "done") << queued_entry;
  EXPECT_EQ(cancelled_entry["state"], "cancelled") << cancelled_entry;
  EXPECT_EQ(after["document"]["width"], 64) << after.dump().substr(0, 300);
  EXPECT_TRUE(after["busy"].is_null());
}

// A stop is the window's that heard it: signals that end one window, more of them while it keeps the
// work and ends, must not close the next window of the process at its first frame.
TEST(WindowControl, AStopHeardByAnEarlierWindowDoesNotCloseTheNext) {
  {
    test::TempDir dir;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient&) {
      for (int i = 0; i < 3; ++i) std::raise(SIGTERM);
      return true;  // the signals close it
    });
    ASSERT_EQ(r.status, 0) << r.error;
  }
  test::TempDir dir;
  json made, inspected;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    made = call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    inspected = call(c, "ui.inspect");
    return false;  // the harness quits the window
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(made["ok"], true) << made;
  EXPECT_EQ(inspected["ok"], true) << inspected;
}

// "app.quit" and a stop signal while a command holds the state wait for it to end, and for nothing
// after it: the request behind it is told the editor stops, and the window closes cleanly.
TEST(WindowControl, AStopWaitsForTheRunningCommandOnly) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "app.quit");
    test::TempDir dir;
    GatedWindow window;
    std::atomic<bool> released{false};
    json gated, behind, quit, busy;
    bool held = false, stopped_after_release = false;
    WindowAppResult r = test::run_controlled_window(
        dir,
        [&](test::ControlClient& c) {
          const Gate::OpenAtExit opens{window.gate};
          test::ControlClient second(window.port.load()), third(window.port.load());
          if (!second.authenticate() || !third.authenticate()) return false;
          auto running = std::async(std::launch::async, [&] { return call(c, "engine.execute", {{"command", "test.gate"}}); });
          for (int i = 0; i < 6000 && window.gate.entered.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          auto waiting =
              std::async(std::launch::async, [&] { return call(second, "engine.execute", {{"command", "select.all"}}); });
          // The request behind is in the window's hands once the inspection lists it.
          for (int i = 0; i < 6000 && call(third, "ui.inspect")["result"]["waiting"].empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          if (by_signal) {
            // The stop is heard on the signals' own thread: the gate opens once the window has it.
            const uint64_t heard = app::stops_heard();
            std::raise(SIGTERM);
            (void)test::wait_until([&] { return app::stops_heard() != heard; });
            // The window is still there, busy, while the gate is shut.
            busy = call(third, "ui.inspect")["result"]["busy"];
            held = busy.is_object();
            released = true;
            window.gate.release();
          } else {
            auto quitting = std::async(std::launch::async, [&] {
              json q = call(third, "app.quit");
              stopped_after_release = released.load();
              return q;
            });
            // The quit is held while the gate is shut, and answered once it opens.
            held = quitting.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
            released = true;
            window.gate.release();
            quit = quitting.get();
          }
          gated = running.get();
          behind = waiting.get();
          return by_signal || quit["ok"] == true;
        },
        test::no_env(), window.adjust(std::chrono::seconds(20)));
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(gated["result"], (json{{"gated", true}})) << gated;
    EXPECT_EQ(behind["error"], "the editor is stopping") << behind;
    EXPECT_TRUE(held) << busy;
    if (!by_signal) {
      EXPECT_EQ(quit["ok"], true) << quit;
      EXPECT_TRUE(stopped_after_release);
    }
  }
}

// An idle window draws nothing: over an idle second with a document open the frame counter moves only
// by the frames the two requests themselves cost (each request's frame and the two that settle it),
// where a window that redrew on a timer would add its own. Input and requests wake it; a blinking caret
// and visible marching ants keep it drawing at their own rates (the ants one frame every 100 ms), not
// faster.
TEST(WindowControl, AnIdleWindowDrawsNoFrames) {
  test::TempDir dir;
  using Clock = std::chrono::steady_clock;
  std::vector<json> answers;
  uint64_t idle = 0, after_input = 0, caret = 0, ants = 0;
  double ants_ms = 0;
  bool done = false;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    const auto frame = [&] {
      json f = call(c, "ui.inspect");
      answers.push_back(f);
      return f["result"]["frame"].is_number_unsigned() ? f["result"]["frame"].get<uint64_t>() : 0;
    };
    // Waits until what came before has stopped drawing: a span of 300 ms adds no more than the two
    // inspections' own frames and `own` frames of the window's own (a caret's turn, the ants' steps).
    // A fixed pause was too short on a loaded machine, whose late frames then counted as idle ones.
    // The frame of the span's last inspection, where the measurement that follows starts.
    const auto quiet = [&](uint64_t own) {
      uint64_t last = frame();
      for (int i = 0; i < 100; ++i) {
        const uint64_t before = last;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        last = frame();
        if (last - before <= 3 + own) break;
      }
      return last;
    };
    answers.push_back(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
    const uint64_t a = quiet(0);  // the start and the first view settle
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t b = frame();
    idle = b - a;
    answers.push_back(call(c, "ui.move", {{"x", 300}, {"y", 300}}));
    after_input = frame() - b;
    // The command palette's field has the keyboard: its caret blinks, on 0.8 s and off 0.4 s.
    answers.push_back(call(c, "ui.menu.invoke", {{"id", "edit.search"}}));
    const uint64_t f = quiet(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    caret = frame() - f;
    answers.push_back(call(c, "ui.menu.invoke", {{"id", "edit.search"}}));
    answers.push_back(call(c, "engine.execute", {{"command", "select.all"}}));
    const uint64_t d = quiet(3);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t e = frame();
    ants_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ants = e - d;
    done = true;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(done);
  for (const json& answer : answers) EXPECT_EQ(answer["ok"], true) << answer;
  // The second inspect's own frame plus the two that settled the first.
  EXPECT_LE(idle, 3u);
  EXPECT_GE(idle, 1u);
  // The move's frame, its settling and the inspect's frame.
  EXPECT_GE(after_input, 2u);
  // At least one turn of the caret in 1.3 s, at most three, beside the requests' own three frames.
  EXPECT_GE(caret, 4u);
  EXPECT_LE(caret, 6u);
  // Whole-document selection edges are in view: the ants march. A loaded machine draws fewer frames,
  // never more than one per 100 ms (plus the requests' own three).
  EXPECT_GE(ants, 2u);
  EXPECT_LE(static_cast<double>(ants), ants_ms / 100.0 + 4.0) << ants_ms << " ms";
}

// A client's own engine command runs with its file parameters resolved beneath the roots, as the
// headless port runs it: a copy saved beneath the write root and placed back from the read root; a file
// outside (a parent step, an absolute path, a link leading out) is refused naming the parameter, and a
// canary beside the roots stays unread and unchanged.
TEST(WindowControl, EngineCommandsResolveTheirFilesBeneathTheRoots) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  std::ofstream(dir.path / "canary.png") << "canary";
  fs::create_symlink(dir.path / "canary.png", dir.path / "files/link.png");
  const std::string outside = (dir.path / "canary.png").string();
  json made, saved, placed, layers;
  std::vector<std::pair<std::string, json>> refused;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    made = test::execute_command(c, "file.new", {{"width", 24}, {"height", 16}});
    saved = test::execute_command(c, "file.saveACopy", {{"path", "copy.png"}});
    placed = test::execute_command(c, "file.placeEmbedded", {{"path", "copy.png"}});
    layers = test::execute_command(c, "document.inspect");
    for (const auto& [command, path] :
         std::vector<std::pair<std::string, std::string>>{{"file.saveACopy", "../canary.png"},
                                                          {"file.saveACopy", outside},
                                                          {"file.saveACopy", "link.png"},
                                                          {"file.placeEmbedded", "../canary.png"},
                                                          {"file.placeEmbedded", outside},
                                                          {"file.placeEmbedded", "link.png"}})
      refused.emplace_back(command + " " + path, test::execute_command(c, command, {{"path", path}}));
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(made["ok"], true) << made;
  EXPECT_EQ(saved["ok"], true) << saved;
  ASSERT_TRUE(fs::is_regular_file(dir.path / "files/copy.png"));
  EXPECT_EQ(placed["ok"], true) << placed;
  EXPECT_EQ(layers["result"]["layers"].size(), 2u) << layers;
  ASSERT_EQ(refused.size(), 6u);
  for (const auto& [what, answer] : refused) {
    EXPECT_EQ(answer["ok"], false) << what << ": " << answer;
    EXPECT_NE(answer.dump().find("parameter `path`"), std::string::npos) << what << ": " << answer;
  }
  std::ifstream canary(dir.path / "canary.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(canary), {}), "canary");
}

}  // namespace
}  // namespace qv::app::window_control_test
