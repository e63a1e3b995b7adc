# The font family popup's search over 2,000 families, one keystroke a frame. No peer.
qv_bench(ui_font_filter SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_filter.cpp DEPS qv_ui_shell PkgConfig::IMGUI)
