#include "ui/dialogs/file_browser/file_browser.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "automation/reply_paths.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/file_browser/file_filters.hpp"
#include "ui/dialogs/fragments/dialog_fragments.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/state/client_paths.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace fs = std::filesystem;

namespace {

enum class ReplaceAnswer : uint8_t { None, Replace, Cancel };

// The question over the Save dialog before an existing file is written over, inside the dialog's own
// pop-up so it stacks above it and holds the keys: Escape is its Cancel, and Tab and Shift+Tab walk its
// two buttons (Cancel, Replace) with a ring on the one Space and Return press (Replace as it opens), once
// the question has been seen (the Return that confirmed the name is not its answer).
ReplaceAnswer replace_question_window(const std::string& path, std::span<const KeyEvent> keys, uint8_t& focus) {
  constexpr const char* kId = "###replacePrompt";
  if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.4f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Always);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
  if (!ImGui::BeginPopupModal(kId, nullptr, kFlags)) return ReplaceAnswer::None;
  {
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    note_widget_rect("qv-window.replacePrompt", RectF{at.x, at.y, at.x + size.x, at.y + size.y});
  }
  const bool seen = !ImGui::IsWindowAppearing();
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextWrapped("%s", replace_question(path).c_str());
  note_last_item_rect("qv-replace-prompt-question");
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextWrapped("%s", replace_detail(path).c_str());
  ImGui::Dummy(ImVec2(0, 12));
  std::optional<PromptAnswer> clicked;
  // The button Space or Return pressed: 0 Cancel, 1 Replace, -1 none. Return presses the ringed one: a
  // Return with the ring on Cancel replaces nothing.
  int keyed = -1;
  if (seen)
    if (const std::optional<uint8_t> pressed = button_row_keys(2, focus, keys, true)) keyed = *pressed;
  prompt_confirm_buttons("replaceFile", clicked, focus == 0 ? PromptAnswer::Cancelled : PromptAnswer::Confirmed);
  ReplaceAnswer answer = ReplaceAnswer::None;
  if (clicked == PromptAnswer::Confirmed || keyed == 1)
    answer = ReplaceAnswer::Replace;
  else if (clicked == PromptAnswer::Cancelled || keyed == 0 || (seen && toolkit_key_pressed(ToolkitKey::Escape)))
    answer = ReplaceAnswer::Cancel;
  if (answer != ReplaceAnswer::None) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}

