// The files a dialog writes when a control client confirms it, in the window: the path the client set is
// resolved beneath the write root as any command of its own is, and a path that leads elsewhere is refused
// with the dialog left open and nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "automation/reply_paths.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::app::control_dialog_paths_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using test::call;

// Every entry beneath `folder`, as paths relative to it.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    out.insert(fs::relative(it->path(), folder).string());
  return out;
}

// A window whose read and write roots lie apart, side by side in a folder of their own: a file written
// beside them, or into the read root, shows.
struct Roots {
  test::TempDir dir;
  fs::path read = dir.path / "read", write = dir.path / "write";
  Roots() {
    fs::create_directories(read);
    fs::create_directories(write);
  }
  // `frame_shown`, when given, sees the state after each frame (`ui::WindowOptions::frame_shown`).
  app::WindowAppResult run(const std::function<bool(test::ControlClient&)>& drive,
                           std::function<void(ui::AppState&)> frame_shown = {}) const {
    return test::run_controlled_window(dir, drive, test::no_env(), [&](app::WindowAppOptions& o) {
      o.control->workspace =
          automation::configure_automation_workspace(read.string(), write.string()).value();
      if (frame_shown) o.frame_shown = std::move(frame_shown);
    });
  }
  // What a reply shows of `text`, a value of its result: named as the client names it beneath the roots,
  // null outside them.
  json seen_as(const std::string& text) const {
    json reply = {{"ok", true}, {"result", {{"value", text}}}};
    automation::client_reply(
        reply, automation::client_reply_roots(
                   automation::configure_automation_workspace(read.string(), write.string()).value()));
    return reply["result"]["value"];
  }
};

// The dialog that `method` opens with `fields` set in it: its id, or null (and a fault) when none opens.
json open_dialog_with(test::WindowSession& s, const std::string& method, const json& params,
                      const json& fields) {
  const json opened = call(s.c, method, params);
  const json dialog = s.open_dialog();
  if (!s.expect(!dialog.is_null(), method + " " + params.dump() + ": " + opened.dump())) return nullptr;
  for (const auto& [k, v] : fields.items())
    (void)call(s.c, "ui.dialog.set", {{"dialog", dialog["id"]}, {"field", k}, {"value", v}});
  return dialog["id"];
}

// Types `path` into the open file browser's name field and confirms it with Enter, as a client's keys do.
// The field holds the suggested name selected (or nothing): typing replaces it, over several frames, until
// the snapshot shows it as the replies show a path.
void type_and_confirm(test::WindowSession& s, const Roots& roots, const std::string& path) {
  (void)call(s.c, "ui.type", {{"text", path}});
  const json shown = roots.seen_as(path);
  (void)s.inspect_until_frames(
      [&](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["name"] == shown; },
      8 * static_cast<int>(path.size()) + 100);
  (void)call(s.c, "ui.key", {{"key", "Enter"}});
}

// A file-writing dialog as a client reaches it: the request that opens it, the field that names its
// file, the other fields set first, and the extension its file gets.
struct WritingDialog {
  std::string label;
  std::string method;
  json params;
  std::string field;
  json fields;
  std::string extension;
};

