// A dialog in the real window on SDL's offscreen driver, driven over the control port with clicks and keys
// as a person would: it acts on the document and layer it was opened on whatever the user does under it
// (a layer deleted with the Layers panel's trash, another document's tab clicked, the type rasterized, its
// document closed), and says inside itself when that target is gone, its OK applying nothing anywhere;
// Escape and Return answer the dialog clicked to the front, not the one opened last; each question of
// Close All starts on Save; Save for Web and Export As stay open, their settings kept, when the name chosen
// is refused; Color Range samples the canvas of its own document alone. Before, OK landed on whatever was
// active, the keys went to the dialog opened last, Space after one "Don't Save" discarded the next
// document too, a refused name closed Save for Web and Export As, and a press on the canvas under Color
// Range painted whichever document was shown.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "support/control_window.hpp"
#include "support/xvfb_server.hpp"

namespace qv::app::window_dialog_targets_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call;

struct Session : test::WindowSession {
  fs::path files;  // the control port's read and write root
  bool ok(const json& r, const std::string& what) { return expect(r["ok"] == true, what + ": " + r.dump()); }
  bool run(const std::string& command, json params = json::object()) {
    return ok(test::execute_command(c, command, std::move(params)), command);
  }
  bool menu(const std::string& command) { return ok(call(c, "ui.menu.invoke", {{"command", command}}), command); }
  bool key(const std::string& k, json mods = json::object()) {
    json p{{"key", k}};
    if (!mods.empty()) p["modifiers"] = std::move(mods);
    return ok(call(c, "ui.key", p), "key " + k);
  }
  // A white document named `name` with a layer "Red" over its Background, filled red and active.
  bool red_document(const std::string& name) {
    return run("file.new", {{"width", 200}, {"height", 150}, {"background", "white"}, {"name", name}}) &&
           run("layer.new.layer", {{"name", "Red"}}) && run("edit.fill", {{"contents", "color"}, {"color", "#ff0000"}});
  }
  // The dialog opened by `command` once its OK is drawn; its id, or null.
  json open(const std::string& command) {
    const size_t before = inspect()["dialogs"].size();
    if (!menu(command)) return nullptr;
    const json j = inspect_until([&](const json& i) {
      return i["dialogs"].size() == before + 1 &&
             i["widgets"].contains("dialog." + i["dialogs"].back()["id"].dump() + ".ok");
    });
    if (!expect(j["dialogs"].size() == before + 1, command + " opened no dialog: " + j["dialogs"].dump()))
      return nullptr;
    return j["dialogs"].back()["id"];
  }
  bool set(const json& dialog, const std::string& field, json value) {
    return ok(call(c, "ui.dialog.set", {{"dialog", dialog}, {"field", field}, {"value", std::move(value)}}),
              "set " + field);
  }
  // A click on the label of document tab `i`, right of its cross, and frames until that document is active.
  bool click_tab(size_t i) {
    const json cross = widget_rect("tab.close." + std::to_string(i));
    if (cross.is_null() ||
        !ok(call(c, "ui.click",
                 {{"x", cross[2].get<double>() + 30}, {"y", (cross[1].get<double>() + cross[3].get<double>()) / 2}}),
            "click on tab " + std::to_string(i)))
      return false;
    return expect(inspect_until([&](const json& j) { return j["session"]["active"] == i; })["session"]["active"] == i,
                  "the tab did not activate its document");
  }
  // A point of the active document's canvas that dialog `dialog`'s window leaves uncovered, 10 % in from
  // the document's left or right edge half way down it, and the document position the pointer rests on
  // there; none (and a fault) when there is none. Where document positions lie is read from the pointer
  // moved beside the window.
  std::optional<std::array<double, 4>> canvas_beside(const json& dialog) {
    const json r = widget_rect("dialog." + dialog.dump());
    if (r.is_null()) return std::nullopt;
    const json j = inspect();
    const double w = j["document"]["width"].get<double>(), h = j["document"]["height"].get<double>();
    const double zoom = j["views"][j["session"]["active"].get<size_t>()]["zoom"].get<double>();
    const double my = (r[1].get<double>() + r[3].get<double>()) / 2;
    const auto covered = [&](double x, double y) {
      return x >= r[0].get<double>() - 4 && x <= r[2].get<double>() + 4 && y >= r[1].get<double>() - 4 &&
             y <= r[3].get<double>() + 4;
    };
    const auto pointer_at = [&](double x, double y) {
      (void)call(c, "ui.move", {{"x", x}, {"y", y}});
      return inspect()["info"]["pointer"];
    };
    for (const double probe : {r[0].get<double>() - 30, r[2].get<double>() + 30}) {
      const json p = pointer_at(probe, my);
      if (!p.is_array()) continue;
      for (const double x : {0.1 * w, 0.9 * w}) {
        const double sx = probe + (x - p[0].get<double>()) * zoom, sy = my + (h / 2 - p[1].get<double>()) * zoom;
        if (covered(sx, sy)) continue;
        const json at = pointer_at(sx, sy);
        if (at.is_array() && at[0].get<double>() >= 0 && at[0].get<double>() < w && at[1].get<double>() >= 0 &&
            at[1].get<double>() < h)
          return std::array<double, 4>{sx, sy, at[0].get<double>(), at[1].get<double>()};
      }
    }
    expect(false, "no part of the document shows beside the dialog");
    return std::nullopt;
  }
  // Each open document as "document.inspect" describes it, in slot order.
  json documents() {
    json out = json::array();
    const size_t n = inspect()["session"]["documents"].size();
    for (size_t i = 0; i < n; ++i) out.push_back(test::execute_command(c, "document.inspect", {{"document", i}})["result"]);
    return out;
  }
};

