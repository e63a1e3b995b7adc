# The Layers panel's list in one toolkit frame over a document of many layers (nested groups, masks,
# effects, alpha channels) with twenty rows in view. No peer draws it.
qv_bench(ui_layers_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/layers_panel_bench.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
