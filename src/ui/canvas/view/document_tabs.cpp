/*
 * Draws a row of tabs, one for each open document followed by one for each file still opening, and
 * reports clicks without acting on them. Each frame the strip rebuilds its tab records, measures
 * their texts, lets the fitting step split them into shown and hidden ones, draws the shown ones
 * from left to right and puts the rest in a popup menu. Clicks on a tab, its cross or a menu entry
 * end up in the caller's outcome record. The tab records and the fit result are reused between
 * frames, so they must be refilled before they are read.
 */
#include "ui/canvas/view/document_tabs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

constexpr float kTabHeight = 26, kGap = 4, kMenuButton = 24;
constexpr float kTitleSize = 12.5f, kSubtitleSize = 10.5f;

// One tab as the row draws it: a document's (`document` set) or an open's (`job`).
struct Tab {
  std::string title, subtitle;
  // The slot index in the engine, which can differ from the tab's position in the row because
  // slots without a document get no tab.
  std::optional<size_t> document;
  uint64_t job = 0;
  float progress = 0;
  bool current = false;
  float title_width = 0, subtitle_width = 0;
  // Valid only once both text widths are measured. The 44 is 10 before the title, 6 between the
  // texts, 8 after the subtitle, 16 for the cross and 4 at the right edge; it must change together
  // with the offsets in draw_tab.
  float width() const { return title_width + subtitle_width + 44; }
};

// The names a tab goes by: the toolkit salt of the tab and of its cross, and their marks in the
// widget rects.
struct TabNames {
  std::string tab_salt, cross_salt, tab_rect, cross_rect;
};

// Documents are named by slot index and opens by job id, so the differing prefixes keep document 3
// ("tab-3") apart from job 3 ("tabjob-3").
TabNames names_of(const Tab& t) {
  const std::string prefix(kDocumentTabRectPrefix);
  if (t.document) {
    const std::string i = std::to_string(*t.document);
    return {"tab-" + i, "tabx-" + i, prefix + i, prefix + "x-" + i};
  }
  const std::string j = std::to_string(t.job);
  return {"tabjob-" + j, "tabjobx-" + j, prefix + "job-" + j, prefix + "jobx-" + j};
}

struct TabClicks {
  bool tab = false, cross = false;
};

