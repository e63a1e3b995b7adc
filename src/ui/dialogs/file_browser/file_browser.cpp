#include "ui/dialogs/file_browser/file_browser.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace fs = std::filesystem;

namespace {

std::string extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return base::ascii_lower(std::string_view(name).substr(dot + 1));
}

bool less_ignoring_case(const BrowserEntry& a, const BrowserEntry& b) {
  const std::string x = base::ascii_lower(a.name), y = base::ascii_lower(b.name);
  return x != y ? x < y : a.name < b.name;
}

}  // namespace

std::vector<BrowserEntry> list_folder(const std::string& folder, std::span<const std::string> extensions) {
  std::vector<BrowserEntry> folders, files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) {
      folders.push_back({name, true});
      continue;
    }
    const std::string ext = extension_of(name);
    if (extensions.empty() || std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
      files.push_back({name, false});
  }
  std::sort(folders.begin(), folders.end(), less_ignoring_case);
  std::sort(files.begin(), files.end(), less_ignoring_case);
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

FileBrowser open_file_browser(FileBrowser::Mode mode, std::vector<FileFilter> filters, std::string folder,
                              std::string name) {
  FileBrowser b;
  b.mode = mode;
  b.filters = std::move(filters);
  if (folder.empty()) {
    const char* home = std::getenv("HOME");
    folder = home && *home ? home : "/";
  }
  b.folder = std::move(folder);
  b.name = std::move(name);
  b.visible = true;
  return b;
}

std::string browser_target(const FileBrowser& b, const std::string& name) {
  std::string target = (fs::path(b.folder) / name).string();
  if (b.mode == FileBrowser::Mode::Save && extension_of(name).empty() && b.filter < b.filters.size() &&
      !b.filters[b.filter].extensions.empty())
    target += "." + b.filters[b.filter].extensions.front();
  return target;
}

void draw_file_browser(FileBrowser& b) {
  if (!b.visible) return;
  const std::string title = std::string(i18n::tr(b.mode == FileBrowser::Mode::Open ? "Open" : "Save")) + "###fileBrowser";
  if (!ImGui::IsPopupOpen("###fileBrowser")) ImGui::OpenPopup(title.c_str());
  ImGui::SetNextWindowSize(ImVec2(640, 440), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) return;
  {
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    note_widget_rect("qv-window.fileBrowser", RectF{at.x, at.y, at.x + size.x, at.y + size.y});
  }
  auto finish = [&](std::optional<std::string> path) {
    b.chosen = std::move(path);
    b.cancelled = !b.chosen;
    b.visible = false;
    ImGui::CloseCurrentPopup();
  };
  ImGui::TextUnformatted(b.folder.c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton((std::string(i18n::tr("Up")) + "###up").c_str())) b.folder = fs::path(b.folder).parent_path().string();
  static const std::vector<std::string> kAll;
  const auto& exts = b.filter < b.filters.size() ? b.filters[b.filter].extensions : kAll;
  const std::vector<BrowserEntry> entries = list_folder(b.folder, exts);
  if (ImGui::BeginChild("##entries", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() * 2), true)) {
    for (const BrowserEntry& e : entries) {
      const std::string label = (e.folder ? e.name + "/" : e.name) + "##" + e.name;
      if (ImGui::Selectable(label.c_str(), !e.folder && e.name == b.name, ImGuiSelectableFlags_AllowDoubleClick)) {
        if (e.folder) {
          if (ImGui::IsMouseDoubleClicked(0)) b.folder = (fs::path(b.folder) / e.name).string();
        } else {
          b.name = e.name;
          if (ImGui::IsMouseDoubleClicked(0)) finish(browser_target(b, b.name));
        }
      }
    }
  }
  ImGui::EndChild();
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s", b.name.c_str());
  ImGui::SetNextItemWidth(320);
  if (ImGui::InputText("##name", buf, sizeof buf)) b.name = buf;
  note_last_item_rect("qv-file-browser-name");
  ImGui::SameLine();
  if (!b.filters.empty()) {
    std::vector<ValueChoice> filters;
    filters.reserve(b.filters.size());
    for (size_t i = 0; i < b.filters.size(); ++i) filters.emplace_back(static_cast<int64_t>(i), b.filters[i].name);
    int64_t filter = static_cast<int64_t>(b.filter);
    if (choice_combo_value("filter", filter, filters, 160)) b.filter = static_cast<size_t>(filter);
  }
  const bool confirmed =
      ImGui::Button((std::string(i18n::tr(b.mode == FileBrowser::Mode::Open ? "Open" : "Save")) + "###confirm").c_str());
  note_last_item_rect("qv-file-browser-confirm");
  if (confirmed && !b.name.empty()) finish(browser_target(b, b.name));
  ImGui::SameLine();
  if (ImGui::Button((std::string(i18n::tr("Cancel")) + "###cancel").c_str()) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) finish(std::nullopt);
  ImGui::EndPopup();
}

}  // namespace qv::ui
