// Long texts in the real window on SDL's offscreen driver. A key held on an A4 poster at 300 ppi with
// 5,000 characters of box text at 36 pt: Delete held for 300 repeats (sent in batches, each batch
// taken by one frame as the repeats of a slow frame queue up) keeps the frames coming, the document
// changing at most once per frame, never once per key, and the text afterwards is the text with
// exactly the 300 characters after the caret gone, in one undo step. Long single lines edited 200
// times stay within the history budget and a bounded resident size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../bench/support/filler_text.hpp"
#include "support/control_window.hpp"
#include "support/peak_resident.hpp"

namespace qv::app::window_type_held_key_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;

using bench::words_of;

TEST(WindowTypeHeldKey, AHeldKeyOnAPosterKeepsFramesComingAndLeavesTheRightText) {
  test::TempDir dir;
  const std::string text = words_of(5000);
  constexpr size_t kBatches = 10, kPerBatch = 30;
  std::vector<std::string> faults;
  json seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const json made =
        test::execute_command(c, "file.new", {{"width", 2480}, {"height", 3508}, {"resolution", 300}});
    if (!s.expect(made["ok"] == true, "file.new: " + made.dump())) return faults = s.faults, false;
    const json created = test::execute_command(
        c, "type.create", {{"text", text}, {"font", "Inter"}, {"size", 36}, {"box", {80, 80, 2320, 3340}}});
    if (!s.expect(created["ok"] == true, "type.create: " + created.dump())) return faults = s.faults, false;
    const json layer = created["result"]["layer"];
    s.expect(call(c, "ui.set", {{"tool", "Type"}})["ok"] == true, "tool");
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return faults = s.faults, false;
    // A press on the second line opens the edit there.
    const auto p = points->at(600, 80 + 300);
    (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}});
    const json editing = s.inspect_until([](const json& j) { return j["textEdit"].is_object(); });
    if (!s.expect(editing["textEdit"].is_object(), "no edit after the press: " + editing.dump()))
      return faults = s.faults, false;
    seen["caret"] = editing["textEdit"]["caret"];
    const size_t steps = settled(c)["document"]["history"].size();

    for (size_t b = 0; b < kBatches; ++b) {
      const json before = s.inspect();
      const json sent = call(c, "ui.key", {{"key", "Delete"}, {"repeat", kPerBatch - 1}});
      s.expect(sent["ok"] == true, "ui.key: " + sent.dump());
      const json after = s.inspect();
      const uint64_t frames = after["frame"].get<uint64_t>() - before["frame"].get<uint64_t>();
      const uint64_t edits =
          after["document"]["revision"].get<uint64_t>() - before["document"]["revision"].get<uint64_t>();
      s.expect(frames > 0, "batch " + std::to_string(b) + ": no frame came");
      s.expect(edits >= 1 && edits <= frames, "batch " + std::to_string(b) + ": " + std::to_string(edits) +
                                                  " edits in " + std::to_string(frames) + " frames");
    }
    const json held = settled(c);
    seen["after"] = held["textEdit"];
    (void)call(c, "ui.key", {{"key", "Escape"}});
    const json done = s.inspect_until([](const json& j) { return j["textEdit"].is_null(); });
    s.expect(done["textEdit"].is_null(), "Escape did not commit");
    seen["steps"] = done["document"]["history"].size() - steps;
    const json info = test::execute_command(c, "type.info", {{"layer", layer}});
    seen["text"] = info["ok"] == true ? info["result"]["text"] : json();
    faults = s.faults;
    return false;
  });
  EXPECT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(seen["caret"].is_number_unsigned()) << seen.dump();
  const size_t caret = seen["caret"].get<size_t>();
  ASSERT_GT(caret, 0u);
  ASSERT_LT(caret, text.size() - kBatches * kPerBatch);
  EXPECT_EQ(seen["after"]["caret"], caret) << "Delete leaves the caret where it is";
  EXPECT_EQ(seen["steps"], 1) << "the held key is one undo step";
  ASSERT_TRUE(seen["text"].is_string()) << seen.dump();
  std::string expected = text;
  expected.erase(caret, kBatches * kPerBatch);
  EXPECT_EQ(seen["text"].get<std::string>(), expected);
}

// The most the process may hold while the long lines are edited: a few states of their drawn pixels
// (about 640 MB each), the window and one drawing's coverage, with room for what the pool's threads
// hold at once on a loaded machine. A history that kept every edit's pixels would pass it within a
// few edits (a session like this one once reached 4.35 GB).
constexpr uint64_t kLongLinesPeakBound = uint64_t{3} << 30;
// How far the resident size may rise from the 20th edit to the 200th: the trimmed history holds the
// same few states throughout, so nothing grows with the edits.
constexpr uint64_t kLongLinesGrowthMb = 256;

// Two long single-line text layers (11,884 and 4,563 characters at 72 pt, 463,000 and 178,000
// pixels wide) on a 320 x 200 document, edited 200 times, each edit a step of its own, under a
// history budget of 512 MB: the states' drawn pixels count against the budget, so the history keeps
// only the newest state before the current one, and the resident size stays bounded however many
// edits there were.
TEST(WindowTypeLongLines, TwoHundredEditsOfLongLinesStayWithinTheHistoryBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP()
      << "the sanitizer's allocator keeps freed blocks in quarantine: the resident size says nothing";
#endif
  test::TempDir dir;
  test::reset_peak_resident();
  std::vector<std::string> faults;
  json seen = json::array();
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(call(c, "engine.execute",
                  {{"command", "prefs.set"},
                   {"params", {{"values", {{"performance.memoryUsageMb", 512}}}}}})["ok"] == true,
             "prefs.set");
    const json made = test::execute_command(c, "file.new", {{"width", 320}, {"height", 200}});
    if (!s.expect(made["ok"] == true, "file.new: " + made.dump())) return faults = s.faults, false;
    std::vector<json> layers;
    for (const size_t n : {11884, 4563}) {
      std::string line = words_of(n);
      std::replace(line.begin(), line.end(), '\n', ' ');
      const json created = test::execute_command(
          c, "type.create",
          {{"text", line}, {"font", "Inter"}, {"size", 72}, {"x", 10}, {"y", 60 + 80 * layers.size()}});
      if (!s.expect(created["ok"] == true, "type.create: " + created.dump())) return faults = s.faults, false;
      layers.push_back(created["result"]["layer"]);
    }
    for (size_t i = 0; i < 200; ++i) {
      const json edited = test::execute_command(
          c, "type.edit",
          {{"layer", layers[i % 2]}, {"replace", {{"start", 50 + i}, {"end", 50 + i}, {"text", "w"}}}});
      s.expect(edited["ok"] == true, "type.edit: " + edited.dump());
      if (i % 20 == 19) {
        const json j = settled(c);
        seen.push_back({{"edit", i + 1},
                        {"residentMb", test::resident_bytes() >> 20},
                        {"steps", j["document"]["history"].size()}});
      }
    }
    faults = s.faults;
    return false;
  });
  EXPECT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_LT(test::peak_resident_bytes(), kLongLinesPeakBound) << seen.dump();
  ASSERT_GE(seen.size(), 2u) << seen.dump();
  const json& first = seen.front();
  const json& last = seen.back();
  EXPECT_LE(last["residentMb"].get<uint64_t>(), first["residentMb"].get<uint64_t>() + kLongLinesGrowthMb)
      << seen.dump();
  EXPECT_LE(last["steps"].get<uint64_t>(), first["steps"].get<uint64_t>()) << "the history grows with the edits: "
                                                                            << seen.dump();
}

}  // namespace
}  // namespace qv::app::window_type_held_key_test
