// The preferences saver's three-way merge over three parsed JSON values (what was saved, what this
// process holds, what the file holds now): it never throws, a side that changed nothing leaves the
// other as it is, and merging our own values into a file that already holds them changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "prefs/prefs_read.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->is_array() || parsed->size() != 3) return 0;
  const nlohmann::json& base = (*parsed)[0];
  const nlohmann::json& ours = (*parsed)[1];
  const nlohmann::json& theirs = (*parsed)[2];
  // Nothing of ours changed: the file keeps what it holds.
  nlohmann::json kept = theirs;
  prefs::merge_json_changes(base, base, kept);
  if (kept != theirs) std::abort();
  // The file already holds ours: merging again leaves it so.
  nlohmann::json same = ours;
  prefs::merge_json_changes(base, ours, same);
  if (same != ours) std::abort();
  nlohmann::json merged = theirs;
  prefs::merge_json_changes(base, ours, merged);
  (void)merged.dump();
  return 0;
}
