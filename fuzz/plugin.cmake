# Plug-in modules and their manifests come from outside: a module must be refused with a message or
# loaded and run within its budgets, never crash the host. The wasm_module seeds are the test plug-ins,
# assembled from tests/plugin/wat into the build folder's corpus (fuzz_wasm_module <build>/fuzz/corpus/wasm_module).
qv_fuzz(wasm_module SOURCES fuzz/plugin_wasm_module.cpp DEPS qv_plugin)
qv_fuzz(plugin_manifest SOURCES fuzz/plugin_manifest.cpp DEPS qv_plugin)
file(GLOB qv_fuzz_wats CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/plugin/wat/*.wat)
qv_wat_modules(fuzz_wasm_module_seeds ${CMAKE_BINARY_DIR}/fuzz/corpus/wasm_module ${qv_fuzz_wats})
add_dependencies(fuzz_wasm_module fuzz_wasm_module_seeds)