TEST(ControlDialogPaths, ConfirmedDialogsWriteOnlyBeneathTheWriteRoot) {
  const Roots roots;
  const std::string tmp_stem = "/tmp/veska-dialog-outside-" + std::to_string(::getpid());
  const std::vector<WritingDialog> dialogs = {
      {"Save for Web",
       "ui.menu.invoke",
       {{"command", "file.export.saveForWebLegacy"}},
       "path",
       {{"format", "png24"}},
       ".png"},
      {"Print to PDF", "ui.menu.invoke", {{"command", "file.print"}}, "output", json::object(), ".pdf"},
      {"Export As",
       "ui.menu.invoke",
       {{"command", "file.export.exportAs"}},
       "path",
       {{"format", "png"}},
       ".png"},
      {"Layer Export As",
       "ui.dialog.open",
       {{"kind", "command"}, {"command", "layer.exportAs"}},
       "path",
       json::object(),
       ".png"},
  };
  struct Seen {
    std::string label, field, path;
    json reply, fields_after;
    bool open_after = false;
  };
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  const fs::path cwd = fs::current_path();
  app::WindowAppResult r = roots.run([&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 32}, {"height", 24}})["ok"] == true, "file.new");
    for (size_t i = 0; i < dialogs.size(); ++i) {
      const WritingDialog& d = dialogs[i];
      const std::string inside = "inside-" + std::to_string(i) + d.extension;
      for (const std::string& path :
           {std::string("../outside") + d.extension, tmp_stem + d.extension, inside}) {
        const json id = open_dialog_with(s, d.method, d.params, d.fields);
        if (id.is_null()) break;
        (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", d.field}, {"value", path}});
        Seen one{d.label, d.field, path, call(c, "ui.dialog.confirm", {{"dialog", id}}), json(), false};
        const json after = s.inspect();
        for (const json& open : after["dialogs"])
          if (open["id"] == id) {
            one.open_after = true;
            one.fields_after = open["fields"];
          }
        if (one.open_after) (void)call(c, "ui.dialog.cancel", {{"dialog", id}});
        seen.push_back(std::move(one));
      }
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen.size(), dialogs.size() * 3);
  std::set<std::string> written;
  for (const Seen& one : seen) {
    SCOPED_TRACE(one.label + " to " + one.path);
    if (one.path.starts_with("inside-")) {
      // A plain name goes beneath the write root, never into the process's folder, and the reply names it
      // as the client did, not by the server's folders.
      EXPECT_EQ(one.reply["ok"], true) << one.reply;
      EXPECT_FALSE(one.open_after);
      EXPECT_TRUE(fs::is_regular_file(roots.write / one.path)) << one.reply;
      EXPECT_FALSE(fs::exists(cwd / one.path));
      EXPECT_EQ(one.reply.dump().find(roots.write.string()), std::string::npos) << one.reply;
      written.insert(one.path);
      continue;
    }
    // A path out of the root is refused with the reason, and the dialog stays with the client's values,
    // which the snapshot withholds as it does every path outside the roots.
    EXPECT_EQ(one.reply["ok"], false) << one.reply;
    EXPECT_NE(one.reply.value("error", "").find("automation path rejected"), std::string::npos) << one.reply;
    EXPECT_TRUE(one.open_after);
    EXPECT_TRUE(one.fields_after.is_object() && one.fields_after.contains(one.field)) << one.fields_after;
    EXPECT_EQ(one.fields_after.value(one.field, json("missing")), roots.seen_as(one.path));
  }
  // Nothing else was written: not beside the roots, not in /tmp, not in the read root.
  EXPECT_EQ(entries(roots.write), written);
  EXPECT_TRUE(entries(roots.read).empty());
  for (const std::string ext : {".png", ".pdf"}) {
    EXPECT_FALSE(fs::exists(roots.dir.path / ("outside" + ext)));
    EXPECT_FALSE(fs::exists(tmp_stem + ext));
  }
}