TabClicks draw_tab(AppState& state, const Tab& t, ImVec2 at, const ThemePalette& p) {
  TabClicks out;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  const TabNames names = names_of(t);
  const ImRect box(at, ImVec2(at.x + t.width(), at.y + kTabHeight));
  const ImGuiID id = window->GetID(names.tab_salt.c_str());
  if (!ImGui::ItemAdd(box, id)) return out;
  bool hovered = false, held = false;
  // The cross lies over the tab: while the pointer is on it the tab takes no click.
  out.tab = overlapped_item_button(RectF{box.Min.x, box.Min.y, box.Max.x, box.Max.y}, id, hovered, held);
  // Must be asked before the cross is added, since it refers to the last item. The flag keeps the
  // tab highlighted while the pointer is on its cross.
  const bool under_pointer = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
  mark_widget_rect(state, names.tab_rect, CanvasRect{box.Min.x, box.Min.y, box.Max.x, box.Max.y});

  const float radius = corner_radius_byte(p.corner_radius);
  if (t.current) {
    dl->AddRectFilled(box.Min, box.Max, toolkit_colour(p.panel), radius);
    dl->AddRect(box.Min, box.Max, toolkit_colour(p.separator), radius, 0, 1.0f);  // drawn inside the edge
  } else if (under_pointer) {
    dl->AddRectFilled(box.Min, box.Max, toolkit_colour(scale_color(p.control_fill, 0.5f)), radius);
  }
  const float mid = (box.Min.y + box.Max.y) / 2;
  dl->AddText(interface_font(InterfaceFont::Medium), kTitleSize, ImVec2(box.Min.x + 10, mid - kTitleSize / 2),
              toolkit_colour(t.current ? p.text : p.text_secondary), t.title.c_str());
  dl->AddText(interface_font(InterfaceFont::Proportional), kSubtitleSize,
              ImVec2(box.Min.x + 16 + t.title_width, mid - kSubtitleSize / 2), toolkit_colour(p.text_faint),
              t.subtitle.c_str());
  if (!t.document) {
    const ImVec2 track0(box.Min.x + 4, box.Max.y - 3), track1(box.Max.x - 4, box.Max.y - 1);
    dl->AddRectFilled(track0, track1, toolkit_colour(p.border), 1);
    // The text says what the job reports; the bar never runs past its track.
    const float fraction = std::isfinite(t.progress) ? std::clamp(t.progress, 0.0f, 1.0f) : 0.0f;
    // With a tab 200 wide the track is 192, so a progress of 0.25 fills 48; a progress of 1.3
    // fills all 192 while the subtitle reads 130%.
    const float bar = (track1.x - track0.x) * fraction;
    if (bar > 0) dl->AddRectFilled(track0, ImVec2(track0.x + bar, track1.y), toolkit_colour(p.accent), 1);
  }

  const ImVec2 centre(box.Max.x - 12, mid);
  const ImRect cross(ImVec2(centre.x - 8, centre.y - 8), ImVec2(centre.x + 8, centre.y + 8));
  const ImGuiID cross_id = window->GetID(names.cross_salt.c_str());
  // A clipped cross still lets the tab's own click through, as that is already in the result.
  if (!ImGui::ItemAdd(cross, cross_id)) return out;
  bool cross_hovered = false, cross_held = false;
  out.cross = ImGui::ButtonBehavior(cross, cross_id, &cross_hovered, &cross_held);
  mark_widget_rect(state, names.cross_rect, CanvasRect{cross.Min.x, cross.Min.y, cross.Max.x, cross.Max.y});
  if (cross_hovered) dl->AddRectFilled(cross.Min, cross.Max, toolkit_colour(p.control_fill), 4);
  paint_icon("x", centre.x - 5.5f, centre.y - 5.5f, 11, cross_hovered ? p.text : p.text_faint);
  if (cross_hovered && !t.document) ImGui::SetTooltip("%s", std::string(i18n::tr("Cancel opening")).c_str());
  return out;
}

// What choosing a tab asks for: its document activated, or its open selected.
void choose(const Tab& t, TabStripOutcome& requests) {
  if (t.document)
    requests.activate = *t.document;
  else
    requests.show_job = t.job;
}

}  // namespace

DocumentTabFit fit_document_tabs(std::span<const float> widths, std::optional<size_t> keep, float available,
                                 float gap, float button) {
  DocumentTabFit fit;
  fit_document_tabs(widths, keep, available, gap, button, fit);
  return fit;
}

// Tabs are taken from the left after the kept one has claimed its room. With widths 100, 80, 120,
// 40, keep 2, available 300, gap 4 and button 24, the total of 352 is too wide and 272 remains
// beside the button: tab 2 uses 120, tab 0 brings it to 224, and tab 1 would need 308. Shown are 0
// and 2, hidden 1 and 3.
void fit_document_tabs(std::span<const float> widths, std::optional<size_t> keep, float available, float gap,
                       float button, DocumentTabFit& fit) {
  fit.shown.clear();
  fit.hidden.clear();
  const size_t n = widths.size();
  float total = 0;
  for (size_t i = 0; i < n; ++i) total += widths[i] + (i > 0 ? gap : 0.0f);
  if (total <= available) {
    for (size_t i = 0; i < n; ++i) fit.shown.push_back(i);
    return;
  }
  const float space = available - gap - button;
  thread_local std::vector<bool> taken;
  taken.assign(n, false);
  float used = 0;
  bool any = false;
  // The kept tab is taken without a width check, so it shows even when it alone exceeds the space.
  if (keep && *keep < n) {
    taken[*keep] = true;
    used = widths[*keep];
    any = true;
  }
  for (size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    const float need = used + (any ? gap : 0.0f) + widths[i];
    // Stops at the first tab that does not fit instead of trying narrower ones further on, so
    // apart from the kept tab the shown ones are an unbroken run from the left.
    if (need > space) break;
    taken[i] = true;
    used = need;
    any = true;
  }
  // Walking by index keeps both lists in row order, so the kept tab is not moved to the front.
  for (size_t i = 0; i < n; ++i) (taken[i] ? fit.shown : fit.hidden).push_back(i);
}