std::string widget(const json& dialog, const char* part) { return "dialog." + dialog.dump() + "." + part; }

json dialog_of(const json& j, const json& id) {
  for (const json& d : j["dialogs"])
    if (d["id"] == id) return d;
  return nullptr;
}

// What a row leaves behind: the documents and the window, the dialog it watched, and the answer to a
// confirmation of that dialog asked over the port once its OK had been clicked (null when not asked).
struct Outcome {
  json documents, window, dialog, confirmed;
};

struct Row {
  const char* name;
  std::function<json(Session&)> act;  // sets up, acts, and gives the dialog it watches
  std::function<void(const Outcome&)> check;
  bool confirm = false;  // the dialog is then confirmed over the port as well
};

void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    Outcome out;
    std::vector<std::string> faults;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
      Session s{{c, {}}, dir.path / "files"};
      out.dialog = row.act(s);
      if (row.confirm && !out.dialog.is_null()) out.confirmed = call(c, "ui.dialog.confirm", {{"dialog", out.dialog}});
      (void)test::settled(c);
      out.window = test::settled(c);
      out.documents = s.documents();
      faults = std::move(s.faults);
      return false;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    row.check(out);
  }
}

// The name of the document's last history step; empty without one.
std::string last_step(const json& document) {
  const json& h = document["history"];
  return h.is_array() && !h.empty() && h.back().is_string() ? h.back().get<std::string>() : std::string();
}

std::vector<std::string> layer_kinds(const json& document) {
  std::vector<std::string> out;
  for (const json& l : document["layers"]) out.push_back(l["name"].get<std::string>() + ":" + l["kind"].get<std::string>());
  return out;
}

// The dialog still open after its OK was clicked, saying inside itself what became of its target; a
// confirmation over the port is refused with the same words.
void expect_lost_target(const Outcome& o, const char* said) {
  const json d = dialog_of(o.window, o.dialog);
  ASSERT_FALSE(d.is_null()) << "the dialog closed: " << o.window["dialogs"];
  EXPECT_TRUE(o.window["widgets"].contains(widget(o.dialog, "error"))) << "no line in the dialog";
  EXPECT_EQ(o.confirmed["ok"], false) << o.confirmed;
  const std::string error = o.confirmed["error"].is_string() ? o.confirmed["error"].get<std::string>() : "";
  EXPECT_NE(error.find(said), std::string::npos) << "the refused OK said: " << o.confirmed;
}