// The folders a client's form starts with (beneath the write root, named there as the client names them)
// are the client's to confirm: it names only the folder to read, and what the run writes lands beneath the
// start's folder in the write root.
TEST(ControlDialogPaths, AClientConfirmsTheOutputFolderItsFormStartedWith) {
  const Roots roots;
  test::write_picture((roots.read / "in" / "a.png").string(), 8, 6);
  test::write_picture((roots.read / "top.png").string(), 8, 6);
  struct Case {
    std::string command, output;  // the output folder as the form starts it, as the client sees it
    json fields;
  };
  // The last reads the read root itself, which the client's replies name ".".
  const std::vector<Case> cases = {{"file.scripts.imageProcessor", "processed", {{"input", "in"}}},
                                   {"file.automate.lensCorrection", "corrected", {{"input", "in"}}},
                                   {"file.automate.lensCorrection", "whole", {{"input", "."}, {"output", "whole"}}}};
  struct Seen {
    json shown, reply;
  };
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  json memory;
  const fs::path cwd = fs::current_path();
  app::WindowAppResult r = roots.run(
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        for (const Case& one : cases) {
          const json id = open_dialog_with(s, "ui.menu.invoke", {{"command", one.command}}, one.fields);
          if (id.is_null()) break;
          Seen got{s.open_dialog()["fields"], call(c, "ui.dialog.confirm", {{"dialog", id}})};
          if (!got.reply["ok"].is_boolean() || !got.reply["ok"].get<bool>())
            (void)call(c, "ui.dialog.cancel", {{"dialog", id}});
          seen.push_back(std::move(got));
        }
        faults = std::move(s.faults);
        return false;
      },
      [&](ui::AppState& st) { memory = st.form_memory; });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    EXPECT_EQ(seen[i].shown.value("output", json()), cases[i].output) << seen[i].shown;
    EXPECT_EQ(seen[i].reply["ok"], true) << seen[i].reply;
    std::set<std::string> written;
    for (const std::string& e : entries(roots.write / cases[i].output))
      if (fs::is_regular_file(roots.write / cases[i].output / e)) written.insert(e);
    EXPECT_EQ(written.size(), 1u) << testing::PrintToString(entries(roots.write));
    EXPECT_FALSE(fs::exists(cwd / cases[i].output));
  }
  EXPECT_EQ(entries(roots.read), (std::set<std::string>{"in", "in/a.png", "top.png"}));
  // The next form starts where the run went, in the window's names, not the client's relative ones.
  EXPECT_EQ(memory["file.scripts.imageProcessor"].value("output", json()),
            (fs::canonical(roots.write) / "processed").string())
      << memory;
}

// The person's last Image Processor run went to folders outside the roots: a client's form on a document it
// opened starts in that document's folder, as it would without that run, not at the roots themselves.
TEST(ControlDialogPaths, AClientsFormSetsAsideThePersonsOutsideFoldersForItsDocumentsFolder) {
  const Roots roots;
  test::write_picture((roots.read / "in" / "a.png").string(), 8, 6);
  const std::string outside = (roots.dir.path / "outside").string();
  json fields;
  std::vector<std::string> faults;
  app::WindowAppResult r = roots.run(
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        s.expect(call(c, "app.open", {{"path", "in/a.png"}})["ok"] == true, "app.open");
        (void)s.inspect_until([](const json& j) { return j["documentTabs"].size() == 1; },
                              std::chrono::seconds(30));
        (void)call(c, "ui.menu.invoke", {{"command", "file.scripts.imageProcessor"}});
        fields = s.open_dialog().value("fields", json());
        faults = std::move(s.faults);
        return false;
      },
      [&, set = false](ui::AppState& st) mutable {
        if (!std::exchange(set, true))
          st.form_memory = {{"file.scripts.imageProcessor",
                             {{"input", outside}, {"output", outside + "/processed"}, {"format", "png"}}}};
      });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(fields.value("input", json()), "in") << fields;
  EXPECT_EQ(fields.value("output", json()), "in/processed") << fields;
  // What the run chose besides its folders is still the person's last.
  EXPECT_EQ(fields.value("format", json()), "png") << fields;
}

