# The brush tip mask at its largest side against the plain per-pixel mask, and a preview texture asked
# for again unchanged with a 2000² sampled tip (the cost a steady frame pays per thumbnail). No peer.
qv_bench(brush_previews SOURCES ${CMAKE_CURRENT_LIST_DIR}/brush_previews.cpp DEPS qv_ui_tools)