TEST(WindowDialogTargets, OkActsWhereTheDialogOpenedOrNowhereWhenThatIsGone) {
  const auto levels_on_red = [](Session& s) -> json {
    const json id = s.open("image.adjustments.levels");
    if (!id.is_null()) (void)s.set(id, "inBlack", 120);
    return id;
  };
  const auto click_ok = [](Session& s, const json& id) {
    (void)s.click_widget(widget(id, "ok"));
    (void)s.inspect();
  };
  // OK clicked, then frames until the dialog is gone and the active document's last step is `step` (a
  // background job's, maybe).
  const auto ok_until_step = [&](Session& s, const json& id, const char* step) {
    click_ok(s, id);
    (void)s.inspect_until([&](const json& i) { return dialog_of(i, id).is_null() && last_step(i["document"]) == step; },
                          std::chrono::seconds(10));
    return id;
  };
  // Once the dialog says its target is gone, its OK clicked.
  const auto ok_once_lost = [&](Session& s, const json& id) {
    (void)s.inspect_until([&](const json& j) { return j["widgets"].contains(widget(id, "error")); });
    click_ok(s, id);
    return id;
  };
  // A white document with the type layer "Sign".
  const auto type_document = [](Session& s) {
    return s.run("file.new", {{"width", 300}, {"height", 150}, {"background", "white"}}) &&
           s.run("type.create", {{"x", 20}, {"y", 90}, {"text", "Sign"}, {"size", 60}});
  };
  const std::vector<Row> rows = {
      {"Levels on Red, Red deleted with the Layers trash, OK",
       [&](Session& s) -> json {
         if (!s.red_document("Poster")) return nullptr;
         const json id = levels_on_red(s);
         if (id.is_null() || !s.click_widget("qv-layers-delete")) return id;
         return ok_once_lost(s, id);
       },
       [](const Outcome& o) {
         expect_lost_target(o, "The layer \u201cRed\u201d was deleted");
         ASSERT_EQ(o.documents.size(), 1u);
         EXPECT_EQ(layer_kinds(o.documents[0]), std::vector<std::string>{"Background:Pixel"});
         EXPECT_EQ(last_step(o.documents[0]), "Delete Layer") << "Levels went to the Background";
       },
       true},
      {"Levels on Red of the second document, the first one's tab clicked, OK",
       [&](Session& s) -> json {
         if (!s.red_document("Poster") || !s.red_document("Flyer")) return nullptr;
         const json id = levels_on_red(s);
         if (id.is_null() || !s.click_tab(0)) return id;
         const json j = s.inspect_until([&](const json& i) { return i["widgets"].contains(widget(id, "target")); });
         s.expect(j["widgets"].contains(widget(id, "target")), "the dialog does not say where it applies");
         // OK brings its own document to the front, where its step lands.
         return ok_until_step(s, id, "Levels");
       },
       [](const Outcome& o) {
         EXPECT_TRUE(dialog_of(o.window, o.dialog).is_null()) << "OK did not close the dialog";
         EXPECT_EQ(o.window["session"]["active"], 1) << "OK did not bring its document to the front";
         ASSERT_EQ(o.documents.size(), 2u);
         EXPECT_NE(last_step(o.documents[0]), "Levels") << "Levels went to the tab clicked";
         EXPECT_EQ(last_step(o.documents[1]), "Levels") << "Levels did not reach its own document";
       }},
      {"Levels on Red of the second document, that document closed from its tab, OK",
       [&](Session& s) -> json {
         if (!s.red_document("Poster") || !s.red_document("Flyer")) return nullptr;
         const json id = levels_on_red(s);
         if (id.is_null() || !s.click_widget("tab.close.1") || !s.click_widget("closeGuard.dontSave")) return id;
         (void)s.inspect_until([](const json& j) { return j["session"]["documents"].size() == 1; });
         return ok_once_lost(s, id);
       },
       [](const Outcome& o) {
         expect_lost_target(o, "\u201cFlyer\u201d is closed");
         ASSERT_EQ(o.documents.size(), 1u);
         EXPECT_NE(last_step(o.documents[0]), "Levels") << "Levels went to the document left";
       },
       true},
      {"Warp Text, a Brush press on its type, OK",
       [&](Session& s) -> json {
         if (!type_document(s)) return nullptr;
         const json id = s.open("type.warpText");
         if (id.is_null()) return id;
         (void)s.set(id, "style", "flag");
         (void)s.ok(call(s.c, "ui.pointer",
                         {{"tool", "Brush"},
                          {"events", json::array({{{"kind", "down"}, {"x", 60}, {"y", 70}},
                                                  {{"kind", "up"}, {"x", 60}, {"y", 70}}})}}),
                    "brush press");
         const json held = s.inspect();
         s.expect(held["dialogs"].size() == 1, "a prompt opened over Warp Text: " + held["dialogs"].dump());
         s.expect(held["status"].is_string() && held["status"].get<std::string>().find("Warp Text") != std::string::npos,
                  "the held press said nothing: " + held["status"].dump());
         return ok_until_step(s, id, "Warp Text");
       },
       [](const Outcome& o) {
         EXPECT_TRUE(o.window["dialogs"].empty()) << o.window["dialogs"];
         ASSERT_EQ(o.documents.size(), 1u);
         EXPECT_EQ(layer_kinds(o.documents[0]), (std::vector<std::string>{"Sign:Type", "Background:Pixel"}));
         EXPECT_EQ(last_step(o.documents[0]), "Warp Text") << o.window["status"];
       }},
      {"Warp Text, its type rasterized from the Layer menu, OK",
       [&](Session& s) -> json {
         if (!type_document(s)) return nullptr;
         const json id = s.open("type.warpText");
         if (id.is_null() || !s.menu("layer.rasterize.type")) return id;
         return ok_once_lost(s, id);
       },
       [](const Outcome& o) {
         expect_lost_target(o, "The layer \u201cSign\u201d was rasterized");
         ASSERT_EQ(o.documents.size(), 1u);
         EXPECT_NE(last_step(o.documents[0]), "Warp Text");
       },
       true},
  };
  run_rows(rows);
}