// A dialog confirmed without a path asks with the window's own browser; what a client types there and
// confirms with its keys is the client's choice too: written beneath the write root when it names a file
// there, refused with nothing written when it names one elsewhere.
TEST(ControlDialogPaths, ABrowserChoiceOfAClientWritesOnlyBeneathTheWriteRoot) {
  const Roots roots;
  const std::string outside = "/tmp/veska-browser-outside-" + std::to_string(::getpid());
  struct Case {
    std::string label;
    std::string command;
    json fields;
    std::string path;
    bool written;
  };
  const std::vector<Case> cases = {
      {"Save for Web", "file.export.saveForWebLegacy", {{"format", "png24"}}, outside + "-web.png", false},
      {"Save for Web",
       "file.export.saveForWebLegacy",
       {{"format", "png24"}},
       (roots.write / "web.png").string(),
       true},
      {"Export As", "file.export.exportAs", {{"format", "png"}}, outside + "-export.png", false},
      {"Export As", "file.export.exportAs", {{"format", "png"}}, (roots.write / "export.png").string(), true},
  };
  std::vector<json> after;
  std::vector<std::string> faults;
  app::WindowAppResult r = roots.run([&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 32}, {"height", 24}})["ok"] == true, "file.new");
    for (const Case& one : cases) {
      const json id = open_dialog_with(s, "ui.menu.invoke", {{"command", one.command}}, one.fields);
      if (id.is_null()) break;
      const json asked = call(c, "ui.dialog.confirm", {{"dialog", id}});
      s.expect(asked["ok"] == true, one.label + " asks for a file: " + asked.dump());
      const json shown = s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
      if (!s.expect(shown["fileDialog"].is_object(), one.label + ": no browser")) break;
      type_and_confirm(s, roots, one.path);
      // The choice is carried out in the frame after the browser closes: the file, or the refusal.
      after.push_back(s.inspect_until(
          [&](const json& j) {
            return j["fileDialog"].is_null() && (fs::exists(one.path) || j["status"].get<std::string>().find(
                                                                             "outside") != std::string::npos);
          },
          std::chrono::seconds(30)));
      // The file can be there before the snapshot that shows what its frame did: the dialog, which waits
      // under its browser, goes in that frame once the file is written (and stays when refused).
      after.back() = s.inspect_until([&](const json& j) { return j["dialogs"].empty() == one.written; });
      // A dialog that waited under the browser and was refused is still open, saying why: the next case
      // starts without it.
      for (const json& d : after.back()["dialogs"]) (void)call(c, "ui.dialog.cancel", {{"dialog", d["id"]}});
      (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(after.size(), cases.size());
  std::set<std::string> written;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& one = cases[i];
    SCOPED_TRACE(one.label + " to " + one.path);
    EXPECT_TRUE(after[i]["fileDialog"].is_null());
    EXPECT_EQ(fs::exists(one.path), one.written) << after[i]["status"];
    if (one.written) {
      written.insert(fs::path(one.path).filename().string());
    } else {
      EXPECT_NE(after[i]["status"].get<std::string>().find("outside the automation write root"),
                std::string::npos)
          << after[i]["status"];
    }
    // Save for Web and Export As wait under their browser: each closes once its file is written, and a
    // refused choice leaves it open with its settings and the reason inside it.
    ASSERT_EQ(after[i]["dialogs"].size(), one.written ? 0u : 1u) << after[i]["dialogs"];
    if (!one.written) {
      EXPECT_NE(after[i]["dialogs"][0]["fields"].value("__error", "").find("outside the automation write root"),
                std::string::npos)
          << after[i]["dialogs"][0]["fields"];
    }
  }
  EXPECT_EQ(entries(roots.write), written);
  EXPECT_TRUE(entries(roots.read).empty());
}

