# The end-of-frame CJK font watcher over a frame's texts: all Latin, and with Japanese labels that the
# fonts already draw. No peer.
qv_bench(ui_cjk_fonts SOURCES ${CMAKE_CURRENT_LIST_DIR}/cjk_fonts.cpp DEPS qv_ui_toolkit)
