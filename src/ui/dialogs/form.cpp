#include "ui/dialogs/form.hpp"

#include <imgui.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <type_traits>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/file_browser/file_filters.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/client_paths.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/field_keys.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/labels.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

json new_document_fields() {
  return {{"name", "Untitled-1"}, {"width", 1920}, {"height", 1080},
          {"mode", "rgb"},        {"depth", 8},    {"background", "white"}};
}

std::string humanize_key(std::string_view key) {
  // A text that holds a space is words already ("Color Burn", "Linear Dodge (Add)"): only its first
  // letter is raised, so no capital gains a second space before it.
  if (key.find(' ') == std::string_view::npos) return prettify_label(key);
  std::string out;
  size_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(key.data()), i, key.size(), c);
  if (c < 0) return std::string(key);
  icu::UnicodeString u(c);
  u.toUpper();
  u.toUTF8String(out);
  out.append(key.substr(i));
  return out;
}

std::vector<std::string> form_row_keys(const json& fields) {
  std::vector<std::string> keys;
  if (!fields.is_object()) return keys;
  for (const auto& [key, value] : fields.items())
    if (!key.starts_with("__")) keys.push_back(key);
  return keys;
}

std::string form_value_summary(const json& value) {
  constexpr size_t kMaxEntries = 16, kMaxBytes = 120;
  if (value.is_array() && value.size() > kMaxEntries)
    return i18n::tr_format("{count} items", {{"count", std::to_string(value.size())}});
  if (value.is_object() && value.size() > kMaxEntries)
    return i18n::tr_format("{count} keys", {{"count", std::to_string(value.size())}});
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() <= kMaxBytes) return text;
  size_t cut = kMaxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text.append("\u2026");
}

std::string form_float_text(double value) {
  if (!std::isfinite(value)) return {};
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

std::optional<double> form_float_from_text(std::string_view text) {
  const std::string_view typed = base::trim_unicode_space(text);
  double read = 0;
  const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), read);
  if (typed.empty() || ec != std::errc() || end != typed.data() + typed.size() || !std::isfinite(read))
    return std::nullopt;
  return read;
}

json form_submission(const OpenDialog& dialog) {
  json params = dialog_fields_to_params(dialog.fields);
  // The joined keyword text loses keywords that hold "; " and elements that are not text: unless the
  // user edited it, the stored list stays as it is.
  auto opened = dialog.fields.find(kKeywordsAsOpened);
  auto keywords = params.find("keywords");
  if (opened != dialog.fields.end() && keywords != params.end() && *keywords == *opened)
    params.erase(keywords);
  // A merge of the open documents would also read every image of the folder the form started in, and
  // fail on the first of another size.
  const auto start = dialog.fields.find(kPathsAsOpened);
  const auto paths = params.find("paths");
  const auto open = params.find("useOpenDocuments");
  if (start != dialog.fields.end() && paths != params.end() && *paths == *start && open != params.end() &&
      open->is_boolean() && open->get<bool>())
    params.erase(paths);
  return params;
}

void name_form_paths_for_client(const AppState& state, const OpenDialog& dialog, json& params) {
  if (!state.client_commands || !state.services.automation_client_path || !params.is_object()) return;
  const auto kinds = dialog.fields.find(kFormPathKinds);
  if (kinds == dialog.fields.end() || !kinds->is_object()) return;
  for (const auto& [key, kind] : kinds->items()) {
    const auto value = params.find(key);
    if (value == params.end() || !kind.is_string()) continue;
    const bool write = kind != "inputFolder";
    const auto name = [&](json& path) {
      if (path.is_string()) path = client_named_path(state, path.get<std::string>(), write);
    };
    if (value->is_array())
      for (json& item : *value) name(item);
    else
      name(*value);
  }
}

namespace {

// The titles made from keys and choice words, kept per thread: the form draws every row on every frame,
// and making a title from its words allocates. Forms have a few dozen keys; past that the table starts
// again rather than growing with whatever texts come through.
class KeptTitles {
 public:
  std::string_view field(std::string_view key) {
    return find_or_make(key, {}, [&] { return field_title(key, humanize_key); });
  }
  std::string_view choice(std::string_view key, std::string_view word) {
    return find_or_make(key, word, [&] { return choice_title(key, word, humanize_key); });
  }

