// Paths beneath the automation roots as the window draws them and as typing in such a field gives them.
#include "ui/state/client_paths.hpp"

#include <array>
#include <filesystem>
#include <vector>

#include "automation/reply_paths.hpp"

namespace qv::ui {

namespace {

const std::string& field_root(const AppState& state, bool write) {
  const std::string& write_root = state.services.automation_write_root;
  const std::string& read_root = state.services.automation_read_root;
  const std::string& wanted = write ? write_root : read_root;
  return wanted.empty() ? (write ? read_root : write_root) : wanted;
}

// A relative path that stays beneath the folder it is joined to: no empty name, no "..", no home folder.
bool stays_beneath(std::string_view path) {
  if (path.empty() || path.starts_with('/') || path.starts_with('~')) return false;
  for (const std::filesystem::path& part : std::filesystem::path(path))
    if (part == "..") return false;
  return true;
}

}  // namespace

bool shows_client_paths(const AppState& state) {
  return state.services.automation_client_path &&
         (!state.services.automation_read_root.empty() || !state.services.automation_write_root.empty());
}

std::string_view shown_path_text(const AppState& state, std::string_view text) {
  if (!shows_client_paths(state)) return text;
  return shown_path_text(state.services.automation_read_root, state.services.automation_write_root, text);
}

std::string_view shown_path_text(const std::string& read, const std::string& write, std::string_view text) {
  const auto names = [&](const std::string& root) { return !root.empty() && text.find(root) != std::string_view::npos; };
  if (!names(read) && !names(write)) return text;
  // The texts a form draws frame after frame, each named once: a ring of the last few, overwritten in
  // place, so their storage is reused.
  struct Shown {
    std::string read, write, text, shown;
  };
  thread_local std::array<Shown, 16> ring;
  thread_local size_t next = 0;
  for (const Shown& s : ring)
    if (s.text == text && s.read == read && s.write == write && !s.shown.empty()) return s.shown;
  // The longer root first: one inside the other is matched before the one around it.
  std::vector<std::string> roots;
  for (const std::string* r : read.size() >= write.size() ? std::array{&read, &write} : std::array{&write, &read})
    if (!r->empty()) roots.push_back(*r);
  Shown& slot = ring[next++ % ring.size()];
  slot.read = read;
  slot.write = write;
  slot.text = text;
  slot.shown = automation::client_path_text(text, roots);
  return slot.shown;
}

std::string typed_path_value(const AppState& state, std::string_view typed, bool write) {
  if (!shows_client_paths(state) || !stays_beneath(typed)) return std::string(typed);
  const std::string& root = field_root(state, write);
  if (root.empty()) return std::string(typed);
  if (typed == ".") return root;
  return (std::filesystem::path(root) / std::filesystem::path(typed).lexically_normal()).string();
}

}  // namespace qv::ui
