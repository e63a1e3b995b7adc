# The plug-in command tests load the test plug-ins that the plugin tests assemble from WAT.
add_dependencies(commands_tests qv_plugin_test_modules)
target_sources(commands_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp TARGET_DIRECTORY commands_tests
  PROPERTIES COMPILE_DEFINITIONS "QV_PLUGIN_WASM_DIR=\"${CMAKE_BINARY_DIR}/tests/plugin/wasm\"" SKIP_PRECOMPILE_HEADERS ON)

# lcms2 serves only as an oracle for the colour conversion tests; it is never linked into the product.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(commands_tests PRIVATE PkgConfig::LCMS2)

# The droplet tests run a shim end to end through the command-line runner.
add_dependencies(commands_tests quorvane-cli)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/commands/automate/automate_commands_test.cpp TARGET_DIRECTORY commands_tests
  PROPERTIES COMPILE_DEFINITIONS "QV_CLI_PATH=\"$<TARGET_FILE:quorvane-cli>\"")