// The text after the last dot of the last component, lower case; none for a name starting with its
// only dot.
std::string extension_of(std::string_view name) {
  if (const size_t sep = name.rfind('/'); sep != std::string_view::npos) name.remove_prefix(sep + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return base::ascii_lower(name.substr(dot + 1));
}

// The first extension of the chosen filter, for a Save name typed without one.
std::string save_extension(const FileBrowser& b) {
  if (b.mode != FileBrowser::Mode::Save || b.filter >= b.filters.size() ||
      b.filters[b.filter].extensions.empty())
    return {};
  return b.filters[b.filter].extensions.front();
}

// Whether the Save names a TIFF file (by the name's extension, or the chosen filter's for a name
// without one), whose compression is then the dialog's save option.
bool saves_tiff(const FileBrowser& b) {
  if (b.mode != FileBrowser::Mode::Save) return false;
  std::string ext = extension_of(b.name);
  if (ext.empty()) ext = save_extension(b);
  return ext == "tif" || ext == "tiff";
}

constexpr std::pair<codecs::TiffCompression, std::string_view> kTiffCompressionChoices[] = {
    {codecs::TiffCompression::None, "None"},
    {codecs::TiffCompression::Lzw, "LZW"},
    {codecs::TiffCompression::Deflate, "Deflate"},
    {codecs::TiffCompression::PackBits, "PackBits"},
};

// A typed name or path as the path it names: absolute as typed ("~/" for the home folder), relative from
// the browser's folder.
fs::path typed_path(const FileBrowser& b, std::string_view typed) {
  std::string text(typed);
  if (text == "~" || text.starts_with("~/"))
    if (const char* home = std::getenv("HOME"); home && *home) text = std::string(home) + text.substr(1);
  fs::path p(text);
  if (p.is_relative()) p = fs::path(b.folder) / p;
  return p.lexically_normal();
}

// The real path of `p` as far as it exists, the rest joined lexically.
fs::path real_path(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

bool at_or_beneath(const fs::path& path, const fs::path& root) {
  const auto [r, q] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end() || (std::next(r) == root.end() && r->empty());
}

bool less_ignoring_case(const BrowserEntry& a, const BrowserEntry& b) {
  const std::string x = base::ascii_lower(a.name), y = base::ascii_lower(b.name);
  return x != y ? x < y : a.name < b.name;
}

// The refusal stays in the dialog, in the language of the moment and kept to be said again in another.
void refuse_in(FileBrowser& b, i18n::Phrase why) {
  b.error = i18n::shown(why);
  b.error_said = std::move(why);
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

bool within_folders(const std::string& path, std::span<const std::string> roots) {
  if (path.empty()) return false;
  const fs::path real = real_path(fs::path(path));
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
    return !root.empty() && at_or_beneath(real, real_path(fs::path(root)));
  });
}

bool browser_may_show(const FileBrowser& b, const std::string& folder) {
  return !b.confined_to || within_folders(folder, *b.confined_to);
}

void confine_file_browser(FileBrowser& b, std::vector<std::string> roots, const std::string& start) {
  std::erase_if(roots, [](const std::string& r) { return r.empty(); });
  b.confined_to = std::move(roots);
  if (browser_may_show(b, b.folder)) return;
  b.folder = browser_may_show(b, start) ? start
             : b.confined_to->empty()   ? std::string()
                                        : b.confined_to->front();
}

std::vector<BrowserEntry> browser_entries(const FileBrowser& b) {
  // A confined browser lists nothing of a folder outside its roots.
  if (!browser_may_show(b, b.folder)) return {};
  static const std::vector<std::string> kAll;
  const auto& exts = b.filter < b.filters.size() ? b.filters[b.filter].extensions : kAll;
  std::vector<BrowserEntry> entries = list_folder(b.folder, exts);
  if (b.mode == FileBrowser::Mode::Folder) std::erase_if(entries, [](const BrowserEntry& e) { return !e.folder; });
  return entries;
}

std::string pictures_folder() {
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env && *home_env ? home_env : "/";
  const char* config_env = std::getenv("XDG_CONFIG_HOME");
  const fs::path config = config_env && *config_env ? fs::path(config_env) : fs::path(home) / ".config";
  std::ifstream dirs(config / "user-dirs.dirs");
  // Lines of the form XDG_PICTURES_DIR="$HOME/Pictures": a path from the home folder or an absolute one.
  for (std::string line; std::getline(dirs, line);) {
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    std::error_code ec;
    if (fs::path(value).is_absolute() && fs::is_directory(value, ec)) return value;
  }
  return home;
}

std::string browser_start_folder(std::span<const std::string> recent_files) {
  if (!recent_files.empty()) {
    const fs::path last = fs::path(recent_files.front()).parent_path();
    std::error_code ec;
    if (last.is_absolute() && fs::is_directory(last, ec)) return last.string();
  }
  return pictures_folder();
}

FileBrowser open_file_browser(FileBrowser::Mode mode, std::vector<FileFilter> filters, std::string folder,
                              std::string name) {
  FileBrowser b;
  b.mode = mode;
  b.filters = std::move(filters);
  if (folder.empty()) folder = pictures_folder();
  b.folder = std::move(folder);
  b.name = std::move(name);
  b.visible = true;
  return b;
}

std::string browser_target(const FileBrowser& b, const std::string& name) {
  std::string target = (fs::path(b.folder) / name).string();
  if (const std::string ext = save_extension(b); !ext.empty() && extension_of(name).empty())
    target += "." + ext;
  return target;
}

base::expected<BrowserStep, i18n::Phrase> browser_step(const FileBrowser& b, std::string_view typed) {
  // A name of blanks only, or of blanks before its extension, names no file a person could find again.
  std::string_view last = typed.substr(typed.rfind('/') + 1);  // npos + 1 is 0: the whole text
  if (const std::string ext = extension_of(last); !ext.empty()) last.remove_suffix(ext.size() + 1);
  if (typed.find_first_not_of(" \t") == std::string_view::npos ||
      (!last.empty() && last.find_first_not_of(" \t") == std::string_view::npos))
    return base::unexpected(i18n::phrase("Type a file name"));
  const fs::path p = typed_path(b, typed);
  if (!browser_may_show(b, p.string())) {
    std::string target = p.string();
    if (const std::string ext = save_extension(b); !ext.empty() && extension_of(target).empty())
      target += "." + ext;
    return BrowserStep{BrowserStep::Kind::Choose, std::move(target)};
  }
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    std::string folder = p.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return BrowserStep{BrowserStep::Kind::EnterFolder, std::move(folder)};
  }
  // "sub/" names a folder, and one that is not there.
  const fs::path folder = p.parent_path();
  if (p.filename().empty() || !fs::is_directory(folder, ec))
    return base::unexpected(
        i18n::phrase("The folder {folder} does not exist", {{"folder", i18n::name_phrase(folder.string())}}));
  if (b.mode == FileBrowser::Mode::Open) {
    if (!fs::is_regular_file(p, ec))
      return base::unexpected(i18n::phrase("There is no file {path}", {{"path", i18n::name_phrase(p.string())}}));
    return BrowserStep{BrowserStep::Kind::Choose, p.string()};
  }
  std::string target = p.string();
  if (b.fixed_format && b.filter < b.filters.size())
    target = name_in_format(target, b.filters[b.filter]);
  else if (const std::string ext = save_extension(b); !ext.empty() && extension_of(target).empty())
    target += "." + ext;
  return BrowserStep{BrowserStep::Kind::Choose, std::move(target)};
}