// A point inside the window of `lower` that no window of `upper` covers, 3 points in from a corner (in
// the window's margin, where no field or button is); after a drag of `upper`'s title when it covers all
// four corners.
std::optional<std::array<double, 2>> visible_corner(Session& s, const json& lower, const json& upper) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const json w = s.inspect()["widgets"];
    const std::string a = "dialog." + lower.dump(), b = "dialog." + upper.dump();
    if (!w.contains(a) || !w.contains(b)) return std::nullopt;
    const json& r = w[a];
    const json& u = w[b];
    const auto covered = [&](double x, double y) {
      return x >= u[0].get<double>() && x <= u[2].get<double>() && y >= u[1].get<double>() && y <= u[3].get<double>();
    };
    for (const auto& [x, y] : {std::pair{r[0].get<double>() + 3, r[1].get<double>() + 3},
                              std::pair{r[2].get<double>() - 3, r[1].get<double>() + 3},
                              std::pair{r[0].get<double>() + 3, r[3].get<double>() - 3},
                              std::pair{r[2].get<double>() - 3, r[3].get<double>() - 3}})
      if (!covered(x, y)) return std::array<double, 2>{x, y};
    const json t = s.widget_rect(b + ".title");
    if (t.is_null()) return std::nullopt;
    const double x = (t[0].get<double>() + t[2].get<double>()) / 2, y = (t[1].get<double>() + t[3].get<double>()) / 2;
    (void)call(s.c, "ui.press", {{"x", x}, {"y", y}});
    (void)call(s.c, "ui.move", {{"x", x + 200}, {"y", y + 120}});
    (void)call(s.c, "ui.release", {{"x", x + 200}, {"y", y + 120}});
    (void)test::settled(s.c);
  }
  return std::nullopt;
}

// Gaussian Blur, then Image Size over it: the ids of both.
std::optional<std::pair<json, json>> blur_under_image_size(Session& s) {
  if (!s.red_document("Poster")) return std::nullopt;
  const json blur = s.open("filter.blur.gaussianBlur");
  const json size = blur.is_null() ? json() : s.open("image.imageSize");
  if (size.is_null()) return std::nullopt;
  (void)s.set(blur, "radius", 4);
  return std::pair{blur, size};
}

