/*
 * Builds a test module's path from its stem and QV_PLUGIN_WASM_DIR, a string macro that must be
 * defined when this is compiled.
 */
#include "plugin/test_modules.hpp"

namespace qv::plugin::test {

std::string module_path(std::string_view stem) { return std::string(QV_PLUGIN_WASM_DIR) + "/" + std::string(stem) + ".wasm"; }

}  // namespace qv::plugin::test
