#include "ui/tools/font_pickers.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>
#include <utility>
#include <unordered_map>

#include "doc/text_style.hpp"
#include "i18n/i18n.hpp"
#include "text/font_collection.hpp"
#include "text/font_names.hpp"
#include "text/glyph_preview.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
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

constexpr uint64_t kFontNamePreviewsId = 0x666f6e746e616d65ull;  // one set of name textures per window

// A name's texture as the toolkit draws it: white, the coverage as straight alpha.
PreviewImage white_with_coverage(const text::TextLinePreview& line) {
  PreviewImage image;
  image.width = line.width;
  image.height = line.height;
  image.rgba.assign(line.mask.size() * 4, 255);
  for (size_t i = 0; i < line.mask.size(); ++i) image.rgba[i * 4 + 3] = line.mask[i];
  return image;
}

// The oldest entry not drawn in this frame goes, when one more would pass the limit.
void make_room(FontNamePreviews& previews, uint64_t frame) {
  if (previews.entries.size() < kFontNamePreviewsKept) return;
  auto oldest = previews.entries.end();
  for (auto it = previews.entries.begin(); it != previews.entries.end(); ++it)
    if (it->second.last_used < frame &&
        (oldest == previews.entries.end() || it->second.last_used < oldest->second.last_used))
      oldest = it;
  if (oldest != previews.entries.end()) previews.entries.erase(oldest);
}

// One family row in its face: the name's texture over the row, or the plain name centred in the row
// until the texture is there.
void family_row_face(const std::string& name, const FamilyRowFaces& faces, RectF row) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  const float ppp = faces.pixels_per_point;
  const uint32_t pixels = static_cast<uint32_t>(std::clamp(std::lround(faces.row_height * ppp), 4L, 512L));
  const gpu::gl::TextureHandle image =
      faces.upload ? font_name_preview(*faces.previews, name, pixels, faces.frame, *faces.upload) : nullptr;
  if (image) {
    const float x = row.x0 + ImGui::GetStyle().FramePadding.x * 0.5f,
                y = row.y0 + (row.y1 - row.y0 - image->height() / ppp) * 0.5f;
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(image->id())), ImVec2(x, y),
                 ImVec2(x + image->width() / ppp, y + image->height() / ppp), ImVec2(0, 0), ImVec2(1, 1),
                 ink);
    return;
  }
  const float y = row.y0 + (row.y1 - row.y0 - ImGui::GetTextLineHeight()) * 0.5f;
  dl->AddText(ImVec2(row.x0 + ImGui::GetStyle().FramePadding.x * 0.5f, y), ink, name.data(),
              name.data() + name.size());
}

}  // namespace

float font_preview_row_height(std::string_view size) {
  if (size == "small") return 18;
  if (size == "medium") return 24;
  if (size == "large") return 32;
  if (size == "extraLarge") return 40;
  if (size == "huge") return 52;
  return 0;
}