TEST(WindowDialogTargets, EscapeAndReturnAnswerTheDialogClickedToTheFront) {
  const auto clicked_to_front = [](const char* key) {
    return [=](Session& s) -> json {
      const auto both = blur_under_image_size(s);
      if (!both) return nullptr;
      const auto at = visible_corner(s, both->first, both->second);
      if (!s.expect(at.has_value(), "no part of Gaussian Blur shows")) return nullptr;
      (void)call(s.c, "ui.click", {{"x", (*at)[0]}, {"y", (*at)[1]}});
      const json j = test::settled(s.c);
      s.expect(dialog_of(j, both->first)["front"] == true, "the click did not bring Gaussian Blur to the front");
      (void)s.key(key);
      // A confirmed blur's step may come from a background job.
      (void)s.inspect_until(
          [&](const json& i) {
            return dialog_of(i, both->first).is_null() &&
                   (std::string_view(key) != "Return" || last_step(i["document"]) == "Gaussian Blur");
          },
          std::chrono::seconds(10));
      return both->second;
    };
  };
  const auto blur_gone_size_open = [](const Outcome& o) {
    ASSERT_EQ(o.window["dialogs"].size(), 1u) << o.window["dialogs"];
    EXPECT_EQ(o.window["dialogs"][0]["id"], o.dialog) << "Image Size, behind, was answered";
    ASSERT_EQ(o.documents.size(), 1u);
    EXPECT_EQ(o.documents[0]["width"], 200) << "Image Size ran";
  };
  const std::vector<Row> rows = {
      {"Escape", clicked_to_front("Escape"),
       [&](const Outcome& o) {
         blur_gone_size_open(o);
         EXPECT_NE(last_step(o.documents[0]), "Gaussian Blur") << "Escape confirmed";
       }},
      {"Return", clicked_to_front("Return"),
       [&](const Outcome& o) {
         blur_gone_size_open(o);
         EXPECT_EQ(last_step(o.documents[0]), "Gaussian Blur") << "Return did not confirm Gaussian Blur";
       }},
  };
  run_rows(rows);
}

// On a red document, the dialog `command` opens with `field` set to `value`, its OK clicked, and the name
// `path` gives typed over the one its browser suggests and confirmed with Return: the dialog, once its error
// line shows.
std::function<json(Session&)> refused_in_browser(std::string command, std::string field, json value,
                                                 std::function<fs::path(const Session&)> path) {
  return [=](Session& s) -> json {
    if (!s.red_document("Poster")) return nullptr;
    const json id = s.open(command);
    if (id.is_null() || !s.set(id, field, value) || !s.click_widget(widget(id, "ok"))) return id;
    const json browser = s.inspect_until([](const json& j) { return !j["fileDialog"].is_null(); });
    if (!s.expect(!browser["fileDialog"].is_null(), "no browser")) return id;
    (void)test::settled(s.c);
    (void)s.key("a", {{"ctrl", true}});
    (void)call(s.c, "ui.type", {{"text", path(s).string()}});
    (void)s.key("Return");
    (void)s.inspect_until([](const json& j) { return j["fileDialog"].is_null(); });
    (void)s.inspect_until([&](const json& j) { return j["widgets"].contains(widget(id, "error")); });
    return id;
  };
}

// The browser closed, and the dialog `title` still open with `field` at `value` and the refusal, holding
// `reason`, in its error line.
std::function<void(const Outcome&)> kept_with_reason(std::string title, std::string field, json value,
                                                     std::string reason) {
  return [=](const Outcome& o) {
    EXPECT_TRUE(o.window["fileDialog"].is_null());
    const json d = dialog_of(o.window, o.dialog);
    ASSERT_FALSE(d.is_null()) << "the refused name closed " << title << "; status " << o.window["status"];
    EXPECT_EQ(d["fields"][field], value) << "its settings were lost";
    ASSERT_TRUE(d["fields"]["__error"].is_string()) << d["fields"];
    EXPECT_NE(d["fields"]["__error"].get<std::string>().find(reason), std::string::npos) << d["fields"]["__error"];
    EXPECT_TRUE(o.window["widgets"].contains(widget(o.dialog, "error"))) << "the reason is not in the dialog";
  };
}