void document_tab_strip(AppState& state, std::optional<size_t> active, std::optional<uint64_t> selected_job,
                        std::span<const OpeningEntry> opening, const ThemePalette& palette,
                        TabStripOutcome& requests) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  // Kept from frame to frame, so that a steady strip makes no lists.
  thread_local std::vector<Tab> tabs;
  thread_local std::vector<float> widths;
  thread_local DocumentTabFit fit;
  tabs.clear();
  widths.clear();
  std::optional<size_t> current;
  const auto& slots = state.engine.slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].document) continue;
    DocumentTabText text = document_tab_text(slots[i]);
    Tab& t = tabs.emplace_back();
    t.title = std::move(text.title);
    t.subtitle = std::move(text.subtitle);
    t.document = i;
    // A selected open takes the highlight from the documents, even from the active one.
    t.current = !selected_job && active == i;
  }
  for (const OpeningEntry& e : opening) {
    Tab& t = tabs.emplace_back();
    t.title = e.name;
    t.subtitle = opening_tab_percent(e.progress);
    t.job = e.job;
    t.progress = e.progress;
    t.current = selected_job == e.job;
  }
  for (size_t k = 0; k < tabs.size(); ++k) {
    Tab& t = tabs[k];
    t.title_width = sized_text_width(InterfaceFont::Medium, kTitleSize, t.title);
    t.subtitle_width = sized_text_width(InterfaceFont::Proportional, kSubtitleSize, t.subtitle);
    widths.push_back(t.width());
    // A position in the row, not a slot index, because the fit works on positions in the widths
    // list.
    if (t.current) current = k;
  }

  const ImVec2 origin = window->DC.CursorPos;
  fit_document_tabs(widths, current, ImGui::GetContentRegionAvail().x, kGap, kMenuButton, fit);
  float x = origin.x, right = origin.x;
  for (const size_t k : fit.shown) {
    const TabClicks clicks = draw_tab(state, tabs[k], ImVec2(x, origin.y), palette);
    // The cross goes first, so one tab never asks to be both closed and chosen in a frame.
    if (clicks.cross) {
      if (tabs[k].document)
        requests.close = *tabs[k].document;
      else
        requests.cancel_job = tabs[k].job;
    } else if (clicks.tab) {
      choose(tabs[k], requests);
    }
    right = x + tabs[k].width();
    x = right + kGap;
  }
  if (!fit.hidden.empty()) {
    constexpr const char* kMenu = "##qv-doctabs-more";
    // The position already includes the gap after the last shown tab, matching the gap and button
    // width the fit set aside.
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y + (kTabHeight - kMenuButton) / 2));
    const Response more =
        icon_toggle_button("chevron-down", kMenuButton, ImGui::IsPopupOpen(kMenu), "More documents");
    thread_local std::string more_id;
    mark_widget_rect(state, join_id(more_id, {kDocumentTabRectPrefix, "more"}),
                     CanvasRect{more.rect.x0, more.rect.y0, more.rect.x1, more.rect.y1});
    right = x + kMenuButton;
    if (place_anchored_popup(more, kMenu)) {
      for (const size_t k : fit.hidden) {
        const Tab& t = tabs[k];
        // ImGui takes the id from the part after "###", so an entry keeps its identity while its
        // percentage changes, and equal titles stay distinct.
        const std::string label = t.title + "  " + t.subtitle + "###" + names_of(t).tab_salt;
        if (menu_selectable(label.c_str(), false)) choose(t, requests);
      }
      end_anchored_popup();
    }
  }
  // The tabs were placed by hand, so the cursor returns to the start and the whole row is reported
  // as one item; otherwise the layout would not reserve the row's full extent for what follows.
  ImGui::SetCursorScreenPos(origin);
  ImGui::ItemSize(ImRect(origin, ImVec2(right, origin.y + kTabHeight)));
}

}  // namespace qv::ui
