// Batch output-name guard and preset store folder listing.
#include "commands/file/output_names.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <system_error>

#include "base/text.hpp"

namespace qv::commands {

// Unicode full lower case (root locale, so final sigma and the like follow their context) of each run of
// valid UTF-8; bytes that are not valid UTF-8 are kept as they are, so two names that differ there stay
// apart.
std::string lower_case_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t run = 0;
  const auto flush = [&](size_t end) {
    if (end == run) return;
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + run, static_cast<int32_t>(end - run)));
    u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  };
  for (size_t i = 0; i < text.size();) {
    const size_t len = base::utf8_sequence_length(text.substr(i));
    if (len != 0) {
      i += len;
      continue;
    }
    flush(i);
    out += text[i++];
    run = i;
  }
  flush(text.size());
  return out;
}

base::expected<void, std::string> check_output_name(const WrittenNames& written, std::string_view output) {
  auto it = written.find(lower_case_name(output));
  if (it == written.end()) return {};
  return base::unexpected("not written: " + std::string(output) + " already holds the result of " +
                          it->second + " from this run (same output name)");
}

void record_output_name(WrittenNames& written, std::string_view output, std::string_view input) {
  written[lower_case_name(output)] = std::string(input);
}

bool is_valid_store_key(std::string_view name) {
  if (name.size() > 4 && name.substr(0, 5) == "tips/") name.remove_prefix(5);
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

base::expected<void, std::string> list_store_files(const std::string& folder, const std::string* subfolder,
                                                   std::vector<StoreFile>& out) {
  namespace fs = std::filesystem;
  const fs::path dir = subfolder ? fs::path(folder) / *subfolder : fs::path(folder);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return base::unexpected(dir.string() + ": " + ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::unexpected(dir.string() + ": " + ec.message());
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    const fs::file_status st = entry.symlink_status(sec);
    if (sec || fs::is_symlink(st) || fs::is_directory(st) || !fs::is_regular_file(st)) continue;
    const std::string name = entry.path().filename().string();
    if (!base::is_valid_utf8(name)) continue;
    const std::string relative = subfolder ? *subfolder + "/" + name : name;
    if (!is_valid_store_key(relative)) continue;
    const uint64_t size = entry.file_size(sec);
    if (sec) continue;
    out.push_back({relative, size});
  }
  return {};
}

}  // namespace qv::commands
