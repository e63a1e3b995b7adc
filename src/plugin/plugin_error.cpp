#include "plugin/plugin_error.hpp"

#include "base/json_read.hpp"

namespace qv::plugin {

std::string quote_plugin_text(std::string_view text) { return base::quote_for_message(text); }

std::string plugin_error_text(const PluginError& error) {
  using K = PluginError::Kind;
  switch (error.kind) {
    case K::InvalidModule: return "not a valid plug-in module: " + error.detail;
    case K::Abi: return "plug-in ABI: " + error.detail;
    case K::Manifest: return "plug-in manifest: " + error.detail;
    case K::Trapped: return "plug-in trapped: " + error.detail;
    case K::Exceeded: return "plug-in exceeded its " + error.detail;
    case K::Params: return "plug-in parameters: " + error.detail;
    case K::Failed: return "plug-in failed: " + error.detail;
    case K::NotInstalled: return "no plug-in " + quote_plugin_text(error.detail) + " is installed";
    case K::File: return error.detail;
  }
  return error.detail;
}

}  // namespace qv::plugin
