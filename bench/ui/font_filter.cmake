# The font family popup's search over 2,000 families, one keystroke a frame, and the list at rest with its
# names drawn in their own faces beside plain names. No peer.
qv_bench(ui_font_filter SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_filter.cpp DEPS qv_ui_shell PkgConfig::IMGUI)