gpu::gl::TextureHandle font_name_preview(FontNamePreviews& previews, std::string_view family, uint32_t pixels,
                                         uint64_t frame, const TextureUploader& upload) {
  const FontWarmupState& warmup = font_warmup_state();
  // The collection is being built on the warm-up thread: drawing a name now would wait for it.
  if (warmup.running()) return nullptr;
  pixels = std::clamp<uint32_t>(pixels, 4, 512);
  const uint64_t generation = warmup.generation.load();
  auto it = previews.entries.find(family);
  if (it != previews.entries.end() && it->second.pixels == pixels && it->second.generation == generation) {
    it->second.last_used = frame;
    return it->second.texture;
  }
  if (previews.frame != frame) {
    previews.frame = frame;
    previews.made = 0;
  }
  if (previews.made >= kFontNamePreviewsPerFrame) return nullptr;
  ++previews.made;
  PreviewImage image;
  {
    doc::CharStyle style;
    style.font_family = family;
    text::FontsLock fonts = text::global_fonts();
    auto line = text::render_text_line_preview(fonts.layout(), fonts.fonts(), style, family, pixels,
                                               kFontNamePreviewMaxWidth);
    // A face that draws nothing of its own name (no such characters, only spaces) gets no picture: its
    // row shows the name plain rather than blank.
    if (line && std::any_of(line->mask.begin(), line->mask.end(), [](uint8_t a) { return a != 0; }))
      image = white_with_coverage(*line);
  }
  thread_local std::string label;
  label.assign("font-name-").append(family);
  gpu::gl::TextureHandle texture = image.width > 0 ? upload(label, image) : nullptr;
  if (it == previews.entries.end()) {
    make_room(previews, frame);
    it = previews.entries.emplace(std::string(family), FontNamePreviews::Entry{}).first;
  }
  // A name that gave no texture is not drawn again until its height or the font list changes.
  it->second = FontNamePreviews::Entry{pixels, generation, frame, std::move(texture)};
  return it->second.texture;
}

FamilyRowFaces family_row_faces(AppState& state) {
  static const TextureUploader upload = upload_window_texture;
  FamilyRowFaces faces;
  faces.previews = &state.widget_memory.get_or_default<FontNamePreviews>(kFontNamePreviewsId);
  faces.row_height = font_preview_row_height(state.ui.menu_choice.font_preview_size);
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
  faces.pixels_per_point = std::isfinite(ppp) && ppp > 0 ? ppp : 1.0f;
  faces.frame = static_cast<uint64_t>(ImGui::GetFrameCount());
  faces.upload = &upload;
  return faces;
}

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
  for (const text::FontFaceInfo& f : faces)
    named.push_back({f.weight, f.italic, font_style_name(f.weight, f.italic)});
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
  if (cached.built && cached.family == family && cached.generation == generation &&
      !(cached.partial && !warmup.running()))
    return cached.choices;
  cached.partial = warmup.running();
  cached.choices.clear();
  for (std::string& name : font_style_names(family)) cached.choices.emplace_back(name, name);
  cached.family.assign(family);
  cached.generation = generation;
  cached.built = true;
  return cached.choices;
}

std::string_view font_picker_shown_family(std::string_view family) {
  return family.empty() ? std::string_view("Inter") : family;
}

