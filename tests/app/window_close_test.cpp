// Closing changed documents in the window on SDL's offscreen driver, driven over the control port as a
// user would: a new document, one brush stroke, then a close (Ctrl+W, the tab's cross, the menu's
// Close All and Close Others, the port's own command) answered with the prompt's Don't Save (its Save
// is the user's alone: a client's frame may not write to a document's own path). The window
// must keep drawing: a closed document's canvas is never painted after its textures went.
#include <gtest/gtest.h>

#include "support/control_window.hpp"

namespace qv::app::window_close_test {
namespace {

using nlohmann::json;
using test::call;

// A client's session against the window, with the document work of these tests.
struct Session : test::WindowSession {
  // A brush stroke across the active document, drawn by the frame after it.
  bool stroke() {
    const json before = inspect()["document"];
    const double w = before["width"].get<double>(), h = before["height"].get<double>();
    const json r = call(c, "ui.pointer", {{"tool", "Brush"},
                                          {"events", json::array({{{"kind", "down"}, {"x", w * 0.2}, {"y", h * 0.3}},
                                                                  {{"kind", "move"}, {"x", w * 0.5}, {"y", h * 0.5}},
                                                                  {{"kind", "up"}, {"x", w * 0.8}, {"y", h * 0.6}}})}});
    (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
    const json after = inspect();
    return expect(r["ok"] == true && after["statusError"] == false, "stroke: " + r.dump() + after["status"].dump()) &&
           expect(after["document"]["revision"] != before["revision"], "the stroke left the document as it was");
  }
  // Ctrl+N, Create in the dialog it opens, and a stroke: a changed document, shown on the canvas.
  bool new_changed_document() {
    const size_t before = inspect()["session"]["documents"].size();
    if (!expect(call(c, "ui.key", {{"key", "n"}, {"ctrl", true}})["ok"] == true, "Ctrl+N")) return false;
    const json dialog = open_dialog();
    if (dialog.is_null() || !click_widget("dialog." + dialog["id"].dump() + ".ok")) return false;
    const json session = inspect_until(
        [&](const json& j) { return j["session"]["documents"].size() == before + 1; })["session"];
    return expect(session["documents"].size() == before + 1, "Ctrl+N made no new document") && stroke();
  }
};

enum class Close { CtrlW, TabCross, CloseAll, CloseOthers, PortCommand };

struct Case {
  const char* name;
  Close close;
  int rounds;
  bool software_canvas = false;  // the CPU canvas on the software rasteriser instead of the GPU canvas
};

// One window, `rounds` times: a changed document, closed the case's way and answered with Don't Save,
// and the window drawing frames after it (a screenshot is a frame drawn and read back).
void run_case(const Case& k) {
  SCOPED_TRACE(k.name);
  test::TempDir dir;
  std::vector<std::string> faults;
  int closed = 0;
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    if (k.software_canvas && std::string_view(name) == kGpuBackendVariable) return "cpu";
    return std::nullopt;
  };
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    Session s{{c, {}}};
    for (int round = 0; round < k.rounds && s.faults.empty(); ++round) {
      if (k.close == Close::CloseOthers && round == 0 && !s.new_changed_document()) break;
      if (!s.new_changed_document()) break;
      const size_t open = s.inspect()["session"]["documents"].size();
      switch (k.close) {
        case Close::CtrlW: s.expect(call(c, "ui.key", {{"key", "w"}, {"ctrl", true}})["ok"] == true, "Ctrl+W"); break;
        case Close::TabCross: s.click_widget("tab.close." + std::to_string(open - 1)); break;
        case Close::CloseAll: s.expect(call(c, "ui.menu.invoke", {{"command", "file.closeAll"}})["ok"] == true, "Close All"); break;
        case Close::CloseOthers:
          // The new document stays; the changed one before it goes.
          s.expect(call(c, "ui.menu.invoke", {{"command", "file.closeOthers"}})["ok"] == true, "Close Others");
          break;
        case Close::PortCommand: s.expect(call(c, "ui.menu.invoke", {{"command", "file.close"}})["ok"] == true, "file.close"); break;
      }
      if (!s.faults.empty() || !s.click_widget("closeGuard.dontSave")) break;
      const json shot = call(c, "ui.screenshot");
      const json after = s.inspect();
      const size_t left = after["session"]["documents"].size();
      s.expect(shot["ok"] == true, "no screenshot after the close");
      s.expect(!after["widgets"].contains("closeGuard.dontSave"), "the prompt stayed");
      s.expect(left < open, "nothing closed: " + std::to_string(left) + " of " + std::to_string(open) + " open");
      s.expect(after["statusError"] == false, "the close failed: " + after["status"].dump());
      s.expect(after["perf"]["timings"]["gpu"] == !k.software_canvas, "canvas kind " + after["perf"]["timings"].dump());
      if (s.faults.empty()) ++closed;
    }
    faults = std::move(s.faults);
    return false;
  }, env);
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(closed, k.rounds);
}

TEST(WindowClose, ChangedDocumentsCloseWithDontSaveAndTheWindowKeepsDrawing) {
  for (const Case& k : {Case{"Ctrl+W", Close::CtrlW, 20}, Case{"Ctrl+W, CPU canvas", Close::CtrlW, 20, true},
                        Case{"tab cross", Close::TabCross, 3},
                        Case{"Close All", Close::CloseAll, 3}, Case{"Close Others", Close::CloseOthers, 3},
                        Case{"the port's file.close", Close::PortCommand, 3}})
    run_case(k);
}

}  // namespace
}  // namespace qv::app::window_close_test
