# The test plug-ins are written as WebAssembly text and assembled with wat2wasm at build time.
find_program(QV_WAT2WASM wat2wasm REQUIRED)
file(GLOB qv_plugin_wats CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/plugin/wat/*.wat)
set(qv_plugin_wasm_dir ${CMAKE_BINARY_DIR}/tests/plugin/wasm)
set(qv_plugin_wasms)
foreach(wat ${qv_plugin_wats})
  get_filename_component(stem ${wat} NAME_WE)
  add_custom_command(OUTPUT ${qv_plugin_wasm_dir}/${stem}.wasm
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qv_plugin_wasm_dir}
    COMMAND ${QV_WAT2WASM} ${wat} -o ${qv_plugin_wasm_dir}/${stem}.wasm
    DEPENDS ${wat} VERBATIM)
  list(APPEND qv_plugin_wasms ${qv_plugin_wasm_dir}/${stem}.wasm)
endforeach()
add_custom_target(qv_plugin_test_modules DEPENDS ${qv_plugin_wasms})
add_dependencies(plugin_tests qv_plugin_test_modules)
# The folder is compiled into one small source only, as the checkout paths are.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp TARGET_DIRECTORY plugin_tests
  PROPERTIES COMPILE_DEFINITIONS "QV_PLUGIN_WASM_DIR=\"${qv_plugin_wasm_dir}\"" SKIP_PRECOMPILE_HEADERS ON)
