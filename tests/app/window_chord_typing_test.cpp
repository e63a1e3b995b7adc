// Ctrl+A and a name typed straight after it, as fast typists and macro tools send them, with real keys on
// an Xvfb screen (xdotool, the letters 8 ms apart): whichever frames the keys fall in, the name
// replaces the field's text. Before, the Shift of the capital that came in the chord's frame turned the
// toolkit's Ctrl+A into Ctrl+Shift+A, and the name was typed after the old one ("BannerBanner"); and
// with the chord's frame cut short, the keys the window system queued next were stamped as Ctrl-held,
// their letters dropped ("Bnner", "ner"). And in frames slower than the keys (the sanitizer build, a
// loaded machine) a frame could end between the Shift of the capital and its letter, which left that
// Shift held with Ctrl+A ("BannerFlyer").
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/wait.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_chord_typing_test {
namespace {

using nlohmann::json;
using test::call;

// The rounds in New Document's name, then (with `in_browser`) in the Save browser's and the Color
// Picker's hexadecimal field.
void chord_rounds(bool in_browser, std::chrono::milliseconds frame_pause = {}) {
  // What each field held after each round, with the name that round typed.
  std::vector<std::pair<std::string, json>> rounds;
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& keys) {
    // The chord and the name in one go, the letters 8 ms apart (a fast typist's or a macro tool's pace,
    // so that the chord and the first letters share a frame); then frames until the field shows the
    // name, or until every key has long come and gone.
    const auto round = [&](const std::string& name, const auto& shown) {
      if (!s.expect(keys.run("key --delay 0 ctrl+a type --delay 8 " + name), "xdotool")) return;
      const json j =
          s.inspect_until([&](const json& i) { return shown(i) == name; }, test::kPatience);
      rounds.emplace_back(name, shown(j));
    };
    // New Document's name, which has the caret as the dialog opens.
    if (!s.expect(call(c, "ui.menu.invoke", {{"command", "file.new"}})["ok"] == true, "File > New") ||
        s.open_dialog().is_null())
      return;
    (void)test::settled(c);
    const auto document_name = [](const json& j) {
      return j["dialogs"].size() == 1 ? j["dialogs"][0]["fields"]["name"] : json();
    };
    for (const char* name : {"Banner", "Poster", "Banner", "Flyer", "Banner"}) round(name, document_name);
    // Cancelled by its button, so that the rounds end the same way whatever the keys did.
    const json opened = s.inspect();
    if (opened["dialogs"].size() == 1)
      (void)call(c, "ui.dialog.cancel", {{"dialog", opened["dialogs"][0]["id"]}});
    (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    if (!in_browser) return;

    // The Save browser's name, on a new document.
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "new"))
      return;
    (void)test::settled(c);
    if (!s.expect(keys.run("key ctrl+shift+s"), "Ctrl+Shift+S")) return;
    if (!s.expect(!s.inspect_until([](const json& j) { return !j["fileDialog"].is_null(); },
                                   test::kPatience)["fileDialog"]
                       .is_null(),
                  "no Save browser"))
      return;
    (void)test::settled(c);
    const auto browser_name = [](const json& j) {
      return j["fileDialog"].is_object() ? j["fileDialog"]["name"] : json();
    };
    for (const char* name : {"Poster", "Banner", "Poster", "Map"}) round(name, browser_name);
    (void)keys.run("key Escape");
    (void)s.inspect_until([](const json& j) { return j["fileDialog"].is_null(); });

    // The Color Picker's hexadecimal field, six characters and always full: the typed value replaces
    // the selected one, which a full field takes only over a selection.
    if (!s.expect(call(c, "ui.dialog.open", {{"kind", "colorPicker"}})["ok"] == true, "Color Picker") ||
        !s.click_widget("picker.hex"))
      return;
    (void)test::settled(c);
    const auto hex = [](const json& j) {
      if (j["dialogs"].size() != 1 || !j["dialogs"][0]["fields"]["color"].is_string()) return json();
      return json(j["dialogs"][0]["fields"]["color"].get<std::string>().substr(1));
    };
    for (const char* value : {"1e90ff", "00ff00", "1e90ff", "abcdef", "000000"}) round(value, hex);
  }, frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(rounds.size(), in_browser ? 14u : 5u);
  for (const auto& [name, shown] : rounds) {
    EXPECT_EQ(shown, name) << "Ctrl+A did not select the field's text before " << name << " was typed";
  }
}