// File › Open and Save As open the window's browser for a client as for the person at the window, by
// the menu row and by the shortcut; the file confirmed there is the client's choice: opened or written
// beneath its root, refused with nothing opened or written when it lies elsewhere.
TEST(ControlDialogPaths, AClientOpensAndSavesThroughTheOpenAndSaveAsBrowsersBeneathTheRoots) {
  const Roots roots;
  const std::string inside_open = test::write_picture((roots.read / "inside.png").string(), 6, 4);
  const std::string outside_open = test::write_picture((roots.dir.path / "outside.png").string(), 6, 4);
  const std::string outside_save = "/tmp/veska-save-as-outside-" + std::to_string(::getpid()) + ".png";
  struct Case {
    std::string label;
    json gesture;  // ui.menu.invoke's parameters, or ui.key's
    bool save;
    std::string path;
    bool inside;
  };
  const json ctrl_o = {{"key", "o"}, {"modifiers", {{"ctrl", true}}}};
  const json ctrl_shift_s = {{"key", "s"}, {"modifiers", {{"ctrl", true}, {"shift", true}}}};
  const std::vector<Case> cases = {
      {"Open by the menu", {{"command", "file.open"}}, false, inside_open, true},
      {"Open by the menu", {{"command", "file.open"}}, false, outside_open, false},
      {"Open by Ctrl+O", ctrl_o, false, inside_open, true},
      {"Open by Ctrl+O", ctrl_o, false, outside_open, false},
      {"Save As by the menu", {{"command", "file.saveAs"}}, true, (roots.write / "menu.png").string(), true},
      {"Save As by the menu", {{"command", "file.saveAs"}}, true, outside_save, false},
      {"Save As by Ctrl+Shift+S", ctrl_shift_s, true, (roots.write / "keys.png").string(), true},
      {"Save As by Ctrl+Shift+S", ctrl_shift_s, true, outside_save, false},
  };
  struct Seen {
    json asked, after;
    size_t documents_before = 0;
  };
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  app::WindowAppResult r = roots.run([&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 32}, {"height", 24}})["ok"] == true, "file.new");
    for (const Case& one : cases) {
      Seen got;
      got.documents_before = s.inspect()["session"]["documents"].size();
      got.asked = call(c, one.gesture.contains("command") ? "ui.menu.invoke" : "ui.key", one.gesture);
      const json shown = s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
      if (!s.expect(shown["fileDialog"].is_object(), one.label + ": no browser: " + got.asked.dump())) break;
      type_and_confirm(s, roots, one.path);
      got.after = s.inspect_until(
          [&](const json& j) {
            if (!j["fileDialog"].is_null()) return false;
            // The refusal of an earlier case may still be on the status line: a case inside waits for its file.
            if (!one.inside) return j["status"].get<std::string>().find("outside") != std::string::npos;
            return one.save ? fs::exists(one.path) : j["session"]["documents"].size() > got.documents_before;
          },
          std::chrono::seconds(30));
      seen.push_back(std::move(got));
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen.size(), cases.size());
  std::set<std::string> written;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& one = cases[i];
    const Seen& got = seen[i];
    SCOPED_TRACE(one.label + " with " + one.path);
    EXPECT_EQ(got.asked.value("error", ""), "") << got.asked;
    EXPECT_TRUE(got.after["fileDialog"].is_null());
    const std::string status = got.after["status"].get<std::string>();
    const size_t documents = got.after["session"]["documents"].size();
    if (one.save) {
      EXPECT_EQ(fs::exists(one.path), one.inside) << status;
      if (one.inside) written.insert(fs::path(one.path).filename().string());
    } else {
      EXPECT_EQ(documents, got.documents_before + (one.inside ? 1 : 0)) << status;
    }
    if (!one.inside) {
      EXPECT_NE(status.find(std::string("outside the automation ") + (one.save ? "write" : "read") + " root"),
                std::string::npos)
          << status;
    }
  }
  EXPECT_EQ(entries(roots.write), written);
  EXPECT_FALSE(fs::exists(outside_save));
}

