#include "ui/shell/links.hpp"

#include <SDL.h>

#include <string>

#include "i18n/i18n.hpp"

namespace qv::ui {

bool toolkit_open_url(std::string_view url) {
  // Only web and mail addresses: a file path or another scheme is never handed on from here.
  if (!url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("mailto:")) return false;
  return SDL_OpenURL(std::string(url).c_str()) == 0;
}

nlohmann::json open_url(AppState& state, std::string_view url, const ToolkitUrlOpener& toolkit) {
  bool opened = false;
  if (state.services.open_with_os) opened = !state.services.open_with_os(url);
  if (!opened && toolkit) (void)toolkit(url);
  say_status(state.ui, i18n::phrase("Opened {name}", {{"name", i18n::name_phrase(url)}}));
  return nlohmann::json{{"url", url}};
}

}  // namespace qv::ui