TEST(WindowChordTyping, CtrlAThenANameAtOnceReplacesTheNewDocumentName) {
  chord_rounds(false);
}
TEST(WindowChordTyping, CtrlAThenANameAtOnceReplacesTheSaveBrowsersNameAndThePickersHex) {
  chord_rounds(true);
}
// Frames of 30 ms and more, about four keys each: the chord, the capital's Shift and the letters fall
// together or apart as the frames end.
TEST(WindowChordTyping, CtrlAThenANameAtOnceReplacesTheNameInFramesSlowerThanTheKeys) {
  chord_rounds(false, std::chrono::milliseconds(30));
}

// Ctrl+N and the name typed straight after it, with real keys: the letters that come before the new
// dialog's name field has the caret wait for it. Before, the dialog's first frames took them, and the
// name was left as "er", "ner" or "anner".
TEST(WindowChordTyping, CtrlNThenANameAtOnceNamesTheNewDocument) {
  std::vector<json> names;
  std::vector<std::string> seen;  // what the window showed when a round's name was not the typed one
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& keys) {
    const auto document_name = [](const json& j) {
      return j["dialogs"].size() == 1 ? j["dialogs"][0]["fields"]["name"] : json();
    };
    for (int i = 0; i < 10; ++i) {
      if (!s.expect(keys.run("key --delay 0 ctrl+n type --delay 8 Banner"), "xdotool")) break;
      const json shown =
          s.inspect_until([&](const json& j) { return document_name(j) == "Banner"; }, test::kPatience);
      names.push_back(document_name(shown));
      if (names.back() != "Banner")
        seen.push_back("round " + std::to_string(i) + ": " + test::input_state_summary(shown).dump());
      const json opened = s.inspect();
      if (opened["dialogs"].size() == 1)
        (void)call(c, "ui.dialog.cancel", {{"dialog", opened["dialogs"][0]["id"]}});
      if (!s.inspect_until([](const json& j) { return j["dialogs"].empty(); }, std::chrono::seconds(60))["dialogs"]
               .empty())
        break;
      (void)test::settled(c);
    }
  });
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(names.size(), 10u);
  for (const json& name : names) EXPECT_EQ(name, "Banner") << "letters typed after Ctrl+N were lost";
  for (const std::string& one : seen) ADD_FAILURE() << one;
}

// Escape straight after a name typed at once after Ctrl+A, with real keys: one Escape cancels New
// Document, typed in or not (a window's Escape is its Cancel). Before, the Escape could come stamped as
// Ctrl-held (the stale modifiers of the chord) and was then no Escape at all: the dialog stayed open.
TEST(WindowChordTyping, EscapeRightAfterTypingClosesTheDialog) {
  std::vector<json> after_typing;  // the dialogs left after each round's one Escape
  json unedited;
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& keys) {
    const auto open = [&] {
      if (!s.expect(keys.run("key ctrl+n"), "Ctrl+N") || s.open_dialog().is_null()) return false;
      (void)test::settled(c);
      return true;
    };
    for (int i = 0; i < 4; ++i) {
      if (!open()) break;
      if (!s.expect(keys.run("key --delay 0 ctrl+a key --delay 8 shift+b a n n e r Escape"), "xdotool"))
        break;
      after_typing.push_back(s.inspect_until([](const json& j) { return j["dialogs"].empty(); },
                                             std::chrono::seconds(60))["dialogs"]);
      if (!after_typing.back().empty()) break;
    }
    if (open()) {
      (void)keys.run("key Escape");
      unedited = s.inspect_until([](const json& j) { return j["dialogs"].empty(); },
                                 std::chrono::seconds(60))["dialogs"];
    }
  });
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(after_typing.size(), 4u);
  for (const json& left : after_typing) EXPECT_EQ(left, json::array()) << "one Escape after typing left the dialog open";
  EXPECT_EQ(unedited, json::array()) << "an Escape in the unedited field left the dialog open";
}

// Requests sent in one write, as a client sends a batch without waiting between them; their replies.
std::vector<json> send_batch(test::ControlClient& c, const std::vector<std::pair<std::string, json>>& calls) {
  std::string lines;
  for (const auto& [method, params] : calls)
    lines += json{{"id", 1}, {"method", method}, {"params", params}}.dump() + "\n";
  c.send(lines);
  std::vector<json> replies;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::optional<std::string> line = c.line();
    replies.push_back(line ? json::parse(*line) : json{{"ok", false}, {"error", "no reply"}});
  }
  return replies;
}

const auto kDocumentName = [](const json& j) {
  return j["dialogs"].size() == 1 ? j["dialogs"][0]["fields"]["name"] : json();
};

