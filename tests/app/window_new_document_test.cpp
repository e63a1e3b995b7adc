// File › New in the window on SDL's offscreen driver, driven as a user would over the control port:
// Ctrl+N asks with the New Document dialog, typed sizes and picked boxes make that document, the
// proposed names count up, refused entries keep the dialog with the reason, and the details column
// stays inside the dialog whatever the window's size and scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_new_document_test {
namespace {

using nlohmann::json;
using test::call;

struct Session : test::WindowSession {
  // A number typed into a field as a person does: a Ctrl+click turns it into text (a double click would
  // depend on the frames' pace), then the digits, which the field takes as they are typed; the next
  // click ends the typing (a Return would also create the document).
  void type_into(const std::string& widget, const std::string& text) {
    const json r = widget_rect(widget);
    if (r.is_null()) return;
    const double x = (r[0].get<double>() + r[2].get<double>()) / 2,
                 y = (r[1].get<double>() + r[3].get<double>()) / 2;
    expect(call(c, "ui.click", {{"x", x}, {"y", y}, {"ctrl", true}})["ok"] == true,
           "Ctrl+click on " + widget);
    const json typing = inspect();
    expect(typing["dialogs"].size() == 1, "the dialog went with the click on " + widget);
    expect(call(c, "ui.type", {{"text", text}})["ok"] == true, "type " + text);
    const json typed = inspect();
    expect(typed["dialogs"].size() == 1, "typing into " + widget + " closed the dialog: " +
                                             typing["dialogs"].dump() + " then " + typed["session"].dump());
  }
  // A box opened and one of its entries clicked.
  void pick(const std::string& salt, size_t index) {
    if (!click_widget("qv-" + salt)) return;
    (void)click_widget("qv-choice." + salt + "." + std::to_string(index));
    (void)inspect();
  }
  json fields_of(uint64_t dialog) {
    const json shown = inspect();
    for (const json& d : shown["dialogs"])
      if (d["id"] == dialog) return d["fields"];
    return nullptr;
  }
};

bool inside(const json& inner, const json& outer) {
  return inner[0].get<double>() >= outer[0].get<double>() - 0.5 &&
         inner[1].get<double>() >= outer[1].get<double>() - 0.5 &&
         inner[2].get<double>() <= outer[2].get<double>() + 0.5 &&
         inner[3].get<double>() <= outer[3].get<double>() + 0.5;
}

TEST(WindowNewDocument, CtrlNAsksAndCreateMakesTheTypedDocumentWithNamesCountingUp) {
  test::TempDir dir;
  json asked, typed, made, second, refused, after_refusal;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    Session s{{c, {}}};
    const auto done = [&] {
      faults = std::move(s.faults);
      return false;
    };
    (void)test::settled(c);
    s.expect(call(c, "ui.key", {{"key", "n"}, {"ctrl", true}})["ok"] == true, "Ctrl+N");
    asked = s.inspect();
    const json dialog = s.open_dialog();
    if (dialog.is_null()) return done();
    const uint64_t id = dialog["id"].get<uint64_t>();
    asked["dialog"] = dialog;
    s.type_into("qv-nd-width", "2480");
    s.type_into("qv-nd-height", "3508");
    s.type_into("qv-nd-resolution", "300");
    s.pick("nd-unit", 1);  // Inches
    s.pick("nd-mode", 2);  // CMYK Color
    typed = s.fields_of(id);
    if (!s.expect(typed.is_object(), "the dialog went: " + s.inspect()["session"].dump())) return done();
    s.click_widget("dialog." + std::to_string(id) + ".ok");
    made = s.inspect_until([](const json& j) { return j["dialogs"].empty() && j["document"].is_object(); });

    // The next one proposes the next name; one that holds a folder separator is refused in the dialog.
    s.expect(call(c, "ui.menu.invoke", {{"command", "file.new"}})["ok"] == true, "File > New");
    const json next = s.open_dialog();
    if (next.is_null()) return done();
    second = next;
    const uint64_t next_id = next["id"].get<uint64_t>();
    s.expect(
        call(c, "ui.dialog.set", {{"dialog", next_id}, {"field", "name"}, {"value", "a/b"}})["ok"] == true,
        "name");
    refused = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-nd-error"); });
    s.click_widget("dialog." + std::to_string(next_id) + ".ok");
    after_refusal = s.inspect();
    return done();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  // Ctrl+N made nothing by itself: it asked.
  EXPECT_TRUE(asked["session"]["documents"].empty()) << asked["session"];
  EXPECT_EQ(asked["dialog"]["kind"], "NewDocument");
  EXPECT_EQ(asked["dialog"]["fields"]["name"], "Untitled-1");
  ASSERT_TRUE(typed.is_object());
  EXPECT_EQ(typed["width"], 2480);
  EXPECT_EQ(typed["height"], 3508);
  EXPECT_EQ(typed["resolution"], 300.0);
  EXPECT_EQ(typed["__unit"], "in");
  EXPECT_EQ(typed["mode"], "cmyk");
  ASSERT_TRUE(made["document"].is_object()) << made["dialogs"];
  EXPECT_EQ(made["document"]["width"], 2480);
  EXPECT_EQ(made["document"]["height"], 3508);
  EXPECT_EQ(made["document"]["mode"], "Cmyk") << made["document"];
  EXPECT_EQ(made["document"]["resolution"], 300.0);
  EXPECT_EQ(made["document"]["name"], "Untitled-1");
  EXPECT_EQ(second["fields"]["name"], "Untitled-2");
  // The refusal is shown inside the dialog, which stays with the entry; nothing more was made.
  ASSERT_TRUE(refused["widgets"].contains("qv-nd-error")) << refused["widgets"].dump();
  ASSERT_EQ(after_refusal["dialogs"].size(), 1u);
  EXPECT_EQ(after_refusal["dialogs"][0]["fields"]["name"], "a/b");
  EXPECT_EQ(after_refusal["session"]["documents"].size(), 1u);
}

// Every control of the details column lies inside the dialog, and the dialog inside the window, at three
// window sizes and two interface scales.
TEST(WindowNewDocument, TheDetailsLieInsideTheDialogAtEverySizeAndScale) {
  static const std::vector<std::string> kDetails = {
      "qv-nd-name", "qv-nd-width", "qv-nd-unit", "qv-nd-height",  "qv-nd-resolution", "qv-nd-resunit",
      "qv-nd-mode", "qv-nd-depth", "qv-nd-bg",   "qv-nd-profile", "qv-nd-portrait",   "qv-nd-landscape"};
  test::TempDir dir;
  std::vector<std::string> faults, outside;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    Session s{{c, {}}};
    for (const int scale : {100, 200})
      for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1280, 800}, std::pair{1600, 1000}}) {
        const std::string where =
            std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(scale) + "%";
        s.expect(call(c, "engine.execute",
                      {{"command", "prefs.set"},
                       {"params",
                        {{"path", "interface.uiScale"}, {"value", std::to_string(scale)}}}})["ok"] == true,
                 "uiScale");
        (void)call(c, "ui.resize", {{"width", w}, {"height", h}});
        const double zoom = scale / 100.0;
        const json shown = s.inspect_until([&](const json& j) {
          return j["window"]["zoom"] == zoom && std::abs(j["window"]["width"].get<double>() * zoom - w) < 1;
        });
        if (!s.expect(std::abs(shown["window"]["width"].get<double>() * zoom - w) < 1,
                      "no resize to " + where))
          continue;
        const json opened = call(c, "ui.menu.invoke", {{"command", "file.new"}});
        const json dialog = s.open_dialog();
        if (dialog.is_null()) continue;
        const std::string base = "dialog." + dialog["id"].dump();
        const json frame = s.widget_rect(base);
        const json window = json::array({0, 0, shown["window"]["width"], shown["window"]["height"]});
        if (!frame.is_array()) continue;
        if (!inside(frame, window))
          outside.push_back(base + " " + frame.dump() + " outside the window at " + where);
        const json widgets = s.inspect()["widgets"];
        for (const std::string& id : kDetails) {
          if (!s.expect(widgets.contains(id), "no " + id + " at " + where)) continue;
          if (!inside(widgets[id], frame))
            outside.push_back(id + " " + widgets[id].dump() + " outside " + frame.dump() + " at " + where);
        }
        // Every caption of the details stands clear of the preset column's box (scroll bar included),
        // so none loses its first letter under the box's edge.
        if (!s.expect(widgets.contains("qv-nd-presets"), "no preset column at " + where)) continue;
        const double presets_right = widgets["qv-nd-presets"][2].get<double>();
        size_t captions = 0;
        for (const auto& [id, rect] : widgets.items()) {
          if (!id.starts_with("qv-nd-caption.")) continue;
          ++captions;
          if (rect[0].get<double>() < presets_right + 1 || !inside(rect, frame))
            outside.push_back(id + " " + rect.dump() + " under the presets ending at " +
                              std::to_string(presets_right) + " at " + where);
        }
        s.expect(captions >= 5, "the captions at " + where);
        (void)call(c, "ui.dialog.cancel", {{"dialog", dialog["id"]}});
        (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
      }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const std::string& o : outside) ADD_FAILURE() << o;
}

}  // namespace
}  // namespace qv::app::window_new_document_test
