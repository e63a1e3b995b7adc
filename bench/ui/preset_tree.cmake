# The preset lists' tree in a headless frame: 2,000 presets in 20 groups, with the first group open (as
# a list starts) and with every group open, in the grid and in the list mode; only the rows in view
# become widgets. No peer.
qv_bench(preset_tree SOURCES ${CMAKE_CURRENT_LIST_DIR}/preset_tree.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
