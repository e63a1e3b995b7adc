// The control port's request dispatcher and interface methods, without a socket: the method table, the
// command routes with their check and dialog preference, jobs, the file methods through fake automation
// services, screenshots, the snapshot, dialogs, injected input, settings and windows.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "support/doc_fixture.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/shell/control_requests.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/gallery.hpp"
#include "support/wait.hpp"

namespace qv::ui::control_methods_test {
namespace {

using nlohmann::json;

// Sends control requests straight to the dispatcher and checks the reply together with the state
// it leaves behind. The fixture owns a fresh application state with the full command catalogue; a
// test sets up documents, preferences or fake services on it, then uses reply for methods answered
// at once and call where the kind of outcome matters, such as waiting for a frame or a job.
// Requests in one test share that state, so dialogs, layers and revisions carry over from one
// check to the next. File and image services start out unset, which is how the refusals without
// them are reached.
struct Fixture {
  std::unique_ptr<AppState> s =
      new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  // With background jobs off a command finishes inside the call and its result is in the reply.
  // The job tests switch this back on to get work that outlasts the request.
  Fixture() { s->background_jobs = false; }
  // Every request goes through the dispatcher, as the frame's request pump sends it.
  ControlOutcome call(std::string method, json params = json::object()) {
    // The request carries no reply callback, so the outcome returned here is the whole answer. The
    // last argument is the window as the request sees it: 800 x 600 at 2 pixels per point, which
    // the snapshot test reads back as pixelsPerPoint.
    return execute_control_request(*s, ControlRequest{nullptr, std::move(method), std::move(params)},
                                   {800, 600, 2});
  }
  // For methods that answer at once. Any other outcome fails the test but still returns null JSON,
  // so the caller's lookups run on an empty value and no wrong variant is read.
  json reply(std::string method, json params = json::object()) {
    ControlOutcome o = call(std::move(method), std::move(params));
    auto* r = std::get_if<ReplyNow>(&o);
    EXPECT_TRUE(r) << "answered later";
    return r ? r->reply : json();
  }
  // Adds a document without layers and grows the view list to match by hand. The new view has the
  // defaults, zoom 1 and centre 0, 0, which the settings test relies on.
  void add_doc() {
    engine::add_document(s->engine,
                         doc::new_document("D", 100, 80, raster::ColorMode::Rgb, raster::SampleType::U8));
    s->views.resize(s->engine.slots.size());
  }
  // Adds a document with one layer, for commands that need a layer to act on, and lets the shell's
  // own function bring the views in step with the documents.
  void add_layered_doc() {
    engine::add_document(s->engine, doc::testing::document_with({"a"}));
    sync_document_views(*s);
  }
  // Needs an active document; call it after one of the two functions above.
  size_t layers() const { return s->engine.slots.at(*s->engine.active_document).document->layers.size(); }
  // Writes the preference directly, without running a command, so the preferences revision does
  // not move and the tests can count the changes a request makes.
  void set_dialogs(bool on) { s->engine.preferences.dialogs["enabled"] = base::JsonValue(json(on)); }
  bool dialogs() const { return s->engine.preferences.dialogs.at("enabled").get().get<bool>(); }
};

// First checks the empty program, where most entries are null or empty lists, then fills in single
// pieces of state and looks at how they are written.
TEST(StatusSnapshot, AllKeysPresentAndNonFiniteValuesAreNull) {
  Fixture f;
  json snap = f.reply("ui.inspect")["result"];
  for (const char* key :
       {"brush",         "channelRows",   "closePrompt",   "cloneOverlay",  "dialogs",       "distort",
        "dock",          "dockTabs",      "document",      "documentTabs",  "fileDialog",    "frame",
        "historyRows",   "info",          "jobs",          "keyPresses",    "layerMenu",     "layerRows",
        "magneticLasso", "menuBar",       "menuLevels",    "modal",         "notices",       "objectFinder",
        "openingCard",   "panelHiding",   "panels",        "penPath",       "perf",          "popupMenu",
        "screenMode",
        "selectedSlice", "selectionMode", "session",       "status",        "statusBar",     "statusError",
        "textEdit",      "theme",         "title",         "tool",          "toolOptions",   "transform",
        "views",         "wideAngle",     "widgets",       "window",        "windows",       "workspace"})
    EXPECT_TRUE(snap.contains(key)) << key;
  // Together with the loop this closes the list: contains alone would let an extra key through. A
  // key added to the snapshot has to be named above and counted here.
  EXPECT_EQ(snap.size(), 49u);
  EXPECT_TRUE(snap["wideAngle"].is_null()) << "no Adaptive Wide Angle window is open";
  EXPECT_TRUE(snap["penPath"].is_null()) << "no pen path is drawn";
  EXPECT_TRUE(snap["magneticLasso"].is_null()) << "no Magnetic Lasso outline is drawn";
  EXPECT_TRUE(snap["fileDialog"].is_null()) << "no Open or Save dialog is shown";
  EXPECT_TRUE(snap["modal"].is_null()) << "no modal window holds the keys";
  EXPECT_EQ(snap["menuLevels"], json::array()) << "no menu is open";
  EXPECT_TRUE(snap["popupMenu"].is_null()) << "no pop-up menu is open";
  EXPECT_TRUE(snap["openingCard"].is_null()) << "no file is being opened";
  EXPECT_TRUE(snap["transform"].is_null()) << "no free transform runs";
  EXPECT_TRUE(snap["cloneOverlay"].is_null()) << "no clone source overlay drawn";
  EXPECT_TRUE(snap["objectFinder"].is_null()) << "no Object Finder highlight";
  // JSON has no infinity, so the infinite half of the anchor has to come out as null while the
  // finite half beside it is kept.
  f.s->canvas.clone_overlay_drawn = CloneOverlayDrawn{
      7, {1, 2}, {3, std::numeric_limits<double>::infinity()}, std::nullopt, 0.5f, true, "darken"};
  EXPECT_EQ(f.reply("ui.inspect")["result"]["cloneOverlay"], (json{{"layer", 7},
                                                                   {"source", {1.0, 2.0}},
                                                                   {"anchor", {3.0, nullptr}},
                                                                   {"clip", nullptr},
                                                                   {"opacity", 0.5},
                                                                   {"inverted", true},
                                                                   {"blend", "darken"}}));
  f.s->canvas.clone_overlay_drawn.reset();
  // The free transform is reported while its session exists. It is reset again afterwards so that
  // the later snapshot starts from no transform.
  f.s->transform_edit = new_transform_session(4, 1, {0, 0, 8, 6});
  EXPECT_EQ(f.reply("ui.inspect")["result"]["transform"]["rect"], json({0, 0, 8, 6}));
  f.s->transform_edit.reset();
  // These checks still read snap, taken before the overlay and the transform were set, so they
  // describe the untouched state.
  EXPECT_EQ(snap["statusBar"], json::array({"No document"}));
  EXPECT_EQ(snap["title"], "VESKA");
  EXPECT_EQ(snap["window"]["zoom"], 1.0);
  EXPECT_EQ(snap["documentTabs"], json::array());
  EXPECT_TRUE(snap["selectedSlice"].is_null());
  EXPECT_TRUE(snap["document"].is_null());
  EXPECT_EQ(snap["layerRows"], json::array());
  EXPECT_EQ(snap["channelRows"], json::array());
  EXPECT_EQ(snap["historyRows"], json::array());
  EXPECT_TRUE(snap["info"].is_null());
  EXPECT_TRUE(snap["textEdit"].is_null());
  EXPECT_EQ(snap["views"], json::array());
  EXPECT_EQ(snap["tool"], "Brush");
  EXPECT_EQ(snap["window"]["pixelsPerPoint"], 2.0);
  EXPECT_EQ(snap["perf"]["timings"]["spans"], json::object());

  f.add_doc();
  // From here on there is a document, plus one NaN and one infinite coordinate, to show that a bad
  // number empties its own entry and not the ones around it.
  f.s->fps_estimate = std::numeric_limits<float>::quiet_NaN();
  f.s->views[0].zoom = 0.1f;
  f.s->ui.status_message = "hello";
  f.s->widget_rects["closeGuard.save"] = {1, 2, std::numeric_limits<float>::infinity(), 4};
  push_dialog(*f.s, DialogKind::Command, {{"__command", "image.imageSize"}, {"__label", "Image Size\u2026"}});
  snap = f.reply("ui.inspect")["result"];
  EXPECT_TRUE(snap["perf"]["fps"].is_null());
  // The zoom is widened from float, not rounded to a neat decimal: 0.1f comes out as about
  // 0.10000000149, so the expected value has to take the same path.
  EXPECT_EQ(snap["views"][0]["zoom"], static_cast<double>(0.1f));
  EXPECT_TRUE(snap["document"].is_object());
  EXPECT_EQ(snap["status"], "hello");
  EXPECT_EQ(snap["documentTabs"], (json::array({{{"subtitle", "RGB/8"}, {"title", "D"}}})));
  EXPECT_EQ(snap["widgets"], (json{{"closeGuard.save", {1.0, 2.0, nullptr, 4.0}}}));
  // The label given to the dialog ends in an ellipsis, as a menu row's does; the title reported
  // drops it.
  EXPECT_EQ(snap["dialogs"][0]["title"], "Image Size");
  EXPECT_EQ(snap["dialogs"][0]["kind"], "Command");
  EXPECT_EQ(snap["dialogs"][0]["fields"]["__command"], "image.imageSize");
  // Keys come out in byte order.
  const std::string text = snap.dump();
  // The closing quote in the search text keeps "status" from matching inside "statusError" or
  // "statusBar".
  EXPECT_LT(text.find("\"status\""), text.find("\"statusError\""));
  EXPECT_LT(text.find("\"uiMaxMs\""), text.find("\"uiMs\""));
}

// The four entries are present even with nothing open, each null. Opening the gallery fills its
// own entry, with the same JSON that gallery_session_json gives, and leaves the other three null.
TEST(StatusSnapshot, DistortNamesTheOpenModalSessions) {
  Fixture f;
  EXPECT_EQ(
      f.reply("ui.inspect")["result"]["distort"],
      (json{{"gallery", nullptr}, {"liquify", nullptr}, {"perspective", nullptr}, {"puppet", nullptr}}));
  f.s->modal_sessions.gallery.emplace();
  f.s->modal_sessions.gallery->layer = 5;
  // An effect made from index 0 is reported by the filter's name, so the order of the gallery's
  // filter table matters to this check.
  f.s->modal_sessions.gallery->effects.push_back(new_gallery_layer(0));
  const json distort = f.reply("ui.inspect")["result"]["distort"];
  EXPECT_EQ(distort["gallery"], gallery_session_json(*f.s->modal_sessions.gallery));
  EXPECT_EQ(distort["gallery"]["effects"][0]["filter"], "coloredPencil");
  EXPECT_TRUE(distort["liquify"].is_null());
  EXPECT_TRUE(distort["perspective"].is_null());
  EXPECT_TRUE(distort["puppet"].is_null());
}

TEST(ControlDialogs, OpenSetCancelAndConfirm) {
  Fixture f;
  // The fields sent are laid over the dialog's defaults: the width is the client's 640 while the
  // name is still the one the dialog proposes.
  json r = f.reply("ui.dialog.open", {{"kind", "NewDocument"}, {"fields", {{"width", 640}}}});
  ASSERT_TRUE(r["ok"]) << r;
  const uint64_t id = r["result"]["dialog"];
  EXPECT_EQ(f.s->dialogs.back().fields["width"], 640);
  EXPECT_EQ(f.s->dialogs.back().fields["name"], "Untitled-1");
  // The kind may start with a capital or a small letter, as "NewDocument", "command" and
  // "layerStyle" show, but the capitals inside it count, so "newdocument" is unknown.
  EXPECT_EQ(f.reply("ui.dialog.open", {{"kind", "newdocument"}})["error"],
            "unknown dialog kind `newdocument`");
  EXPECT_EQ(f.reply("ui.dialog.open", {{"kind", "command"}})["error"], "command dialogs need `command`");
  EXPECT_EQ(f.reply("ui.dialog.open", {{"kind", "layerStyle"}})["error"], "no active layer");
  EXPECT_EQ(f.reply("ui.dialog.open", {{"kind", "command"}, {"command", "no.such"}})["error"],
            "no command `no.such`");
  // This dialog stays open through most of the test. It lies behind the New dialog in the list,
  // which is why the checks on the New dialog now use front, and it is cancelled at the very end.
  const json blur = f.reply("ui.dialog.open", {{"kind", "command"}, {"command", "filter.blur.gaussianBlur"}});
  ASSERT_TRUE(blur["ok"]) << blur;
  EXPECT_EQ(f.s->dialogs.back().fields["__command"], "filter.blur.gaussianBlur");
  EXPECT_TRUE(f.s->dialogs.back().fields.contains("radius"));

  // The dialog id must be a JSON number: the right digits sent as a string are refused as if the
  // id were not there.
  EXPECT_EQ(f.reply("ui.dialog.set", {{"dialog", std::to_string(id)}, {"field", "x"}})["error"],
            "need `dialog` and `field`");
  // Without a value the field is set to null rather than left alone or refused. The next request
  // puts 480 in its place, which the document made below needs.
  EXPECT_EQ(f.reply("ui.dialog.set", {{"dialog", id}, {"field", "height"}})["ok"], true);
  EXPECT_TRUE(f.s->dialogs.front().fields["height"].is_null());
  (void)f.reply("ui.dialog.set", {{"dialog", id}, {"field", "height"}, {"value", 480}});

  // Confirming makes the document from the fields.
  json done = f.reply("ui.dialog.confirm", {{"dialog", id}});
  ASSERT_TRUE(done["ok"]) << done;
  ASSERT_EQ(f.s->engine.slots.size(), 1u);
  EXPECT_EQ(f.s->engine.slots[0].document->width, 640u);
  EXPECT_EQ(f.s->engine.slots[0].document->height, 480u);
  // Confirming closed the dialog, so its id no longer names anything.
  EXPECT_EQ(f.reply("ui.dialog.confirm", {{"dialog", id}})["error"], "no dialog " + std::to_string(id));
  EXPECT_EQ(f.reply("ui.dialog.apply", {})["error"], "missing `dialog`");

  // Applying a parameter dialog is its OK: the command runs with the fields and the dialog closes.
  f.add_layered_doc();
  // The adjustment acts on a layer, hence the layered document added just before.
  const json levels =
      f.reply("ui.dialog.open", {{"kind", "command"}, {"command", "image.adjustments.levels"}});
  ASSERT_TRUE(levels["ok"]) << levels;
  EXPECT_EQ(f.s->dialogs.back().fields["__adjust"], "levels");
  // A gamma that changes the picture: the neutral defaults make no step.
  (void)f.reply("ui.dialog.set", {{"dialog", levels["result"]["dialog"]}, {"field", "gamma"}, {"value", 1.5}});
  // Read after the dialog is open and its field set, so the difference of one below belongs to the
  // applied command alone.
  const uint64_t revision = f.s->engine.slots.back().revision;
  const json applied = f.reply("ui.dialog.apply", {{"dialog", levels["result"]["dialog"]}});
  EXPECT_EQ(applied["ok"], true) << applied;
  EXPECT_EQ(f.s->engine.slots.back().revision, revision + 1);
  EXPECT_EQ(f.reply("ui.dialog.apply", {{"dialog", levels["result"]["dialog"]}})["error"],
            "no dialog " + levels["result"]["dialog"].dump());

  // A refused confirmation keeps the dialog and says why on the window's status line, as a click on OK
  // would; a dialog that is not there is the client's mistake alone.
  f.s->ui.status_message.clear();
  f.s->ui.status_error = false;
  const json guide = f.reply("ui.dialog.open", {{"kind", "command"}, {"command", "view.newGuide"}});
  ASSERT_TRUE(guide["ok"]) << guide;
  const uint64_t guide_id = guide["result"]["dialog"];
  (void)f.reply("ui.dialog.set", {{"dialog", guide_id}, {"field", "position"}, {"value", "far left"}});
  // "far left" is no position for a guide, so the command fails with the dialog's fields as they
  // stand. The same text goes to the client and to the status line.
  const json refused = f.reply("ui.dialog.confirm", {{"dialog", guide_id}});
  ASSERT_TRUE(refused.contains("error")) << refused;
  EXPECT_TRUE(f.s->ui.status_error);
  EXPECT_EQ(f.s->ui.status_message, refused["error"]);
  EXPECT_TRUE(std::any_of(f.s->dialogs.begin(), f.s->dialogs.end(), [&](const OpenDialog& d) { return d.id == guide_id; }))
      << "the refused dialog stays";
  // Cleared again: otherwise the error left by the refusal would hide whether the unknown id set
  // one of its own.
  f.s->ui.status_message.clear();
  f.s->ui.status_error = false;
  (void)f.reply("ui.dialog.confirm", {{"dialog", 987654}});
  EXPECT_FALSE(f.s->ui.status_error) << "no dialog, nothing for the window to say";
  EXPECT_EQ(f.reply("ui.dialog.cancel", {{"dialog", guide_id}})["ok"], true);

  // The blur dialog opened near the start has outlived the confirmations and refusals of the
  // others. The second cancel shows that the first removed it.
  const uint64_t other = blur["result"]["dialog"];
  EXPECT_EQ(f.reply("ui.dialog.cancel", {{"dialog", other}})["ok"], true);
  EXPECT_EQ(f.reply("ui.dialog.cancel", {{"dialog", other}})["error"], "no such dialog");
}

// A client opening a command's dialog gets the dialog the command's menu row opens, not the dialog made
// from the command's parameters: New Artboard's own form (its preset list starting at "Custom", the
// presets named as written), the automation forms, the forms that ask for a value, New, the size
// dialogs, Fill, Color Range and Layer Style on its section.
TEST(ControlDialogs, ACommandsDialogIsTheOneItsMenuRowOpens) {
  Fixture f;
  f.add_layered_doc();
  // Takes the newest dialog's kind and fields but not its id, as two dialogs opened one after the
  // other differ in that even when they are otherwise the same.
  const auto top = [&] {
    json fields = f.s->dialogs.back().fields;
    return json{{"kind", static_cast<int>(f.s->dialogs.back().kind)}, {"fields", std::move(fields)}};
  };
  // For each id the menu route runs first and the control route second, with the first dialog
  // still open, and the two results must be equal.
  for (const char* id : {"layer.new.artboard", "file.automate.fitImage", "file.export.layersToFiles",
                         "layer.renameLayer", "view.newGuide", "file.new", "image.imageSize",
                         "image.canvasSize", "edit.fill", "select.colorRange", "layer.layerStyle.dropShadow"}) {
    SCOPED_TRACE(id);
    const size_t open = f.s->dialogs.size();
    const MenuAnswer row = activate_menu_command(*f.s, id, json::object());
    // Either failure is printed: the route's error, or the answer it gave without opening a
    // dialog.
    ASSERT_TRUE(row && row->contains("dialog")) << (row ? row->dump() : row.error());
    ASSERT_EQ(f.s->dialogs.size(), open + 1);
    const json from_menu = top();
    const json opened = f.reply("ui.dialog.open", {{"kind", "command"}, {"command", id}});
    ASSERT_TRUE(opened["ok"]) << opened;
    ASSERT_EQ(f.s->dialogs.size(), open + 2);
    EXPECT_EQ(opened["result"]["dialog"], f.s->dialogs.back().id);
    EXPECT_EQ(top(), from_menu);
    // Drops both dialogs, so the next id starts with the same number open and no defaults can be
    // influenced by those left from this one.
    f.s->dialogs.resize(open);
  }
  (void)f.reply("ui.dialog.open", {{"kind", "command"}, {"command", "layer.new.artboard"}});
  // Refers into the dialog list, so it is read before the next dialog is opened, which may move
  // the entries.
  const json& artboard = f.s->dialogs.back().fields;
  EXPECT_EQ(artboard["preset"], "");
  EXPECT_EQ(artboard["__labels"][""], "Custom");
  EXPECT_EQ(artboard["__labels"]["iPhone 14"], "iPhone 14");
  // A command no menu row gives a dialog of its own still gets the one made from its parameters.
  const json blur = f.reply("ui.dialog.open", {{"kind", "command"}, {"command", "filter.blur.gaussianBlur"}});
  ASSERT_TRUE(blur["ok"]) << blur;
  EXPECT_EQ(f.s->dialogs.back().fields["__command"], "filter.blur.gaussianBlur");
}

TEST(ControlInput, KeysClicksAndWindowWishesAreQueued) {
  Fixture f;
  // The answer is held back until a frame has run, because the keys are only queued here and take
  // effect when a frame reads them.
  EXPECT_TRUE(std::holds_alternative<AfterFrame>(
      f.call("ui.key", {{"key", "Enter"}, {"modifiers", {{"ctrl", true}}}})));
  // The chord as typed: Ctrl down, Enter down and up with Ctrl held, Ctrl up with nothing held after it.
  ASSERT_EQ(f.s->injected_events.size(), 4u);
  // Throws if the event at that place is not a key event, which fails the test with no separate
  // check of the kind.
  const auto key_at = [&](size_t i) { return std::get<WindowKeyEvent>(f.s->injected_events[i]); };
  EXPECT_TRUE(key_at(0).pressed);
  EXPECT_EQ(key_at(0).mods, kModCtrl);
  const auto& down = key_at(1);
  EXPECT_EQ(key_from_symbol(down.key), Key::Enter);
  EXPECT_TRUE(down.pressed);
  EXPECT_EQ(down.mods, kModCtrl);
  EXPECT_FALSE(key_at(2).pressed);
  EXPECT_EQ(key_at(2).mods, kModCtrl);
  EXPECT_FALSE(key_at(3).pressed);
  EXPECT_EQ(key_at(3).mods, 0);
  // The last event releases the same key that the first one pressed, so no modifier is left held.
  EXPECT_EQ(key_at(3).key, key_at(0).key);
  f.s->injected_events.clear();
  (void)f.call("ui.key", {{"key", "a"}, {"shift", true}});
  // The modifier may also stand beside the key instead of inside "modifiers"; it makes the same
  // four events.
  ASSERT_EQ(f.s->injected_events.size(), 4u);
  EXPECT_EQ(std::get<WindowKeyEvent>(f.s->injected_events[1]).mods, kModShift);
  f.s->injected_events.clear();
  (void)f.call("ui.key", {{"key", "a"}});
  EXPECT_EQ(f.s->injected_events.size(), 2u) << "a key alone is its press and release";
  EXPECT_EQ(f.reply("ui.key", {{"key", "Return-Key"}})["error"], "unknown key `Return-Key`");
  EXPECT_EQ(f.reply("ui.key", json::object())["error"], "missing `key`");

  struct Case {
    json count;
    size_t events;
  };
  // A click request queues one leading event and three for each click: a count of 2 gives 1 + 2 x
  // 3 = 7, and 0 leaves the leading one alone. A count of -1 is not usable and is taken as one
  // click, 1 + 3 = 4.
  for (const Case& c : {Case{2, 7}, Case{0, 1}, Case{-1, 4}}) {
    f.s->injected_events.clear();
    (void)f.call("ui.click", {{"x", 5}, {"y", 6}, {"count", c.count}, {"button", "Right"}});
    EXPECT_EQ(f.s->injected_events.size(), c.events) << c.count;
    if (c.events > 1) {
      // Index 1 is the first button event, after the leading one. A button name that is not
      // recognised, here by its capital, gives the primary button 0 and no error.
      EXPECT_EQ(std::get<PointerButton>(f.s->injected_events[1]).button, 0);  // "Right" is not "right"
    }
  }
  // The buttons as the window numbers its own events: the secondary button is the window system's third.
  // A press and a release, a drag's halves, number them as a click does.
  for (const auto& [name, number] :
       {std::pair{"secondary", 2}, std::pair{"right", 2}, std::pair{"middle", 1}}) {
    for (const char* method : {"ui.click", "ui.press", "ui.release"}) {
      f.s->injected_events.clear();
      (void)f.call(method, {{"x", 5}, {"y", 6}, {"button", name}});
      EXPECT_EQ(std::get<PointerButton>(f.s->injected_events[1]).button, number) << method << " " << name;
    }
  }
  // "touch": true marks the presses and releases as a finger's, which the shell holds until they are
  // a click, a drag or a long touch; without it, and for a value that is not true, they are the mouse's.
  for (const char* method : {"ui.click", "ui.press", "ui.release"}) {
    // The last pair stands for a request without the key: null marks it here and is not sent.
    for (const auto& [touch, marked] : {std::pair{json(true), true}, std::pair{json(false), false},
                                        std::pair{json("yes"), false}, std::pair{json(), false}}) {
      f.s->injected_events.clear();
      json params{{"x", 5}, {"y", 6}};
      if (!touch.is_null()) params["touch"] = touch;
      (void)f.call(method, params);
      // Goes through all the queued events and checks those that are buttons, so that a release is
      // held to the same mark as its press.
      for (const InputEvent& e : f.s->injected_events) {
        if (const auto* b = std::get_if<PointerButton>(&e)) {
          EXPECT_EQ(b->touch, marked) << method << " " << touch;
        }
      }
    }
  }
  (void)f.call("ui.resize", {{"width", "wide"}});
  // Neither size is usable, one being text and the other absent, so both fall back to 1280 x 800.
  // The request is stored for the window to carry out later.
  EXPECT_EQ(f.s->resize_request, (std::pair{1280.0f, 800.0f}));
  // Both are made in one declaration, whose parts are initialised from left to right, so b is the
  // later request and its id is one higher.
  auto a = std::get<ScreenshotOutcome>(f.call("ui.screenshot")),
       b = std::get<ScreenshotOutcome>(f.call("ui.screenshot"));
  EXPECT_EQ(b.request_id, a.request_id + 1);
  // An empty event list is allowed and still selects the tool. The name may be written with a
  // space here, as it is with a hyphen in the settings test.
  EXPECT_EQ(f.reply("ui.pointer", {{"events", json::array()}, {"tool", "paint bucket"}})["result"],
            (json{{"status", ""}}));
  EXPECT_EQ(f.s->ui.active_tool, 18);
  // No pen sample is left behind by the request, so later pointer input is not taken for a pen's.
  EXPECT_FALSE(read_stylus_state(*f.s->stylus));
  // A tool that is not one is refused as ui.set refuses it, and nothing is drawn with the current tool.
  int samples = 0;
  // Counts the samples that reach the canvas. The refusal must come before the events are played,
  // so the count stays 0 and the tool chosen earlier stays selected.
  f.s->canvas_pointer_sample = [&](AppState&, uint8_t, float, double, double, const KeyMods&) { ++samples; };
  const json bogus = f.reply(
      "ui.pointer", {{"events", json::array({{{"kind", "down"}, {"x", 1}, {"y", 1}}})}, {"tool", "Bogus"}});
  EXPECT_EQ(bogus["ok"], false);
  EXPECT_EQ(bogus["error"], "unknown tool `Bogus`");
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(f.s->ui.active_tool, 18);
}

// Covers three ways a value can be out of place: out of range and held to the limit, of the wrong
// shape and passed over, or refused with an error that names it.
TEST(ControlSettings, UiSetAppliesFieldsInOrder) {
  Fixture f;
  EXPECT_EQ(f.reply("ui.set", {{"zoom", 200}})["ok"], true);  // no document: ignored
  f.add_doc();
  EXPECT_TRUE(f.reply("ui.set", {{"zoom", 2}, {"bogus", 1}})["error"].get<std::string>().starts_with(
      "unknown field `bogus`"));
  // The request also held a zoom of 2, which was not applied: the unknown field leaves the view as
  // it was.
  EXPECT_EQ(f.s->views[0].zoom, 1.0f);
  (void)f.reply("ui.set", {{"zoom", 200}, {"center", {10, 20, 30}}});
  // 200 is held to 64, the limit here, where the status bar's percent field stops at 32. The
  // centre has three numbers instead of two and is passed over without an error.
  EXPECT_EQ(f.s->views[0].zoom, 64.0f);
  EXPECT_EQ(f.s->views[0].center, (std::pair{0.0f, 0.0f}));
  (void)f.reply("ui.set", {{"zoom", 0},
                           {"selectionMode", 7},
                           {"dockWidth", 100},
                           {"maskTarget", true},
                           {"vectorMaskTarget", true},
                           {"brushSize", 77}});
  // The lower limits: a zoom of 0 becomes 0.01 and a dock width of 100 becomes 250. A selection
  // mode of 7 is held to 3, the highest.
  EXPECT_EQ(f.s->views[0].zoom, 0.01f);
  EXPECT_EQ(f.s->ui.selection_mode, 3);
  EXPECT_EQ(f.s->dock_frame.width_request, 250.0f);  // the dock takes it on its next frame
  // Both targets were asked for in one request, but they exclude each other: the vector mask is
  // the one that ends up targeted.
  EXPECT_TRUE(f.s->vector_mask_target);
  EXPECT_FALSE(layer_mask_targeted(*f.s));
  EXPECT_EQ(f.s->engine.tool_settings.settings.size, 77.0f);
  (void)f.reply("ui.set", {{"selectionMode", -1}});
  // A negative mode is passed over, not held to 0, so the 3 from the request before stays.
  EXPECT_EQ(f.s->ui.selection_mode, 3);

  (void)f.reply("ui.set", {{"panels", {{"layers", false}}}});
  // A panel that is not named keeps its state, so a client can switch one without knowing the
  // others.
  EXPECT_FALSE(f.s->ui.panels.layers);
  EXPECT_TRUE(f.s->ui.panels.properties);
  // The number 1 does not count as true here, and the request is refused.
  EXPECT_FALSE(f.reply("ui.set", {{"panels", {{"layers", 1}}}})["ok"]);
  EXPECT_EQ(f.reply("ui.set", {{"theme", "neon"}})["error"],
            "unknown theme `neon` (pro, proMedium, studioLight, classic)");
  (void)f.reply("ui.set", {{"theme", "studioLight"}, {"tool", "paint-bucket"}, {"brushesView", "grid"}});
  EXPECT_EQ(f.s->ui.theme, 3u);
  EXPECT_EQ(f.s->ui.brushes_view, BrushesView::Grid);
  // Theme names read as the menu reads them: "Studio" is the first theme's alias, and no name gives
  // the third.
  (void)f.reply("ui.set", {{"theme", "Studio"}});
  EXPECT_EQ(f.s->ui.theme, 0u);
  // Unlike the theme and tool names, this value has to match by case.
  EXPECT_EQ(f.reply("ui.set", {{"brushesView", "Grid"}})["error"],
            "brushesView: unknown variant `Grid`, expected `list` or `grid` (list, grid)");
  EXPECT_EQ(f.reply("ui.set", {{"tool", "laser"}})["error"], "unknown tool `laser`");
}

// A window id comes from the open reply. Closing needs that id, and the two errors tell a request
// without one from a request for a window that is not there.
TEST(ControlWindows, OpenCloseAndTheMenuList) {
  Fixture f;
  f.add_doc();
  json opened = f.reply("ui.window.open", {{"document", 0}});
  ASSERT_TRUE(opened["ok"]) << opened;
  const uint64_t id = opened["result"]["window"];
  EXPECT_EQ(f.reply("ui.window.close", json::object())["error"], "missing `window`");
  // The only extra window has the id just returned, so one a hundred higher is sure to name none.
  EXPECT_EQ(f.reply("ui.window.close", {{"window", id + 100}})["error"],
            "no window " + std::to_string(id + 100));
  EXPECT_EQ(f.reply("ui.window.close", {{"window", id}})["ok"], true);
  EXPECT_TRUE(f.s->extra_windows.empty());
  json items = f.reply("ui.menu.list")["result"];
  ASSERT_TRUE(items.is_array());
  // A lower bound and not an exact count, so adding menu rows does not break it, while a list cut
  // short does.
  ASSERT_GT(items.size(), 600u);
  EXPECT_TRUE(items[0].contains("enabled"));
  // An empty result means that the method is not one of the interface's own. It is not an error
  // reply, so the dispatcher is free to look elsewhere.
  EXPECT_FALSE(run_ui_control_method(*f.s, ControlRequest{nullptr, "document.pixel", json::object()}, {}));
}

// The replies are compared as text to fix their exact shape. The keys are sorted, so "error" comes
// before "ok" and "ok" before "result".
TEST(ControlRequests, UnknownMethodsAndTheReplyShapes) {
  Fixture f;
  EXPECT_EQ(f.reply("foo").dump(), R"({"error":"unknown method `foo`","ok":false})");
  EXPECT_EQ(f.reply("")["error"], "unknown method ``");
  EXPECT_EQ(f.reply("ui.dialog.nothing")["error"], "unknown method `ui.dialog.nothing`");
  EXPECT_EQ(ok_reply(1).dump(), R"({"ok":true,"result":1})");
  EXPECT_EQ(result_reply(base::unexpected(std::string("no"))).dump(), R"({"error":"no","ok":false})");
}

// The readers do not convert: a number is not read as a string, nor 0 as false. A value of the
// wrong kind reads as absent, and param_number then gives the default passed in, 3 for "s".
TEST(ControlRequests, ParameterReadersAcceptOnlyTheirOwnKind) {
  const json p = {{"s", "x"}, {"n", -1}, {"f", 1.5}, {"u", 7}, {"b", true}, {"z", 0}};
  EXPECT_EQ(param_str(p, "s"), "x");
  EXPECT_EQ(param_str(p, "u"), std::nullopt);
  EXPECT_EQ(param_u64(p, "u"), 7u);
  EXPECT_EQ(param_u64(p, "n"), std::nullopt);  // negative
  EXPECT_EQ(param_u64(p, "f"), std::nullopt);  // a fraction
  EXPECT_EQ(param_bool(p, "b"), true);
  EXPECT_EQ(param_bool(p, "z"), std::nullopt);
  EXPECT_EQ(param_number(p, "u", 0), 7.0);
  EXPECT_EQ(param_number(p, "s", 3), 3.0);
  EXPECT_EQ(param_str(json::array({"s"}), "s"), std::nullopt);  // not an object: nothing is there
  // Only a JSON false turns waiting off.
  for (const auto& [value, wait] :
       std::vector<std::pair<json, bool>>{{false, false}, {true, true}, {0, true}, {"no", true}})
    EXPECT_EQ(wait_param({{"wait", value}}), wait) << value;
  EXPECT_TRUE(wait_param(json::object()));
}

TEST(ControlRequests, CommandKeysTheCheckAndTheRoute) {
  Fixture f;
  f.add_layered_doc();
  const size_t before = f.layers();
  // The command may be named by either key; the three requests here add one layer each, which the
  // count below confirms.
  EXPECT_EQ(f.reply("engine.execute", {{"command", "layer.new.layer"}})["ok"], true);
  EXPECT_EQ(f.reply("engine.execute", {{"id", "layer.new.layer"}})["ok"], true);
  // With both keys `command` wins.
  EXPECT_EQ(f.reply("engine.execute", {{"command", "layer.new.layer"}, {"id", "no.such"}})["ok"], true);
  EXPECT_EQ(f.layers(), before + 3);
  EXPECT_EQ(f.reply("engine.execute", {{"id", 5}})["error"], "missing `command`");
  EXPECT_EQ(f.reply("ui.menu.invoke", json::object())["error"], "missing `command`");

  // A refusal is answered at once and nothing runs.
  std::vector<std::string> asked;
  // The hook records each id it is asked about, so the test can show both that a refusal stops the
  // command and that the check is made on either route.
  f.s->services.automation_check_method = [&](std::string_view id,
                                              const json&) -> std::optional<std::string> {
    asked.emplace_back(id);
    if (id == "layer.new.layer") return "refused here";
    return std::nullopt;
  };
  EXPECT_EQ(f.reply("ui.menu.invoke", {{"command", "layer.new.layer"}})["error"], "refused here");
  EXPECT_EQ(f.layers(), before + 3);
  // An id the catalogue does not know takes the menu route, which carries out the interface's own rows.
  EXPECT_EQ(f.reply("engine.execute", {{"command", "window.toggle.layers"}})["ok"], true);
  // Both ids were put to the check, including the one the catalogue does not know, so an interface
  // row cannot be run around it. The three earlier commands are missing because the hook was set
  // after them.
  EXPECT_EQ(asked, (std::vector<std::string>{"layer.new.layer", "window.toggle.layers"}));

  // The command list comes from the engine.
  json list = f.reply("engine.commands");
  EXPECT_EQ(list["ok"], true);
  EXPECT_FALSE(list["result"].empty());
}

// The command is used to look at its own surroundings: prefs.get reads the setting while the
// request runs and must see it off, though it was on before the call and is on again after it.
TEST(ControlRequests, DialogsAreOffWhileARequestsCommandRunsAndOnAgainAfter) {
  Fixture f;
  f.add_layered_doc();
  f.set_dialogs(true);
  // Counted from here, the request makes exactly two changes. Code that watches the revision
  // therefore sees the switch move even though its value ends where it began.
  const uint64_t revision = f.s->engine.prefs_revision;
  json seen =
      f.reply("engine.execute", {{"command", "prefs.get"}, {"params", {{"path", "dialogs.enabled"}}}});
  EXPECT_EQ(seen["result"], false) << seen;
  EXPECT_TRUE(f.dialogs());
  EXPECT_EQ(f.s->engine.prefs_revision, revision + 2);  // off and on again, each a change
  // A failing command restores it too.
  EXPECT_EQ(f.reply("engine.execute", {{"command", "layer.delete"}, {"params", {{"layer", 999999}}}})["ok"],
            false);
  EXPECT_TRUE(f.dialogs());
  // Left alone when it was off.
  f.set_dialogs(false);
  (void)f.reply("engine.execute", {{"command", "layer.new.layer"}});
  EXPECT_FALSE(f.dialogs());
}

// A client's command runs with the Script Events Manager switched off, whichever frame it arrives in,
// by either route; the switch is on again afterwards, each switch a preferences change.
TEST(ControlRequests, ScriptEventsAreOffWhileARequestsCommandRunsAndOnAgainAfter) {
  Fixture f;
  f.add_layered_doc();
  // With dialogs already off the request has no reason to switch them, so the two revisions
  // counted below belong to the script events alone.
  f.set_dialogs(false);
  f.s->engine.preferences.script_events.enabled = true;
  // The state is not in a frame of injected input, so the switching seen below cannot be due to
  // one.
  ASSERT_FALSE(f.s->injected_input_frame);
  const json get = {{"command", "prefs.get"}, {"params", {{"path", "scriptEvents.enabled"}}}};
  for (const char* method : {"engine.execute", "ui.menu.invoke"}) {
    SCOPED_TRACE(method);
    const uint64_t revision = f.s->engine.prefs_revision;
    const json seen = f.reply(method, get);
    // As with the dialogs, prefs.get reports the value that holds while the command itself runs.
    EXPECT_EQ(seen["result"], false) << seen;
    EXPECT_TRUE(f.s->engine.preferences.script_events.enabled);
    EXPECT_EQ(f.s->engine.prefs_revision, revision + 2);
  }
  // A failing command switches it back on too; one that finds it off leaves it off and counts nothing.
  EXPECT_EQ(f.reply("engine.execute", {{"command", "layer.delete"}, {"params", {{"layer", 999999}}}})["ok"],
            false);
  EXPECT_TRUE(f.s->engine.preferences.script_events.enabled);
  f.s->engine.preferences.script_events.enabled = false;
  // Taken with the switch already off. A request that set it to the same value anyway would raise
  // the revision, which the last check rules out.
  const uint64_t revision = f.s->engine.prefs_revision;
  (void)f.reply("engine.execute", {{"command", "layer.new.layer"}});
  EXPECT_FALSE(f.s->engine.preferences.script_events.enabled);
  EXPECT_EQ(f.s->engine.prefs_revision, revision);
}

// The added layer makes the document unsaved. The request itself succeeds with a null result, and
// the question about saving is left in pending_close with the document still open.
TEST(ControlRequests, ClosingUnsavedWorkThroughTheMenuLeavesThePromptOpen) {
  Fixture f;
  f.add_layered_doc();
  (void)f.reply("engine.execute", {{"command", "layer.new.layer"}});
  EXPECT_EQ(f.reply("ui.menu.invoke", {{"command", "file.close"}}), ok_reply(nullptr));
  ASSERT_TRUE(f.s->pending_close);
  EXPECT_EQ(f.s->pending_close->command, "file.close");
  EXPECT_EQ(f.s->engine.slots.size(), 1u);
}

// The kind of outcome is the point here: AfterJob holds the answer until the job ends, while wait
// set to false answers at once with the job's id.
TEST(ControlRequests, ABackgroundJobIsAwaitedUnlessWaitIsFalse) {
  Fixture f;
  f.s->background_jobs = true;
  f.add_layered_doc();
  const json run = {{"command", "filter.stylize.solarize"}};
  // One filter job at a time runs on a document: each case waits for the one before.
  const auto settle = [&] {
    (void)test::wait_until([&] { return f.s->engine.jobs.running_jobs.empty() && !f.s->engine.jobs.pending_job; },
                           [&] {
                             FrameRequests r;
                             logic_pass(*f.s, FrameInput{}, r);
                           });
  };
  EXPECT_TRUE(std::holds_alternative<AfterJob>(f.call("engine.execute", run)));
  settle();
  json with_zero = run;
  with_zero["wait"] = 0;  // not a boolean: waits
  EXPECT_TRUE(std::holds_alternative<AfterJob>(f.call("engine.execute", with_zero)));
  settle();
  json no_wait = run;
  no_wait["wait"] = false;
  json now = f.reply("engine.execute", no_wait);
  // The id lets the client follow or cancel the job later.
  EXPECT_TRUE(now["result"]["job"].is_number_unsigned()) << now;
  // The request took the started job's record with it, so a later request cannot mistake this job
  // for its own.
  EXPECT_FALSE(f.s->started_job);  // taken by the request
  // The last job is also waited for, so none is still working on the document when the fixture
  // goes away.
  settle();
}

// Cancelling with no id when nothing runs is a success that counts 0, while naming a job that is
// not running is an error. An id must be an unsigned number; "12" as text and -1 are both refused.
TEST(ControlRequests, JobsAreListedAndCancelled) {
  Fixture f;
  f.s->background_jobs = true;
  EXPECT_EQ(f.reply("jobs.cancel"), ok_reply({{"cancelled", 0}}));
  EXPECT_EQ(f.reply("jobs.cancel", {{"job", 12}})["error"], "no running job 12");
  EXPECT_EQ(f.reply("jobs.cancel", {{"job", "12"}})["error"], "`job` must be a job id");
  EXPECT_EQ(f.reply("jobs.cancel", {{"job", -1}})["error"], "`job` must be a job id");
  EXPECT_EQ(f.reply("jobs.list")["ok"], true);

  // An open that runs until it is cancelled.
  f.s->services.document_opener =
      [](std::string_view, std::span<const uint8_t>,
         const engine::OpenCallbacks& c) -> base::expected<engine::OpenedFile, engine::OpenFailure> {
    while (!c.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return base::unexpected(engine::OpenFailure{true, "cancelled"});
  };
  ASSERT_TRUE(open_document_bytes(*f.s, "slow.png", {1, 2, 3}));
  // A job may be waiting or already running at this point; either way it is the only one.
  ASSERT_EQ(f.s->engine.jobs.running_jobs.size() + (f.s->engine.jobs.pending_job ? 1 : 0), 1u);
  FrameRequests fr;
  logic_pass(*f.s, FrameInput{}, fr);  // the pending job starts running
  ASSERT_EQ(f.s->engine.jobs.running_jobs.size(), 1u);
  const uint64_t id = f.s->engine.jobs.running_jobs[0].id;
  std::vector<json> heard;
  // Stands in for a client waiting on the job and collects what it is told.
  f.s->job_waits.emplace_back(id, [&](json j) {
    heard.push_back(std::move(j));
    return true;
  });
  EXPECT_EQ(f.reply("jobs.cancel", {{"job", id}}), ok_reply({{"cancelled", 1}}));
  EXPECT_TRUE(f.s->ui.status_message.starts_with("Cancelled ")) << f.s->ui.status_message;
  // The job stops counting as running at once, before its thread has reported back, so a second
  // cancel finds nothing.
  EXPECT_EQ(f.reply("jobs.cancel", {{"job", id}})["error"], "no running job " + std::to_string(id));
  // The waiting client is answered from a logic pass, with the same reply shape a refused request
  // has.
  logic_pass(*f.s, FrameInput{}, fr);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].dump(), R"({"error":"cancelled","ok":false})");
}

// Starts with no services, so reading is refused for want of a reader. Saving fails earlier still,
// on the absent document, and gets its own refusal for want of a writer once there is one.
TEST(ControlRequests, OpenAndSaveGoThroughTheAutomationServices) {
  Fixture f;
  EXPECT_EQ(f.reply("app.open", {{"path", "a/b.png"}})["error"],
            "automation read authority is not configured");
  EXPECT_EQ(f.reply("app.save")["error"], "no document");
  std::vector<std::string> reads;
  f.s->services.automation_read_file = [&](std::string_view path)
      -> base::expected<std::pair<std::string, std::vector<uint8_t>>, std::string> {
    reads.emplace_back(path);
    if (path.starts_with("..")) return base::unexpected(std::string("path escapes the root"));
    // A brush library of one computed brush; anything else one byte the importer takes.
    if (path.ends_with(".abr"))
      return std::pair{
          path_display_name(path),
          std::vector<uint8_t>{0, 1, 0, 1, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 25, 0, 9, 0, 100, 0, 0, 0, 100}};
    return std::pair{path_display_name(path), std::vector<uint8_t>{1}};
  };
  // The name decides the outcome here, not the bytes: "bad.png" fails and others become an 8 x 8
  // document with one warning, which has to reach the reply.
  f.s->services.import_document = [](std::string_view name, std::span<const uint8_t>, const prefs::RawDefaults&)
      -> base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> {
    if (name == "bad.png") return base::unexpected(std::string("not an image"));
    return std::pair{
        doc::new_document(std::string(name), 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8),
        std::vector<std::string>{"converted to sRGB"}};
  };
  EXPECT_EQ(f.reply("app.open", json::object())["error"], "missing `path`");
  EXPECT_EQ(f.reply("app.open", {{"path", "../x.png"}})["error"], "path escapes the root");
  EXPECT_EQ(f.reply("app.open", {{"path", "bad.png"}})["error"], "not an image");
  // Neither a refused read nor a failed import leaves a document behind.
  EXPECT_TRUE(f.s->engine.slots.empty());

  // The reply's name is the last part of the path, while the path, the slot and the recent files
  // keep it as the client wrote it.
  EXPECT_EQ(f.reply("app.open", {{"path", "a/b.png"}}),
            ok_reply({{"name", "b.png"}, {"path", "a/b.png"}, {"warnings", {"converted to sRGB"}}}));
  ASSERT_EQ(f.s->engine.slots.size(), 1u);
  EXPECT_EQ(f.s->engine.slots[0].path, "a/b.png");
  EXPECT_EQ(f.s->ui.recent_files.front(), "a/b.png");
  // A brush library imports its brushes and changes neither the documents nor the recent files.
  const size_t presets = f.s->engine.brush_presets.presets.size();
  ASSERT_EQ(f.reply("app.open", {{"path", "lib/brushes.abr"}})["ok"], true);
  EXPECT_EQ(f.s->engine.slots.size(), 1u);
  ASSERT_EQ(f.s->engine.brush_presets.presets.size(), presets + 1);
  EXPECT_EQ(f.s->engine.brush_presets.presets.back().name, "9 px Round");
  EXPECT_NE(engine::active_slot(f.s->engine)->path, std::optional<std::string>("lib/brushes.abr"));
  EXPECT_EQ(f.s->ui.recent_files.front(), "a/b.png");

  EXPECT_EQ(f.reply("app.save", {{"path", "out/c.png"}})["error"],
            "automation write authority is not configured");
  std::vector<std::string> writes;
  std::vector<codecs::TiffCompression> compressions;
  // Records the path and the compression, so the order and number of the writes can be checked at
  // the end.
  f.s->services.automation_save_document =
      [&](const doc::Document&, std::string_view path, codecs::TiffCompression c,
          format::StoreCache*) -> base::expected<std::vector<std::string>, std::string> {
    writes.emplace_back(path);
    compressions.push_back(c);
    return std::vector<std::string>{};
  };
  EXPECT_EQ(f.reply("app.save", {{"path", "out/c.png"}}),
            ok_reply({{"path", "out/c.png"}, {"warnings", json::array()}}));
  // A TIFF's compression is the save's option: Deflate unless the request names another.
  EXPECT_EQ(f.reply("app.save", {{"path", "out/c.tif"}, {"tiffCompression", "none"}})["ok"], true);
  EXPECT_EQ(f.reply("app.save", {{"path", "out/d.tif"}, {"tiffCompression", "lzw"}})["ok"], true);
  for (const json& bad : {json("zip"), json(1), json("None")})
    EXPECT_EQ(f.reply("app.save", {{"path", "out/e.tif"}, {"tiffCompression", bad}})["error"],
              "`tiffCompression` must be \"none\", \"lzw\", \"deflate\" or \"packBits\"");
  // The three bad values are missing from the list: they were refused before the writer was
  // called. The first save named no compression and got Deflate, even though its path is a PNG's.
  EXPECT_EQ(writes, (std::vector<std::string>{"out/c.png", "out/c.tif", "out/d.tif"}));
  EXPECT_EQ(compressions, (std::vector<codecs::TiffCompression>{codecs::TiffCompression::Deflate,
                                                                 codecs::TiffCompression::None,
                                                                 codecs::TiffCompression::Lzw}));
}

// Builds the reply from a finished picture. The order of the checks follows the work: encoding
// comes first, then either the inline text or the write.
TEST(ControlRequests, ScreenshotRepliesInlineOrWrittenBeneathTheRoot) {
  Fixture f;
  // The picture is 3 x 2 pixels of four bytes, hence 24 bytes; the encoder's check on the size
  // depends on it.
  const ScreenshotEvent image{1, 3, 2, std::make_shared<const std::vector<uint8_t>>(24, uint8_t{7})};
  EXPECT_EQ(screenshot_reply(*f.s, std::nullopt, image)["error"], "no PNG encoder configured");
  // The fake encoder reads this by reference, so changing the string changes the bytes the next
  // reply encodes.
  std::string encoded = "Man";
  f.s->services.encode_png =
      [&](uint32_t w, uint32_t h,
          std::vector<uint8_t> rgba) -> base::expected<std::vector<uint8_t>, std::string> {
    EXPECT_EQ(rgba.size(), size_t{w} * h * 4);
    return std::vector<uint8_t>(encoded.begin(), encoded.end());
  };
  // Standard base64 with its padding.
  for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
           {"Man", "TWFu"}, {"Ma", "TWE="}, {"M", "TQ=="}, {"", ""}, {"\xff\xfe\xfd\xfc", "//79/A=="}}) {
    // Three bytes need no padding, two take one "=" and one takes two. The four high bytes give
    // "//79/A==", which shows the slash of the standard alphabet, not the form used in file names
    // and addresses.
    encoded = bytes;
    EXPECT_EQ(screenshot_reply(*f.s, std::nullopt, image),
              ok_reply({{"base64", text}, {"height", 2}, {"mime", "image/png"}, {"width", 3}}));
  }
  EXPECT_EQ(screenshot_reply(*f.s, "shot.png", image)["error"],
            "automation write authority is not configured");
  // The writer reports failure by returning a text and success by returning nothing. The text
  // reaches the client unchanged.
  f.s->services.automation_write_file =
      [](std::string_view, std::span<const uint8_t>) -> std::optional<std::string> { return "disk full"; };
  EXPECT_EQ(screenshot_reply(*f.s, "shot.png", image)["error"], "disk full");
  f.s->services.automation_write_file =
      [](std::string_view, std::span<const uint8_t>) -> std::optional<std::string> { return std::nullopt; };
  // With a path the picture itself is left out of the reply, so there is no base64 or mime entry.
  EXPECT_EQ(screenshot_reply(*f.s, "shot.png", image),
            ok_reply({{"height", 2}, {"path", "shot.png"}, {"width", 3}}));
}