// The user's last file lies outside both roots: the Open and Save As browsers a client opens start in the
// read and write root instead, list and draw nothing of the outside folder, and a typed path that leads
// out of the roots (the outside folder, "..") moves the browser nowhere: it is chosen as typed and
// refused as any outside choice is, whether anything is there or not.
TEST(ControlDialogPaths, AClientsBrowserShowsNoFolderOutsideTheRoots) {
  const Roots roots;
  const fs::path outside = roots.dir.path / "outside";
  test::write_picture((outside / "secret-name.png").string(), 6, 4);
  fs::create_directories(outside / "private-folder");
  const std::string recent = (outside / "secret-name.png").string();
  struct Seen {
    std::string label;
    json shown, typed;
    std::vector<json> texts;
  };
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  app::WindowAppResult r = roots.run([&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 32}, {"height", 24}})["ok"] == true, "file.new");
    s.expect(test::execute_command(c, "prefs.set",
                                   {{"path", "fileHandling.recentFiles"}, {"value", {recent}}})["ok"] == true,
             "the recent file");
    (void)call(c, "ui.texts", {{"record", true}});
    for (const char* command : {"file.open", "file.saveAs"}) {
      for (const std::string& typed :
           {outside.string() + "/", std::string("../"), outside.string() + "/none/"}) {
        Seen one{std::string(command) + " then " + typed, json(), json(), {}};
        s.expect(call(c, "ui.menu.invoke", {{"command", command}})["ok"] == true, one.label);
        one.shown = s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
        if (!s.expect(one.shown["fileDialog"].is_object(), one.label + ": no browser")) break;
        // Frames drawn with the browser up: what they drew of its listing.
        for (int i = 0; i < 3; ++i) one.texts.push_back(call(c, "ui.texts")["result"]["texts"]);
        // The refusal names the browser's root; the case before of the same browser left the same words
        // on the status line, the path in them withheld.
        type_and_confirm(s, roots, typed);
        const std::string refusal =
            std::string("outside the automation ") + (command == std::string("file.open") ? "read" : "write");
        one.typed = s.inspect_until(
            [&](const json& j) {
              return j["fileDialog"].is_null() &&
                     j["status"].get<std::string>().find(refusal) != std::string::npos;
            },
            std::chrono::seconds(30));
        one.texts.push_back(call(c, "ui.texts")["result"]["texts"]);
        seen.push_back(std::move(one));
      }
    }
    (void)call(c, "ui.texts", {{"record", false}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen.size(), 6u);
  for (const Seen& one : seen) {
    SCOPED_TRACE(one.label);
    const bool open = one.label.starts_with("file.open");
    // The root itself, as the client names it.
    EXPECT_EQ(one.shown["fileDialog"]["folder"], ".") << one.shown["fileDialog"];
    EXPECT_EQ(one.shown["fileDialog"].dump().find(outside.string()), std::string::npos)
        << one.shown["fileDialog"];
    for (const json& texts : one.texts) {
      EXPECT_EQ(texts.dump().find("secret-name"), std::string::npos) << texts;
      EXPECT_EQ(texts.dump().find("private-folder"), std::string::npos) << texts;
    }
    EXPECT_TRUE(one.typed["fileDialog"].is_null()) << one.typed["fileDialog"];
    EXPECT_NE(one.typed["status"].get<std::string>().find(std::string("outside the automation ") +
                                                          (open ? "read" : "write") + " root"),
              std::string::npos)
        << one.typed["status"];
  }
  EXPECT_TRUE(entries(roots.write).empty());
  EXPECT_TRUE(fs::is_empty(outside / "private-folder"));
}

// The steps of the first recorded action in the window's store; null while it holds none.
json stored_steps(const fs::path& config) {
  std::ifstream in(config / "actions.json");
  const json file = json::parse(in, nullptr, false);
  if (!file.is_object() || !file.contains("actions") || !file["actions"].is_array() || file["actions"].empty())
    return nullptr;
  const json steps = file["actions"][0].value("steps", json());
  return steps.is_array() && !steps.empty() ? steps : json();
}

