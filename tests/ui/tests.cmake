# The plug-in menu tests register the test plug-ins that the plugin tests assemble from WAT.
add_dependencies(ui_tests qv_plugin_test_modules)
target_sources(ui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp TARGET_DIRECTORY ui_tests
  PROPERTIES COMPILE_DEFINITIONS "QV_PLUGIN_WASM_DIR=\"${CMAKE_BINARY_DIR}/tests/plugin/wasm\"" SKIP_PRECOMPILE_HEADERS ON)