// A picture taken for a client says what its frame left out of what the window showed; a busy window's
// frozen picture, drawn for the person at it, that shows texts a client must not see is refused, and
// nothing is written.
TEST(ControlRequests, AScreenshotSaysWhatItsFrameLeftOutAndOneThatShowsItIsRefused) {
  Fixture f;
  f.s->services.encode_png = [](uint32_t, uint32_t, std::vector<uint8_t>) {
    return base::expected<std::vector<uint8_t>, std::string>(std::vector<uint8_t>{'M', 'a', 'n'});
  };
  std::vector<std::string> written;
  f.s->services.automation_write_file = [&](std::string_view path,
                                            std::span<const uint8_t>) -> std::optional<std::string> {
    written.emplace_back(path);
    return std::nullopt;
  };
  const auto pixels = std::make_shared<const std::vector<uint8_t>>(24, uint8_t{7});
  const json note = {
      "the picture leaves out what the window shows of paths and files outside the automation roots (2 "
      "texts), which control clients do not see"};
  // The two added values are the number of texts left out and whether the picture shows some that
  // it should not. The count goes into the note, which is the same for an inline and a written
  // picture.
  EXPECT_EQ(
      screenshot_reply(*f.s, std::nullopt, ScreenshotEvent{1, 3, 2, pixels, 2, false}),
      ok_reply({{"base64", "TWFu"}, {"height", 2}, {"mime", "image/png"}, {"notes", note}, {"width", 3}}));
  EXPECT_EQ(screenshot_reply(*f.s, "shot.png", ScreenshotEvent{1, 3, 2, pixels, 2, false}),
            ok_reply({{"height", 2}, {"notes", note}, {"path", "shot.png"}, {"width", 3}}));
  // One text is written in the singular.
  EXPECT_NE(screenshot_reply(*f.s, std::nullopt, ScreenshotEvent{1, 3, 2, pixels, 1, false})
                .dump()
                .find("automation roots (1 text), which"),
            std::string::npos);
  // A picture that left nothing out says nothing of it.
  EXPECT_FALSE(
      screenshot_reply(*f.s, std::nullopt, ScreenshotEvent{1, 3, 2, pixels, 0, false})["result"].contains(
          "notes"));
  // Refused with and without a path, and with a count of 0: the flag alone decides.
  for (const std::optional<std::string>& path :
       {std::optional<std::string>(), std::optional<std::string>("busy.png")})
    EXPECT_EQ(screenshot_reply(*f.s, path, ScreenshotEvent{1, 3, 2, pixels, 0, true})["error"],
              "ui.screenshot: the window shows paths or files outside the automation roots, which control "
              "clients do not see; ask again once the running command has ended");
  // Holds the one picture written with a note; "busy.png" was refused before the writer was
  // reached.
  EXPECT_EQ(written, std::vector<std::string>{"shot.png"});
}

// The method still answers with the canvas information when there is nothing to lose, so a client
// can call it without first asking which canvas is in use. No notice is shown, even though the
// request asks for an error.
TEST(ControlGpu, ASimulatedLossWithoutAGpuCanvasReportsNothing) {
  Fixture f;
  const json r = f.reply("ui.gpu.simulateLoss", {{"error", true}})["result"];
  EXPECT_EQ(r["wasActive"], false);
  EXPECT_EQ(r["gpuInfo"]["canvas"], "cpu");
  EXPECT_EQ(r["gpuInfo"]["lost"], nullptr);
  EXPECT_TRUE(f.s->ui.notices.empty());
}

}  // namespace
}  // namespace qv::ui::control_methods_test