 private:
  struct Entry {
    std::string key, word, title;
    bool is_choice = false;
  };
  template <class Make>
  std::string_view find_or_make(std::string_view key, std::optional<std::string_view> word, Make make) {
    for (const Entry& e : entries_)
      if (e.is_choice == word.has_value() && e.key == key && (!word || e.word == *word)) return e.title;
    constexpr size_t kMost = 512;
    if (entries_.size() >= kMost) entries_.clear();
    entries_.push_back({std::string(key), std::string(word.value_or("")), make(), word.has_value()});
    return entries_.back().title;
  }
  std::deque<Entry> entries_;  // a deque: a title handed out stays where it is as others are added
};

KeptTitles& kept_titles() {
  static thread_local KeptTitles titles;
  return titles;
}

// The English label of a key or a choice text: the form's own where it gives one, else `otherwise` (the
// proper title of a key or word whose own words do not say what it is, else its words). Borrowed.
std::string_view form_label_view(const nlohmann::json& labels, std::string_view text,
                                 std::string_view otherwise) {
  if (labels.is_object())
    if (const auto it = labels.find(text); it != labels.end() && it->is_string())
      return it->get_ref<const std::string&>();
  return otherwise;
}

// `a`, `b` and `c` joined into `out`, which keeps its storage: a widget's id or label made every frame.
const char* joined(std::string& out, std::string_view a, std::string_view b, std::string_view c = {}) {
  out.assign(a).append(b).append(c);
  return out.c_str();
}

// Up and Down step a whole-number field being typed in (or ringed) by one, ten with Shift, as the
// toolkit's number fields step; an unsigned one stops at 0 and neither passes its type's ends.
template <class Int>
void step_whole_number(nlohmann::json& v, Int n) {
  const int steps = number_field_arrow_steps();
  Int stepped = n;
  if (steps < 0 && std::is_unsigned_v<Int>) {
    const auto down = static_cast<Int>(-static_cast<int64_t>(steps));
    stepped = n < down ? Int{0} : static_cast<Int>(n - down);
  } else if (__builtin_add_overflow(n, static_cast<int64_t>(steps), &stepped)) {
    stepped = steps < 0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  }
  if (stepped == n) return;
  v = stepped;
  show_in_field_edit(std::to_string(stepped));
}

// A text value edited in place (a null one starts empty).
void text_field(const char* id, nlohmann::json& v) {
  std::array<char, 2048> buffer{};
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
  }
  if (ImGui::InputText(id, buffer.data(), buffer.size())) v = std::string(buffer.data());
}