TEST(WindowDialogTargets, EachCloseAllQuestionStartsOnSaveAndARefusedWebNameKeepsSaveForWeb) {
  const std::vector<Row> rows = {
      {"Close All over two changed documents: Tab, Space, then the next question",
       [](Session& s) -> json {
         if (!s.red_document("Poster") || !s.red_document("Flyer") || !s.menu("file.closeAll")) return nullptr;
         (void)s.inspect_until([](const json& j) { return j["widgets"].contains("closeGuard.save"); });
         (void)test::settled(s.c);
         (void)s.key("Tab");
         const json asked = s.inspect();
         s.expect(asked["closePrompt"]["focus"] == "dontSave", "Tab went to " + asked["closePrompt"].dump());
         (void)s.key("Space");
         (void)s.inspect_until([](const json& j) {
           return j["closePrompt"].is_object() && j["closePrompt"]["documents"].size() == 1;
         });
         return nullptr;
       },
       [](const Outcome& o) {
         ASSERT_TRUE(o.window["closePrompt"].is_object()) << "Space answered more than one question";
         EXPECT_EQ(o.window["closePrompt"]["documents"].size(), 1u) << o.window["closePrompt"];
         EXPECT_EQ(o.window["closePrompt"]["focus"], "save") << "the next question kept the ring on Don't Save";
         EXPECT_EQ(o.documents.size(), 2u) << "Close All runs once every document is answered";
       }},
      // Beneath the write root, where the port lets its client write: the name alone is refused.
      {"Save for Web, quality 33, a .bmp name typed in its browser",
       refused_in_browser("file.export.saveForWebLegacy", "quality", 33,
                          [](const Session& s) { return s.files / "poster.bmp"; }),
       kept_with_reason("Save for Web", "quality", 33, "not a web format")},
  };
  run_rows(rows);
}

// The samples of an open dialog's fields, or null.
json points_of(const json& window, const json& dialog) { return dialog_of(window, dialog)["fields"]["points"]; }