// A client's saves are its own "file.saveAs" commands, logged and recorded, and they write beneath the
// write root only: the Save As it confirms in the browser, the command it sends with a path (one outside
// refused), and the recorded save its click on Play runs on a document it opened. The file a save wrote
// is the document's own: the inspection names it relative to the root and app.save without a path
// writes it again.
TEST(ControlDialogPaths, AClientsSavesAreRecordedAndWriteBeneathTheWriteRootOnly) {
  const Roots roots;
  (void)test::write_picture((roots.read / "cat.png").string(), 6, 4);
  const std::string outside = "/tmp/veska-save-as-command-" + std::to_string(::getpid()) + ".psd";
  json browsed, recorded, direct, refused_up, refused_out, inspected, saved_back, played;
  std::vector<std::string> faults;
  app::WindowAppResult r = roots.run([&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    [&] {
      s.expect(test::execute_command(c, "file.new", {{"width", 32}, {"height", 24}})["ok"] == true,
               "file.new");
      s.expect(call(c, "ui.menu.invoke", {{"command", "window.panel.actions"}})["ok"] == true, "Window > Actions");
      if (!s.click_widget("qv-actions-record")) return;
      (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-action-row.0"); });

      s.expect(call(c, "ui.menu.invoke", {{"command", "file.saveAs"}})["ok"] == true, "Save As");
      const json shown = s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
      if (!s.expect(shown["fileDialog"].is_object(), "no Save As browser")) return;
      type_and_confirm(s, roots, (roots.write / "kept.psd").string());
      // The file is in place before the save's step ends and says so: the inspection waits for both.
      browsed = s.inspect_until(
          [&](const json& j) {
            return j["fileDialog"].is_null() && fs::exists(roots.write / "kept.psd") &&
                   j["perf"]["timings"]["lastCommand"] == "file.saveAs" && j["status"] == "Saved kept.psd";
          },
          std::chrono::seconds(30));
      if (!s.click_widget("qv-actions-stop")) return;
      (void)s.inspect_until([&](const json&) { return !stored_steps(roots.dir.path / "config").is_null(); },
                            std::chrono::seconds(30));
      recorded = stored_steps(roots.dir.path / "config");

      direct = test::execute_command(c, "file.saveAs", {{"path", "direct.psd"}});
      refused_up = test::execute_command(c, "file.saveAs", {{"path", "../up.psd"}});
      refused_out = test::execute_command(c, "file.saveAs", {{"path", outside}});
      s.expect(test::execute_command(c, "layer.new.layer")["ok"] == true, "layer.new.layer");
      inspected = s.inspect();
      saved_back = call(c, "app.save");

      // Played on a document the client opened from the read root.
      s.expect(call(c, "app.open", {{"path", "cat.png"}})["ok"] == true, "app.open");
      if (!s.click_widget("qv-action-row.0") || !s.click_widget("qv-actions-play")) return;
      played = s.inspect_until(
          [](const json& j) {
            return j["status"].get<std::string>().starts_with("Played") ||
                   j["status"].get<std::string>().starts_with("Step");
          },
          std::chrono::seconds(30));
    }();
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const std::string write = fs::canonical(roots.write).string();

  // The browser's Save As ran as the command, and the recording holds it with the file it wrote.
  EXPECT_EQ(browsed["perf"]["timings"]["lastCommand"], "file.saveAs") << browsed["status"];
  EXPECT_EQ(browsed["status"], "Saved kept.psd");
  ASSERT_TRUE(recorded.is_array()) << "no recorded step";
  EXPECT_EQ(recorded.size(), 1u) << recorded;
  EXPECT_EQ(recorded.back()[0], "file.saveAs") << recorded;
  EXPECT_EQ(recorded.back()[1]["path"], write + "/kept.psd") << recorded;

  // Sent with a path: beneath the write root, named as the client named it; elsewhere refused.
  EXPECT_EQ(direct["ok"], true) << direct;
  EXPECT_EQ(direct["result"]["path"], "direct.psd") << direct;
  EXPECT_TRUE(fs::is_regular_file(roots.write / "direct.psd"));
  EXPECT_EQ(refused_up.value("error", ""),
            "automation command `file.saveAs`: parameter `path` must name a file beneath the automation "
            "write root: "
            "automation path rejected: parent traversal is not allowed: `../up.psd`");
  EXPECT_EQ(refused_out.value("error", ""),
            "automation command `file.saveAs`: parameter `path` must name a file beneath the automation "
            "write root: "
            "automation path rejected: absolute paths are not allowed: `" +
                outside + "`");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(roots.dir.path / "up.psd"));

  // The file is the document's own, as app.save leaves it: named relative to the root, written again.
  const json& documents = inspected["session"]["documents"];
  ASSERT_EQ(documents.size(), 1u) << inspected["session"];
  EXPECT_EQ(documents[0]["path"], "direct.psd") << documents;
  EXPECT_EQ(documents[0]["dirty"], true);
  EXPECT_EQ(saved_back["ok"], true) << saved_back;
  EXPECT_EQ(saved_back["result"]["path"], "direct.psd") << saved_back;
  std::optional<doc::Document> reread = test::open_saved_document(roots.write / "direct.psd");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->layers.size(), 2u) << "the layer added after the first save";

  // The recorded save played on cat.png: cat.psd beneath the write root, nothing in the read root.
  EXPECT_EQ(played["status"], "Played 1 step") << played["status"];
  EXPECT_TRUE(fs::is_regular_file(roots.write / "cat.psd"));
  EXPECT_EQ(entries(roots.write), (std::set<std::string>{"kept.psd", "direct.psd", "cat.psd"}));
  EXPECT_EQ(entries(roots.read), (std::set<std::string>{"cat.png"}));
}

namespace drawn {

// The texts the window drew in its last frame, as the pixels show them (not through the replies' policy),
// and frames until one of them holds `part` (or 40 frames went by).
std::vector<std::string> texts_once(test::WindowSession& s, const std::vector<std::string>& drawn,
                                    const std::string& part) {
  for (int frames = 0; frames < 40; ++frames) {
    (void)test::settled(s.c);
    for (const std::string& t : drawn)
      if (t.find(part) != std::string::npos) return drawn;
  }
  return drawn;
}

}  // namespace drawn

// A client's form, browser and status line are drawn with its paths as its replies name them: the Image
// Processor's output folder reads "processed" and its input "." (the read root), the Save As browser's
// folder ".", the status line after that save "Saved shot.png"; no text the frames draw names the folders
// the roots lie in. The form still runs at the write root's "processed" when confirmed. Before, the
// window drew each root's absolute path.
TEST(ControlDialogPaths, TheWindowDrawsAClientsPathsAsItsRepliesNameThem) {
  const Roots roots;
  test::write_picture((roots.read / "a.png").string(), 8, 6);
  const std::string parent = fs::canonical(roots.dir.path).string();
  std::vector<std::string> drawn_texts;
  struct Seen {
    std::string what;
    std::vector<std::string> texts;
    std::string part;
  };
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  json confirmed;
  app::WindowAppResult r = roots.run(
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        (void)call(c, "ui.texts", {{"record", true}});
        const json id = open_dialog_with(s, "ui.menu.invoke", {{"command", "file.scripts.imageProcessor"}}, {});
        if (id.is_null()) return (faults = s.faults), false;
        // The form starts at the roots: its input the read root, its output "processed" beneath the write root.
        const json fields = s.open_dialog()["fields"];
        s.expect(fields.value("input", json()) == "." && fields.value("output", json()) == "processed",
                 "the form did not start at the roots: " + fields.dump());
        seen.push_back({"the form's output", drawn::texts_once(s, drawn_texts, "processed"), "processed"});
        seen.push_back({"the form's input", drawn_texts, "."});
        confirmed = call(c, "ui.dialog.confirm", {{"dialog", id}});
        s.expect(test::execute_command(c, "file.new", {{"width", 32}, {"height", 24}})["ok"] == true, "file.new");
        s.expect(call(c, "ui.menu.invoke", {{"command", "file.saveAs"}})["ok"] == true, "file.saveAs");
        (void)s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
        seen.push_back({"the Save As browser's folder", drawn::texts_once(s, drawn_texts, "."), "."});
        type_and_confirm(s, roots, "shot.png");
        (void)s.inspect_until([](const json& j) { return j["status"] == "Saved shot.png"; }, std::chrono::seconds(30));
        seen.push_back({"the status line", drawn::texts_once(s, drawn_texts, "Saved"), "Saved shot.png"});
        (void)call(c, "ui.texts", {{"record", false}});
        faults = std::move(s.faults);
        return false;
      },
      [&](ui::AppState&) {
        if (ui::recording_drawn_texts() && !ui::last_frame_texts().empty()) drawn_texts = ui::last_frame_texts();
      });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(confirmed["ok"], true) << confirmed;
  EXPECT_TRUE(fs::is_regular_file(roots.write / "processed" / "a.jpg"))
      << testing::PrintToString(entries(roots.write));
  EXPECT_TRUE(fs::is_regular_file(roots.write / "shot.png")) << testing::PrintToString(entries(roots.write));
  ASSERT_EQ(seen.size(), 4u);
  for (const Seen& one : seen) {
    SCOPED_TRACE(one.what);
    ASSERT_FALSE(one.texts.empty());
    EXPECT_NE(std::find(one.texts.begin(), one.texts.end(), one.part), one.texts.end())
        << testing::PrintToString(one.texts);
    for (const std::string& t : one.texts) EXPECT_EQ(t.find(parent), std::string::npos) << t;
  }
}

}  // namespace
}  // namespace qv::app::control_dialog_paths_test
