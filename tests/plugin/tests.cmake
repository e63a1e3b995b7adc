# The test plug-ins are written as WebAssembly text and assembled with wat2wasm at build time.
file(GLOB qv_plugin_wats CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/plugin/wat/*.wat)
# A module whose text would be too long to keep: its 40,000 locals are written in at configure time.
string(REPEAT " i64" 40000 LOCALS)
configure_file(${CMAKE_SOURCE_DIR}/tests/plugin/wat_in/widestack.wat.in ${CMAKE_BINARY_DIR}/tests/plugin/widestack.wat @ONLY)
set(qv_plugin_wasm_dir ${CMAKE_BINARY_DIR}/tests/plugin/wasm)
qv_wat_modules(qv_plugin_test_modules ${qv_plugin_wasm_dir} ${qv_plugin_wats} ${CMAKE_BINARY_DIR}/tests/plugin/widestack.wat)
add_dependencies(plugin_tests qv_plugin_test_modules)
# The folder is compiled into one small source only, as the checkout paths are.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp TARGET_DIRECTORY plugin_tests
  PROPERTIES COMPILE_DEFINITIONS "QV_PLUGIN_WASM_DIR=\"${qv_plugin_wasm_dir}\"" SKIP_PRECOMPILE_HEADERS ON)
