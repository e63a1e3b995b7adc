# The Brushes tab over a long preset list in a steady frame: the tiles the list shows are painted, the
# others only placed, and no tip is rendered again. No peer.
qv_bench(brushes_tab SOURCES ${CMAKE_CURRENT_LIST_DIR}/brushes_tab.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
