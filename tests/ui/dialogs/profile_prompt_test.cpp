// The colour-profile question after an open: when the interface's opens raise it, what it shows for a
// report, what OK sends to the engine, and the prompt drawn in the frame loop with its choices clicked.
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "cms/builtin.hpp"
#include "edit/documents/open.hpp"
#include "support/engine_fixture.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/file_open.hpp"
#include "support/wait.hpp"

namespace qv::ui::profile_prompt_test {
namespace {

using nlohmann::json;
using prefs::ColorPolicy;

// An editor whose importer makes an RGB document tagged with the built-in named by the file's stem
// ("display-p3.png"; "untagged.png" has no profile).
std::unique_ptr<AppState> editor(ColorPolicy policy, bool ask_mismatch, bool ask_missing) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  // With background jobs off, an open finishes inside its own call, so a test can check slots and
  // dialogs on the next line without waiting for anything.
  s->background_jobs = false;
  s->engine.color_settings.policy_rgb = policy;
  s->engine.color_settings.ask_on_open_mismatch = ask_mismatch;
  s->engine.color_settings.ask_on_missing = ask_missing;
  // This importer never looks at the bytes it is given, so the tests can pass a single byte or
  // none; the name alone decides what the document carries.
  s->services.import_document = [](std::string_view name, std::span<const uint8_t>, const prefs::RawDefaults&)
      -> base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> {
    doc::Document d = engine::testing::document_with({"a"});
    // The stem ends at the first dot: "display-p3.png" asks for the built-in "display-p3". A name
    // without a dot is used whole, because substr takes npos as "to the end".
    d.icc_profile = cms::builtin_profile(name.substr(0, name.find('.')));
    return std::make_pair(std::move(d), std::vector<std::string>{});
  };
  return s;
}

// Counts just the profile prompts on the stack, so another kind of dialog raised by an open would
// not be mistaken for one.
size_t prompts(const AppState& s) {
  return size_t(std::count_if(s.dialogs.begin(), s.dialogs.end(), is_profile_prompt));
}

// The stack must not be empty, and the topmost dialog is returned without checking its kind. The
// reference points into the stack, so take it anew after anything that opens or closes a dialog.
const OpenDialog& last_prompt(const AppState& s) { return s.dialogs.back(); }

TEST(ProfilePrompt, FieldsAndMessageFromTheReport) {
  // Past-tense report actions become the choice they amount to: "converted" gives "convert" and
  // "discarded" gives "discard", while "kept", "assigned" and "untagged" all give "preserve". The
  // "missing" flag picks the wording, and a profile name that is absent or no string, such as the
  // 7 below, is shown as "?".
  struct Case {
    json report;
    const char* action;
    bool missing;
    const char* message;
  } cases[] = {
      {{{"action", "converted"}, {"embedded", "Display P3"}, {"working", "sRGB"}, {"mismatch", true}, {"ask", true}},
       "convert", false,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: Display P3\n"
       "Working: sRGB"},
      {{{"action", "discarded"}, {"embedded", "E"}, {"working", "W"}}, "discard", false,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: E\nWorking: W"},
      {{{"action", "kept"}, {"working", 7}}, "preserve", false,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: ?\nWorking: ?"},
      {{{"action", "assigned"}, {"working", "opRGB"}, {"missing", true}}, "preserve", true,
       "The document does not have an embedded colour profile. Working space: opRGB."},
      {{{"action", "untagged"}, {"missing", true}}, "preserve", true,
       "The document does not have an embedded colour profile. Working space: ?."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.dump());
    // The whole object is compared, so an extra field fails too. "action" and "applied" start out
    // equal; the later tests change "action" alone to give a different answer.
    EXPECT_EQ(profile_prompt_fields(c.report),
              (json{{"action", c.action}, {"applied", c.action}, {"missing", c.missing}, {"message", c.message}}));
  }
}

// "ask" has to be the boolean true, so the string "yes" does not count. Beside it, "mismatch" must
// be true, whereas "missing" counts even when false. A report that is an array or null gives false
// instead of throwing.
TEST(ProfilePrompt, OnlyAReportThatAsksRaisesIt) {
  const std::pair<json, bool> cases[] = {
      {{{"ask", true}, {"mismatch", true}}, true},
      {{{"ask", true}, {"missing", false}}, true},  // the key's presence counts
      {{{"ask", true}, {"mismatch", false}}, false},
      {{{"ask", false}, {"mismatch", true}}, false},
      {{{"ask", "yes"}, {"mismatch", true}}, false},
      {{{"mismatch", true}}, false},
      {json::array({true}), false},
      {json(), false},
  };
  for (const auto& [report, asks] : cases) EXPECT_EQ(edit::open_report_asks(report), asks) << report.dump();
}

// The two settings are independent: a mismatched file stays silent when only missing profiles are
// asked about, and an untagged one when only mismatches are.
TEST(ProfilePrompt, TheInterfacesOpensAskOnlyWhenTheSettingsSay) {
  struct Case {
    const char* file;
    bool ask_mismatch, ask_missing;
    size_t prompts;
  } cases[] = {
      {"display-p3.png", true, false, 1},
      {"display-p3.png", false, true, 0},
      {"srgb.png", true, true, 0},  // no mismatch: nothing to ask
      {"untagged.png", false, true, 1},
      {"untagged.png", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.ask_mismatch ? " ask-mismatch" : "") + (c.ask_missing ? " ask-missing" : ""));
    auto s = editor(ColorPolicy::Convert, c.ask_mismatch, c.ask_missing);
    ASSERT_TRUE(open_document_bytes(*s, c.file, {1}));
    ASSERT_EQ(s->engine.slots.size(), 1u);
    EXPECT_EQ(prompts(*s), c.prompts);
  }
  // The policy has acted before the question: a converted document shows "convert" as in force.
  auto s = editor(ColorPolicy::Convert, true, false);
  ASSERT_TRUE(open_path_bytes(*s, "/p/display-p3.png", {1}));
  // Profiles are compared by pointer here and below, which relies on the built-in being one shared
  // object for each name; a copy with equal bytes would fail.
  EXPECT_EQ(s->engine.slots[0].document->icc_profile.get(), cms::builtin_profile("srgb").get());
  ASSERT_EQ(prompts(*s), 1u);
  EXPECT_EQ(last_prompt(*s).fields["action"], "convert");
  EXPECT_EQ(last_prompt(*s).fields["applied"], "convert");
  EXPECT_EQ(dialog_title(last_prompt(*s)), "Embedded Profile Mismatch");

  // The control port's open takes the policy but never waits on a question.
  auto automation = editor(ColorPolicy::Off, true, true);
  ASSERT_TRUE(open_for_automation(*automation, "display-p3.png", {}));
  // The Off policy has dropped the embedded profile even though both ask settings are on and no
  // prompt was raised.
  EXPECT_FALSE(automation->engine.slots[0].document->icc_profile);
  EXPECT_EQ(prompts(*automation), 0u);
}

TEST(ProfilePrompt, ABackgroundOpenAsksWhenItsJobIsApplied) {
  auto s = editor(ColorPolicy::Off, true, false);
  // Turned back on after the fixture switched it off, so the open goes through the document opener
  // set below. That opener tags its document Display P3 whatever the file is called.
  s->background_jobs = true;
  s->services.document_opener = [](std::string_view, std::span<const uint8_t>, const engine::OpenCallbacks&)
      -> base::expected<engine::OpenedFile, engine::OpenFailure> {
    doc::Document d = engine::testing::document_with({"a"});
    d.icc_profile = cms::builtin_profile("display-p3");
    return engine::OpenedFile{std::move(d), {}};
  };
  ASSERT_TRUE(open_path_bytes(*s, "/p/photo.png", {1}));
  // The document has not been applied yet, so there is no report to ask about.
  EXPECT_EQ(prompts(*s), 0u);
  (void)test::wait_until([&] { return s->engine.jobs.running_jobs.empty() && !s->engine.jobs.pending_job; }, [&] {
    FrameRequests r;
    // Finished work is applied by the logic pass, so it has to run on each turn of the wait; the
    // condition needs both the running list and the pending job to be empty.
    logic_pass(*s, FrameInput{}, r);
  });
  // The result of the wait is dropped, so an open that never finished shows up here as a missing
  // slot.
  ASSERT_EQ(s->engine.slots.size(), 1u);
  EXPECT_FALSE(s->engine.slots[0].document->icc_profile);
  ASSERT_EQ(prompts(*s), 1u);
  EXPECT_EQ(last_prompt(*s).fields["action"], "discard");
}

TEST(ProfilePrompt, OkSendsOnlyAChangedChoiceToTheActiveDocument) {
  auto s = editor(ColorPolicy::Preserve, true, true);
  ASSERT_TRUE(open_document_bytes(*s, "display-p3.png", {1}));
  ASSERT_EQ(prompts(*s), 1u);
  // Unchanged: nothing runs, no step.
  auto same = submit_dialog(*s, last_prompt(*s).id);
  ASSERT_TRUE(same) << same.error();
  // The reply merely echoes the choice. When a command does run, as for the second document below,
  // the reply carries its report, with "assigned" instead of "assignWorking".
  EXPECT_EQ(*same, (json{{"action", "preserve"}}));
  EXPECT_TRUE(s->engine.slots[0].history.undo.empty());
  EXPECT_EQ(prompts(*s), 0u);

  // The untagged document's answer: assign the working space, one undoable step.
  ASSERT_TRUE(open_document_bytes(*s, "untagged.png", {1}));
  ASSERT_EQ(prompts(*s), 1u);
  s->dialogs.back().fields["action"] = "assignWorking";
  auto assigned = submit_dialog(*s, last_prompt(*s).id);
  ASSERT_TRUE(assigned) << assigned.error();
  EXPECT_EQ((*assigned)["action"], "assigned");
  EXPECT_EQ(s->engine.slots[1].history.current_label, "Assign Profile");
  EXPECT_EQ(s->engine.slots[1].document->icc_profile.get(), cms::builtin_profile("srgb").get());
  EXPECT_TRUE(s->engine.slots[0].history.undo.empty());
  EXPECT_TRUE(s->dialogs.empty());
}

TEST(ProfilePrompt, UsingTheEmbeddedProfileAfterAConversionBringsTheFileBack) {
  auto s = editor(ColorPolicy::Convert, true, false);
  ASSERT_TRUE(open_document_bytes(*s, "display-p3.png", {1}));
  ASSERT_EQ(last_prompt(*s).fields["applied"], "convert");
  // This differs from the "convert" in force, so OK has work to do: it must undo the conversion to
  // sRGB and restore the profile the file came with.
  s->dialogs.back().fields["action"] = "preserve";
  auto kept = submit_dialog(*s, last_prompt(*s).id);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(s->engine.slots[0].document->icc_profile.get(), cms::builtin_profile("display-p3").get());
  EXPECT_EQ(s->engine.slots[0].history.current_label, "Keep Profile");
}

TEST(ProfilePrompt, EachAnswerGoesToItsOwnDocument) {
  auto s = editor(ColorPolicy::Preserve, true, false);
  ASSERT_TRUE(open_document_bytes(*s, "display-p3.png", {1}));
  ASSERT_TRUE(open_document_bytes(*s, "display-p3.png", {1}));
  ASSERT_EQ(prompts(*s), 2u);
  ASSERT_EQ(s->engine.active_document, 1u);
  // The first file's prompt, answered while the second file is active.
  s->dialogs[0].fields["action"] = "discard";
  ASSERT_TRUE(submit_dialog(*s, s->dialogs[0].id));
  // Answering made the prompt's own document active, although the second was active before.
  EXPECT_EQ(s->engine.active_document, 0u);
  EXPECT_FALSE(s->engine.slots[0].document->icc_profile);
  EXPECT_EQ(s->engine.slots[0].history.current_label, "Discard Profile");
  EXPECT_TRUE(s->engine.slots[1].document->icc_profile);
  EXPECT_TRUE(s->engine.slots[1].history.undo.empty());

  // A prompt whose document was closed meanwhile changes nothing.
  s->dialogs[0].fields["action"] = "convert";
  // The slot is erased directly, which leaves its prompt open with no document behind it.
  s->engine.slots.erase(s->engine.slots.begin() + 1);
  s->engine.active_document = 0;
  auto gone = submit_dialog(*s, s->dialogs[0].id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "the document is no longer open");
  // The one step is the earlier discard: the failed answer did not fall through to the document
  // that is now active.
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), 1u);
}

