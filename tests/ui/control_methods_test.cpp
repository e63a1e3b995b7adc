// The control port's interface methods: snapshot, dialogs, injected input, settings and windows.
#include <gtest/gtest.h>

#include <limits>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/canvas_input.hpp"
#include "ui/control_methods.hpp"
#include "ui/key_input.hpp"

namespace qv::ui {
namespace {

using nlohmann::json;

struct Fixture {
  std::unique_ptr<AppState> s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  Fixture() { s->background_jobs = false; }
  ControlOutcome call(std::string method, json params = json::object()) {
    auto out = run_ui_control_method(*s, ControlRequest{nullptr, std::move(method), std::move(params)}, {800, 600, 2});
    EXPECT_TRUE(out);
    // An empty result has already failed the expectation above; returning a default reply lets the
    // test go on without reading a value that is not there.
    return out ? std::move(*out) : ControlOutcome{ReplyNow{}};
  }
  json reply(std::string method, json params = json::object()) {
    ControlOutcome o = call(std::move(method), std::move(params));
    auto* r = std::get_if<ReplyNow>(&o);
    EXPECT_TRUE(r);
    // A null json lets a chained lookup such as ["error"] yield null, so the test ends in a failed
    // comparison and not in a null pointer read.
    return r ? r->reply : json();
  }
  void add_doc() {
    engine::add_document(s->engine, doc::new_document("D", 100, 80, raster::ColorMode::Rgb, raster::SampleType::U8));
    // The tests index views by document, so the list must be as long as the engine's slots before
    // views[0] is touched.
    s->views.resize(s->engine.slots.size());
  }
};

TEST(StatusSnapshot, AllKeysPresentAndNonFiniteValuesAreNull) {
  Fixture f;
  json snap = f.reply("ui.inspect")["result"];
  for (const char* key : {"brush", "dialogs", "distort", "document", "frame", "jobs", "layerMenu", "notices", "panels",
                          "perf", "session", "status", "statusError", "textEdit", "theme", "tool", "views", "window",
                          "windows"})
    EXPECT_TRUE(snap.contains(key)) << key;
  // With the loop above this makes the key set exact: 19 names are listed, so a key added to the
  // snapshot fails here until the list and the count follow.
  EXPECT_EQ(snap.size(), 19u);
  EXPECT_TRUE(snap["document"].is_null());
  EXPECT_TRUE(snap["textEdit"].is_null());
  EXPECT_EQ(snap["views"], json::array());
  EXPECT_EQ(snap["tool"], "Brush");
  EXPECT_EQ(snap["window"]["pixelsPerPoint"], 2.0);
  EXPECT_EQ(snap["perf"]["timings"]["spans"], json::object());

  f.add_doc();
  f.s->fps_estimate = std::numeric_limits<float>::quiet_NaN();
  f.s->views[0].zoom = 0.1f;
  f.s->ui.status_message = "hello";
  push_dialog(*f.s, DialogKind::Command, {{"__command", "image.imageSize"}, {"__label", "Image Size\u2026"}});
  snap = f.reply("ui.inspect")["result"];
  EXPECT_TRUE(snap["perf"]["fps"].is_null());
  // 0.1f widened to double is about 0.1000000015, which is not the double 0.1, so the expected
  // value has to pass through float as well.
  EXPECT_EQ(snap["views"][0]["zoom"], static_cast<double>(0.1f));
  EXPECT_TRUE(snap["document"].is_object());
  EXPECT_EQ(snap["status"], "hello");
  EXPECT_EQ(snap["dialogs"][0]["title"], "Image Size");
  EXPECT_EQ(snap["dialogs"][0]["kind"], "Command");
  EXPECT_EQ(snap["dialogs"][0]["fields"]["__command"], "image.imageSize");
  // Keys come out in byte order.
  const std::string text = snap.dump();
  // The closing quote is part of the searched text; without it the search for status could also
  // match the start of statusError. A name that is the beginning of a longer one comes first.
  EXPECT_LT(text.find("\"status\""), text.find("\"statusError\""));
  EXPECT_LT(text.find("\"uiMaxMs\""), text.find("\"uiMs\""));
}

TEST(ControlDialogs, OpenSetCancelAndConfirm) {
  Fixture f;
  // Only width is given, so the other fields come from the dialog's defaults, such as the name
  // checked below.
  json r = f.reply("ui.dialog.open", {{"kind", "NewDocument"}, {"fields", {{"width", 640}}}});
  ASSERT_TRUE(r["ok"]) << r;
  const uint64_t id = r["result"]["dialog"];
  EXPECT_EQ(f.s->dialogs.back().fields["width"], 640);
  EXPECT_EQ(f.s->dialogs.back().fields["name"], "Untitled-1");
  EXPECT_EQ(f.reply("ui.dialog.open", {{"kind", "newdocument"}})["error"], "unknown dialog kind `newdocument`");
  EXPECT_EQ(f.reply("ui.dialog.open", {{"kind", "command"}})["error"], "command dialogs need `command`");
  EXPECT_EQ(f.reply("ui.dialog.open", {{"kind", "layerStyle"}})["error"], "no active layer");
  const json unknown = f.reply("ui.dialog.open", {{"kind", "command"}, {"command", "no.such"}});
  EXPECT_EQ(f.s->dialogs.back().fields["__label"], "no.such");

  // An id given as text is refused with the same message as a missing one, even though its digits
  // name an open dialog.
  EXPECT_EQ(f.reply("ui.dialog.set", {{"dialog", std::to_string(id)}, {"field", "x"}})["error"], "need `dialog` and `field`");
  // With no value the field is set to null instead of being left alone. The 480 put in afterwards
  // is what the confirm uses.
  EXPECT_EQ(f.reply("ui.dialog.set", {{"dialog", id}, {"field", "height"}})["ok"], true);
  EXPECT_TRUE(f.s->dialogs.front().fields["height"].is_null());
  (void)f.reply("ui.dialog.set", {{"dialog", id}, {"field", "height"}, {"value", 480}});

  // Confirming makes the document from the fields.
  json done = f.reply("ui.dialog.confirm", {{"dialog", id}});
  ASSERT_TRUE(done["ok"]) << done;
  ASSERT_EQ(f.s->engine.slots.size(), 1u);
  EXPECT_EQ(f.s->engine.slots[0].document->width, 640u);
  EXPECT_EQ(f.s->engine.slots[0].document->height, 480u);
  // The successful confirm closed the dialog, so its id no longer names anything.
  EXPECT_EQ(f.reply("ui.dialog.confirm", {{"dialog", id}})["error"], "no dialog " + std::to_string(id));
  EXPECT_EQ(f.reply("ui.dialog.apply", {})["error"], "missing `dialog`");

  const uint64_t other = unknown["result"]["dialog"];
  EXPECT_EQ(f.reply("ui.dialog.cancel", {{"dialog", other}})["ok"], true);
  EXPECT_EQ(f.reply("ui.dialog.cancel", {{"dialog", other}})["error"], "no such dialog");
}

TEST(ControlInput, KeysClicksAndWindowWishesAreQueued) {
  Fixture f;
  EXPECT_TRUE(std::holds_alternative<AfterFrame>(f.call("ui.key", {{"key", "Enter"}, {"modifiers", {{"ctrl", true}}}})));
  // One request becomes a press followed by a release. The modifiers may come in their own object,
  // as here, or as a flag beside the key, as shift does below.
  ASSERT_EQ(f.s->injected_events.size(), 2u);
  const auto& down = std::get<WindowKeyEvent>(f.s->injected_events[0]);
  EXPECT_EQ(key_from_symbol(down.key), Key::Enter);
  EXPECT_TRUE(down.pressed);
  EXPECT_EQ(down.mods, kModCtrl);
  EXPECT_FALSE(std::get<WindowKeyEvent>(f.s->injected_events[1]).pressed);
  f.s->injected_events.clear();
  (void)f.call("ui.key", {{"key", "a"}, {"shift", true}});
  EXPECT_EQ(std::get<WindowKeyEvent>(f.s->injected_events[0]).mods, kModShift);
  EXPECT_EQ(f.reply("ui.key", {{"key", "Return-Key"}})["error"], "unknown key `Return-Key`");
  EXPECT_EQ(f.reply("ui.key", json::object())["error"], "missing `key`");

  struct Case { json count; size_t events; };
  // Each click adds two events to a single leading one, so a count of 2 gives 1 + 2 × 2 = 5 and a
  // count of 0 leaves just the leading event. A count of -1 is taken as one click and gives 3.
  for (const Case& c : {Case{2, 5}, Case{0, 1}, Case{-1, 3}}) {
    f.s->injected_events.clear();
    (void)f.call("ui.click", {{"x", 5}, {"y", 6}, {"count", c.count}, {"button", "Right"}});
    EXPECT_EQ(f.s->injected_events.size(), c.events) << c.count;
    if (c.events > 1) {
      EXPECT_EQ(std::get<PointerButton>(f.s->injected_events[1]).button, 0);  // "Right" is not "right"
    }
  }
  (void)f.call("ui.resize", {{"width", "wide"}});
  EXPECT_EQ(f.s->resize_request, (std::pair{1280.0f, 800.0f}));
  // Declarators in one declaration are initialised from left to right, so a is the earlier request
  // and b gets the next number.
  auto a = std::get<ScreenshotOutcome>(f.call("ui.screenshot")), b = std::get<ScreenshotOutcome>(f.call("ui.screenshot"));
  EXPECT_EQ(b.request_id, a.request_id + 1);
  EXPECT_EQ(f.reply("ui.pointer", {{"events", json::array()}, {"tool", "paint bucket"}})["result"],
            (json{{"status", ""}}));
  // The tool is switched even though the list of pointer events is empty.
  EXPECT_EQ(f.s->ui.active_tool, 18);
  EXPECT_FALSE(read_stylus_state(*f.s->stylus));
}

TEST(ControlSettings, UiSetAppliesFieldsInOrder) {
  Fixture f;
  EXPECT_EQ(f.reply("ui.set", {{"zoom", 200}})["ok"], true);  // no document: ignored
  f.add_doc();
  EXPECT_TRUE(f.reply("ui.set", {{"zoom", 2}, {"bogus", 1}})["error"].get<std::string>().starts_with("unknown field `bogus`"));
  // The unknown name made the request fail without its zoom being applied, so the view keeps its
  // zoom of 1.
  EXPECT_EQ(f.s->views[0].zoom, 1.0f);
  (void)f.reply("ui.set", {{"zoom", 200}, {"center", {10, 20, 30}}});
  // The zoom is held to the upper limit of 64. The center beside it has three numbers instead of
  // two, so it is ignored without failing the request.
  EXPECT_EQ(f.s->views[0].zoom, 64.0f);
  EXPECT_EQ(f.s->views[0].center, (std::pair{0.0f, 0.0f}));
  (void)f.reply("ui.set", {{"zoom", 0}, {"selectionMode", 7}, {"dockWidth", 100}, {"maskTarget", true},
                           {"vectorMaskTarget", true}, {"brushSize", 77}});
  // Values out of range are held to the nearest limit: zoom 0 to 0.01, selection mode 7 to 3, dock
  // width 100 to 250. The two mask targets exclude each other, and when both are asked for the
  // vector mask's is the one left on.
  EXPECT_EQ(f.s->views[0].zoom, 0.01f);
  EXPECT_EQ(f.s->ui.selection_mode, 3);
  EXPECT_EQ(f.s->ui.dock_width, 250.0f);
  EXPECT_TRUE(f.s->ui.vector_mask_target);
  EXPECT_FALSE(f.s->ui.mask_target);
  EXPECT_EQ(f.s->engine.tool_settings.settings.size, 77.0f);
  (void)f.reply("ui.set", {{"selectionMode", -1}});
  // A negative mode is ignored, not held to 0: the 3 from before stays.
  EXPECT_EQ(f.s->ui.selection_mode, 3);

  (void)f.reply("ui.set", {{"panels", {{"layers", false}}}});
  EXPECT_FALSE(f.s->ui.panels.layers);
  EXPECT_TRUE(f.s->ui.panels.properties);
  EXPECT_FALSE(f.reply("ui.set", {{"panels", {{"layers", 1}}}})["ok"]);
  EXPECT_EQ(f.reply("ui.set", {{"theme", "neon"}})["error"], "unknown theme `neon` (pro, proMedium, studioLight, classic)");
  (void)f.reply("ui.set", {{"theme", "studioLight"}, {"tool", "paint-bucket"}, {"brushesView", "grid"}});
  // The number is not the name's place in the message above: the theme at index 2 has no name, so
  // studioLight, listed third, is 3.
  EXPECT_EQ(f.s->ui.theme, 3u);
  EXPECT_EQ(f.s->ui.brushes_view, BrushesView::Grid);
  // Theme names read as the menu reads them: "Studio" is the first theme's alias, and no name gives
  // the third.
  (void)f.reply("ui.set", {{"theme", "Studio"}});
  EXPECT_EQ(f.s->ui.theme, 0u);
  EXPECT_EQ(f.reply("ui.set", {{"brushesView", "Grid"}})["error"],
            "brushesView: unknown variant `Grid`, expected `list` or `grid` (list, grid)");
  EXPECT_EQ(f.reply("ui.set", {{"tool", "laser"}})["error"], "unknown tool `laser`");
}

TEST(ControlWindows, OpenCloseAndTheMenuList) {
  Fixture f;
  f.add_doc();
  json opened = f.reply("ui.window.open", {{"document", 0}});
  ASSERT_TRUE(opened["ok"]) << opened;
  const uint64_t id = opened["result"]["window"];
  EXPECT_EQ(f.reply("ui.window.close", json::object())["error"], "missing `window`");
  // Adding 100 gives an id that no open window has; the message repeats the id that was asked for.
  EXPECT_EQ(f.reply("ui.window.close", {{"window", id + 100}})["error"], "no window " + std::to_string(id + 100));
  EXPECT_EQ(f.reply("ui.window.close", {{"window", id}})["ok"], true);
  EXPECT_TRUE(f.s->extra_windows.empty());
  json items = f.reply("ui.menu.list")["result"];
  ASSERT_TRUE(items.is_array());
  ASSERT_GT(items.size(), 600u);
  EXPECT_TRUE(items[0].contains("enabled"));
  // Called directly because the fixture's call expects a result: a method that is not one of the
  // interface's own gives none, not an error reply.
  EXPECT_FALSE(run_ui_control_method(*f.s, ControlRequest{nullptr, "document.pixel", json::object()}, {}));
}

TEST(ControlGpu, ASimulatedLossWithoutAGpuCanvasReportsNothing) {
  Fixture f;
  const json r = f.reply("ui.gpu.simulateLoss", {{"error", true}})["result"];
  EXPECT_EQ(r["wasActive"], false);
  EXPECT_EQ(r["gpuInfo"]["canvas"], "cpu");
  EXPECT_EQ(r["gpuInfo"]["lost"], nullptr);
  // Even with error set in the request no notice may appear, as there was no GPU canvas to lose.
  EXPECT_TRUE(f.s->ui.notices.empty());
}

}  // namespace
}  // namespace qv::ui
