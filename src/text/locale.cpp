// Locale detection for the text engine.
#include "text/locale.hpp"

#include <cstdlib>
#include <mutex>

#include "base/text.hpp"

namespace qv::text {

// Picks the locale from several sources in a fixed order, where the first usable answer wins.
// Environment values are trimmed, and those that are unset, malformed or name no real language
// count as absent, so the search moves on to the next source. The environment and the registry are
// passed in as functions, so detection can run on supplied values, while the process-wide result
// is worked out once and kept.
std::optional<std::string> locale_env_value(const EnvReader& env, const char* name) {
  const std::optional<std::string> raw = env(name);
  if (!raw || !base::is_valid_utf8(*raw)) return std::nullopt;
  const std::string_view v = base::trim_unicode_space(*raw);
  // The prefix test catches forms such as C.UTF-8, while a value such as de_DE.UTF-8 is returned
  // with its encoding suffix.
  if (v.empty() || v == "C" || v == "POSIX" || v.starts_with("C.")) return std::nullopt;
  return std::string(v);
}

namespace {

std::optional<std::string> process_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

// The registry tool exists only on Windows; elsewhere it cannot start, which counts as no answer.
std::optional<std::string> registry_locale() { return std::nullopt; }

}  // namespace

std::optional<std::string> locale_env_value(const char* name) { return locale_env_value(process_env, name); }

std::optional<std::string> locale_from_registry_output(std::string_view output) {
  size_t pos = 0;
  while (pos <= output.size()) {
    size_t nl = output.find('\n', pos);
    if (nl == std::string_view::npos) nl = output.size();
    std::string_view line = output.substr(pos, nl - pos);
    if (nl < output.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("LocaleName") != std::string_view::npos) {
      // The last non-empty piece between white space.
      std::string last;
      size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && base::space_at_front(line.substr(i)) > 0) i += base::space_at_front(line.substr(i));
        const size_t start = i;
        while (i < line.size() && base::space_at_front(line.substr(i)) == 0) ++i;
        // Each later piece overwrites the one before, so a line holding LocaleName, REG_SZ and
        // de-DE yields de-DE.
        if (i > start) last = std::string(line.substr(start, i - start));
      }
      if (last.empty()) return std::nullopt;
      return last;
    }
    // A last line without a newline has been examined by now; stopping here also keeps the
    // position from stepping past the end.
    if (nl == output.size()) break;
    pos = nl + 1;
  }
  return std::nullopt;
}

std::optional<std::string> detect_system_locale(const EnvReader& env,
                                                const std::function<std::optional<std::string>()>& registry) {
  // The program's own variable comes first, so it overrides both the registry and the standard
  // variables.
  if (auto v = locale_env_value(env, "QUORVANE_LOCALE")) return v;
  if (registry)
    if (auto v = registry()) return v;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
    if (auto v = locale_env_value(env, name)) {
      // LANGUAGE may hold a priority list; de:en is cut to de.
      const size_t colon = v->find(':');
      if (colon != std::string::npos) v->resize(colon);
      return v;
    }
  }
  return std::nullopt;
}

const std::optional<std::string>& system_locale() {
  // Initialised on the first call, safely even when threads race; later changes to the environment
  // are not seen, and the returned reference stays valid until static destruction.
  static const std::optional<std::string> locale = detect_system_locale(process_env, registry_locale);
  return locale;
}

}  // namespace qv::text
