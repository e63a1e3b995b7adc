#include "ui/toolkit/drawn_texts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <set>
#include <utility>

namespace qv::ui {
namespace {

// One interface thread draws; the record belongs to it.
struct DrawnTextRecord {
  bool on = false;
  std::vector<std::pair<const ImDrawList*, std::string>> frame;  // what the frame being built has drawn
  std::vector<std::string> last;                                 // the last finished frame's texts
  std::set<ImGuiContext*> hooked;  // contexts whose frame ends rotate the record
};

DrawnTextRecord& drawn_text_record() {
  static DrawnTextRecord r;
  return r;
}

// What the frames withhold from control clients; the interface thread's, as the record is.
struct Withholding {
  std::function<bool(std::string_view)> judge;
  bool scope = false;    // inside a WithheldTexts scope
  std::string shown_as;  // what the record keeps of the scope's texts
  bool for_picture = false;
  WithheldTextCount count;
};

Withholding& withholding() {
  static Withholding w;
  return w;
}

void hook_frame_ends(ImGuiContext* ctx) {
  DrawnTextRecord& r = drawn_text_record();
  if (!ctx || r.hooked.contains(ctx)) return;
  r.hooked.insert(ctx);
  ImGuiContextHook end;
  end.Type = ImGuiContextHookType_RenderPost;
  // Called inside Render, with its context current.
  end.Callback = [](ImGuiContext*, ImGuiContextHook*) {
    DrawnTextRecord& rec = drawn_text_record();
    if (!rec.on) return;
    std::set<const ImDrawList*> rendered;
    if (const ImDrawData* data = ImGui::GetDrawData())
      rendered.insert(data->CmdLists, data->CmdLists + data->CmdListsCount);
    rec.last.clear();
    for (auto& [list, text] : rec.frame)
      if (rendered.contains(list)) rec.last.push_back(std::move(text));
    rec.frame.clear();
  };
  ImGui::AddContextHook(ctx, &end);
  ImGuiContextHook gone;
  gone.Type = ImGuiContextHookType_Shutdown;
  // A window that goes takes its texts along: the next window's record starts empty.
  gone.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
    DrawnTextRecord& rec = drawn_text_record();
    rec.hooked.erase(c);
    rec.frame.clear();
    rec.last.clear();
  };
  ImGui::AddContextHook(ctx, &gone);
}

}  // namespace

// Recording asked for again keeps what it holds, but always hooks the current window: the record
// outlives a window, and a later window's frames would otherwise never reach it.
void record_drawn_texts(bool on) {
  DrawnTextRecord& r = drawn_text_record();
  if (r.on != on) {
    r.on = on;
    r.frame.clear();
    r.last.clear();
  }
  if (on) hook_frame_ends(ImGui::GetCurrentContext());
}

bool recording_drawn_texts() {
  return drawn_text_record().on;
}

const std::vector<std::string>& last_frame_texts() {
  return drawn_text_record().last;
}

bool note_recorded_text(const ImDrawList* list, std::string_view text) {
  if (text.empty()) return true;
  Withholding& w = withholding();
  const bool withheld = w.scope || (w.judge && w.judge(text));
  if (withheld) ++(w.for_picture ? w.count.left_out : w.count.shown);
  DrawnTextRecord& r = drawn_text_record();
  if (r.on) {
    if (!w.scope)
      r.frame.emplace_back(list, std::string(text));
    else if (r.frame.empty() || r.frame.back().first != list || r.frame.back().second != w.shown_as)
      r.frame.emplace_back(list, w.shown_as);  // a withheld listing reads as one entry
  }
  return !(withheld && w.for_picture);
}

void set_withheld_text_judge(std::function<bool(std::string_view)> judge) {
  withholding().judge = std::move(judge);
}

WithheldTexts::WithheldTexts(bool on, std::string_view shown_as)
    : was_on_(withholding().scope), was_shown_as_(withholding().shown_as) {
  if (!on) return;
  withholding().scope = true;
  withholding().shown_as = std::string(shown_as);
}

WithheldTexts::~WithheldTexts() {
  withholding().scope = was_on_;
  withholding().shown_as = std::move(was_shown_as_);
}

void begin_withholding_frame(bool for_client_picture) {
  Withholding& w = withholding();
  w.for_picture = for_client_picture;
  w.count = {};
}

WithheldTextCount frame_withheld_texts() {
  return withholding().count;
}

}  // namespace qv::ui
