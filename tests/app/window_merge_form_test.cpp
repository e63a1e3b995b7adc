// Merge to HDR Pro's form in the window on SDL's offscreen driver: three brackets a client opened from a
// folder beneath its read root that also holds a picture of another size, the form starting in that
// folder (as the client names it), "Use open documents" ticked and OK clicked merge the three open
// documents into a new one. Before, the form's Source was read as well, and the merge failed on "the
// exposures must have the same pixel dimensions".
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/control_window.hpp"
#include "support/image_files.hpp"

namespace qv::app::window_merge_form_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowMergeForm, OpenDocumentsMergeWithoutTheirFolder) {
  test::TempDir dir;
  const std::filesystem::path files = dir.path / "files" / "brackets";
  std::filesystem::create_directories(files);
  const char* shots[] = {"dark.png", "mid.png", "bright.png"};
  for (size_t i = 0; i < 3; ++i) {
    const float grey = 0.1f * float(1 << i);
    test::write_picture((files / shots[i]).string(), 120, 90, {grey, grey, grey, 1});
  }
  test::write_picture((files / "other.png").string(), 64, 48, {0.5f, 0.5f, 0.5f, 1});
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    for (const char* shot : shots) seen[shot] = call(c, "app.open", {{"path", std::string("brackets/") + shot}});
    // The window opens files as jobs: the form starts in the active document's folder once it is there.
    (void)s.inspect_until([](const json& j) { return j["session"]["documents"].size() == 3; }, std::chrono::seconds(60));
    (void)call(c, "ui.menu.invoke", {{"command", "file.automate.mergeToHdrPro"}});
    const json form = s.open_dialog();
    if (form.is_null()) return false;
    seen["form"] = form;
    seen["tick"] = call(c, "ui.dialog.set", {{"dialog", form["id"]}, {"field", "useOpenDocuments"}, {"value", true}});
    s.click_widget("dialog." + form["id"].dump() + ".ok");
    seen["merged"] = s.inspect_until(
        [](const json& j) { return j["dialogs"].empty() && j["session"]["documents"].size() == 4; },
        std::chrono::seconds(60));
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const char* shot : shots) ASSERT_EQ(seen[shot]["ok"], true) << seen[shot];
  // The files a client opens keep the names it gave them: the form starts in their folder, beneath the
  // read root, not at the root itself.
  EXPECT_EQ(seen["form"]["fields"]["paths"], "brackets") << "the form starts in the brackets' folder";
  ASSERT_EQ(seen["tick"]["ok"], true) << seen["tick"];
  const json& merged = seen["merged"];
  ASSERT_EQ(merged["session"]["documents"].size(), 4u) << merged["status"] << merged["dialogs"];
  EXPECT_EQ(merged["session"]["documents"][3]["name"], "Untitled_HDR4");
  EXPECT_EQ(merged["status"], "Merge to HDR Pro done: Untitled_HDR4");
  EXPECT_EQ(merged["statusError"], false);
}

}  // namespace
}  // namespace qv::app::window_merge_form_test
