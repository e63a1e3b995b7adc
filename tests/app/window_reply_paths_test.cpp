// What a control client learns of the machine's folders through the window: no reply of any `ui.*` method
// (the snapshot, the drawn texts, the dialogs' fields, the menus, the pictures' replies) names a folder
// outside its roots, whatever the person at the window has open there (recent files, a document, their own
// Open browser, forms that remember their folders); and the forms a client opens, or drives, start
// beneath its roots.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automation/reply_paths.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"

namespace qv::app::window_reply_paths_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using test::call;

// The forms that name folders and files, each as a client opens it from its menu row (Create Droplet,
// which writes a program, is refused to clients outright).
constexpr const char* kPathForms[] = {"file.automate.batch",
                                      "file.automate.lensCorrection",
                                      "file.scripts.imageProcessor",
                                      "file.automate.contactSheetII",
                                      "file.automate.mergeToHdrPro",
                                      "file.automate.rizovuzeda",
                                      "file.scripts.loadFilesIntoStack",
                                      "file.scripts.statistics",
                                      "file.package",
                                      "file.export.pathsToEps",
                                      "file.export.layersToFiles",
                                      "file.export.artboardsToFiles",
                                      "file.export.layerCompsToFiles",
                                      "file.export.artboardsToPdf",
                                      "file.export.colorLookupTables"};

// What the person at the window does, in the frames between the client's requests: each step once,
// when the client asks for it; and what the state holds, for the test to read beside the replies.
struct Person {
  enum Step : int { None, OpenDocument, OpenBrowser, OpenForm };
  std::atomic<int> step{None};
  std::mutex m;
  std::vector<ui::OpenDialog> dialogs;  // as the last frame left them
  std::optional<ui::FileBrowser> browser;
};

// A window whose read and write roots lie apart, beside a folder of the person's that a client must
// learn nothing of: its name, its subfolder and the files it holds.
struct Fixture {
  test::TempDir dir;
  fs::path read = dir.path / "read", write = dir.path / "write", outside = dir.path / "outside";
  std::string document = (outside / "holiday.png").string();
  Fixture() {
    fs::create_directories(read);
    fs::create_directories(write);
    fs::create_directories(outside / "private-folder");
    test::write_picture(document, 8, 6);
    test::write_picture((outside / "listed-only.png").string(), 4, 4);
  }
  std::string read_real() const { return fs::canonical(read).string(); }
  std::string write_real() const { return fs::canonical(write).string(); }

  app::WindowAppResult run(Person& person, const std::function<bool(test::ControlClient&)>& drive) const {
    return test::run_controlled_window(dir, drive, test::no_env(), [&](app::WindowAppOptions& o) {
      o.control->workspace =
          automation::configure_automation_workspace(read.string(), write.string()).value();
      o.frame_shown = [this, &person, started = false](ui::AppState& s) mutable {
        if (!std::exchange(started, true)) person_setup(s);
        act(person, s);
        std::lock_guard lock(person.m);
        person.dialogs = s.dialogs;
        person.browser = s.file_dialog;
      };
    });
  }

  // The person's own settings: recent files, logs and folders outside the roots, an action to batch and
  // the folders their last Batch and Image Processor runs used.
  void person_setup(ui::AppState& s) const {
    const std::string o = outside.string();
    prefs::Preferences& p = s.engine.preferences;
    p.file_handling.recent_files = {document, o + "/My Pictures/b.png"};
    p.history_log.file_path = o + "/history.log";
    p.plug_ins.use_additional_plugins_folder = true;
    p.plug_ins.additional_plugins_folder = o + "/plugins";
    ++s.engine.prefs_revision;
    s.actions.push_back(ui::RecordedAction{"Tag", {{"image.invert", json::object()}}, false});
    s.form_memory = {{"file.automate.batch", {{"input", o}, {"output", o + "/batched"}, {"format", "same"}}},
                     {"file.scripts.imageProcessor", {{"input", o}, {"output", o + "/processed"}}}};
  }

