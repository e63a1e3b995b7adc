# The menu model built as an open menu builds it each frame, and a key press matched against the
# binding list. No peer does either, so there is no comparison run.
qv_bench(ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp DEPS qv_ui_shell qv_commands)
# The window's frame: the CPU time of one headless frame (logic and draw passes and the toolkit's own
# work, no renderer), and start to the second frame on screen (SDL's offscreen driver, Mesa's software
# rasteriser).
qv_bench(ui_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_frame.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
# View synchronisation on an idle frame and one histogram count of a large document. No peer.
qv_bench(ui_tone SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_tone.cpp DEPS qv_ui_shell qv_commands)
