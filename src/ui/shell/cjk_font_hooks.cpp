#include "ui/shell/cjk_font_hooks.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/os.hpp"
#include "i18n/i18n.hpp"
#include "text/fallbacks.hpp"
#include "text/font_collection.hpp"
#include "text/font_names.hpp"
#include "text/locale.hpp"

namespace qv::ui {

namespace {

// A larger file is no font the interface could want; reading it would only stall the frame.
constexpr uint64_t kMaxFontFileBytes = uint64_t{128} << 20;

// A CJK interface language says which variant the user reads; any other leaves it to the system's
// locale.
std::optional<std::string> interface_locale() {
  const std::string_view code = i18n::current_language().code;
  if (code == "ja" || code == "zh-hans" || code == "zh-hant") return std::string(code);
  return text::system_locale();
}

// The variant's face from the first of its listed files that can be read. The files are read here
// rather than through the process's font list, which a warm-up thread may still be building.
std::vector<text::InstalledFontFace> variant_faces(text::CjkLanguage variant) {
  for (const text::FallbackFontFile& file : text::cjk_font_files(variant)) {
    auto bytes = base::read_regular_file(file.path, kMaxFontFileBytes);
    if (!bytes || bytes->empty()) continue;
    const uint32_t face = text::face_index_for_family(*bytes, file.family);
    return {{file.family, file.path, face, std::make_shared<const std::vector<uint8_t>>(std::move(*bytes))}};
  }
  return {};
}

}  // namespace

CjkFontHooks interface_cjk_font_hooks() {
  CjkFontHooks hooks;
  hooks.locale = interface_locale;
  hooks.system_fonts = variant_faces;
  hooks.scan_installed = [] {
    const std::optional<std::string> locale = interface_locale();
    return text::installed_cjk_faces(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
  };
  hooks.embedded = embedded_cjk_fonts;
  return hooks;
}

}  // namespace qv::ui
