// The user's locale, found once per process: the override variable, then the operating system's own
// setting, then the POSIX locale variables. Kept as its source gave it (en-US, ja_JP.UTF-8); consumers
// normalise it themselves.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

// Reads an environment variable's value, or nothing when it is unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The value of a locale variable after trimming Unicode white space; nothing when it is unset, not
// UTF-8, blank, exactly "C" or "POSIX", or begins with "C." (case matters: "c" passes).
std::optional<std::string> locale_env_value(const EnvReader& env, const char* name);
std::optional<std::string> locale_env_value(const char* name);

// The locale value in the output of the registry tool's query of LocaleName: the last white-space
// separated piece of the first line mentioning "LocaleName" (CR LF line ends allowed), or nothing.
std::optional<std::string> locale_from_registry_output(std::string_view output);

// The locale from `QUORVANE_LOCALE` taken whole, else what `registry` answers, else the first of
// LC_ALL, LC_MESSAGES, LANG and LANGUAGE that gives a value, cut before its first ":".
std::optional<std::string> detect_system_locale(const EnvReader& env,
                                                const std::function<std::optional<std::string>()>& registry);

// `detect_system_locale` of this process, computed on the first call and kept for the run.
const std::optional<std::string>& system_locale();

}  // namespace qv::text
