// Script files of any bytes through the script reader, after the lossy UTF-8 step the script events
// apply: nothing crashes, a refusal has a message, and in the line form every step's command id is
// non-empty and holds no white space.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "engine/json_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qv::base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  auto steps = qv::engine::parse_script_json(text);
  if (!steps) {
    if (steps.error().message.empty()) std::abort();
    return 0;
  }
  std::string_view body = text;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  body = qv::base::trim_unicode_space(body);
  if (!body.empty() && (body.front() == '{' || body.front() == '[')) return 0;
  for (const qv::engine::ActionStep& s : *steps) {
    if (s.first.empty()) std::abort();
    for (size_t i = 0; i < s.first.size(); qv::base::utf8_next(s.first, i))
      if (qv::base::space_at_front(std::string_view(s.first).substr(i)) != 0) std::abort();
  }
  return 0;
}