  // A step of the person's: as a key or click of theirs would, it ends the client's hold on the input.
  void act(Person& person, ui::AppState& s) const {
    const int step = person.step.exchange(Person::None);
    if (step == Person::None) return;
    s.client_gestures = false;
    s.injected_input_frame = false;
    if (step == Person::OpenDocument) (void)ui::open_path(s, document);
    if (step == Person::OpenBrowser) {
      ui::show_open_dialog(s);
      s.file_dialog->folder = outside.string();
    }
    if (step == Person::OpenForm)
      for (const char* form : {"file.scripts.imageProcessor", "file.automate.mergeToHdrPro"})
        (void)ui::activate_menu_command(s, form, json::object());
  }
};

// Every text of a reply that would tell the client of the person's folder.
std::vector<std::string> leaks(const json& reply, const Fixture& f) {
  std::vector<std::string> out;
  const std::string text = reply.dump();
  for (const std::string& s :
       {f.outside.string(), fs::canonical(f.outside).string(), std::string("private-folder"),
        std::string("listed-only"), std::string("My Pictures"), std::string("history.log")})
    if (text.find(s) != std::string::npos) out.push_back(s);
  return out;
}

// A folder a client names itself, outside its roots: kept as it set it, refused when it confirms.
constexpr const char* kClientsOwn = "/tmp/veska-clients-own-folder";

bool beneath(const json& value, const std::string& root) {
  return value.is_string() && (value == root || value.get<std::string>().starts_with(root + "/"));
}