bool font_family_search_rows(std::string& search, const std::vector<std::string>& names,
                             const std::vector<std::string>& lowered, std::string& family, bool& changed,
                             const FamilyRowFaces* faces) {
  ImGui::SetNextItemWidth(180);
  if (ImGui::InputTextWithHint("##font-search", std::string(i18n::tr("Search fonts")).c_str(), &search))
    combo_rows_changed();
  note_last_item_rect("qv-font-search");
  // Typing goes into the field as soon as the list opens. Not while a button is held or let go: a click
  // on a name takes the field's focus away, and asking it back then would take the press from the name
  // before its release, so a name clicked without a search typed would never be picked.
  if (!ImGui::IsItemActive() && search.empty() && !ImGui::IsAnyMouseDown() &&
      !ImGui::IsMouseReleased(ImGuiMouseButton_Left))
    ImGui::SetKeyboardFocusHere(-1);
  const std::string needle = text::unicode_lower(search);
  // A keystroke filters the whole list: the lower-case names come with it, and the row strings reuse
  // their buffers, so a frame makes no string per family.
  const bool searchable = lowered.size() == names.size();
  const bool in_faces = faces && faces->previews && faces->row_height > 0;
  bool picked = false;
  // Kept in a buffer of its own: a pick below changes `family`, and a steady list makes no string.
  thread_local std::string shown;
  shown.assign(font_picker_shown_family(family));
  thread_local std::string label, rect_name;
  const auto matches = [&](size_t i) {
    return needle.empty() ||
           (searchable ? lowered[i] : text::unicode_lower(names[i])).find(needle) != std::string::npos;
  };
  // The row a Return picks before any arrow: the family shown, or the first match when the search hides
  // it, lit as a palette lights its first row (typing part of a name and Return picks that family).
  bool shown_listed = false;
  for (size_t i = 0; i < names.size() && !shown_listed; ++i) shown_listed = names[i] == shown && matches(i);
  bool first = true;
  // Not in the frame the list appears: a current row then is the one a list scrolls to, and this list
  // opens at its top, where its first families are.
  const bool appearing = ImGui::IsWindowAppearing();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!matches(i)) continue;
    const bool current = !appearing && (shown_listed ? name == shown : std::exchange(first, false));
    // In faces the row draws its own name, so the selectable's label is only its id.
    label.assign(in_faces ? "##" : "").append(name).append("##family-").append(std::to_string(i));
    // Rows of the list the box opened: the keys walk them (Up, Down, Return) as any drop-down's.
    const bool clicked = in_faces ? combo_row(label.c_str(), current, 0, faces->row_height)
                                  : combo_row(label.c_str(), current);
    if (clicked) {
      family = name;
      changed = true;
      picked = true;
    }
    // Only the rows the list shows are drawn in their faces: a long list loads no font it hides. A
    // symbol face draws its name as symbols, so the plain name comes on hover.
    if (in_faces && ImGui::IsItemVisible()) {
      family_row_face(name, *faces, last_item_rect());
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", name.c_str());
    }
    rect_name.assign("qv-font-family.").append(std::to_string(i));
    note_last_item_rect(rect_name);
  }
  return picked;
}

void font_family_search_list(uint64_t popup_id, std::string& family, bool& changed,
                             const FamilyRowFaces* faces) {
  std::string& search = search_texts()[popup_id];
  // Every opening starts with an empty search, which takes what is typed: one left by an Escape would
  // hide families and keep the caret out of the field.
  if (ImGui::IsWindowAppearing()) search.clear();
  const std::vector<std::string>& names = font_family_list();
  // The next opening starts with an empty search.
  if (font_family_search_rows(search, names, font_family_list_lowered(), family, changed, faces))
    search_texts().erase(popup_id);
}

namespace {

bool family_combo(std::string_view salt, std::string& family, float width, const FamilyRowFaces* faces) {
  thread_local std::string id, preview;
  id.assign("##").append(salt);
  preview.assign(font_picker_shown_family(family));
  // Named from where the box goes: once it opens, the last item is the popup's.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  note_widget_rect(salt, RectF{at.x, at.y, at.x + width, at.y + ImGui::GetFrameHeight()});
  ImGui::SetNextItemWidth(width);
  // Names in their faces run wider than the interface font's: the list takes a fixed, wider width
  // rather than one that grows as their pictures arrive.
  const bool in_faces = faces && faces->row_height > 0;
  const float popup_width = in_faces ? std::max(width, 320.0f) : width;
  ImGui::SetNextWindowSizeConstraints(ImVec2(popup_width, 0),
                                      ImVec2(in_faces ? popup_width : std::max(width, 240.0f), 460));
  next_combo_keeps_space();  // the search field's
  if (!begin_combo(id.c_str(), preview.c_str(), ImGuiComboFlags_HeightLargest)) return false;
  const uint64_t popup_id = ImGui::GetID("font-popup");
  bool changed = false;
  font_family_search_list(popup_id, family, changed, faces);
  if (changed) ImGui::CloseCurrentPopup();
  end_combo();
  return changed;
}

}  // namespace

bool font_family_combo(std::string_view salt, std::string& family, float width) {
  return family_combo(salt, family, width, nullptr);
}

bool font_family_combo(AppState& state, std::string_view salt, std::string& family, float width) {
  const FamilyRowFaces faces = family_row_faces(state);
  return family_combo(salt, family, width, &faces);
}

}  // namespace qv::ui
