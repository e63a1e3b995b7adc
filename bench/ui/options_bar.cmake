# The options bar's row in one headless toolkit frame for each of the 44 tools over a 500-layer
# document (target 0.1 ms, no allocation once steady), and the layer pixel fingerprint of 50,000
# tiles against SipHash-1-3 over a prebuilt buffer of the same bytes (target at most 1.2 times it).
qv_bench(ui_options_bar SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_bar_bench.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