// Color Range samples the canvas of the document it was opened on: with another document's tab shown, a
// press there is held, the status line saying where the dialog works, and neither document changes; back
// on its own tab the press samples the pixel pressed, and the Brush under the dialog paints nothing. A
// click on its preview is clamped to its own document, not to the one shown. Before, a press on the canvas
// went to the Brush of whichever document was shown, and the preview's sample was clamped to the size of
// the document shown.
TEST(WindowDialogTargets, ColorRangeSamplesItsOwnDocumentWhicheverTabIsShown) {
  const std::vector<Row> rows = {
      {"Color Range on Flyer, the Brush pressed on Poster's canvas, then on Flyer's",
       [](Session& s) -> json {
         if (!s.red_document("Poster") || !s.red_document("Flyer")) return nullptr;
         (void)s.ok(call(s.c, "ui.set", {{"tool", "Brush"}}), "the Brush");
         const json id = s.open("select.colorRange");
         if (id.is_null() || !s.click_tab(0)) return id;
         auto at = s.canvas_beside(id);
         if (!at) return id;
         (void)s.ok(call(s.c, "ui.click", {{"x", (*at)[0]}, {"y", (*at)[1]}}), "press on Poster's canvas");
         const auto says = [](const json& j) {
           return j["status"].is_string() && j["status"].get<std::string>().find(
                                                 "\u201cColor Range\u201d works on \u201cFlyer\u201d") != std::string::npos;
         };
         const json held = s.inspect_until(says);
         s.expect(says(held), "the held press said nothing: " + held["status"].dump());
         s.expect(points_of(held, id).empty(), "Poster's pixel was sampled: " + points_of(held, id).dump());
         if (!s.click_tab(1) || !(at = s.canvas_beside(id))) return id;
         (void)s.ok(call(s.c, "ui.click", {{"x", (*at)[0]}, {"y", (*at)[1]}}), "press on Flyer's canvas");
         const json sampled = s.inspect_until([&](const json& j) { return !points_of(j, id).empty(); });
         s.expect(points_of(sampled, id) == json::array({json::array({std::floor((*at)[2]), std::floor((*at)[3])})}),
                  "the sample is not the pixel pressed: " + points_of(sampled, id).dump() + " for " +
                      json(*at).dump());
         // OK, in the frame after the preview's picture was drawn: the selection is made on Flyer.
         (void)s.click_widget(widget(id, "ok"));
         (void)s.inspect_until([&](const json& j) { return dialog_of(j, id).is_null() && last_step(j["document"]) == "Color Range"; },
                               std::chrono::seconds(10));
         return id;
       },
       [](const Outcome& o) {
         EXPECT_TRUE(o.window["dialogs"].empty()) << o.window["dialogs"];
         ASSERT_EQ(o.documents.size(), 2u);
         for (const json& d : o.documents) EXPECT_NE(last_step(d), "Brush Tool") << "the press painted " << d["name"];
         EXPECT_EQ(last_step(o.documents[1]), "Color Range");
         EXPECT_NE(last_step(o.documents[0]), "Color Range");
         // The preview's textures outlive the frame that drew them: OK does not pull them from under it.
         for (const json& n : o.window["notices"])
           EXPECT_EQ(n["title"].get<std::string>().find("GPU error"), std::string::npos) << n;
       }},
      {"Color Range on a 400 × 300 Flyer, the 100 × 50 Poster shown, the preview's far corner clicked",
       [](Session& s) -> json {
         if (!s.run("file.new", {{"width", 100}, {"height", 50}, {"background", "white"}, {"name", "Poster"}}) ||
             !s.run("file.new", {{"width", 400}, {"height", 300}, {"background", "white"}, {"name", "Flyer"}}))
           return nullptr;
         const json id = s.open("select.colorRange");
         if (id.is_null() || !s.click_tab(0)) return id;
         // A proxy of 200 × 150 at one point a pixel, factor 2: the last cell but one of each side.
         const json image = s.widget_rect("qv-color-range-image");
         if (image.is_null()) return id;
         (void)s.ok(call(s.c, "ui.click", {{"x", image[2].get<double>() - 1.5}, {"y", image[3].get<double>() - 1.5}}),
                    "click on the preview");
         (void)s.inspect_until([&](const json& j) { return !points_of(j, id).empty(); });
         return id;
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.window["session"]["active"], 0);
         EXPECT_EQ(points_of(o.window, o.dialog), json::array({json::array({397.0, 297.0})}))
             << "the sample was clamped to the document shown";
       }},
  };
  run_rows(rows);
}

// Export As waits under its browser with its settings: a name the choice refuses leaves it open with the
// reason in its error line and its scale as set, for the document (File › Export As) and for a layer
// alone (Layer › Export As), and nothing is written. Before, the refused name closed it and its settings
// were lost.
TEST(WindowDialogTargets, ARefusedExportNameKeepsExportAsOpenWithItsSettings) {
  // Beside the write root, where the port does not let its client write.
  const auto elsewhere = [](const Session& s) { return s.files.parent_path() / "elsewhere.png"; };
  const auto kept = kept_with_reason("Export As", "scale", 50, "outside the automation write root");
  const std::vector<Row> rows = {
      {"File › Export As at 50 %, a name beside the write root",
       refused_in_browser("file.export.exportAs", "scale", 50, elsewhere), kept},
      {"Layer › Export As at 50 %, a name beside the write root",
       refused_in_browser("layer.exportAs", "scale", 50, elsewhere), kept},
  };
  run_rows(rows);
}

