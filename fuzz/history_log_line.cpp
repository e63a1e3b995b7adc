// History-log lines for command-log entries from parsed JSON text ([id, params, detail]): a line is
// empty or ends in one line feed, never ends its label in "…", and carries the parameters only at the
// detailed level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "ui/shell/history_log.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<const engine::Catalogue> catalogue = commands::full_catalogue();
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->is_array() || parsed->size() != 3 || !(*parsed)[0].is_string() || !(*parsed)[2].is_number_unsigned())
    return 0;
  const engine::CommandLogEntry entry{(*parsed)[0].get<std::string>(), (*parsed)[1]};
  const auto detail = static_cast<prefs::HistoryLogDetail>((*parsed)[2].get<uint64_t>() % 3);
  for (const engine::Catalogue* cat : {catalogue.get(), static_cast<const engine::Catalogue*>(nullptr)}) {
    const std::string line = ui::history_log_line(cat, entry, detail);
    if (line.empty()) {
      if (detail != prefs::HistoryLogDetail::SessionsOnly) std::abort();
      continue;
    }
    if (line.back() != '\n') std::abort();
    if (detail != prefs::HistoryLogDetail::Detailed && std::string_view(line).ends_with("\u2026\n")) std::abort();
    if (detail == prefs::HistoryLogDetail::Detailed && line.find("  " + entry.id + " ") == std::string::npos) std::abort();
  }
  return 0;
}
