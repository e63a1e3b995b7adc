// The real window in Japanese, driven through the control port: a command refused by the engine with a
// message naming the layer shows in the status bar in Japanese with the layer's name as typed, while
// `ui.inspect` reports the message in English, as clients read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_messages_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowMessages, AnEngineErrorNamingALayerReadsInJapaneseWithTheNameKept) {
  // A typed name with a placeholder's braces and the message's own words.
  const std::string name = "\u00c9bauche {size} is locked";
  const std::string english = "Could not complete your request because the layer \"" + name + "\" is locked";
  const std::string japanese =
      "\u30ec\u30a4\u30e4\u30fc\u300c" + name +
      "\u300d\u304c\u30ed\u30c3\u30af\u3055\u308c\u3066\u3044\u308b\u305f\u3081\u3001\u8981\u6c42\u3092"
      "\u5b8c\u4e86\u3067\u304d\u307e\u305b\u3093\u3067\u3057\u305f";
  test::TempDir dir;
  json status;
  bool drawn_in_japanese = false, drawn_in_english = false;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new");
    s.expect(test::execute_command(c, "layer.setProps",
                                   {{"name", name}, {"locks", {{"pixels", true}}}})["ok"] == true,
             "layer.setProps");
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "ja"}});
    (void)call(c, "ui.texts", {{"record", true}});
    (void)test::settled(c);
    // Image › Adjustments › Invert by its shortcut, on a layer whose pixels are locked.
    s.expect(call(c, "ui.key", {{"key", "i"}, {"ctrl", true}})["ok"] == true, "Ctrl+I");
    const json j = s.inspect_until([&](const json& i) { return i["status"] == english; });
    status = j["status"];
    for (int frames = 0; frames < 30 && !drawn_in_japanese; ++frames) {
      (void)test::settled(c);
      const json drawn = call(c, "ui.texts")["result"]["texts"];
      for (const json& t : drawn) {
        if (t == japanese) drawn_in_japanese = true;
        if (t == english) drawn_in_english = true;
      }
    }
    (void)call(c, "ui.texts", {{"record", false}});
    (void)test::execute_command(c, "prefs.set", {{"path", "interface.language"}, {"value", "en"}});
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(status, english) << "the port reports the message in English";
  EXPECT_TRUE(drawn_in_japanese) << "the status bar draws " << japanese;
  EXPECT_FALSE(drawn_in_english);
}

}  // namespace
}  // namespace qv::app::window_messages_test
