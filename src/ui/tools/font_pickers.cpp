#include "ui/tools/font_pickers.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "i18n/i18n.hpp"
#include "text/font_collection.hpp"
#include "text/font_names.hpp"
#include "ui/toolkit/font_warmup.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

struct FamilyListCache {
  std::mutex mutex;
  bool built = false;
  uint64_t generation = 0;
  std::vector<std::string> names;
  std::vector<std::string> lowered;  // names[i] in lower case, made with the list for the search
};

FamilyListCache& family_cache() {
  static FamilyListCache cache;
  return cache;
}

// The search texts of open family popups, by popup id: kept between the frames of one opening.
std::unordered_map<uint64_t, std::string>& search_texts() {
  static std::unordered_map<uint64_t, std::string> texts;
  return texts;
}

}  // namespace

const std::vector<std::string>& font_family_list() {
  FamilyListCache& cache = family_cache();
  const FontWarmupState& warmup = font_warmup_state();
  std::lock_guard guard(cache.mutex);
  // The collection is being built on the warm-up thread: asking for it now would wait for the build.
  if (warmup.running()) return cache.names;
  const uint64_t generation = warmup.generation.load();
  if (!cache.built || cache.generation != generation) {
    text::FontsLock fonts = text::global_fonts();
    cache.names = text::list_font_families(fonts.fonts());
    cache.lowered.clear();
    cache.lowered.reserve(cache.names.size());
    for (const std::string& name : cache.names) cache.lowered.push_back(text::unicode_lower(name));
    cache.generation = generation;
    cache.built = true;
  }
  return cache.names;
}

const std::vector<std::string>& font_family_list_lowered() {
  (void)font_family_list();
  FamilyListCache& cache = family_cache();
  std::lock_guard guard(cache.mutex);
  return cache.lowered;
}

std::string font_style_name(float weight, bool italic) {
  const char* base = weight <= 150   ? "Thin"
                     : weight <= 250 ? "ExtraLight"
                     : weight <= 350 ? "Light"
                     : weight <= 450 ? "Regular"
                     : weight <= 550 ? "Medium"
                     : weight <= 650 ? "SemiBold"
                     : weight <= 750 ? "Bold"
                     : weight <= 850 ? "ExtraBold"
                                     : "Black";
  if (!italic) return base;
  if (std::string_view(base) == "Regular") return "Italic";
  return std::string(base) + " Italic";
}

std::vector<std::string> font_style_names(std::string_view family) {
  std::vector<text::FontFaceInfo> faces;
  if (!font_warmup_state().running()) {
    text::FontsLock fonts = text::global_fonts();
    faces = text::font_faces_of_family(fonts.fonts(), family);
  }
  struct Named {
    float weight;
    bool italic;
    std::string name;
  };
  std::vector<Named> named;
  named.reserve(faces.size());
  for (const text::FontFaceInfo& f : faces) named.push_back({f.weight, f.italic, font_style_name(f.weight, f.italic)});
  std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
    return std::tie(a.weight, a.italic, a.name) < std::tie(b.weight, b.italic, b.name);
  });
  std::vector<std::string> names;
  for (Named& n : named)
    if (std::find(names.begin(), names.end(), n.name) == names.end()) names.push_back(std::move(n.name));
  if (names.empty()) names.emplace_back(i18n::tr("Regular"));
  return names;
}

const std::vector<TextChoice>& font_style_choices(std::string_view family) {
  struct Cached {
    bool built = false;
    bool partial = false;  // made while the warm-up ran: the family's faces were not asked yet
    uint64_t generation = 0;
    std::string family;
    std::vector<TextChoice> choices;
  };
  thread_local Cached cached;
  const FontWarmupState& warmup = font_warmup_state();
  const uint64_t generation = warmup.generation.load();
  if (cached.built && cached.family == family && cached.generation == generation && !(cached.partial && !warmup.running()))
    return cached.choices;
  cached.partial = warmup.running();
  cached.choices.clear();
  for (std::string& name : font_style_names(family)) cached.choices.emplace_back(name, name);
  cached.family.assign(family);
  cached.generation = generation;
  cached.built = true;
  return cached.choices;
}

bool font_family_search_rows(std::string& search, const std::vector<std::string>& names,
                             const std::vector<std::string>& lowered, std::string& family, bool& changed) {
  ImGui::SetNextItemWidth(200);
  ImGui::InputTextWithHint("##font-search", std::string(i18n::tr("Search fonts")).c_str(), &search);
  note_last_item_rect("qv-font-search");
  // Typing goes into the field as soon as the list opens.
  if (!ImGui::IsItemActive() && search.empty()) ImGui::SetKeyboardFocusHere(-1);
  const std::string needle = text::unicode_lower(search);
  // A keystroke filters the whole list: the lower-case names come with it, and the row strings reuse
  // their buffers, so a frame makes no string per family.
  const bool searchable = lowered.size() == names.size();
  bool picked = false;
  thread_local std::string label, rect_name;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!needle.empty() &&
        (searchable ? lowered[i] : text::unicode_lower(name)).find(needle) == std::string::npos)
      continue;
    label.assign(name).append("##family-").append(std::to_string(i));
    if (ImGui::Selectable(label.c_str(), name == family)) {
      family = name;
      changed = true;
      picked = true;
    }
    rect_name.assign("qv-font-family.").append(std::to_string(i));
    note_last_item_rect(rect_name);
  }
  return picked;
}

void font_family_search_list(uint64_t popup_id, std::string& family, bool& changed) {
  std::string& search = search_texts()[popup_id];
  const std::vector<std::string>& names = font_family_list();
  // The next opening starts with an empty search.
  if (font_family_search_rows(search, names, font_family_list_lowered(), family, changed))
    search_texts().erase(popup_id);
}

bool font_family_combo(std::string_view salt, std::string& family, float width) {
  thread_local std::string id, preview;
  id.assign("##").append(salt);
  preview.assign(family);
  // Named from where the box goes: once it opens, the last item is the popup's.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  note_widget_rect(salt, RectF{at.x, at.y, at.x + width, at.y + ImGui::GetFrameHeight()});
  ImGui::SetNextItemWidth(width);
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(std::max(width, 240.0f), 460));
  if (!ImGui::BeginCombo(id.c_str(), preview.c_str(), ImGuiComboFlags_HeightLargest)) return false;
  const uint64_t popup_id = ImGui::GetID("font-popup");
  bool changed = false;
  font_family_search_list(popup_id, family, changed);
  if (changed) ImGui::CloseCurrentPopup();
  ImGui::EndCombo();
  return changed;
}

}  // namespace qv::ui
