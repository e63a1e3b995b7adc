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

void note_recorded_text(const ImDrawList* list, std::string_view text) {
  DrawnTextRecord& r = drawn_text_record();
  if (!r.on || text.empty()) return;
  r.frame.emplace_back(list, std::string(text));
}

}  // namespace qv::ui