struct Headless : testing::HeadlessFrames {
  explicit Headless(std::unique_ptr<AppState> s) : HeadlessFrames(std::move(s), 1200, 800) {}
};

TEST(ProfilePromptWindow, ChoicesAreClickedAndOkRunsTheAnswerAsAnUndoableStep) {
  Headless h(editor(ColorPolicy::Preserve, true, false));
  AppState& s = *h.state;
  ASSERT_TRUE(open_document_bytes(s, "display-p3.png", {1}));
  ASSERT_EQ(prompts(s), 1u);
  // A window that sizes itself to its contents is laid out on its first frame and shown on the next.
  h.frame();
  h.frame();
  const std::optional<ProfilePromptLayout>& drawn = h.draw.profile_prompt();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->dialog, last_prompt(s).id);
  // ImGui identifies a window by the part from "###" on, so the dialog's number keeps two prompts
  // with the same title apart.
  ImGuiWindow* window = ImGui::FindWindowByName(
      (dialog_title(last_prompt(s)) + "###profilePrompt." + std::to_string(drawn->dialog)).c_str());
  ASSERT_NE(window, nullptr);
  // ImGui also finds windows that are no longer drawn, so this check shows the prompt was part of
  // the latest frame.
  EXPECT_EQ(window->LastFrameActive, ImGui::GetFrameCount());
  ASSERT_EQ(drawn->choices.size(), 3u);
  EXPECT_EQ(drawn->choices[0].first, "preserve");
  EXPECT_EQ(drawn->choices[2].first, "discard");

  // Drawing decides nothing; a click on a choice selects it and OK sends it.
  EXPECT_EQ(last_prompt(s).fields["action"], "preserve");
  h.click(drawn->choices[2].second);
  EXPECT_EQ(last_prompt(s).fields["action"], "discard");
  // Selecting changes only the dialog's field; the document keeps its profile until OK.
  EXPECT_TRUE(s.engine.slots[0].document->icc_profile);
  h.click(h.draw.profile_prompt()->ok);
  EXPECT_EQ(prompts(s), 0u);
  EXPECT_FALSE(s.engine.slots[0].document->icc_profile);
  EXPECT_EQ(s.engine.slots[0].history.current_label, "Discard Profile");
  // The recorded layout belongs to a drawn frame, so one more frame without the prompt is run
  // before it is expected to be empty.
  h.frame();
  EXPECT_FALSE(h.draw.profile_prompt());
}