// The same with real clicks and keys on an Xvfb screen, the window resting after every frame so the
// click and the key that follows it at once come in one poll: Escape still goes to the dialog the click
// brought to the front. Before, it cancelled Image Size, opened last.
TEST(WindowDialogTargets, AClickAndEscapeInOneSlowFrameCancelTheDialogClicked) {
  const std::optional<fs::path> xvfb = test::find_program("Xvfb"), xdotool = test::find_program("xdotool");
  if (!xvfb || !xdotool) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  test::XvfbServer server(*xvfb, 1280, 800);
  if (!server.display()) GTEST_SKIP() << "no Xvfb display: " << server.error();
  test::TempDir dir;
  std::vector<std::string> faults;
  json blur, size, after;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        Session s{{c, {}}, {}};
        if (const auto both = blur_under_image_size(s)) {
          std::tie(blur, size) = *both;
          if (const auto at = visible_corner(s, blur, size)) {
            // Frames past the few in which keys typed after a window opened wait for its field.
            for (int i = 0; i < 4; ++i) (void)test::settled(c);
            const double scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
            const std::string xdo = "DISPLAY=" + *server.display() + " '" + xdotool->string() + "' ";
            const std::string x = std::to_string(static_cast<int>((*at)[0] * scale)),
                              y = std::to_string(static_cast<int>((*at)[1] * scale));
            s.expect(std::system((xdo + "mousemove " + x + " " + y + " click 1 key Escape").c_str()) == 0,
                     "xdotool");
            after = s.inspect_until([&](const json& j) { return j["dialogs"].size() < 2; }, std::chrono::seconds(10));
          } else {
            s.expect(false, "no part of Gaussian Blur shows");
          }
        }
        faults = std::move(s.faults);
        return false;
      },
      test::no_env(),
      [](app::WindowAppOptions& o) { o.between_frames = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }; },
      *server.display());
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(after["dialogs"].size(), 1u) << after["dialogs"];
  EXPECT_EQ(after["dialogs"][0]["id"], size) << "Escape cancelled Image Size, not the dialog clicked";
}


// A press on a dialog's title moves it only by what the pointer moves while held: the jump from where
// the pointer was to the press point (a click sent elsewhere than the pointer, or a slow frame holding a
// quick move and its press) moves nothing, and a drag moves it by the drag.
TEST(WindowDialogTargets, ADialogsTitleMovesByTheDragAloneNotByThePointersJumpToThePress) {
  struct Moved {
    std::string name;
    double dx, dy;  // the drag after the press
  };
  for (const Moved& m : {Moved{"click", 0, 0}, Moved{"drag", 60, 40}}) {
    SCOPED_TRACE(m.name);
    test::TempDir dir;
    json before, after;
    std::vector<std::string> faults;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
      Session s{{c, {}}, dir.path / "files"};
      if (!s.red_document("Poster")) return false;
      const json id = s.open("image.imageSize");
      if (id.is_null()) return false;
      (void)test::settled(c);
      const json t = s.widget_rect(widget(id, "title"));
      before = s.widget_rect("dialog." + id.dump());
      if (!s.expect(t.is_array() && before.is_array(), "no title")) return false;
      const double x = (t[0].get<double>() + t[2].get<double>()) / 2, y = (t[1].get<double>() + t[3].get<double>()) / 2;
      // The pointer rests far from the title, over the canvas's corner.
      (void)call(c, "ui.move", {{"x", 20}, {"y", 700}});
      (void)test::settled(c);
      if (m.dx == 0 && m.dy == 0) {
        (void)call(c, "ui.click", {{"x", x}, {"y", y}});
      } else {
        (void)call(c, "ui.press", {{"x", x}, {"y", y}});
        (void)call(c, "ui.move", {{"x", x + m.dx}, {"y", y + m.dy}});
        (void)call(c, "ui.release", {{"x", x + m.dx}, {"y", y + m.dy}});
      }
      (void)test::settled(c);
      after = s.widget_rect("dialog." + id.dump());
      faults = std::move(s.faults);
      return false;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    ASSERT_TRUE(before.is_array() && after.is_array()) << before << after;
    EXPECT_DOUBLE_EQ(after[0].get<double>() - before[0].get<double>(), m.dx) << before << " " << after;
    EXPECT_DOUBLE_EQ(after[1].get<double>() - before[1].get<double>(), m.dy) << before << " " << after;
  }
}
}  // namespace
}  // namespace qv::app::window_dialog_targets_test
