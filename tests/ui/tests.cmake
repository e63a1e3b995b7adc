# The plug-in menu tests register the test plug-ins that the plugin tests assemble from WAT.
add_dependencies(ui_tests qv_plugin_test_modules)
target_sources(ui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/plugin/wasm_dir.cpp TARGET_DIRECTORY ui_tests
  PROPERTIES COMPILE_DEFINITIONS "QV_PLUGIN_WASM_DIR=\"${CMAKE_BINARY_DIR}/tests/plugin/wasm\"" SKIP_PRECOMPILE_HEADERS ON)
# Compiled alone: in one unit with the GPU canvas's other tests, gcc 12 at -O1 reports a maybe-uninitialized
# member of the input event variant moved in the visible-first window test (every member has its initialiser).
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/canvas/gpu_canvas_picture_test.cpp TARGET_DIRECTORY ui_tests
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The visible-first window test itself is compiled alone too: wherever the batches put it beside the
# canvas's other tests, gcc 12 at -O1 reports the same false maybe-uninitialized member of the event variant.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/canvas/gpu_canvas_visible_test.cpp TARGET_DIRECTORY ui_tests
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Compiled alone, so the other files' unity batches stay as they were: gcc 12 at -O1 reports the same
# maybe-uninitialized screenshot event in the visible-first GPU canvas test when that test shares a unit
# with the canvas's other tests.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/shell/window_click_arrivals_test.cpp TARGET_DIRECTORY ui_tests
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Compiled alone for the same reason: the batches after it stay as they were.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/state/status_language_test.cpp TARGET_DIRECTORY ui_tests
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Compiled alone for the same reason.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/dialogs/dialog_language_test.cpp TARGET_DIRECTORY ui_tests
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