base::expected<std::string, i18n::Phrase> browser_folder_choice(const FileBrowser& b) {
  if (b.name.find_first_not_of(" \t") == std::string::npos) return b.folder;
  auto step = browser_step(b, b.name);
  if (step && step->kind == BrowserStep::Kind::EnterFolder) return std::move(step->path);
  // Outside a confined browser's roots: chosen as typed, for its roots to refuse.
  if (step && !browser_may_show(b, step->path)) return std::move(step->path);
  // A name that is no folder: a file, or nothing there at all.
  return base::unexpected(i18n::phrase("The folder {folder} does not exist",
                                       {{"folder", i18n::name_phrase(typed_path(b, b.name).string())}}));
}

bool save_replaces_file(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return false;
  return !fs::is_directory(path, ec);
}

void allow_asked_replace(nlohmann::json& params, const std::string& path) {
  if (save_replaces_file(path)) params["overwrite"] = true;
}

std::string replace_question(const std::string& path) {
  return i18n::tr_format("Replace \u201c{name}\u201d?", {{"name", fs::path(path).filename().string()}});
}

std::string replace_detail(const std::string& path) {
  return i18n::tr_format("A file of this name is already in {folder}. Replacing it writes over what it holds.",
                         {{"folder", fs::path(path).parent_path().string()}});
}

std::string name_for_filter(std::string_view name, const FileFilter& filter) {
  if (name.empty() || filter.extensions.empty()) return std::string(name);
  const std::string ext = extension_of(name);
  if (std::find(filter.extensions.begin(), filter.extensions.end(), ext) != filter.extensions.end())
    return std::string(name);
  const std::string_view stem = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
  return std::string(stem) + "." + filter.extensions.front();
}

