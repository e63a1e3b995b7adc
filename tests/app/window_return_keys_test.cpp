// The keys that answer a window, in the window on SDL's offscreen driver driven over the control port as
// a person would: Return and the keypad's Enter press a window's primary button with one press, also
// from the field being typed in (which takes its value first); Tab and Shift+Tab walk the
// unsaved-changes prompt's buttons with the focused one named and Space presses it; a window with a
// name opens with the caret in it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_return_keys_test {
namespace {

using nlohmann::json;
using test::call;

struct Session : test::WindowSession {
  bool key(const std::string& k, json mods = json::object()) {
    json p{{"key", k}};
    if (!mods.empty()) p["modifiers"] = std::move(mods);
    return expect(call(c, "ui.key", p)["ok"] == true, "key " + k);
  }
  bool type(const std::string& text) { return expect(call(c, "ui.type", {{"text", text}})["ok"] == true, "type"); }
  bool menu(const std::string& command) {
    return expect(call(c, "ui.menu.invoke", {{"command", command}})["ok"] == true, command);
  }
  // A new document of 200 × 150 with one stroke on it: it has changes to ask about.
  bool changed_document() {
    if (!expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
      return false;
    const json r = call(c, "ui.pointer",
                        {{"tool", "Brush"},
                         {"events", json::array({{{"kind", "down"}, {"x", 40}, {"y", 40}},
                                                 {{"kind", "up"}, {"x", 150}, {"y", 100}}})}});
    return expect(r["ok"] == true, "stroke: " + r.dump());
  }
  bool prompt() {
    const json j = inspect_until([](const json& i) {
      return !i["closePrompt"].is_null() && i["widgets"].contains("closeGuard.save");
    });
    return expect(!j["closePrompt"].is_null(), "no unsaved-changes prompt");
  }
};

// One row: how the window is opened, the keys sent to it, and what must hold once they were taken.
struct Row {
  const char* name;
  std::function<bool(Session&)> open;
  std::function<void(Session&)> keys;
  std::function<bool(const json&)> answered;
  const char* answer;  // what the keys must have done, for the failure message
};

// Each row in a window of its own: opened, drawn where it stands, given its keys, then checked.
void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    json after;
    std::vector<std::string> faults;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
      Session s{{c, {}}};
      if (row.open(s)) {
        // The window drawn where it stands before the keys come.
        (void)test::settled(c);
        (void)test::settled(c);
        row.keys(s);
        after = s.inspect_until_frames(row.answered, 40);
      }
      faults = std::move(s.faults);
      return false;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    EXPECT_TRUE(!after.is_null() && row.answered(after))
        << "the keys did not answer " << row.answer << ": modal " << after["modal"] << ", dialogs "
        << after["dialogs"] << ", prompt " << after["closePrompt"] << ", browser " << after["fileDialog"]
        << ", status " << after["status"] << ", document " << after["document"]["name"] << ", layers "
        << after["document"]["layers"];
  }
}

