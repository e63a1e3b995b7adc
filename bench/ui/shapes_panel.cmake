# The Shapes panel over 2,000 shapes in a steady frame: only the cells in view get a silhouette, made
# once. No peer.
qv_bench(shapes_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/shapes_panel.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