// What a walk over the port left: the window ended well, the session noted no fault, and each case
// left the name it gives.
template <class Cases>
void expect_names(const WindowAppResult& r, const std::vector<std::string>& faults, const std::vector<json>& names,
                  const Cases& cases) {
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(names.size(), std::size(cases));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], cases[i].name) << cases[i].what;
}

// A client's keys and text, sent in one batch, reach New Document's name in their order and each with
// its own modifiers, as the window system's do. Before, they bypassed the cut that gives a key that
// acts a frame of its own: text sent before a chord came in the chord's frame, read as Ctrl-held and
// dropped ("Fly" before Ctrl+Left left "XFlyer").
TEST(WindowChordTyping, AClientsKeysAndTextInOneBatchReachTheNameInOrder) {
  test::TempDir dir;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, json>> calls;
    const char* name;
  } cases[] = {
      {"Ctrl+A, then a name", {{"ui.key", {{"key", "A"}, {"ctrl", true}}}, {"ui.type", {{"text", "Flyer"}}}}, "Flyer"},
      {"Ctrl+A, a name, Ctrl+Left, then a letter",
       {{"ui.key", {{"key", "A"}, {"ctrl", true}}},
        {"ui.type", {{"text", "Fly"}}},
        {"ui.key", {{"key", "ArrowLeft"}, {"ctrl", true}}},
        {"ui.type", {{"text", "X"}}}},
       "XFly"},
      {"Ctrl+A, a name, Backspace, then a letter",
       {{"ui.key", {{"key", "A"}, {"ctrl", true}}},
        {"ui.type", {{"text", "Poster"}}},
        {"ui.key", {{"key", "Backspace"}}},
        {"ui.type", {{"text", "d"}}}},
       "Posted"},
  };
  std::vector<json> names;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(call(c, "ui.menu.invoke", {{"command", "file.new"}})["ok"] == true, "File > New") ||
        s.open_dialog().is_null())
      return false;
    (void)test::settled(c);
    for (const auto& one : cases) {
      for (const json& reply : send_batch(c, one.calls)) s.expect(reply["ok"] == true, reply.dump());
      names.push_back(kDocumentName(s.inspect_until([&](const json& j) { return kDocumentName(j) == one.name; })));
      (void)test::settled(c);
    }
    faults = std::move(s.faults);
    return false;
  });
  expect_names(r, faults, names, cases);
}

// A name sent right after the request that opens New Document, in the same batch or once that
// request has been answered, is the new document's name: the client's text waits, as the window
// system's does, until the window's field has the caret. Before, the window's first frames took it
// and the name kept its default.
TEST(WindowChordTyping, AClientsTextSentRightAfterOpeningAWindowReachesItsField) {
  test::TempDir dir;
  const struct {
    const char* what;
    std::pair<std::string, json> open;
    bool same_batch;
    const char* name;
  } cases[] = {
      {"File > New, in one batch", {"ui.menu.invoke", {{"command", "file.new"}}}, true, "Banner"},
      {"Ctrl+N, in one batch", {"ui.key", {{"key", "N"}, {"ctrl", true}}}, true, "Poster"},
      {"File > New, then the name once answered", {"ui.menu.invoke", {{"command", "file.new"}}}, false, "Flyer"},
      {"Ctrl+N, then the name once answered", {"ui.key", {{"key", "N"}, {"ctrl", true}}}, false, "Map"},
  };
  std::vector<json> names;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    for (const auto& one : cases) {
      const std::pair<std::string, json> type{"ui.type", {{"text", one.name}}};
      if (one.same_batch) {
        for (const json& reply : send_batch(c, {one.open, type})) s.expect(reply["ok"] == true, reply.dump());
      } else {
        s.expect(call(c, one.open.first, one.open.second)["ok"] == true, one.what);
        s.expect(call(c, type.first, type.second)["ok"] == true, one.what);
      }
      names.push_back(kDocumentName(s.inspect_until([&](const json& j) { return kDocumentName(j) == one.name; })));
      const json opened = s.inspect();
      if (opened["dialogs"].size() == 1) (void)call(c, "ui.dialog.cancel", {{"dialog", opened["dialogs"][0]["id"]}});
      if (!s.expect(s.inspect_until([](const json& j) { return j["dialogs"].empty(); })["dialogs"].empty(),
                    "New Document stayed open"))
        break;
      (void)test::settled(c);
    }
    faults = std::move(s.faults);
    return false;
  });
  expect_names(r, faults, names, cases);
}

}  // namespace
}  // namespace qv::app::window_chord_typing_test