// One row per field: its label from the form's labels or the key, and a widget that edits the value in
// place by its type; a field with a list of allowed texts is a drop-down. The texts a row draws are kept
// from frame to frame, so a steady frame allocates nothing.
void form_rows(std::span<const std::string> keys, nlohmann::json& fields, const nlohmann::json& choices,
               const nlohmann::json& labels, const FormCell& cell) {
  static thread_local std::string id, text_a, text_b;
  KeptTitles& titles = kept_titles();
  for (const std::string& key : keys) {
    const auto found = fields.find(key);
    nlohmann::json& v = found != fields.end() ? *found : fields[key];
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Keys and choices read as English words (those whose words do not say what they are, as "bpc" or a
    // profile id, as their proper titles), shown in the interface's language where it has them.
    const std::string_view label = i18n::tr(form_label_view(labels, key, titles.field(key)));
    // A switch names itself: its label is the checkbox's own text, and the left cell stays empty.
    if (!v.is_boolean()) ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::TableSetColumnIndex(1);
    if (cell && cell(key, v)) continue;
    ImGui::SetNextItemWidth(-FLT_MIN);
    joined(id, "###field.", key);
    const auto allowed_at = choices.is_object() ? choices.find(key) : choices.end();
    const nlohmann::json* allowed = allowed_at != choices.end() ? &*allowed_at : nullptr;
    if (allowed && allowed->is_array() && v.is_string()) {
      const std::string& current = v.get_ref<const std::string&>();
      const std::string_view shown = i18n::tr(form_label_view(labels, current, titles.choice(key, current)));
      if (begin_combo(id.c_str(), joined(text_a, shown, {}))) {
        std::optional<std::string> picked;
        for (const nlohmann::json& option : *allowed) {
          if (!option.is_string()) continue;
          const std::string& text = option.get_ref<const std::string&>();
          const std::string_view option_label =
              i18n::tr(form_label_view(labels, text, titles.choice(key, text)));
          if (combo_row(joined(text_b, option_label, "###", text), text == current)) picked = text;
        }
        end_combo();
        if (picked) v = *picked;
      }
    } else if (v.is_boolean()) {
      bool b = v.get<bool>();
      if (ImGui::Checkbox(joined(text_a, label, id), &b)) v = b;
    } else if (v.is_number_unsigned()) {
      uint64_t n = v.get<uint64_t>();
      if (ImGui::InputScalar(id.c_str(), ImGuiDataType_U64, &n)) v = n;
      step_whole_number(v, n);
      note_last_item_rect(joined(text_a, "qv-form-field.", key));
    } else if (v.is_number_integer()) {
      int64_t n = v.get<int64_t>();
      if (ImGui::InputScalar(id.c_str(), ImGuiDataType_S64, &n)) v = n;
      step_whole_number(v, n);
      note_last_item_rect(joined(text_a, "qv-form-field.", key));
    } else if (v.is_number_float()) {
      // The shortest text that reads back as the value ("12", "0.5"); a text that is no finite number
      // leaves the value as it was.
      std::array<char, 64> buffer{};
      if (const double value = v.get<double>(); std::isfinite(value))
        (void)std::to_chars(buffer.data(), buffer.data() + buffer.size() - 1, value);
      if (ImGui::InputText(id.c_str(), buffer.data(), buffer.size(), ImGuiInputTextFlags_CharsScientific))
        if (const std::optional<double> read = form_float_from_text(buffer.data())) v = *read;
    } else if (v.is_string() || v.is_null()) {
      text_field(id.c_str(), v);
    } else {
      ImGui::TextDisabled("%s", form_value_summary(v).c_str());
    }
  }
}

}  // namespace