TEST(ProfilePromptWindow, CancelAndEscapeLeaveTheDocumentAsThePolicyLeftIt) {
  Headless h(editor(ColorPolicy::Convert, true, true));
  AppState& s = *h.state;
  ASSERT_TRUE(open_document_bytes(s, "display-p3.png", {1}));
  ASSERT_TRUE(open_document_bytes(s, "untagged.png", {1}));
  ASSERT_EQ(prompts(s), 2u);
  h.frame();
  h.frame();
  // The topmost prompt is the untagged document's, with its own two choices.
  ASSERT_TRUE(h.draw.profile_prompt());
  ASSERT_EQ(h.draw.profile_prompt()->choices.size(), 2u);
  EXPECT_EQ(h.draw.profile_prompt()->choices[1].first, "assignWorking");
  h.click(h.draw.profile_prompt()->choices[1].second);
  h.click(h.draw.profile_prompt()->cancel);
  ASSERT_EQ(prompts(s), 1u);
  EXPECT_FALSE(s.engine.slots[1].document->icc_profile);  // the choice was never sent
  // Escape closes the remaining one.
  h.frame({WindowKeyEvent{kKeyEscape, true, 0, false}, WindowKeyEvent{kKeyEscape, false, 0, false}});
  EXPECT_EQ(prompts(s), 0u);
  for (const engine::DocumentSlot& slot : s.engine.slots) {
    // The conversion done by the policy is part of the open, not a step the user can undo.
    EXPECT_TRUE(slot.history.undo.empty());
    EXPECT_FALSE(slot.as_opened) << "the policy's treatment stays: the file's own state is let go";
  }
  EXPECT_EQ(s.engine.slots[0].document->icc_profile.get(), cms::builtin_profile("srgb").get());
}

}  // namespace
}  // namespace qv::ui::profile_prompt_test
