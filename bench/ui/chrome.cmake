# The window's chrome: a whole headless frame with a menu open over a document of 500 layers, and the
# status bar's readouts of that document. No peer draws them.
qv_bench(ui_chrome SOURCES ${CMAKE_CURRENT_LIST_DIR}/chrome_bench.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