TEST(WindowReplyPaths, NoReplyOfAnyWindowMethodNamesAPathOutsideTheRoots) {
  const Fixture f;
  Person person;
  struct Sent {
    std::string what;
    json reply;
  };
  std::vector<Sent> sent;
  std::vector<json> screenshots;  // replies of pictures taken while the person's folders were on screen
  json person_browser, driven_browser, person_form_fields, client_set_output;
  std::vector<json> browser_texts;  // what the frames drew with the person's browser up
  std::vector<std::pair<std::string, json>> client_forms;  // each form's fields as the state holds them
  std::vector<std::string> faults;
  app::WindowAppResult r = f.run(person, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto ask = [&](const std::string& method, json params = json::object()) {
      json reply = call(c, method, params);
      sent.push_back({method + " " + params.dump(), reply});
      return reply;
    };
    // The dialogs as the state holds them once two more frames have been drawn (the last request's one
    // among them).
    const auto state_dialogs = [&] {
      const uint64_t frame = s.inspect()["frame"].get<uint64_t>();
      (void)s.inspect_until([&](const json& j) { return j["frame"].get<uint64_t>() >= frame + 2; });
      std::lock_guard lock(person.m);
      return person.dialogs;
    };
    (void)ask("ui.texts", {{"record", true}});
    // The home screen lists the person's recent files, with their folders.
    (void)s.inspect_until([](const json& j) { return j["frame"].get<uint64_t>() > 3; });
    for (int i = 0; i < 2; ++i) (void)ask("ui.texts");
    screenshots.push_back(ask("ui.screenshot"));
    (void)ask("ui.inspect");
    (void)ask("ui.menu.list");

    // The person opens their document, then their own Open browser on its folder.
    person.step = Person::OpenDocument;
    s.expect(!s.inspect_until([](const json& j) { return j["documentTabs"].size() == 1; },
                              std::chrono::seconds(30))["documentTabs"]
                  .empty(),
             "the person's document");
    (void)ask("ui.window.open", {{"document", 0}});
    const json windows = ask("ui.inspect")["result"]["windows"];
    if (!windows.empty()) (void)ask("ui.window.close", {{"window", windows[0]["id"]}});
    person.step = Person::OpenBrowser;
    const json shown = s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
    s.expect(shown["fileDialog"].is_object(), "the person's browser");
    // What the client reads without laying a hand on the window: the person's browser stays theirs.
    for (int i = 0; i < 3; ++i) browser_texts.push_back(ask("ui.texts")["result"]["texts"]);
    (void)ask("ui.inspect");
    screenshots.push_back(ask("ui.screenshot"));
    screenshots.push_back(ask("ui.screenshot", {{"path", "browser.png"}}));
    (void)ask("ui.menu.list");
    (void)ask("ui.set", json::object());
    (void)ask("ui.focus");
    (void)ask("ui.pointer", {{"events", json::array()}});
    for (const char* kind : {"about", "newDocument", "preferences"}) {
      const json opened = ask("ui.dialog.open", {{"kind", kind}});
      (void)ask("ui.inspect");
      if (opened["result"].contains("dialog"))
        (void)ask("ui.dialog.cancel", {{"dialog", opened["result"]["dialog"]}});
    }
    {
      std::lock_guard lock(person.m);
      if (person.browser)
        person_browser = {{"folder", person.browser->folder},
                          {"confined", bool(person.browser->confined_to)}};
    }
    // The client's hand on the window drives the browser in front: it moves beneath the roots.
    (void)ask("ui.move", {{"x", 2}, {"y", 2}});
    (void)ask("ui.wheel", {{"x", 2}, {"y", 2}, {"dy", 0}});
    const json driven = s.inspect_until(
        [](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["folder"] == "."; });
    for (int i = 0; i < 2; ++i) (void)ask("ui.texts");
    {
      std::lock_guard lock(person.m);
      if (person.browser)
        driven_browser = {{"folder", person.browser->folder},
                          {"confined", bool(person.browser->confined_to)}};
    }
    (void)ask("ui.key", {{"key", "Escape"}});
    s.expect(s.inspect_until([](const json& j) { return j["fileDialog"].is_null(); })["fileDialog"].is_null(),
             "the browser closes");

    // The person's own form, on their folders, then the client's hand on it.
    person.step = Person::OpenForm;
    s.expect(s.inspect_until([](const json& j) { return j["dialogs"].size() == 2; })["dialogs"].size() == 2,
             "the person's forms");
    (void)ask("ui.inspect");
    (void)ask("ui.press", {{"x", 2}, {"y", 2}});
    (void)ask("ui.release", {{"x", 2}, {"y", 2}});
    (void)ask("ui.inspect");
    std::optional<uint64_t> processor;
    for (const ui::OpenDialog& d : state_dialogs()) {
      person_form_fields[d.fields.value("__command", "")] = d.fields;
      if (d.fields.value("__command", "") == "file.scripts.imageProcessor") processor = d.id;
    }
    // What the client sets in it afterwards is its own, however its hand goes on: judged when it confirms.
    if (s.expect(processor.has_value(), "Image Processor")) {
      (void)ask("ui.dialog.set", {{"dialog", *processor}, {"field", "output"}, {"value", kClientsOwn}});
      (void)ask("ui.move", {{"x", 3}, {"y", 2}});
      (void)ask("ui.inspect");
    }
    for (const ui::OpenDialog& d : state_dialogs())
      if (d.id == processor) client_set_output = d.fields.value("output", json());
    // The forms' own answers (a preview that is no such, a refused or failed run) name no outside folder.
    for (const ui::OpenDialog& d : state_dialogs()) {
      (void)ask("ui.dialog.apply", {{"dialog", d.id}});
      (void)ask("ui.dialog.confirm", {{"dialog", d.id}});
    }
    (void)ask("ui.inspect");
    for (const ui::OpenDialog& d : state_dialogs()) (void)ask("ui.dialog.cancel", {{"dialog", d.id}});
    (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

    // Every form the client opens from its menu row.
    for (const char* form : kPathForms) {
      const json invoked = ask("ui.menu.invoke", {{"command", form}});
      const json open = s.inspect_until([](const json& j) { return j["dialogs"].size() == 1; });
      (void)ask("ui.inspect");
      if (!s.expect(open["dialogs"].size() == 1, std::string(form) + " opens no form: " + invoked.dump()))
        continue;
      (void)ask("ui.dialog.set", {{"dialog", open["dialogs"][0]["id"]}, {"field", "__probe"}, {"value", 1}});
      for (const ui::OpenDialog& d : state_dialogs()) client_forms.emplace_back(form, d.fields);
      (void)ask("ui.dialog.cancel", {{"dialog", open["dialogs"][0]["id"]}});
      (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    }
    (void)ask("ui.type", {{"text", "x"}});
    (void)ask("ui.click", {{"x", 2}, {"y", 2}});
    (void)ask("ui.resize", {{"width", 1280}, {"height", 800}});
    (void)ask("ui.gpu.simulateLoss", {{"error", false}});
    (void)ask("ui.texts", {{"record", false}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& fault : faults) ADD_FAILURE() << fault;

  for (const Sent& one : sent)
    EXPECT_EQ(leaks(one.reply, f), std::vector<std::string>{})
        << one.what << ": " << one.reply.dump().substr(0, 2000);
  // The pictures taken while the person's folders were on screen left them out, and say so.
  ASSERT_EQ(screenshots.size(), 3u);
  for (const json& shot : screenshots) {
    EXPECT_EQ(shot["ok"], true) << shot.dump().substr(0, 300);
    EXPECT_NE(shot["result"].value("notes", json::array()).dump().find("leaves out"), std::string::npos)
        << shot["result"].value("notes", json());
  }
  EXPECT_TRUE(fs::is_regular_file(f.write / "browser.png"));

  // The frames drew the person's browser, its folder and listing withheld from the texts.
  ASSERT_FALSE(browser_texts.empty());
  EXPECT_NE(browser_texts.back().dump().find(automation::kWithheldPathText), std::string::npos)
      << browser_texts.back();
  // The person's browser stayed on their folder while the client only looked; the client's hand moved
  // it beneath the read root, to which it is then confined.
  EXPECT_EQ(person_browser, json({{"folder", f.outside.string()}, {"confined", false}}));
  EXPECT_EQ(driven_browser, json({{"folder", f.read_real()}, {"confined", true}}));

  // The person's form, once the client drove it, reads and writes beneath the roots.
  const json& processor = person_form_fields["file.scripts.imageProcessor"];
  EXPECT_TRUE(beneath(processor.value("input", json()), f.read_real())) << processor;
  EXPECT_TRUE(beneath(processor.value("output", json()), f.write_real())) << processor;
  // The merge's Source moved there is still the one it opened with, untouched by the user: with the open
  // documents ticked it is not read beside them.
  const json& merge = person_form_fields["file.automate.mergeToHdrPro"];
  EXPECT_EQ(merge.value("paths", json()), f.read_real()) << merge;
  EXPECT_EQ(merge.value(std::string(ui::kPathsAsOpened), json()), f.read_real()) << merge;
  EXPECT_EQ(client_set_output, kClientsOwn);

  // Each form the client opened starts its folders and files beneath its roots: what it reads beneath
  // the read root, what it writes beneath the write root.
  EXPECT_EQ(client_forms.size(), std::size(kPathForms));
  for (const auto& [form, fields] : client_forms) {
    SCOPED_TRACE(form);
    const json& kinds = fields[std::string(ui::kFormPathKinds)];
    ASSERT_TRUE(kinds.is_object() && !kinds.empty()) << fields;
    for (const auto& [key, kind] : kinds.items()) {
      const std::string& root = kind == "inputFolder" ? f.read_real() : f.write_real();
      EXPECT_TRUE(beneath(fields.value(key, json()), root)) << key << " " << fields.value(key, json());
    }
    EXPECT_EQ(fields.value("__probe", json()), 1);
    if (fields.contains(std::string(ui::kPathsAsOpened))) {
      EXPECT_EQ(fields[std::string(ui::kPathsAsOpened)], fields["paths"]);
    }
  }
}

}  // namespace
}  // namespace qv::app::window_reply_paths_test