std::string name_in_format(std::string_view name, const FileFilter& filter) {
  if (name.empty() || filter.extensions.empty()) return std::string(name);
  const std::string ext = extension_of(name);
  if (std::find(filter.extensions.begin(), filter.extensions.end(), ext) != filter.extensions.end())
    return std::string(name);
  if (is_known_file_kind(ext)) return name_for_filter(name, filter);
  return std::string(name) + "." + filter.extensions.front();
}

void draw_file_browser(FileBrowser& b, std::span<const KeyEvent> keys) {
  if (!b.visible) return;
  // The modal shows a frame after it is asked for and its name field takes the keyboard a frame after
  // that, and the toolkit drops text that arrives while no field holds it: what a quick typist types
  // straight after Ctrl+O is kept until the field holds the keys, then handed to it in the order it
  // was typed, ahead of later keys (the toolkit's own build may have 16-bit characters: the field
  // takes what it can hold).
  ImGuiIO& io = ImGui::GetIO();
  if (!b.name_took_keys) {
    // As in the field itself, what comes with Ctrl held is a shortcut, not text: the "o" of the Ctrl+O
    // that opened the dialog is not the name's first letter.
    if (!(io.KeyCtrl && !io.KeyAlt))
      for (const ImWchar c : io.InputQueueCharacters) b.early_keys.push_back(static_cast<char32_t>(c));
    io.InputQueueCharacters.resize(0);
  } else if (!b.early_keys.empty()) {
    ImVector<ImWchar> typed;
    typed.reserve(static_cast<int>(b.early_keys.size()) + io.InputQueueCharacters.Size);
    for (const char32_t c : b.early_keys) typed.push_back(static_cast<ImWchar>(c));
    for (const ImWchar c : io.InputQueueCharacters) typed.push_back(c);
    io.InputQueueCharacters.swap(typed);
    b.early_keys.clear();
  }
  const bool folders_only = b.mode == FileBrowser::Mode::Folder;
  const std::string_view action = b.mode == FileBrowser::Mode::Open   ? "Open"
                                  : b.mode == FileBrowser::Mode::Save ? "Save"
                                                                      : "Choose";
  const std::string_view shown_title = !b.title.empty() ? std::string_view(b.title)
                                       : folders_only   ? std::string_view("Choose Folder")
                                                        : action;
  const std::string title = std::string(i18n::tr(shown_title)) + "###fileBrowser";
  if (!ImGui::IsPopupOpen("###fileBrowser")) ImGui::OpenPopup(title.c_str());
  // Within the screen, however small the window or large the interface: the list gives up height and
  // width, and the name field and the buttons under it stay in view.
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  const ImVec2 safe = ImGui::GetStyle().DisplaySafeAreaPadding;
  const ImVec2 room(std::max(screen->WorkSize.x - 2 * safe.x, 1.0f), std::max(screen->WorkSize.y - 2 * safe.y, 1.0f));
  ImGui::SetNextWindowSize(ImVec2(std::min(640.0f, room.x), std::min(440.0f, room.y)), ImGuiCond_Appearing);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), room);
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) return;
  {
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    note_widget_rect("qv-window.fileBrowser", RectF{at.x, at.y, at.x + size.x, at.y + size.y});
  }
  // Taken before the format list draws: while its list is open, Escape and Enter are the list's.
  const bool list_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  // Tab walks the controls: Up, the list, the name, the format, the buttons; while the question asks, its
  // buttons have the keys.
  focus_walk_begin(b.replace || list_open || ImGui::IsWindowAppearing() ? FocusWalkKeys{} : focus_walk_keys(keys));
  auto finish = [&](std::optional<std::string> path) {
    b.chosen = std::move(path);
    b.cancelled = !b.chosen;
    b.visible = false;
    ImGui::CloseCurrentPopup();
  };
  // A typed name or path: a folder is entered, a refusal stays in the dialog with its reason.
  auto confirm = [&] {
    if (folders_only) {
      auto folder = browser_folder_choice(b);
      if (!folder) {
        refuse_in(b, std::move(folder.error()));
        return;
      }
      b.error.clear();
      finish(std::move(*folder));
      return;
    }
    auto step = browser_step(b, b.name);
    if (!step) {
      refuse_in(b, std::move(step.error()));
      return;
    }
    b.error.clear();
    if (step->kind == BrowserStep::Kind::EnterFolder) {
      b.folder = std::move(step->path);
      b.name.clear();
      b.highlighted.reset();
      return;
    }
    // Nothing that is there is written over without the user's word.
    if (b.mode == FileBrowser::Mode::Save && save_replaces_file(step->path)) {
      b.replace = std::move(step->path);
      b.replace_focus = 1;
      return;
    }
    finish(std::move(step->path));
  };
  // A folder row of the list entered: a Save keeps the name typed for it, unless that name was the
  // folder's own.
  auto enter_row = [&](const std::string& name) {
    const std::string into = (fs::path(b.folder) / name).string();
    if (!browser_may_show(b, into)) {
      refuse_in(b, i18n::phrase("{folder} leads outside the automation roots",
                                {{"folder", i18n::name_phrase(name)}}));
      return;
    }
    b.error.clear();
    b.folder = into;
    b.highlighted.reset();
    if (folders_only || b.name == name) b.name.clear();
    // The keys go on in the field: what is typed next is the name in the folder entered.
    b.focus_name = true;
  };
  // While the question is up its keys are its own; the dialog's wait.
  const bool asking = b.replace.has_value();
  // What the person's own browser shows of a folder outside the automation roots is theirs alone.
  const std::string_view withheld_as = automation::kWithheldPathText;
  std::optional<WithheldTexts> withheld(std::in_place, b.withheld_from_clients, withheld_as);
  // A browser confined to the automation roots is a client's: its folder reads as the client names it.
  static const std::string kNone;
  const std::string_view folder =
      b.confined_to ? shown_path_text(b.confined_to->empty() ? kNone : b.confined_to->front(),
                                      b.confined_to->size() > 1 ? (*b.confined_to)[1] : kNone, b.folder)
                    : std::string_view(b.folder);
  ImGui::TextUnformatted(folder.data(), folder.data() + folder.size());
  withheld.reset();
  ImGui::SameLine();
  // A confined browser stops at its roots: Up is unavailable there, and says why.
  const std::string up = fs::path(b.folder).parent_path().string();
  const bool can_go_up = browser_may_show(b, up);
  ImGui::BeginDisabled(!can_go_up);
  const bool up_clicked = ImGui::SmallButton((std::string(i18n::tr("Up")) + "###up").c_str());
  if (ringed_item_takes_enter() || up_clicked) {
    b.folder = up;
    b.highlighted.reset();
    if (folders_only) b.name.clear();
  }
  ImGui::EndDisabled();
  if (!can_go_up && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const std::string_view why = i18n::tr("The folders above lie outside the automation roots");
    ImGui::SetTooltip("%.*s", static_cast<int>(why.size()), why.data());
  }
  const std::vector<BrowserEntry> entries = browser_entries(b);
  const auto listed = [&](const std::string& name) {
    return std::ranges::find_if(entries, [&](const BrowserEntry& e) { return e.name == name; });
  };
  // A row no longer listed (the filter changed, the file went) is lit no more.
  if (b.highlighted && listed(*b.highlighted) == entries.end()) b.highlighted.reset();
  // Up and Down walk the list whatever has the keys (the name field types across, not up and down),
  // from the lit row, else from the row the name names. An Open's or a Folder browser's row reached is
  // the name, shown selected in the field, which keeps the keys; a Save keeps the name typed for it
  // until Return takes the row's.
  std::optional<size_t> reached;
  if (const int step = asking || list_open || ImGui::IsWindowAppearing() ? 0 : list_step(keys);
      step != 0 && !entries.empty()) {
    const auto at = listed(b.highlighted ? *b.highlighted : b.name);
    const auto last = static_cast<std::ptrdiff_t>(entries.size()) - 1;
    const std::ptrdiff_t to = at == entries.end() ? (step > 0 ? 0 : last)
                                                  : std::clamp(at - entries.begin() + step, std::ptrdiff_t{0}, last);
    reached = static_cast<size_t>(to);
    b.highlighted = entries[*reached].name;
    b.error.clear();
    if (b.mode != FileBrowser::Mode::Save) {
      b.name = entries[*reached].name;
      end_text_edit_changed_elsewhere("##name", b.name.c_str());
      b.focus_name = true;
    }
  }
  // Return acts on the lit row: a folder is entered, an Open's file opened; a Save's file gives the
  // field its name, to confirm with a second Return (asking before it replaces the file). With no row
  // lit it confirms what the field names.
  auto return_on_row = [&] {
    const auto lit = b.highlighted ? listed(*b.highlighted) : entries.end();
    if (lit == entries.end()) {
      confirm();
      return;
    }
    const std::string name = lit->name;
    if (lit->folder) {
      enter_row(name);
      return;
    }
    b.highlighted.reset();
    if (b.mode == FileBrowser::Mode::Save && b.name != name) {
      b.name = name;
      b.error.clear();
      end_text_edit_changed_elsewhere("##name", b.name.c_str());
      b.focus_name = true;
      return;
    }
    b.name = name;
    confirm();
  };
  const float error_rows = b.error.empty() ? 0.0f : 1.0f;
  withheld.emplace(b.withheld_from_clients, withheld_as);
  std::vector<std::pair<size_t, RectF>> row_rects;  // the rows in view, where a click reaches them
  if (ImGui::BeginChild("##entries", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() * (2 + error_rows)),
                        true)) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const BrowserEntry& e = entries[i];
      const std::string label = (e.folder ? e.name + "/" : e.name) + "##" + e.name;
      // The lit row shows selected; with none lit, the row the field names (Return enters a folder so
      // named).
      const bool selected = b.highlighted ? e.name == *b.highlighted : e.name == b.name;
      const bool picked = ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick);
      if (reached == i) ImGui::SetScrollHereY();
      if (const RectF shown = shown_part(last_item_rect()); shown.x1 > shown.x0 && shown.y1 > shown.y0)
        row_rects.emplace_back(i, shown);
      if (picked) {
        b.highlighted = e.name;
        if (e.folder) {
          // In a Folder browser a click selects the folder for Choose; a double click enters it.
          if (ImGui::IsMouseDoubleClicked(0)) {
            enter_row(e.name);
          } else if (folders_only) {
            b.name = e.name;
            b.error.clear();
          }
        } else {
          b.name = e.name;
          b.error.clear();
          if (ImGui::IsMouseDoubleClicked(0)) confirm();
        }
      }
    }
  }
  ImGui::EndChild();
  withheld.reset();
  // Named by their places in the list, which say nothing of what a withheld folder holds; noted from the
  // dialog's own window (what the list's child window notes does not reach the control port).
  for (const auto& [i, rect] : row_rects) note_widget_rect("qv-file-browser-row." + std::to_string(i), rect);
  if (!b.error.empty()) {
    ImGui::TextColored(ImVec4(0.93f, 0.33f, 0.31f, 1.0f), "%s", b.error.c_str());
    note_last_item_rect("qv-file-browser-error");
  }
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s", b.name.c_str());
  ImGui::SetNextItemWidth(320);
  // The dialog opens with the keys in its name field, so Ctrl+A and typing replace the suggestion.
  if (b.focus_name && b.visible) {
    // The toolkit keeps one edit state and reuses it, caret and all, when the same field is focused
    // again: every Save or Export dialog of a session has this field's id, so without this the second
    // opening would put the caret at the end of the suggestion instead of selecting it.
    forget_text_edit_state(ImGui::GetID("##name"));
    ImGui::SetKeyboardFocusHere();
    b.focus_name = false;
  }
  withheld.emplace(b.withheld_from_clients, withheld_as);
  const bool entered = ImGui::InputText("##name", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue);
  withheld.reset();
  // Held keys go to the field from the next frame on, before what that frame brings.
  if (ImGui::IsItemActive()) b.name_took_keys = true;
  // What the user types is the name Return confirms, whatever row was lit.
  if (b.name != buf) {
    b.name = buf;
    b.error.clear();
    b.highlighted.reset();
  }
  note_last_item_rect("qv-file-browser-name");
  ImGui::SameLine();
  if (!b.filters.empty()) {
    std::vector<ValueChoice> filters;
    filters.reserve(b.filters.size());
    for (size_t i = 0; i < b.filters.size(); ++i) filters.emplace_back(static_cast<int64_t>(i), b.filters[i].name);
    int64_t filter = static_cast<int64_t>(b.filter);
    if (choice_combo_value("filter", filter, filters, 160) &&
        static_cast<size_t>(filter) < b.filters.size()) {
      b.filter = static_cast<size_t>(filter);
      // The name's extension follows the format chosen for the save.
      if (b.mode == FileBrowser::Mode::Save) b.name = name_for_filter(b.name, b.filters[b.filter]);
    }
  }
  note_last_item_rect("qv-file-browser-filter");
  if (saves_tiff(b)) {
    const std::string_view label = i18n::tr("TIFF Compression");
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
    choice_combo_enum("tiffCompression", b.tiff_compression,
                      std::span<const std::pair<codecs::TiffCompression, std::string_view>>(kTiffCompressionChoices),
                      160);
    note_last_item_rect("qv-file-browser-tiff-compression");
  }
  const std::string_view confirm_label = b.confirm_label.empty() ? action : std::string_view(b.confirm_label);
  // Return presses the button the ring is on, as Space does; the Cancel it rings is drawn before the
  // window's own Return is weighed below.
  const bool confirm_clicked = ImGui::Button((std::string(i18n::tr(confirm_label)) + "###confirm").c_str());
  const bool confirmed = ringed_item_takes_enter() || confirm_clicked;
  note_last_item_rect("qv-file-browser-confirm");
  ImGui::SameLine();
  const bool cancel_clicked = ImGui::Button((std::string(i18n::tr("Cancel")) + "###cancel").c_str());
  const bool cancel = ringed_item_takes_enter() || cancel_clicked;
  note_last_item_rect("qv-file-browser-cancel");
  // Return confirms only a browser the user has seen: never in the frame it opens, whose keys came
  // before it (the Return that chose "Save As…" in a menu is not this dialog's confirmation).
  const bool enter_key = !asking && !list_open && !ImGui::IsWindowAppearing() && !ImGui::IsAnyItemActive() &&
                         !focus_walk_enter_taken() && toolkit_key_pressed(ToolkitKey::Enter);
  if (!asking && !cancel && (entered || enter_key)) {
    return_on_row();
  } else if (!asking && !cancel && confirmed) {
    // The button chooses what the field names; in an Open or a Save a lit folder is entered first.
    if (const auto lit = b.highlighted ? listed(*b.highlighted) : entries.end();
        !folders_only && lit != entries.end() && lit->folder)
      enter_row(lit->name);
    else
      confirm();
  }
  if (b.visible && !asking && !b.replace &&
      (cancel || (!list_open && toolkit_key_pressed(ToolkitKey::Escape))))
    finish(std::nullopt);
  (void)focus_walk_end();
  if (b.visible && b.replace) {
    switch (replace_question_window(*b.replace, keys, b.replace_focus)) {
      case ReplaceAnswer::None:
        break;
      case ReplaceAnswer::Replace:
        finish(std::exchange(b.replace, std::nullopt));
        break;
      case ReplaceAnswer::Cancel:
        // Back to the dialog with the name as it was, to change it or to cancel: the keys are the
        // dialog's again, in its name field.
        b.replace.reset();
        b.focus_name = true;
        ImGui::SetWindowFocus();
        break;
    }
  }
  ImGui::EndPopup();
}

}  // namespace qv::ui