void form_grid(nlohmann::json& fields, std::span<const std::string> order, const FormCell& cell) {
  static const nlohmann::json kNone;
  const auto given_choices = fields.is_object() ? fields.find("__choices") : fields.end();
  const nlohmann::json& choices = given_choices != fields.end() ? *given_choices : kNone;
  const auto given_labels = fields.is_object() ? fields.find(kFormLabels) : fields.end();
  const nlohmann::json& labels = given_labels != fields.end() ? *given_labels : kNone;
  // The row keys, kept from frame to frame: the order's first, then the rest in the fields' order. A
  // form drawn inside a row's cell has keys of its own.
  static thread_local std::vector<std::string> kept;
  static thread_local int depth = 0;
  std::vector<std::string> nested;
  std::vector<std::string>& keys = depth == 0 ? kept : nested;
  size_t count = 0;
  const auto add = [&](std::string_view k) {
    if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count), k) !=
        keys.begin() + static_cast<std::ptrdiff_t>(count))
      return;
    if (keys.size() <= count) keys.emplace_back();
    keys[count++].assign(k);
  };
  for (const std::string& k : order)
    if (fields.contains(k) && !k.starts_with("__")) add(k);
  if (fields.is_object())
    for (auto it = fields.begin(); it != fields.end(); ++it)
      if (!it.key().starts_with("__")) add(it.key());
  keys.resize(count);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
  if (ImGui::BeginTable("###formGrid", 2, ImGuiTableFlags_SizingStretchProp)) {
    ++depth;
    form_rows(keys, fields, choices, labels, cell);
    --depth;
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

std::string_view form_path_kind(const json& fields, std::string_view key) {
  const auto kinds = fields.is_object() ? fields.find(kFormPathKinds) : fields.end();
  if (kinds == fields.end() || !kinds->is_object()) return {};
  const auto kind = kinds->find(key);
  return kind != kinds->end() && kind->is_string() ? std::string_view(kind->get_ref<const std::string&>())
                                                    : std::string_view();
}

namespace {

// The browser for a path field, starting where the field points when that is a folder the window can
// show, else where browsers start.
void open_form_path_browser(AppState& state, uint64_t dialog, const std::string& key, std::string_view kind,
                            const std::string& current) {
  namespace fs = std::filesystem;
  const bool folder = kind != "file";
  std::error_code ec;
  std::string start = folder ? current : (current.empty() ? std::string() : folder_of_path(current));
  if (start.empty() || !fs::path(start).is_absolute() || !fs::is_directory(start, ec))
    start = browser_start_folder(state.ui.recent_files);
  std::string name = folder ? std::string() : fs::path(current).filename().string();
  // A file of the kind the field names (its extension): a name typed without one gets it before the
  // browser asks about replacing a file, as the command would add it after.
  std::vector<FileFilter> filters;
  if (!folder) {
    const std::string ext = file_extension(current);
    filters.push_back(ext.empty() ? FileFilter{"All Files", {}} : FileFilter{base::ascii_upper(ext), {ext}});
  }
  state.file_dialog = open_file_browser(folder ? FileBrowser::Mode::Folder : FileBrowser::Mode::Save,
                                        std::move(filters), std::move(start), std::move(name));
  state.file_dialog_purpose = FileDialogPurpose::FormField;
  state.file_dialog_form = dialog;
  state.file_dialog_key = key;
}

}  // namespace

FormCell form_path_cells(const FormPathPlace& where) {
  if (!where.fields.is_object() || !where.fields.contains(kFormPathKinds)) return {};
  return [at = &where](const std::string& key, json& value) {
    AppState& state = at->state;
    const std::string_view kind = form_path_kind(at->fields, key);
    if (kind.empty()) return false;
    if (value.is_array()) {
      // A list of files (a merge's sources) reads as the grid's summary of it, its paths shown by the rule.
      const std::string summary = form_value_summary(value);
      const std::string_view shown = shown_path_text(state, summary);
      ImGui::TextDisabled("%.*s", static_cast<int>(shown.size()), shown.data());
      return true;
    }
    if (!(value.is_string() || value.is_null())) return false;
    static thread_local std::string id;
    const std::string_view browse = i18n::tr("Browse…");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize(browse.data(), browse.data() + browse.size()).x + style.FramePadding.x * 2;
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x));
    // The path as the window's rule shows it (beneath the automation roots, as a client names it); what
    // is typed goes back to the place it names.
    std::array<char, 2048> buffer{};
    const std::string_view shown =
        value.is_string() ? shown_path_text(state, value.get_ref<const std::string&>()) : std::string_view();
    std::copy_n(shown.begin(), std::min(shown.size(), buffer.size() - 1), buffer.begin());
    if (ImGui::InputText(joined(id, "###field.", key), buffer.data(), buffer.size()))
      value = typed_path_value(state, buffer.data(), kind != "inputFolder");
    ImGui::SameLine();
    const bool browse_clicked = ImGui::Button(joined(id, browse, "###browse.", key));
    if (ringed_item_takes_enter() || browse_clicked)
      open_form_path_browser(state, at->dialog, key, kind,
                             value.is_string() ? value.get<std::string>() : std::string());
    note_last_item_rect(joined(id, "qv-form-browse.", key));
    return true;
  };
}

base::expected<void, std::string> fill_form_path(AppState& state, uint64_t dialog, const std::string& key,
                                                 const std::string& path) {
  const auto open = std::find_if(state.dialogs.begin(), state.dialogs.end(),
                                 [&](const OpenDialog& d) { return d.id == dialog; });
  if (open == state.dialogs.end()) return base::unexpected(std::string(i18n::deferred("The form was closed")));
  std::string filled = path;
  // A client's gestures reach only what the client could name itself.
  if ((state.injected_input_frame || state.client_gestures) && state.services.automation_client_path) {
    auto named =
        state.services.automation_client_path(path, form_path_kind(open->fields, key) != "inputFolder");
    if (!named) return base::unexpected(std::move(named.error()));
    filled = std::move(*named);
  }
  open->fields[key] = std::move(filled);
  // A folder browsed to is the user's choice, even the one the form started in.
  if (key == "paths") open->fields.erase(std::string(kPathsAsOpened));
  return {};
}

bool begin_dialog_window(const std::string& name, float width, bool* open) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.4f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
  return ImGui::Begin(name.c_str(), open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
}

std::string folder_of_path(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut == 0 ? 1 : cut));
}

}  // namespace qv::ui
