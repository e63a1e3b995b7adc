/*
 * Copies the chosen paths of a document into the codec's path types and encodes them as one EPS
 * text. The export command reads the selector and the target from its parameters, builds the text
 * in memory, and either saves it through save_bytes_atomic or returns it in the result. The path
 * count reported by the codec decides whether the selector matched.
 */
#include "edit/files/paths_eps.hpp"

#include <fmt/format.h>

#include "edit/files/services.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

codecs::EpsPath eps_path(std::string name, const vector::Path& path) {
  codecs::EpsPath out{std::move(name), {}};
  for (const vector::Subpath& s : path.subpaths) {
    codecs::EpsSubpath sub{s.closed, {}};
    sub.knots.reserve(s.knots.size());
    for (const vector::Knot& k : s.knots)
      sub.knots.push_back({{k.anchor.x, k.anchor.y}, {k.in_ctrl.x, k.in_ctrl.y}, {k.out_ctrl.x, k.out_ctrl.y}});
    out.subpaths.push_back(std::move(sub));
  }
  return out;
}

}  // namespace

codecs::EpsText write_paths_eps(const doc::Document& d, std::string_view selector) {
  std::vector<codecs::EpsPath> chosen;
  // The two selector words win over path names: a named path called "work" cannot be picked by its
  // name, and one called "all" comes out together with the rest.
  if (selector != "work")
    for (const doc::NamedPath& p : d.paths)
      if (selector == "all" || p.name == selector) chosen.push_back(eps_path(p.name, p.path));
  if ((selector == "all" || selector == "work") && d.work_path) chosen.push_back(eps_path("Work Path", *d.work_path));
  return codecs::write_paths_eps({d.name, double(d.width), double(d.height), double(d.resolution_dpi)}, chosen);
}

Availability require_paths(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (slot->document->paths.empty() && !slot->document->work_path) return "the document has no paths";
  return std::nullopt;
}

CommandResult export_paths_eps(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const json* sel = CommandParams{{}, &params}.get("paths");
  // A "paths" value that is not a string counts as "all" and is not an error.
  const std::string selector = sel && sel->is_string() ? sel->get<std::string>() : "all";
  codecs::EpsText eps = write_paths_eps(*slot->document, selector);
  // Checked before the save, so a selector that matches nothing leaves an existing file as it was.
  if (eps.paths == 0)
    return command_error(CommandError::invalid_params("file.export.pathsToEps", fmt::format("no paths match `{}`", selector)));
  if (const json* p = CommandParams{{}, &params}.get("path"); p && p->is_string() && !p->get<std::string>().empty()) {
    const std::string path = p->get<std::string>();
    auto written = save_bytes_atomic(path, {reinterpret_cast<const uint8_t*>(eps.text.data()), eps.text.size()});
    if (!written) return command_error(std::move(written.error()));
    return json{{"path", path}, {"paths", eps.paths}};
  }
  return json{{"ai", std::move(eps.text)}, {"paths", eps.paths}};
}

}  // namespace qv::edit