TEST(WindowReturnKeys, ReturnEnterTabAndSpaceAnswerEveryKindOfWindow) {
  const auto ctrl_w = [](Session& s) { return s.changed_document() && s.key("w", {{"ctrl", true}}) && s.prompt(); };
  const auto close_all = [](Session& s) { return s.changed_document() && s.menu("file.closeAll") && s.prompt(); };
  // Save was the answer: the prompt stays while the save asks where (a browser) or, as the port's own
  // input may not save to a path the session did not name, says why it could not save.
  const auto save_asked = [](const json& j) {
    const bool browser = !j["fileDialog"].is_null() && j["fileDialog"]["mode"] == "save";
    const bool refused = j["status"].is_string() && j["status"].get<std::string>().starts_with("Couldn't save");
    return (browser || refused) && !j["closePrompt"].is_null();
  };
  const auto new_document = [](Session& s) {
    return s.expect(test::execute_command(s.c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "new") &&
           s.menu("file.new") && !s.open_dialog().is_null();
  };
  // The dialog of `command` over a new document of 200 × 150.
  const auto dialog_over_document = [](const char* command) {
    return [=](Session& s) {
      return s.expect(test::execute_command(s.c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                      "new") &&
             s.menu(command) && !s.open_dialog().is_null();
    };
  };
  // The field clicked, its text selected and typed over; `enter` ends it.
  const auto typed_in = [](const char* widget, const char* text, const char* enter) {
    return [=](Session& s) {
      if (!s.click_widget(widget)) return;
      (void)s.inspect();
      (void)s.key("a", {{"ctrl", true}});
      (void)s.type(text);
      (void)s.key(enter);
    };
  };
  // A brush press on a type layer asks whether to rasterize it: OK and Cancel, OK emphasised.
  const auto rasterize_prompt = [](Session& s) {
    if (!s.expect(test::execute_command(s.c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new") ||
        !s.expect(test::execute_command(s.c, "type.create", {{"x", 20}, {"y", 60}, {"text", "Sign"}})["ok"] == true,
                  "text"))
      return false;
    (void)call(s.c, "ui.pointer",
               {{"tool", "Brush"}, {"events", json::array({{{"kind", "down"}, {"x", 40}, {"y", 50}},
                                                           {{"kind", "up"}, {"x", 40}, {"y", 50}}})}});
    return !s.open_dialog().is_null();
  };
  // The active layer is still the type layer, or was rasterized, and the prompt is gone.
  const auto layer_kind_after = [](const char* kind) {
    return [=](const json& j) {
      if (!j["dialogs"].empty() || !j["document"].is_object()) return false;
      for (const json& l : j["document"]["layers"])
        if (l["name"] == "Sign") return l["kind"] == kind;
      return false;
    };
  };
  const std::vector<Row> rows = {
      {"rasterize prompt, Tab then Space", rasterize_prompt,
       [](Session& s) {
         (void)s.key("Tab");
         const json j = s.inspect();
         s.expect(!j["dialogs"].empty() && j["dialogs"][0]["fields"]["__focus"] == "cancel",
                  "Tab from OK went to: " + j["dialogs"].dump());
         (void)s.key("Space");
       },
       layer_kind_after("Type"), "Cancel, the button Tab went to from OK"},
      {"rasterize prompt, Tab twice then Space", rasterize_prompt,
       [](Session& s) {
         (void)s.key("Tab");
         (void)s.key("Tab");
         (void)s.key("Space");
       },
       layer_kind_after("Pixel"), "OK, after Tab went round both buttons"},
      {"rasterize prompt, Return", rasterize_prompt, [](Session& s) { (void)s.key("Return"); },
       layer_kind_after("Pixel"), "OK"},
      {"close prompt, Return", ctrl_w, [](Session& s) { (void)s.key("Return"); }, save_asked,
       "Save (the browser asks where)"},
      {"close prompt, keypad Enter", ctrl_w, [](Session& s) { (void)s.key("KeypadEnter"); }, save_asked,
       "Save (the browser asks where)"},
      {"close prompt, Tab then Space", ctrl_w,
       [](Session& s) {
         (void)s.key("Tab");
         const json j = s.inspect();
         s.expect(j["closePrompt"]["focus"] == "dontSave", "Tab from Save went round to: " + j["closePrompt"].dump());
         (void)s.key("Space");
       },
       [](const json& j) { return j["closePrompt"].is_null() && j["session"]["documents"].empty(); }, "Don't Save"},
      {"close-all prompt, Shift+Tab then Space", close_all,
       [](Session& s) {
         (void)s.key("Tab", {{"shift", true}});
         const json j = s.inspect();
         s.expect(j["closePrompt"]["focus"] == "cancel", "Shift+Tab from Save went to: " + j["closePrompt"].dump());
         (void)s.key("Space");
       },
       [](const json& j) {
         return j["closePrompt"].is_null() && j["session"]["documents"].size() == 1 && j["fileDialog"].is_null();
       },
       "Cancel"},
      {"close-all prompt, Tab round the row then Space", close_all,
       [](Session& s) {
         for (int i = 0; i < 3; ++i) (void)s.key("Tab");
         (void)s.key("Space");
       },
       save_asked, "Save, after Tab went round all three buttons"},
      {"New Document, the name typed at once, Return", new_document,
       [](Session& s) {
         (void)s.type("Banner");
         (void)s.key("Return");
       },
       [](const json& j) {
         return j["session"]["documents"].size() == 2 && j["dialogs"].empty() && j["document"].is_object() &&
                j["document"]["name"] == "Banner";
       },
       "Create, named by what was typed with no click"},
      {"New Document, width field, keypad Enter", new_document, typed_in("qv-nd-width", "321", "KeypadEnter"),
       [](const json& j) { return j["dialogs"].empty() && j["document"].is_object() && j["document"]["width"] == 321; },
       "Create at the typed width"},
      {"Image Size, width field, Return",
       dialog_over_document("image.imageSize"),
       typed_in("qv-size-width", "100", "Return"),
       [](const json& j) { return j["dialogs"].empty() && j["document"].is_object() && j["document"]["width"] == 100; },
       "OK at the typed width"},
      {"Export As, scale field, Return",
       dialog_over_document("file.export.exportAs"),
       typed_in("qv-export-scale", "50", "Return"),
       // The dialog waits under the browser with its settings, for a name the export may refuse.
       [](const json& j) {
         return !j["fileDialog"].is_null() && j["dialogs"].size() == 1 && j["dialogs"][0]["fields"]["scale"] == 50;
       },
       "Export (the browser asks where)"},
      {"New Workspace, the name typed at once, Return",
       [](Session& s) {
         return s.menu("window.workspace.newWorkspace") &&
                s.expect(!s.inspect_until([](const json& j) { return j["widgets"].contains("optionWindow.ok"); })
                              ["widgets"]
                              .is_null(),
                         "no option window");
       },
       [](Session& s) {
         (void)s.inspect();
         (void)s.type("Keys");
         (void)s.key("Return");
       },
       [](const json& j) { return j["modal"].is_null() && j["workspace"] == "Keys"; }, "OK, named by what was typed"},
  };
  run_rows(rows);
}

// Escape is the Cancel of the windows that hold the keys without a dialog's frame: the option windows
// (also with a name typed, which goes with the window) and the spelling check, which it ends as Done,
// its emphasised button, as Return does.
TEST(WindowReturnKeys, EscapeCancelsOptionWindowsAndEscapeOrReturnEndsTheSpellingCheck) {
  const auto option_window = [](const char* command) {
    return [=](Session& s) {
      return s.expect(test::execute_command(s.c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "new") &&
             s.menu(command) &&
             s.expect(!s.inspect_until([](const json& j) { return j["widgets"].contains("optionWindow.ok"); })
                           ["widgets"]
                           .is_null(),
                      "no option window");
    };
  };
  const auto closed = [](const json& j) { return j["modal"].is_null() && !j["widgets"].contains("optionWindow"); };
  const auto spelling_check = [](Session& s) {
    return s.expect(test::execute_command(s.c, "file.new", {{"width", 300}, {"height", 200}})["ok"] == true, "new") &&
           s.expect(test::execute_command(s.c, "type.create", {{"x", 20}, {"y", 60}, {"text", "Teh dgo"}})["ok"] == true,
                    "text") &&
           s.menu("edit.checkSpelling") &&
           s.expect(s.inspect_until([](const json& j) { return j["widgets"].contains("qv-checkSpelling.done"); })
                        ["widgets"]
                        .contains("qv-checkSpelling.done"),
                    "no spelling window");
  };
  const auto spelling_done = [](const json& j) {
    return j["modal"].is_null() && !j["widgets"].contains("qv-checkSpelling");
  };
  const std::vector<Row> rows = {
      {"New Workspace, a name typed, Escape", option_window("window.workspace.newWorkspace"),
       [](Session& s) {
         (void)s.type("Kept");
         (void)s.key("Escape");
       },
       [&](const json& j) { return closed(j) && j["workspace"] == "Essentials"; }, "Cancel, no workspace saved"},
      {"Custom pixel aspect ratio, Escape", option_window("view.pixelAspectRatio.custom"),
       [](Session& s) { (void)s.key("Escape"); }, closed, "Cancel"},
      {"Check Spelling, Escape", spelling_check, [](Session& s) { (void)s.key("Escape"); }, spelling_done, "Done"},
      {"Check Spelling, Return", spelling_check, [](Session& s) { (void)s.key("Return"); }, spelling_done,
       "Done, the emphasised button"},
  };
  run_rows(rows);
}

}  // namespace
}  // namespace qv::app::window_return_keys_test
